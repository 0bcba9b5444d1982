// KSM_CodecG4: CCITT Group 4 encoder and decoder (see KSM_CodecG4.h).
//
// Both sides work on lines held as their changing elements: the ascending
// positions where the colour changes, starting from white, followed by four
// copies of the line width. The encoder turns raster bytes into changing
// elements through a 256-entry table and skips uniform stretches a word at a
// time; the decoder reads codes through lookup tables (7 bits for modes, 12
// bits for white runs, 13 bits for black runs) and paints the black runs of
// each finished line straight into the destination row.
#include "KSM_CodecG4.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "KSM_Excepcion.h"
#include "KSM_FilaBits.h"

namespace {

constexpr const char* kObjeto = "KSM_CodecG4";
constexpr const char* kCorrupto = "Datos CCITT4 corruptos";
constexpr const char* kIncompleto = "Datos CCITT4 incompletos";
constexpr const char* kTamano = "Tamaño de imagen CCITT4 no valido";

[[noreturn]] void Fallo(const char* metodo, const char* detalle) {
    throw KSM_Excepcion(kObjeto, metodo, detalle);
}

// ---------------------------------------------------------------- code tables

struct Codigo {
    uint16_t bits;
    uint8_t longitud;
};

// Terminating codes, runs 0 to 63.
constexpr Codigo kBlancoTerminal[64] = {
    {0x35, 8}, {0x07, 6}, {0x07, 4}, {0x08, 4}, {0x0B, 4}, {0x0C, 4}, {0x0E, 4}, {0x0F, 4},
    {0x13, 5}, {0x14, 5}, {0x07, 5}, {0x08, 5}, {0x08, 6}, {0x03, 6}, {0x34, 6}, {0x35, 6},
    {0x2A, 6}, {0x2B, 6}, {0x27, 7}, {0x0C, 7}, {0x08, 7}, {0x17, 7}, {0x03, 7}, {0x04, 7},
    {0x28, 7}, {0x2B, 7}, {0x13, 7}, {0x24, 7}, {0x18, 7}, {0x02, 8}, {0x03, 8}, {0x1A, 8},
    {0x1B, 8}, {0x12, 8}, {0x13, 8}, {0x14, 8}, {0x15, 8}, {0x16, 8}, {0x17, 8}, {0x28, 8},
    {0x29, 8}, {0x2A, 8}, {0x2B, 8}, {0x2C, 8}, {0x2D, 8}, {0x04, 8}, {0x05, 8}, {0x0A, 8},
    {0x0B, 8}, {0x52, 8}, {0x53, 8}, {0x54, 8}, {0x55, 8}, {0x24, 8}, {0x25, 8}, {0x58, 8},
    {0x59, 8}, {0x5A, 8}, {0x5B, 8}, {0x4A, 8}, {0x4B, 8}, {0x32, 8}, {0x33, 8}, {0x34, 8},
};

constexpr Codigo kNegroTerminal[64] = {
    {0x37, 10}, {0x02, 3},  {0x03, 2},  {0x02, 2},  {0x03, 3},  {0x03, 4},  {0x02, 4},  {0x03, 5},
    {0x05, 6},  {0x04, 6},  {0x04, 7},  {0x05, 7},  {0x07, 7},  {0x04, 8},  {0x07, 8},  {0x18, 9},
    {0x17, 10}, {0x18, 10}, {0x08, 10}, {0x67, 11}, {0x68, 11}, {0x6C, 11}, {0x37, 11}, {0x28, 11},
    {0x17, 11}, {0x18, 11}, {0xCA, 12}, {0xCB, 12}, {0xCC, 12}, {0xCD, 12}, {0x68, 12}, {0x69, 12},
    {0x6A, 12}, {0x6B, 12}, {0xD2, 12}, {0xD3, 12}, {0xD4, 12}, {0xD5, 12}, {0xD6, 12}, {0xD7, 12},
    {0x6C, 12}, {0x6D, 12}, {0xDA, 12}, {0xDB, 12}, {0x54, 12}, {0x55, 12}, {0x56, 12}, {0x57, 12},
    {0x64, 12}, {0x65, 12}, {0x52, 12}, {0x53, 12}, {0x24, 12}, {0x37, 12}, {0x38, 12}, {0x27, 12},
    {0x28, 12}, {0x58, 12}, {0x59, 12}, {0x2B, 12}, {0x2C, 12}, {0x5A, 12}, {0x66, 12}, {0x67, 12},
};

// Make-up codes, runs 64 to 1728 in steps of 64.
constexpr Codigo kBlancoComplemento[27] = {
    {0x1B, 5}, {0x12, 5}, {0x17, 6}, {0x37, 7}, {0x36, 8}, {0x37, 8}, {0x64, 8}, {0x65, 8}, {0x68, 8},
    {0x67, 8}, {0xCC, 9}, {0xCD, 9}, {0xD2, 9}, {0xD3, 9}, {0xD4, 9}, {0xD5, 9}, {0xD6, 9}, {0xD7, 9},
    {0xD8, 9}, {0xD9, 9}, {0xDA, 9}, {0xDB, 9}, {0x98, 9}, {0x99, 9}, {0x9A, 9}, {0x18, 6}, {0x9B, 9},
};

constexpr Codigo kNegroComplemento[27] = {
    {0x0F, 10}, {0xC8, 12}, {0xC9, 12}, {0x5B, 12}, {0x33, 12}, {0x34, 12}, {0x35, 12},
    {0x6C, 13}, {0x6D, 13}, {0x4A, 13}, {0x4B, 13}, {0x4C, 13}, {0x4D, 13}, {0x72, 13},
    {0x73, 13}, {0x74, 13}, {0x75, 13}, {0x76, 13}, {0x77, 13}, {0x52, 13}, {0x53, 13},
    {0x54, 13}, {0x55, 13}, {0x5A, 13}, {0x5B, 13}, {0x64, 13}, {0x65, 13},
};

// Extended make-up codes shared by both colours, runs 1792 to 2560.
constexpr Codigo kComplementoExtendido[13] = {
    {0x08, 11}, {0x0C, 11}, {0x0D, 11}, {0x12, 12}, {0x13, 12}, {0x14, 12}, {0x15, 12},
    {0x16, 12}, {0x17, 12}, {0x1C, 12}, {0x1D, 12}, {0x1E, 12}, {0x1F, 12},
};

// Code of a make-up run (a multiple of 64 from 64 to 2560).
constexpr Codigo Complemento(bool negro, int run) {
    const int i = run / 64 - 1;
    if (i < 27) return negro ? kNegroComplemento[i] : kBlancoComplemento[i];
    return kComplementoExtendido[i - 27];
}

// Run tables indexed by the next 12 (white) or 13 (black) bits: the run in
// the low 16 bits, the code length above; 0 = no valid code.
constexpr int kBitsBlanco = 12;
constexpr int kBitsNegro = 13;

template <int Bits>
constexpr std::array<uint32_t, (1u << Bits)> TablaRuns(bool negro) {
    std::array<uint32_t, (1u << Bits)> t{};
    auto poner = [&](Codigo c, int run) {
        const int libres = Bits - c.longitud;
        const uint32_t base = uint32_t{c.bits} << libres;
        for (uint32_t k = 0; k < (1u << libres); ++k)
            t[base | k] = uint32_t(run) | (uint32_t{c.longitud} << 16);
    };
    for (int r = 0; r < 64; ++r) poner(negro ? kNegroTerminal[r] : kBlancoTerminal[r], r);
    for (int r = 64; r <= 2560; r += 64) poner(Complemento(negro, r), r);
    return t;
}

constexpr auto kTablaBlanco = TablaRuns<kBitsBlanco>(false);
constexpr auto kTablaNegro = TablaRuns<kBitsNegro>(true);

// Modes, indexed by the next 7 bits.
enum Modo : uint8_t { kInvalido, kPaso, kHorizontal, kVertical, kExtension, kCeros };

struct EntradaModo {
    uint8_t modo;
    uint8_t longitud;
    int8_t desplazamiento;  // a1 - b1 for vertical modes
};

constexpr std::array<EntradaModo, 128> TablaModos() {
    std::array<EntradaModo, 128> t{};
    auto poner = [&](uint32_t bits, int longitud, Modo m, int d) {
        const int libres = 7 - longitud;
        for (uint32_t k = 0; k < (1u << libres); ++k)
            t[(bits << libres) | k] = {m, uint8_t(longitud), int8_t(d)};
    };
    poner(0x1, 1, kVertical, 0);
    poner(0x3, 3, kVertical, 1);
    poner(0x2, 3, kVertical, -1);
    poner(0x1, 3, kHorizontal, 0);
    poner(0x1, 4, kPaso, 0);
    poner(0x03, 6, kVertical, 2);
    poner(0x02, 6, kVertical, -2);
    poner(0x03, 7, kVertical, 3);
    poner(0x02, 7, kVertical, -3);
    poner(0x01, 7, kExtension, 0);
    poner(0x00, 7, kCeros, 0);
    return t;
}

constexpr auto kTablaModos = TablaModos();

constexpr Codigo kCodigoPaso = {0x1, 4};
constexpr Codigo kCodigoHorizontal = {0x1, 3};
constexpr Codigo kCodigosVerticales[7] = {  // a1 - b1 = -3 … +3
    {0x02, 7}, {0x02, 6}, {0x2, 3}, {0x1, 1}, {0x3, 3}, {0x03, 6}, {0x03, 7},
};
constexpr Codigo kCodigoEol = {0x001, 12};

// Changing positions inside a byte, for a white pixel before it: how many
// and where (bit 0 = leftmost pixel).
struct CambiosByte {
    uint8_t n;
    uint8_t pos[8];
};

constexpr std::array<CambiosByte, 256> TablaCambios() {
    std::array<CambiosByte, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int anterior = 0;
        CambiosByte c{};
        for (int i = 0; i < 8; ++i) {
            const int bit = (v >> (7 - i)) & 1;
            if (bit != anterior) c.pos[c.n++] = uint8_t(i);
            anterior = bit;
        }
        t[v] = c;
    }
    return t;
}

