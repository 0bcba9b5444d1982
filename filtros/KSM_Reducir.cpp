// KSM_Reducir: area-averaging reduction of 1-, 8- and 24-bit images.
//
// Both axes are measured in units in which a result pixel is p units long and
// a source pixel q units (p / q = source size / result size in lowest terms),
// so every covered fraction is an integer weight. Source rows are added,
// weighted, into one row of column sums per result row (at most two result
// rows take a share of a source row); a finished row of sums is then summed
// across with the column weights and divided by p_x * p_y. Grey images whose
// width is a whole multiple of the result's sum column sums without weights,
// and an exact halving of both sizes reads pixel pairs as 16-bit words.
#include "KSM_Reducir.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "KSM_Bandas.h"
#include "KSM_FilaBits.h"

namespace {

const char* const kObjeto = "KSM_Reducir";
const char* const kMetodo = "KSM_PromediarArea";
const char* const kIncompatibles = "Las imagenes no son compatibles";

// True when the image has pixels of a supported depth and its rows hold its width.
bool FilasValidas(const KSM_Imagen& img) {
    if (!img.TieneBitmap() || img.filas == nullptr) return false;
    const int64_t w = img.Ancho(), h = img.Alto();
    if (w < 0 || h < 0) return false;
    int64_t necesarios;
    switch (img.BitsPorPixel()) {
        case 1: necesarios = (w + 7) / 8; break;
        case 8: necesarios = w; break;
        case 24: necesarios = 3 * w; break;
        default: return false;
    }
    return img.bytes_por_fila >= necesarios;
}

// Split of n source pixels over m result pixels (0 < m <= n).
struct Reparto {
    uint64_t p = 1;  // units per result pixel
    uint64_t q = 1;  // units per source pixel
    Reparto(uint64_t n, uint64_t m) {
        const uint64_t g = std::gcd(n, m);
        p = n / g;
        q = m / g;
    }
};

// Column taps of every result column: source columns primero ... primero +
// cuantos - 1 with their weights in pesos[desde ...].
struct Columnas {
    std::vector<int32_t> primero, cuantos, desde;
    std::vector<uint32_t> pesos;
    Columnas(const Reparto& r, int m) : primero(m), cuantos(m), desde(m) {
        pesos.reserve(static_cast<size_t>(m) * (r.p / r.q + 2));
        for (int j = 0; j < m; ++j) {
            const uint64_t a = j * r.p, b = a + r.p;
            const uint64_t i0 = a / r.q, i1 = (b - 1) / r.q;
            primero[j] = static_cast<int32_t>(i0);
            cuantos[j] = static_cast<int32_t>(i1 - i0 + 1);
            desde[j] = static_cast<int32_t>(pesos.size());
            for (uint64_t i = i0; i <= i1; ++i)
                pesos.push_back(static_cast<uint32_t>(std::min((i + 1) * r.q, b) - std::max(i * r.q, a)));
        }
    }
};

// floor((s + t / 2) / t) for sums s <= 255 t. Below 2^39, t takes a double
// multiply with 1 / t: the quotient is below 256, so the product is within
// 2^-44 of it, while a non-whole quotient is at least 1 / t > 2^-39 below the
// next whole number; adding 2^-40 before truncating gives the exact result.
// Larger totals take a multiply with the 64-bit reciprocal and one correction.
class Divisor {
public:
    explicit Divisor(uint64_t t)
        : t_(t), mitad_(t / 2), m_(t > 1 ? ~uint64_t{0} / t + 1 : 0), inverso_(1.0 / static_cast<double>(t)),
          doble_(t < (uint64_t{1} << 39)) {}
    uint32_t operator()(uint64_t s) const {
        const uint64_t n = s + mitad_;
        if (doble_) return static_cast<uint32_t>(static_cast<double>(n) * inverso_ + 0x1p-40);
        uint64_t c = static_cast<uint64_t>((static_cast<unsigned __int128>(n) * m_) >> 64);
        if (c * t_ > n) --c;
        return static_cast<uint32_t>(c);
    }

private:
    uint64_t t_, mitad_, m_;
    double inverso_;
    bool doble_;
};

// The column taps of a grey result row all of one length C, the longest:
// shorter ones go on with weight 0 over the next columns (the sum rows have
// C columns of zeros past their end for them).
struct TomasFijas {
    int c = 0;
    std::vector<int32_t> primero;
    std::vector<uint32_t> pesos;  // C per result column
    TomasFijas() = default;
    explicit TomasFijas(const Columnas& col) : primero(col.primero) {
        for (int32_t n : col.cuantos) c = std::max(c, n);
        pesos.assign(primero.size() * static_cast<size_t>(c), 0);
        for (size_t x = 0; x < primero.size(); ++x)
            std::copy_n(col.pesos.begin() + col.desde[x], col.cuantos[x], pesos.begin() + x * c);
    }
};

// A grey result row from a row of column sums through fixed taps.
template <int C, typename A>
void FilaGris(const A* __restrict acc, const TomasFijas& tomas, const Divisor& dividir, int wd,
              uint8_t* __restrict d) {
    const int c = C > 0 ? C : tomas.c;
    for (int x = 0; x < wd; ++x) {
        const A* s = acc + tomas.primero[x];
        const uint32_t* w = tomas.pesos.data() + static_cast<size_t>(x) * c;
        uint64_t suma = 0;
        for (int t = 0; t < c; ++t) suma += uint64_t{s[t]} * w[t];
        d[x] = static_cast<uint8_t>(dividir(suma));
    }
}

// Bits of a 1-bit row as bytes of value 0 or 1.
struct Desempaquetador {
    uint8_t tabla[256][8];
    Desempaquetador() {
        for (int v = 0; v < 256; ++v)
            for (int b = 0; b < 8; ++b) tabla[v][b] = static_cast<uint8_t>((v >> (7 - b)) & 1);
    }
    void operator()(const uint8_t* fila, int ancho, uint8_t* salida) const {
        const int enteros = ancho / 8;
        for (int k = 0; k < enteros; ++k) std::memcpy(salida + 8 * k, tabla[fila[k]], 8);
        for (int x = enteros * 8; x < ancho; ++x) salida[x] = tabla[fila[x >> 3]][x & 7];
    }
};

template <typename A>
void Copiar(A* __restrict acc, const uint8_t* __restrict fila, size_t n) {
    for (size_t i = 0; i < n; ++i) acc[i] = fila[i];
}

template <typename A>
void Acumular(A* __restrict acc, const uint8_t* __restrict fila, size_t n, uint64_t peso) {
    if (peso == 1) {
        for (size_t i = 0; i < n; ++i) acc[i] = static_cast<A>(acc[i] + fila[i]);
    } else {
        const A w = static_cast<A>(peso);
        for (size_t i = 0; i < n; ++i) acc[i] = static_cast<A>(acc[i] + static_cast<A>(fila[i] * w));
    }
}

// Division of small sums by a small total t (t <= 8192, sums below 2^21):
// floor((s + t / 2) / t) as a float multiply. The product is within 2^-15 of
// the quotient and a non-whole quotient is at least 1 / t below the next whole
// number, so adding 2^-14 before truncating gives the exact result.
struct DivisorPequeno {
    static constexpr uint64_t kMaximo = 8192;
    float inverso;
    uint32_t mitad;
    explicit DivisorPequeno(uint64_t t)
        : inverso(1.0f / static_cast<float>(t)), mitad(static_cast<uint32_t>(t / 2)) {}
    uint8_t operator()(uint32_t s) const {
        return static_cast<uint8_t>(static_cast<float>(s + mitad) * inverso + 0x1p-14f);
    }
};

// A result row of a grey image whose width is a whole multiple (k) of the
// result's: plain sums of k column sums. K is k when known at compile time.
// A power-of-two total divides by a shift.
template <int K, typename A>
void FilaEnteraGris(const A* __restrict acc, int wd, int k, const DivisorPequeno& dividir, int desplazamiento,
                    uint8_t* __restrict d) {
    const int paso = K > 0 ? K : k;
    if (desplazamiento >= 0) {
        const uint32_t mitad = (1u << desplazamiento) >> 1;
        for (int x = 0; x < wd; ++x) {
            const A* s = acc + static_cast<size_t>(x) * paso;
            uint32_t suma = mitad;
            for (int t = 0; t < paso; ++t) suma += s[t];
            d[x] = static_cast<uint8_t>(suma >> desplazamiento);
        }
        return;
    }
    for (int x = 0; x < wd; ++x) {
        const A* s = acc + static_cast<size_t>(x) * paso;
        uint32_t suma = 0;
        for (int t = 0; t < paso; ++t) suma += s[t];
        d[x] = dividir(suma);
    }
}

// Grey halving in both directions, two source rows at a time: each pair of
// pixels read as one 16-bit word gives its sum as low byte + high byte (the
// form for processors without AVX2, which take MitadGrisAvx2).
void MitadGris(const KSM_Imagen& fuente, KSM_Imagen& destino, int64_t ja, int64_t jb) {
    const int wd = destino.Ancho();
    for (int64_t j = ja; j < jb; ++j) {
        const uint8_t* __restrict a = fuente.filas[2 * j];
        const uint8_t* __restrict b = fuente.filas[2 * j + 1];
        uint8_t* __restrict d = destino.filas[j];
        for (int x = 0; x < wd; ++x) {
            uint16_t pa, pb;
            std::memcpy(&pa, a + 2 * x, 2);
            std::memcpy(&pb, b + 2 * x, 2);
            const uint16_t suma = static_cast<uint16_t>((pa & 0xFF) + (pa >> 8) + (pb & 0xFF) + (pb >> 8) + 2);
            d[x] = static_cast<uint8_t>(suma >> 2);
        }
    }
}

#if defined(__x86_64__)
// The same with AVX2, 32 result pixels at a time: a multiply-add with ones
// sums each pair of pixels of a row into 16 bits.
__attribute__((target("avx2"))) void MitadGrisAvx2(const KSM_Imagen& fuente, KSM_Imagen& destino, int64_t ja,
                                                   int64_t jb) {
    const int wd = destino.Ancho();
    const __m256i unos = _mm256_set1_epi8(1), dos = _mm256_set1_epi16(2);
    for (int64_t j = ja; j < jb; ++j) {
        const uint8_t* a = fuente.filas[2 * j];
        const uint8_t* b = fuente.filas[2 * j + 1];
        uint8_t* d = destino.filas[j];
        int x = 0;
        for (; x + 32 <= wd; x += 32) {
            const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * x));
            const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 2 * x + 32));
            const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2 * x));
            const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2 * x + 32));
            const __m256i s0 = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(a0, unos), _mm256_maddubs_epi16(b0, unos)), dos),
                2);
            const __m256i s1 = _mm256_srli_epi16(
                _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(a1, unos), _mm256_maddubs_epi16(b1, unos)), dos),
                2);
            // packus interleaves the 128-bit lanes: put them back in order.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x),
                                _mm256_permute4x64_epi64(_mm256_packus_epi16(s0, s1), 0xD8));
        }
        for (; x < wd; ++x)
            d[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
    }
}
#endif

