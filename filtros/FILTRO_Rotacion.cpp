// FILTRO_Rotacion: fixed-point rotation of 1-bit images.
#include "FILTRO_Rotacion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr const char* kObjeto = "FILTRO_Rotacion";
constexpr int64_t kUno = int64_t{1} << 20;
constexpr int64_t kFraccion = kUno - 1;

struct Coeficientes {
    int64_t S, C, X0, Y0;
};

float Acotar(float v) {
    if (v > 0.0f && v < 0.001f) return 0.001f;
    if (v < 0.0f && v > -0.001f) return -0.001f;
    return v;
}

// Sine, cosine and mapped origin in 20-bit fixed point, from single-precision values.
Coeficientes Calcular(float angulo, int ox, int oy) {
    const float r = angulo * 3.1415926535f / 180.0f;
    const float s = Acotar(static_cast<float>(std::sin(static_cast<double>(r))));
    const float c = Acotar(static_cast<float>(std::cos(static_cast<double>(r))));
    const float fx = static_cast<float>(ox), fy = static_cast<float>(oy);
    const float bx = -fx * c - fy * s + fx;
    const float by = s * fx - c * fy + fy;
    return {static_cast<int64_t>(s * 1048576.0f), static_cast<int64_t>(c * 1048576.0f),
            static_cast<int64_t>(bx * 1048576.0f), static_cast<int64_t>(by * 1048576.0f)};
}

int64_t DivAbajo(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}
int64_t DivArriba(int64_t a, int64_t b) { return -DivAbajo(-a, b); }

// Narrows [xa, xb] to the x with lo <= A + B * x < hi.
void Recortar(int64_t A, int64_t B, int64_t lo, int64_t hi, int64_t& xa, int64_t& xb) {
    if (B == 0) {
        if (A < lo || A >= hi) xb = xa - 1;
    } else if (B > 0) {
        xa = std::max(xa, DivArriba(lo - A, B));
        xb = std::min(xb, DivAbajo(hi - 1 - A, B));
    } else {
        xb = std::min(xb, DivAbajo(A - lo, -B));
        xa = std::max(xa, DivArriba(A - hi + 1, -B));
    }
}

// 64 bits of a word row from bit p (p may be negative), p's bit on top.
inline uint64_t Extraer(const uint64_t* fila, int64_t p) {
    const int64_t w = p >> 6;
    const int o = static_cast<int>(p & 63);
    return (fila[w] << o) | ((fila[w + 1] >> 1) >> (63 - o));
}

// The bits of a word from position b on (0 = top bit); none when b >= 64.
inline uint64_t Desde(int64_t b) { return b >= 64 ? 0 : ~uint64_t{0} >> b; }

// Source rows as 64-bit words (1 = ink, first pixel in the top bit), with
// zero words either side and the bits past the width cleared. Rows -kMargen
// ... -1 and alto ... alto + kMargen - 1 are all zero and lie next to the
// image's, so that rows r - kMargen ... r + kMargen of an image row r are
// one after another; rows further out read as one zero row. Every position
// outside the image within two words of it reads as background.
//
// The rows are either all converted at once, or kept in a ring of a few
// rows (a power of two), each stored twice so that any run of that many
// rows is still one after another; Convertir then brings rows in, in order,
// and must have brought in every image row before the result overwrites it.
class Fuente {
public:
    static constexpr int64_t kIzquierda = 2, kDerecha = 3, kMargen = 9;

    // anillo 0: every row now; otherwise a ring of `anillo` rows.
    Fuente(const KSM_Imagen& imagen, int64_t anillo)
        : imagen_(imagen), alto_(imagen.Alto()),
          palabras_((int64_t{imagen.Ancho()} + 63) / 64 + kIzquierda + kDerecha),
          anillo_(anillo), mascara_(anillo > 0 ? anillo - 1 : ~int64_t{0}),
          datos_(new uint64_t[static_cast<size_t>(palabras_ * (anillo > 0 ? 2 * anillo : alto_ + 2 * kMargen))]),
          ceros_(static_cast<size_t>(palabras_), 0) {
        if (anillo == 0) Convertir(alto_ + kMargen - 1);
    }