constexpr auto kTablaCambios = TablaCambios();

// Four copies of the width close every list of changing elements.
constexpr int kCentinelas = 4;
// Slack for the table-driven writes of the encoder (it stores 8 positions per byte).
constexpr int kHolgura = 16;

// ------------------------------------------------------------------- encoder

// Changing elements of one row of `ancho` pixels; returns how many.
int CambiosDeFila(const uint8_t* fila, int ancho, int32_t* pos) {
    const int enteros = ancho >> 3;
    int n = 0;
    uint8_t uniforme = 0;  // byte value of a stretch without changes: 0x00 white, 0xFF black
    int i = 0;
    for (;;) {
        const uint64_t palabra = uniforme ? ~uint64_t{0} : 0;
        while (i + 8 <= enteros && ksm_bits::Cargar64Crudo(fila + i) == palabra) i += 8;
        while (i < enteros && fila[i] == uniforme) ++i;
        if (i >= enteros) break;
        const CambiosByte& c = kTablaCambios[fila[i] ^ uniforme];
        const int32_t base = i << 3;
        for (int k = 0; k < 8; ++k) pos[n + k] = base + c.pos[k];
        n += c.n;
        if (c.n & 1) uniforme = uint8_t(~uniforme);
        ++i;
    }
    if (const int resto = ancho & 7) {
        const CambiosByte& c = kTablaCambios[fila[enteros] ^ uniforme];
        const int32_t base = enteros << 3;
        for (int k = 0; k < c.n && c.pos[k] < resto; ++k) pos[n++] = base + c.pos[k];
    }
    for (int k = 0; k < kCentinelas; ++k) pos[n + k] = ancho;
    return n;
}