// Sets the padding of rows ja ... jb - 1 of a grey or colour image to
// relleno (nothing when relleno < 0).
void PonerRelleno(KSM_Imagen& imagen, int64_t ja, int64_t jb, int relleno) {
    if (relleno < 0) return;
    const size_t util = static_cast<size_t>(imagen.Ancho()) * static_cast<size_t>(imagen.BitsPorPixel() / 8);
    const size_t bytes = static_cast<size_t>(imagen.bytes_por_fila);
    if (bytes <= util) return;
    for (int64_t j = ja; j < jb; ++j) std::memset(imagen.filas[j] + util, relleno, bytes - util);
}

// Result rows ja ... jb - 1.
template <typename A>
void Promediar(const KSM_Imagen& fuente, KSM_Imagen& destino, int bits, int64_t ja, int64_t jb) {
    const int wf = fuente.Ancho(), hf = fuente.Alto();
    const int wd = destino.Ancho(), hd = destino.Alto();
    const int canales = bits == 24 ? 3 : 1;
    const size_t n = static_cast<size_t>(wf) * canales;

    const Reparto rx(wf, wd), ry(hf, hd);
    const Columnas col(rx, wd);
    const uint64_t total = rx.p * ry.p;
    const Divisor dividir(total);
    // Whole horizontal ratio on a grey image with a small total: no weights.
    const bool entero = bits == 8 && rx.q == 1 && total <= DivisorPequeno::kMaximo;
    const DivisorPequeno dividir_pequeno(entero ? total : 1);
    const int k = static_cast<int>(rx.p);
    const int desplazamiento = std::has_single_bit(total) ? std::countr_zero(total) : -1;

    const bool tomas_fijas = bits == 8 && !entero;
    const TomasFijas tomas = tomas_fijas ? TomasFijas(col) : TomasFijas();
    std::vector<A> acc_actual(n + static_cast<size_t>(tomas.c), 0), acc_siguiente(n + static_cast<size_t>(tomas.c), 0);
    std::vector<uint8_t> bytes_fila(bits == 1 ? static_cast<size_t>(wf) : 0);
    std::vector<uint8_t> bits_salida(bits == 1 ? static_cast<size_t>(wd) : 0);
    static const Desempaquetador tabla_bits;
    const int tinta = destino.tinta != 0 ? 1 : 0;

    auto emitir = [&](int j, const A* acc) {
        uint8_t* d = destino.filas[j];
        if (entero) {
            switch (k) {
                case 1: FilaEnteraGris<1>(acc, wd, k, dividir_pequeno, desplazamiento, d); break;
                case 2: FilaEnteraGris<2>(acc, wd, k, dividir_pequeno, desplazamiento, d); break;
                case 3: FilaEnteraGris<3>(acc, wd, k, dividir_pequeno, desplazamiento, d); break;
                case 4: FilaEnteraGris<4>(acc, wd, k, dividir_pequeno, desplazamiento, d); break;
                default: FilaEnteraGris<0>(acc, wd, k, dividir_pequeno, desplazamiento, d); break;
            }
            return;
        }
        if (tomas_fijas) {
            switch (tomas.c) {
                case 2: FilaGris<2>(acc, tomas, dividir, wd, d); break;
                case 3: FilaGris<3>(acc, tomas, dividir, wd, d); break;
                case 4: FilaGris<4>(acc, tomas, dividir, wd, d); break;
                default: FilaGris<0>(acc, tomas, dividir, wd, d); break;
            }
            return;
        }
        for (int x = 0; x < wd; ++x) {
            const int32_t p0 = col.primero[x], c = col.cuantos[x];
            const uint32_t* w = col.pesos.data() + col.desde[x];
            if (bits == 1) {
                const A* s = acc + p0;
                uint64_t suma = 0;
                for (int t = 0; t < c; ++t) suma += uint64_t{s[t]} * w[t];
                const uint64_t doble = 2 * suma;
                bits_salida[x] = doble > total ? 1 : (doble < total ? 0 : static_cast<uint8_t>(tinta));
            } else {
                const A* s = acc + 3 * static_cast<size_t>(p0);
                uint64_t b = 0, g = 0, r = 0;
                for (int t = 0; t < c; ++t) {
                    b += uint64_t{s[3 * t]} * w[t];
                    g += uint64_t{s[3 * t + 1]} * w[t];
                    r += uint64_t{s[3 * t + 2]} * w[t];
                }
                d[3 * x] = static_cast<uint8_t>(dividir(b));
                d[3 * x + 1] = static_cast<uint8_t>(dividir(g));
                d[3 * x + 2] = static_cast<uint8_t>(dividir(r));
            }
        }
        if (bits == 1) {
            std::memset(d, 0, (bits_salida.size() + 7) / 8);
            for (int x = 0; x < wd; ++x)
                if (bits_salida[x]) ksm_bits::PonerUno(d, x);
        }
    };

    // The band starts at the first source row that reaches result row ja;
    // that row may also belong partly to row ja - 1.
    int64_t j = ja;  // result row being filled
    bool vacio = true;  // acc_actual holds nothing yet
    for (int64_t i = static_cast<int64_t>(ja * ry.p / ry.q); i < hf && j < jb; ++i) {
        const uint8_t* fila = fuente.filas[i];
        if (bits == 1) {
            tabla_bits(fila, wf, bytes_fila.data());
            fila = bytes_fila.data();
        }
        const uint64_t a = std::max<uint64_t>(i * ry.q, j * ry.p), b = (i + 1) * ry.q, fin = (j + 1) * ry.p;
        if (b <= fin) {
            if (vacio && b - a == 1)
                Copiar(acc_actual.data(), fila, n);
            else
                Acumular(acc_actual.data(), fila, n, b - a);
            vacio = false;
        } else {
            Acumular(acc_actual.data(), fila, n, fin - a);
            Acumular(acc_siguiente.data(), fila, n, b - fin);
        }
        if (b >= fin) {
            emitir(static_cast<int>(j), acc_actual.data());
            ++j;
            acc_actual.swap(acc_siguiente);
            if (ry.q == 1) {
                vacio = true;  // whole rows only: the next row starts afresh
            } else {
                std::fill(acc_siguiente.begin(), acc_siguiente.end(), A{0});
                vacio = false;
            }
        }
    }
}