    // Word 0 of row y.
    const uint64_t* Fila(int64_t y) const {
        if (y < -kMargen || y >= alto_ + kMargen) return ceros_.data() + kIzquierda;
        return datos_.get() + ((y + kMargen) & mascara_) * palabras_ + kIzquierda;
    }
    // Words from one row to the next.
    int64_t Palabras() const { return palabras_; }
    // Brings in the rows after the last one converted, up to `hasta`.
    void Convertir(int64_t hasta) {
        hasta = std::min(hasta, alto_ + kMargen - 1);
        for (int64_t y = convertidas_ + 1; y <= hasta; ++y) {
            uint64_t* f = datos_.get() + ((y + kMargen) & mascara_) * palabras_;
            ConvertirFila(y, f);
            if (anillo_ > 0) std::copy(f, f + palabras_, f + anillo_ * palabras_);
        }
        convertidas_ = std::max(convertidas_, hasta);
    }

private:
    void ConvertirFila(int64_t y, uint64_t* f) const {
        if (y < 0 || y >= alto_) {
            std::fill(f, f + palabras_, uint64_t{0});
            return;
        }
        const int64_t ancho = imagen_.Ancho(), bytes = (ancho + 7) / 8;
        const uint64_t invertir = imagen_.tinta != 0 ? 0 : ~uint64_t{0};
        uint64_t* d = f + kIzquierda;
        std::fill(f, d, uint64_t{0});
        std::fill(d + (ancho + 63) / 64, f + palabras_, uint64_t{0});
        const uint8_t* p = imagen_.filas[y];
        int64_t b = 0;
        for (; b + 8 <= bytes; b += 8) {
            uint64_t v;
            std::memcpy(&v, p + b, 8);
            d[b >> 3] = __builtin_bswap64(v) ^ invertir;
        }
        if (b < bytes) {
            uint64_t v = 0;
            for (int64_t i = b; i < bytes; ++i) v |= uint64_t{p[i]} << (56 - 8 * (i - b));
            d[b >> 3] = v ^ invertir;
        }
        if (ancho & 63) d[(ancho - 1) >> 6] &= ~uint64_t{0} << (64 - (ancho & 63));
    }

    const KSM_Imagen& imagen_;
    int64_t alto_, palabras_, anillo_, mascara_;
    int64_t convertidas_ = -kMargen - 1;
    std::unique_ptr<uint64_t[]> datos_;
    std::vector<uint64_t> ceros_;
};

// floor(n / t) for 0 <= n < 2^23 and 0 < t < 2^29, by a multiply.
class Cociente {
public:
    explicit Cociente(int64_t t) : inverso_(t > 0 ? (uint64_t{1} << 52) / static_cast<uint64_t>(t) + 1 : 0) {}
    int64_t operator()(int64_t n) const {
        return static_cast<int64_t>((static_cast<unsigned __int128>(n) * inverso_) >> 52);
    }

private:
    uint64_t inverso_;
};

// Rotation of small angles (0 < C, 63 |S| <= K 2^20), one 64-pixel result
// word at a time. Within a word the source row changes at most K times and
// the source column falls back by one at most once; the word is made of the
// K + 1 source rows, each read once at the word's offset, and blended at
// the positions where the row changes. Down a column of words the rows
// slide by one per result row and the change positions move slowly, so the
// words read and the blend masks carry over from one result row to the
// next. kSigno is the sign of S: the source row falls (S > 0) or rises
// (S < 0) along the word.
template <int K, int kSigno>
class PorPalabras {
public:
    PorPalabras(const Fuente& fuente, const Coeficientes& k)
        : fuente_(fuente), k_(k), d_(kUno - k.C), t_(k.S < 0 ? -k.S : k.S), por_t_(t_), por_d_(d_) {}