class Escritor {
public:
    explicit Escritor(std::vector<uint8_t>& salida) : salida_(salida) {}

    // Makes room for `bytes` more output bytes.
    void Reservar(std::size_t bytes) {
        const std::size_t necesario = usados_ + bytes + 8;
        if (necesario > salida_.size()) salida_.resize(std::max(necesario, salida_.size() * 2));
    }

    void Poner(Codigo c) {
        acumulador_ |= uint64_t{c.bits} << (64 - bits_ - c.longitud);
        bits_ += c.longitud;
        if (bits_ >= 32) {
            const uint32_t alto = __builtin_bswap32(uint32_t(acumulador_ >> 32));
            std::memcpy(salida_.data() + usados_, &alto, 4);
            usados_ += 4;
            acumulador_ <<= 32;
            bits_ -= 32;
        }
    }

    void PonerRun(int run, bool negro) {
        while (run >= 2560 + 64) {
            Poner(kComplementoExtendido[12]);
            run -= 2560;
        }
        if (run >= 64) {
            Poner(Complemento(negro, run & ~63));
            run &= 63;
        }
        Poner(negro ? kNegroTerminal[run] : kBlancoTerminal[run]);
    }

    // Flushes the pending bits, zero-padded to a byte; returns the coded size.
    std::size_t Terminar() {
        Reservar(8);
        while (bits_ > 0) {
            salida_[usados_++] = uint8_t(acumulador_ >> 56);
            acumulador_ <<= 8;
            bits_ -= 8;
        }
        bits_ = 0;
        return usados_;
    }

private:
    std::vector<uint8_t>& salida_;
    std::size_t usados_ = 0;
    uint64_t acumulador_ = 0;
    int bits_ = 0;
};