// The whole result, in row bands over threads when the source is large.
template <typename A>
void Promediar(const KSM_Imagen& fuente, KSM_Imagen& destino, int bits, int relleno) {
    const int64_t hd = destino.Alto();
    KSM_EnBandas(KSM_Bandas(hd, int64_t{fuente.Ancho()} * fuente.Alto()), hd, [&](int, int64_t ja, int64_t jb) {
        Promediar<A>(fuente, destino, bits, ja, jb);
        PonerRelleno(destino, ja, jb, relleno);
    });
}

// The area average into destino; relleno >= 0: each band also sets its
// rows' padding to that byte (a result made with its padding left apart).
void PromediarArea(const KSM_Imagen& fuente, KSM_Imagen& destino, int relleno) {
    const int bits = fuente.BitsPorPixel();
    if (!FilasValidas(fuente) || !FilasValidas(destino) || destino.BitsPorPixel() != bits ||
        destino.Ancho() > fuente.Ancho() || destino.Alto() > fuente.Alto())
        throw KSM_Excepcion(kObjeto, kMetodo, kIncompatibles);
    if (destino.Ancho() == 0 || destino.Alto() == 0) return;
    if (bits == 8 && fuente.Ancho() == 2 * destino.Ancho() && fuente.Alto() == 2 * destino.Alto()) {
        // About a fifth of the general path's work per pixel.
        const int64_t hd = destino.Alto();
        KSM_EnBandas(KSM_Bandas(hd, int64_t{fuente.Ancho()} * fuente.Alto()), hd,
                     [&](int, int64_t ja, int64_t jb) {
#if defined(__x86_64__)
                         static const bool avx2 = __builtin_cpu_supports("avx2");
                         if (avx2)
                             MitadGrisAvx2(fuente, destino, ja, jb);
                         else
#endif
                             MitadGris(fuente, destino, ja, jb);
                         PonerRelleno(destino, ja, jb, relleno);
                     });
        return;
    }

    // Largest column sum: the source value range times the weights of one result row.
    const uint64_t valor_max = bits == 1 ? 1 : 255;
    const uint64_t suma_max = valor_max * Reparto(fuente.Alto(), destino.Alto()).p;
    if (suma_max <= UINT16_MAX)
        Promediar<uint16_t>(fuente, destino, bits, relleno);
    else if (suma_max <= UINT32_MAX)
        Promediar<uint32_t>(fuente, destino, bits, relleno);
    else
        Promediar<uint64_t>(fuente, destino, bits, relleno);
}

}  // namespace