    // Result rows y0 ... y1 - 1 of word column w into palabras[y - y0].
    // kRecortar: some of those words may lie wholly outside the source
    // (pixels xa[y] ... xb[y] of row y map inside it); otherwise every row
    // read lies within the source's margin rows.
    template <bool kRecortar>
    void Columna(int64_t w, int64_t y0, int64_t y1, const int64_t* xa, const int64_t* xb,
                 uint64_t* __restrict palabras) const {
        int64_t base = k_.X0 + y0 * k_.S + 64 * w * k_.C;  // X of the word's first pixel
        int64_t bw = k_.Y0 + y0 * k_.C - 64 * w * k_.S;   // Y of the word's first pixel
        const int64_t x0 = 64 * w, limite_repeticion = 63 * d_;
        uint64_t e[K + 1] = {}, m[K + 1] = {};
        bool leido = false;
        int64_t fila_leida = 0, desplazamiento_leido = 0;
        int64_t lo = 1, hi = 0;  // range of frac(Y) over which the masks hold
        for (int64_t y = y0; y < y1;) {
            if (kRecortar && (x0 > xb[y] || x0 + 63 < xa[y])) {
                leido = false;
                palabras[y - y0] = 0;
                ++y, base += k_.S, bw += k_.C;
                continue;
            }
            const int64_t r0 = bw >> 20, fb = bw & kFraccion;
            const int64_t o0 = base >> 20, fx = base & kFraccion;
            const int64_t p = o0;  // source column of the word's first pixel
            if (leido && o0 == desplazamiento_leido && r0 == fila_leida + 1)
                Deslizar(e, Extraer(fuente_.Fila(kSigno > 0 ? r0 : r0 + K), p));
            else if (!leido || o0 != desplazamiento_leido || r0 != fila_leida)
                kRecortar ? Leer(r0, p, e) : LeerSeguidas(r0, p, e);
            leido = true;
            desplazamiento_leido = o0;
            if (fb < lo || fb >= hi) Mascaras(fb, m, lo, hi);
            uint64_t v = Mezclar(e, m);
            int64_t n = 0;  // rows after this one with the same offset, masks and no repeated column
            if (fx < limite_repeticion) {
                // From pixel u = fx / d + 1 (>= 1) on, the column is one less:
                // pixel u reads what pixel u - 1 reads at the word's offset.
                uint64_t atras[K + 1];
                for (int j = 0; j <= K; ++j) atras[j] = e[j] >> 1;
                const uint64_t desde = Desde(por_d_(fx) + 1);
                v = (v & ~desde) | (Mezclar(atras, m) & desde);
            } else if (!kRecortar) {
                n = y1 - y - 1;
                if (kSigno > 0 && t_ > 0) n = std::min(n, por_t_(kUno - 1 - fx));
                if (kSigno < 0) n = std::min(n, por_t_(fx - limite_repeticion));
                if (d_ > 0) n = std::min(n, por_d_(fb - std::max<int64_t>(lo, 0)));
            }
            palabras[y - y0] = v;
            // Those rows: the source rows slide by one, nothing else moves.
            const uint64_t* q = fuente_.Fila(kSigno > 0 ? r0 + 1 : r0 + 1 + K) + (p >> 6);
            const int64_t paso = fuente_.Palabras();
            const int o = static_cast<int>(p & 63);
            for (int64_t i = 1; i <= n; ++i, q += paso) {
                Deslizar(e, (q[0] << o) | ((q[1] >> 1) >> (63 - o)));
                palabras[y + i - y0] = Mezclar(e, m);
            }
            fila_leida = r0 + n;
            y += n + 1;
            base += (n + 1) * k_.S;
            bw += (n + 1) * k_.C;
        }
    }

private:
    // The rows move on by one: the new row's word comes in.
    static void Deslizar(uint64_t* e, uint64_t nueva) {
        if constexpr (kSigno > 0) {
            for (int j = K; j > 0; --j) e[j] = e[j - 1];
            e[0] = nueva;
        } else {
            for (int j = 0; j < K; ++j) e[j] = e[j + 1];
            e[K] = nueva;
        }
    }

    void Leer(int64_t r0, int64_t p, uint64_t* e) const {
        for (int j = 0; j <= K; ++j) e[j] = Extraer(fuente_.Fila(r0 - kSigno * j), p);
    }
    // The same where rows r0 - K ... r0 + K lie within the margin rows,
    // walking down from the first of them.
    void LeerSeguidas(int64_t r0, int64_t p, uint64_t* e) const {
        const uint64_t* f = fuente_.Fila(kSigno > 0 ? r0 - K : r0) + (p >> 6);
        const int64_t paso = fuente_.Palabras();
        const int o = static_cast<int>(p & 63);
        for (int i = 0; i <= K; ++i, f += paso) e[kSigno > 0 ? K - i : i] = (f[0] << o) | ((f[1] >> 1) >> (63 - o));
    }