// Keeps b1 (ref[j]) as the first changing element of the reference line
// right of a0 with the colour that j's parity stands for.
inline int AvanzarB1(const int32_t* ref, int j, int a0, int ancho) {
    while (ref[j] <= a0 && ref[j] < ancho) j += 2;
    return j;
}

// Upper bound, in bytes, of one coded line.
std::size_t CotaLinea(int n_ref, int n_cur, int ancho) {
    const std::size_t bits = std::size_t(4) * (n_ref + 2) + std::size_t(40) * (n_cur + 2) +
                             std::size_t(13) * (ancho / 2560 + 4);
    return bits / 8 + 16;
}

void CodificarLinea(Escritor& w, const int32_t* ref, const int32_t* cur, int ancho) {
    int a0 = -1;
    int color = 0;
    int ia = 0;  // cur[ia] = a1
    int j = 0;   // ref[j] = b1
    while (a0 < ancho) {
        j = AvanzarB1(ref, j, a0, ancho);
        const int b1 = ref[j];
        const int b2 = ref[j + 1];
        const int a1 = cur[ia];
        if (b2 < a1) {
            w.Poner(kCodigoPaso);
            a0 = b2;
            j += 2;
            continue;
        }
        const int d = a1 - b1;
        if (d >= -3 && d <= 3) {
            w.Poner(kCodigosVerticales[d + 3]);
            a0 = a1;
            ++ia;
            color ^= 1;
            j = d < 0 ? (j > 0 ? j - 1 : 1) : j + 1;
        } else {
            const int a2 = cur[ia + 1];
            w.Poner(kCodigoHorizontal);
            w.PonerRun(a1 - std::max(a0, 0), color != 0);
            w.PonerRun(a2 - a1, color == 0);
            a0 = a2;
            ia += 2;
        }
    }
}

// ------------------------------------------------------------------- decoder