void KSM_PromediarArea(const KSM_Imagen& fuente, KSM_Imagen& destino) { PromediarArea(fuente, destino, -1); }

std::unique_ptr<KSM_Imagen> KSM_Reducir(const KSM_Imagen& origen, int ancho_destino, int alto_destino) {
    const int bits = origen.BitsPorPixel();
    if (!FilasValidas(origen))
        throw KSM_Excepcion("KSM_Filtros_COM", "Reducir", "la imagen debe tener 1,8 o 24 bits por pixel");
    if (ancho_destino < 0 || alto_destino < 0 || ancho_destino > origen.Ancho() || alto_destino > origen.Alto())
        throw KSM_Excepcion("KSM_Filtros_COM", "Reducir", "La imagen resultado es más grande.");

    // Every pixel of a grey or colour result is written: its rows are not
    // filled first, and each band sets its own rows' padding (to what the
    // size constructors leave there), so a fresh result's pages
    // fault in on the threads that write them.
    if (bits == 1) {
        auto resultado = std::make_unique<KSM_Imagen>(ancho_destino, alto_destino, origen.que_es_fondo,
                                                      origen.DPIX(), origen.DPIY());
        KSM_PromediarArea(origen, *resultado);
        return resultado;
    }
    auto resultado =
        KSM_Imagen::CrearPorEscribir(bits, ancho_destino, alto_destino, origen.DPIX(), origen.DPIY(), true);
    PromediarArea(origen, *resultado, KSM_Imagen::RellenoDeFila(bits));
    return resultado;
}