    // Positions where the row changes, b_j = floor(N_j / |S|) + 1, as masks
    // m[j] of the pixels from b_j on, and the range of frac(Y) over which
    // none of them moves.
    void Mascaras(int64_t fb, uint64_t* m, int64_t& lo, int64_t& hi) const {
        constexpr int64_t kMucho = int64_t{1} << 40;
        lo = -kMucho;
        hi = kMucho;
        for (int j = 1; j <= K; ++j) {
            const int64_t n = kSigno > 0 ? fb + (j - 1) * kUno : j * kUno - fb - 1;
            const int64_t b = por_t_(n) + 1;
            m[j] = Desde(b);
            // n stays in [(b - 1) t, b t), or at 63 t or above once b >= 64.
            const int64_t n_lo = b >= 64 ? 63 * t_ : (b - 1) * t_;
            const int64_t n_hi = b >= 64 ? kMucho : b * t_;
            if (kSigno > 0) {
                lo = std::max(lo, n_lo - (j - 1) * kUno);
                hi = std::min(hi, n_hi - (j - 1) * kUno);
            } else {  // fb = j 2^20 - 1 - n
                lo = std::max(lo, j * kUno - n_hi);
                hi = std::min(hi, j * kUno - n_lo);
            }
        }
    }

    static uint64_t Mezclar(const uint64_t* e, const uint64_t* m) {
        uint64_t v = e[0];
        for (int j = 1; j <= K; ++j) v ^= (v ^ e[j]) & m[j];
        return v;
    }

    const Fuente& fuente_;
    const Coeficientes k_;
    const int64_t d_, t_;
    const Cociente por_t_, por_d_;
};

constexpr int kMaxCambios = 8;

constexpr int64_t kBloque = 32;

// Source rows lo ... hi that result rows y0 ... y1 - 1 (words 0 ... nw - 1)
// read, with row changes up to `cambios` within a word: Y is linear in x
// and y, so its extremes lie at the corners.
void FilasDelBloque(const Coeficientes& k, int64_t y0, int64_t y1, int64_t nw, int64_t cambios, int64_t& lo,
                    int64_t& hi) {
    lo = std::numeric_limits<int64_t>::max();
    hi = std::numeric_limits<int64_t>::min();
    for (int64_t y : {y0, y1 - 1})
        for (int64_t x : {int64_t{0}, 64 * nw - 1}) {
            const int64_t r = (k.Y0 + y * k.C - x * k.S) >> 20;
            lo = std::min(lo, r);
            hi = std::max(hi, r);
        }
    lo -= cambios + 1;
    hi += cambios + 1;
}

// The ring of source rows the block-by-block rotation needs: every block's
// rows and the rows converted before it (Convertir goes up to the block's
// last row at least) must fit in it. 0 (convert every row) when that is
// not much smaller than the image.
int64_t RingNecesario(const Coeficientes& k, int64_t alto, int64_t nw, int64_t cambios) {
    int64_t convertidas = -Fuente::kMargen - 1, necesario = 0;
    for (int64_t y0 = 0; y0 < alto; y0 += kBloque) {
        const int64_t y1 = std::min(alto, y0 + kBloque);
        int64_t lo, hi;
        FilasDelBloque(k, y0, y1, nw, cambios, lo, hi);
        lo = std::max(lo, -Fuente::kMargen);
        convertidas = std::max({convertidas, std::min(hi, alto + Fuente::kMargen - 1), y1 - 1});
        necesario = std::max(necesario, convertidas - lo + 1);
    }
    const int64_t anillo = std::bit_ceil(static_cast<uint64_t>(std::max<int64_t>(necesario, 2 * kBloque)));
    return 4 * anillo <= alto ? anillo : 0;
}