class Lector {
public:
    Lector(const uint8_t* datos, std::size_t longitud) : inicio_(datos), p_(datos), fin_(datos + longitud) {
        Rellenar();
    }

    // At least 57 bits are valid after this.
    inline void Rellenar() {
        if (fin_ - p_ >= 8) {
            acumulador_ |= ksm_bits::Cargar64BE(p_) >> bits_;
            p_ += (63 - bits_) >> 3;
            bits_ |= 56;
        } else {
            while (bits_ <= 56) {
                uint64_t b = 0;
                if (p_ < fin_)
                    b = *p_++;
                else
                    ++extra_;
                acumulador_ |= b << (56 - bits_);
                bits_ += 8;
            }
        }
    }

    inline uint32_t Ver(int n) const { return uint32_t(acumulador_ >> (64 - n)); }
    inline void Consumir(int n) {
        acumulador_ <<= n;
        bits_ -= n;
    }
    inline int Disponibles() const { return bits_; }

    // True when more bits were used than the data holds.
    bool Agotado() const {
        const uint64_t leidos = uint64_t(p_ - inicio_ + extra_) * 8 - uint64_t(bits_);
        return leidos > uint64_t(fin_ - inicio_) * 8;
    }
    // Zero bytes supplied past the end (a damaged stream runs into them).
    std::size_t Extra() const { return extra_; }

private:
    const uint8_t* inicio_;
    const uint8_t* p_;
    const uint8_t* fin_;
    uint64_t acumulador_ = 0;
    int bits_ = 0;
    std::size_t extra_ = 0;
};

// One run (make-up codes and a terminating code); `maximo` bounds it.
inline int LeerRun(Lector& r, bool negro, int maximo) {
    int total = 0;
    for (;;) {
        if (r.Disponibles() < 16) r.Rellenar();
        const uint32_t e = negro ? kTablaNegro[r.Ver(kBitsNegro)] : kTablaBlanco[r.Ver(kBitsBlanco)];
        const int longitud = int(e >> 16);
        if (longitud == 0) Fallo("Decodificar", kCorrupto);
        r.Consumir(longitud);
        const int run = int(e & 0xFFFF);
        total += run;
        if (total > maximo) Fallo("Decodificar", kCorrupto);
        if (run < 64) return total;
    }
}

// Appends a changing element; two changes at one position cancel out, so
// the list stays strictly increasing (at most ancho + 1 entries).
inline void Anadir(int32_t* cur, int& n, int p) {
    if (n > 0 && cur[n - 1] == p)
        --n;
    else
        cur[n++] = p;
}

// Decodes all lines, handing each finished row (1 bit, zeroed then painted)
// to the destination through `fila(y)`.
template <class Fila>
void DecodificarLineas(const uint8_t* datos, std::size_t longitud, int ancho, int alto,
                       std::size_t bytes_fila, Fila&& fila) {
    const std::size_t elementos = std::size_t(ancho) + 1 + kCentinelas + kHolgura;
    std::unique_ptr<int32_t[]> bloque(new int32_t[2 * elementos]);
    int32_t* ref = bloque.get();
    int32_t* cur = ref + elementos;
    for (int k = 0; k < kCentinelas; ++k) ref[k] = ancho;
    int n_ref = 0;

    Lector r(datos, longitud);
    for (int y = 0; y < alto; ++y) {
        int n = 0;
        int a0 = -1;
        int color = 0;
        int j = 0;
        while (a0 < ancho) {
            if (r.Disponibles() < 32) r.Rellenar();
            j = AvanzarB1(ref, j, a0, ancho);
            const EntradaModo m = kTablaModos[r.Ver(7)];
            switch (m.modo) {
                case kVertical: {
                    r.Consumir(m.longitud);
                    const int a1 = ref[j] + m.desplazamiento;
                    if (a1 < std::max(a0, 0) || a1 > ancho) Fallo("Decodificar", kCorrupto);
                    Anadir(cur, n, a1);
                    a0 = a1;
                    color ^= 1;
                    j = m.desplazamiento < 0 ? (j > 0 ? j - 1 : 1) : j + 1;
                    break;
                }
                case kHorizontal: {
                    r.Consumir(m.longitud);
                    const int inicio = std::max(a0, 0);
                    const int a1 = inicio + LeerRun(r, color != 0, ancho - inicio);
                    const int a2 = a1 + LeerRun(r, color == 0, ancho - a1);
                    Anadir(cur, n, a1);
                    Anadir(cur, n, a2);
                    a0 = a2;
                    break;
                }
                case kPaso:
                    r.Consumir(m.longitud);
                    a0 = ref[j + 1];
                    j += 2;
                    break;
                case kCeros: {
                    // Only an EOL starts with seven zeros; at the start of a
                    // line it is an end of block that comes too early.
                    const bool eol = r.Ver(kCodigoEol.longitud) == kCodigoEol.bits;
                    Fallo("Decodificar", (eol && a0 < 0) || r.Extra() > 0 ? kIncompleto : kCorrupto);
                }
                default:  // uncompressed-mode extension and invalid codes
                    Fallo("Decodificar", kCorrupto);
            }
            // Keep b1's index inside the list and its sentinels.
            if (j > n_ref + 1) j = n_ref + ((j - n_ref) & 1);
        }
        if (r.Extra() > 8) Fallo("Decodificar", kIncompleto);
        for (int k = 0; k < kCentinelas; ++k) cur[n + k] = ancho;

        uint8_t* destino = fila(y);
        if (bytes_fila > 0) std::memset(destino, 0, bytes_fila);
        for (int k = 0; k < n; k += 2) {
            const int e = cur[k + 1];
            if (e > cur[k]) ksm_bits::PonerBits(destino, cur[k], e - 1, 1);
        }
        std::swap(ref, cur);
        n_ref = n;
    }
    if (r.Agotado()) Fallo("Decodificar", kIncompleto);
}

void ComprobarTamano(const char* metodo, int ancho, int alto) {
    if (ancho < 0 || alto < 0 || ancho > KSM_CodecG4::kAnchoMaximo) Fallo(metodo, kTamano);
}

// Places stored pixel (x, y) of an ancho x alto picture, mirrored first and
// then turned clockwise by rotacion x 90 degrees.
struct Orientacion {
    int ancho, alto, rotacion;
    bool espejo;
    inline void Destino(int x, int y, int& X, int& Y) const {
        if (espejo) x = ancho - 1 - x;
        switch (rotacion) {
            case 1: X = alto - 1 - y; Y = x; break;
            case 2: X = ancho - 1 - x; Y = alto - 1 - y; break;
            case 3: X = y; Y = ancho - 1 - x; break;
            default: X = x; Y = y; break;
        }
    }
};

// Decodes into a compact temporary 1-bit raster and hands every black pixel
// to `negro(X, Y)` in output coordinates.
template <class Negro>
void DecodificarOrientado(const uint8_t* datos, std::size_t longitud, int ancho, int alto, int rotacion,
                          bool espejo, Negro&& negro) {
    const std::size_t paso = (std::size_t(ancho) + 7) / 8;
    std::vector<uint8_t> temporal(paso + 1);
    const Orientacion o{ancho, alto, rotacion, espejo};
    int y_actual = -1;
    auto volcar = [&]() {
        if (y_actual < 0) return;
        ksm_bits::RecorrerUnos(temporal.data(), int64_t(paso), [&](int64_t x) {
            int X, Y;
            o.Destino(int(x), y_actual, X, Y);
            negro(X, Y);
        });
    };
    DecodificarLineas(datos, longitud, ancho, alto, paso, [&](int y) {
        volcar();
        y_actual = y;
        return temporal.data();
    });
    volcar();
}

}  // namespace