// Result rows by blocks, each block word column by word column.
template <int K, int kSigno>
void RotarPorPalabras(Fuente& fuente, const Coeficientes& k, KSM_Imagen& imagen, const int64_t* xa,
                      const int64_t* xb) {
    const int64_t alto = imagen.Alto(), bpl = imagen.bytes_por_fila;
    const int64_t nw = (bpl + 7) / 8;
    const uint64_t invertir = imagen.tinta != 0 ? 0 : ~uint64_t{0};
    const PorPalabras<K, kSigno> columna(fuente, k);
    uint64_t palabras[kBloque];
    for (int64_t y0 = 0; y0 < alto; y0 += kBloque) {
        const int64_t y1 = std::min(alto, y0 + kBloque);
        // The rows the block reads, and the block's own rows before it overwrites them.
        int64_t lo, hi;
        FilasDelBloque(k, y0, y1, nw, K, lo, hi);
        fuente.Convertir(std::max(hi, y1 - 1));
        // Words wholly inside the pixels that map into the source on every row of the block.
        int64_t dentro_a = 0, dentro_b = 64 * nw - 1;
        for (int64_t y = y0; y < y1; ++y) {
            dentro_a = std::max(dentro_a, xa[y]);
            dentro_b = std::min(dentro_b, xb[y]);
        }
        for (int64_t w = 0; w < nw; ++w) {
            if (64 * w >= dentro_a && 64 * w + 63 <= dentro_b)
                columna.template Columna<false>(w, y0, y1, xa, xb, palabras);
            else
                columna.template Columna<true>(w, y0, y1, xa, xb, palabras);
            if (8 * w + 8 <= bpl) {
                for (int64_t y = y0; y < y1; ++y) {
                    const uint64_t v = __builtin_bswap64(palabras[y - y0] ^ invertir);
                    std::memcpy(imagen.filas[y] + 8 * w, &v, 8);
                }
            } else {  // the last half word of rows of 4 (mod 8) bytes
                for (int64_t y = y0; y < y1; ++y) {
                    const uint32_t v = __builtin_bswap32(static_cast<uint32_t>((palabras[y - y0] ^ invertir) >> 32));
                    std::memcpy(imagen.filas[y] + 8 * w, &v, 4);
                }
            }
        }
    }
}

template <int K>
void RotarPorPalabras(Fuente& fuente, const Coeficientes& k, KSM_Imagen& imagen, const int64_t* xa,
                      const int64_t* xb, int cambios) {
    if constexpr (K <= kMaxCambios) {
        if (cambios > K) return RotarPorPalabras<K + 1>(fuente, k, imagen, xa, xb, cambios);
        if (k.S < 0)
            RotarPorPalabras<K, -1>(fuente, k, imagen, xa, xb);
        else
            RotarPorPalabras<K, 1>(fuente, k, imagen, xa, xb);
    }
}

// Rotates the whole of a 1-bit image about (ox, oy).
void Rotar(KSM_Imagen& imagen, float angulo, int ox, int oy) {
    const int64_t ancho = imagen.Ancho(), alto = imagen.Alto();
    const int64_t bpl = imagen.bytes_por_fila;
    if (ancho <= 0 || alto <= 0 || bpl <= 0) return;
    const Coeficientes k = Calcular(angulo, ox, oy);
    const int64_t S = k.S, C = k.C;

    // Result pixels of each row whose source lies inside the image, over
    // every word of the row (padding included).
    const int64_t nw = (bpl + 7) / 8;
    std::vector<int64_t> xa(static_cast<size_t>(alto)), xb(static_cast<size_t>(alto));
    for (int64_t y = 0; y < alto; ++y) {
        int64_t a = 0, b = 64 * nw - 1;
        Recortar(k.X0 + y * S, C, 0, ancho * kUno, a, b);
        Recortar(k.Y0 + y * C, -S, 0, alto * kUno, a, b);
        if (a > b) a = int64_t{1} << 62, b = -1;  // no word holds a pixel of an empty row
        xa[static_cast<size_t>(y)] = a;
        xb[static_cast<size_t>(y)] = b;
    }

    // Row changes within a word: at most ceil(63 |S| / 2^20).
    const int64_t t = S < 0 ? -S : S;
    const int64_t cambios = (63 * t + kUno - 1) / kUno;
    if (C > 0 && cambios <= kMaxCambios && 63 * (kUno - C) < kUno) {
        Fuente fuente(imagen, RingNecesario(k, alto, nw, cambios));
        RotarPorPalabras<0>(fuente, k, imagen, xa.data(), xb.data(), static_cast<int>(cambios));
        return;
    }

    const Fuente fuente(imagen, 0);

    // Other angles pixel by pixel, 64 result pixels gathered per word.
    const uint64_t invertir = imagen.tinta != 0 ? 0 : ~uint64_t{0};
    std::vector<uint64_t> destino(static_cast<size_t>(nw));
    for (int64_t y = 0; y < alto; ++y) {
        std::fill(destino.begin(), destino.end(), 0);
        const int64_t a = xa[static_cast<size_t>(y)], b = xb[static_cast<size_t>(y)];
        int64_t X = k.X0 + y * S + std::min(a, b + 1) * C, Y = k.Y0 + y * C - std::min(a, b + 1) * S;
        for (int64_t w = a >> 6; a <= b && w <= b >> 6; ++w) {
            const int64_t x0 = std::max(a, w << 6), x1 = std::min(b, (w << 6) + 63);
            uint64_t palabra = 0;
            for (int64_t x = x0; x <= x1; ++x, X += C, Y -= S) {
                const int64_t sx = X >> 20;
                const uint64_t* f = fuente.Fila(Y >> 20);
                palabra = (palabra << 1) | ((f[sx >> 6] >> (~sx & 63)) & 1);
            }
            destino[static_cast<size_t>(w)] |= palabra << (63 - (x1 & 63));
        }
        uint8_t* p = imagen.filas[y];
        for (int64_t w = 0; w < nw; ++w) {
            const uint64_t v = __builtin_bswap64(destino[static_cast<size_t>(w)] ^ invertir);
            std::memcpy(p + 8 * w, &v, 8 * w + 8 <= bpl ? 8 : static_cast<size_t>(bpl - 8 * w));
        }
    }
}

}  // namespace

FILTRO_Rotacion::FILTRO_Rotacion(float angulo_giro, int x, int y)
    : KSM_Filtro("FILTRO_Rotacion"), angulo(angulo_giro), origen_x(x), origen_y(y) {}

std::string FILTRO_Rotacion::Configuracion() const {
    return KSM_Filtro::Configuracion() + Parametro("ANGULO_GIRO", FormatoReal(angulo)) +
           Parametro("ORIGEN_X", FormatoEntero(origen_x)) + Parametro("ORIGEN_Y", FormatoEntero(origen_y));
}

void FILTRO_Rotacion::Aplicar(KSM_Imagen* imagen, KSM_Rect* region) {
    KSM_Filtro::Aplicar(imagen, region);
    if (imagen->BitsPorPixel() != 1 || imagen->filas == nullptr ||
        imagen->bytes_por_fila < (int64_t{imagen->Ancho()} + 7) / 8)
        throw KSM_Excepcion(kObjeto, "Aplicar", "Se intenta girar una imagen que no está en blanco y negro");
    if (!std::isfinite(angulo)) throw KSM_Excepcion(kObjeto, "Aplicar", "Angulo de giro no valido");
    if (zona.vacio) return;
    if (region == nullptr) {
        Rotar(*imagen, angulo, origen_x, origen_y);
        return;
    }
    // Region form: the region on a square canvas as wide as its diagonal,
    // turned about the canvas centre.
    const int64_t w = zona.AnchoRect(), h = zona.AltoRect();
    const int lado = static_cast<int>(std::sqrt(static_cast<double>(w * w + h * h)));
    KSM_Imagen lienzo(lado, lado, imagen->que_es_fondo, imagen->DPI(), 0);
    const KSM_Imagen recorte(imagen, zona);
    const int64_t bytes = (w + 7) / 8;
    for (int64_t y = 0; y < h; ++y) {
        std::memcpy(lienzo.filas[y], recorte.filas[y], static_cast<size_t>(bytes));
        if (w & 7) {  // the region's last byte: pixels past it stay background
            const uint8_t m = static_cast<uint8_t>(0xFFu << (8 - (w & 7)));
            uint8_t& u = lienzo.filas[y][bytes - 1];
            u = static_cast<uint8_t>((u & m) | (imagen->que_es_fondo ? ~m & 0xFF : 0));
        }
    }
    Rotar(lienzo, angulo, lado / 2, lado / 2);
    const KSM_Punto esquina(zona.x0, zona.y0);
    *imagen = lienzo;
    imagen->origen = esquina;
    *region = KSM_Rect(0, 0, lado - 1, lado - 1);
    zona = *region;
}