// ---------------------------------------------------------------- public API

std::vector<uint8_t> KSM_CodecG4::Codificar(const uint8_t* filas, int ancho, int alto, std::size_t paso) {
    ComprobarTamano("Codificar", ancho, alto);
    if (alto > 0 && (filas == nullptr || paso < (std::size_t(ancho) + 7) / 8)) Fallo("Codificar", kTamano);

    const std::size_t elementos = std::size_t(ancho) + 1 + kCentinelas + kHolgura;
    std::unique_ptr<int32_t[]> bloque(new int32_t[2 * elementos]);
    int32_t* ref = bloque.get();
    int32_t* cur = ref + elementos;
    for (int k = 0; k < kCentinelas; ++k) ref[k] = ancho;
    int n_ref = 0;

    std::vector<uint8_t> salida;
    Escritor w(salida);
    w.Reservar(std::size_t(alto) / 4 + 64);
    for (int y = 0; y < alto; ++y) {
        const int n_cur = CambiosDeFila(filas + std::size_t(y) * paso, ancho, cur);
        w.Reservar(CotaLinea(n_ref, n_cur, ancho));
        CodificarLinea(w, ref, cur, ancho);
        std::swap(ref, cur);
        n_ref = n_cur;
    }
    w.Reservar(8);
    w.Poner(kCodigoEol);
    w.Poner(kCodigoEol);
    salida.resize(w.Terminar());
    return salida;
}

void KSM_CodecG4::TamanoSalida(int ancho, int alto, int rotacion, int& ancho_salida, int& alto_salida) {
    const bool girado = (rotacion & 1) != 0;
    ancho_salida = girado ? alto : ancho;
    alto_salida = girado ? ancho : alto;
}

void KSM_CodecG4::Decodificar(const uint8_t* datos, std::size_t longitud, int ancho, int alto,
                              uint8_t* destino, std::size_t paso, int rotacion, bool espejo) {
    ComprobarTamano("Decodificar", ancho, alto);
    if (rotacion < 0 || rotacion > 3) Fallo("Decodificar", kTamano);
    int aw, ah;
    TamanoSalida(ancho, alto, rotacion, aw, ah);
    if ((ah > 0 && (destino == nullptr || paso < (std::size_t(aw) + 7) / 8)) || (datos == nullptr && longitud > 0))
        Fallo("Decodificar", kTamano);
    if (rotacion == 0 && !espejo) {
        DecodificarLineas(datos, longitud, ancho, alto, paso,
                          [&](int y) { return destino + std::size_t(y) * paso; });
        return;
    }
    for (int y = 0; y < ah; ++y) std::memset(destino + std::size_t(y) * paso, 0, paso);
    DecodificarOrientado(datos, longitud, ancho, alto, rotacion, espejo, [&](int X, int Y) {
        ksm_bits::PonerUno(destino + std::size_t(Y) * paso, X);
    });
}

void KSM_CodecG4::DecodificarGris(const uint8_t* datos, std::size_t longitud, int ancho, int alto,
                                  uint8_t* destino, std::size_t paso, int rotacion, bool espejo) {
    ComprobarTamano("DecodificarGris", ancho, alto);
    if (rotacion < 0 || rotacion > 3) Fallo("DecodificarGris", kTamano);
    int aw, ah;
    TamanoSalida(ancho, alto, rotacion, aw, ah);
    if ((ah > 0 && (destino == nullptr || paso < std::size_t(aw))) || (datos == nullptr && longitud > 0))
        Fallo("DecodificarGris", kTamano);
    for (int y = 0; y < ah; ++y) std::memset(destino + std::size_t(y) * paso, 255, paso);
    DecodificarOrientado(datos, longitud, ancho, alto, rotacion, espejo,
                         [&](int X, int Y) { destino[std::size_t(Y) * paso + X] = 0; });
}
