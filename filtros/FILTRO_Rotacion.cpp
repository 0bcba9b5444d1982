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

#include "KSM_FilaBits.h"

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

using ksm_bits::Desde;

// Row changes within a result word that the word path handles.
constexpr int kMaxCambios = 8;

// The source rows, as the image holds them (raw bit values). A row is read
// in the image itself until the result is about to overwrite it (Guardar),
// then in a copy saved in a ring of `anillo` rows (a power of two), or in
// a copy of its own when anillo is 0. Rows up to kMargen outside the image
// point at a row of zeros, so that the word path may address them.
class FilasFuente {
public:
    static constexpr int64_t kMargen = kMaxCambios + 2;

    FilasFuente(const KSM_Imagen& imagen, int64_t anillo)
        : imagen_(imagen), alto_(imagen.Alto()), ancho_(imagen.Ancho()), bpl_(imagen.bytes_por_fila),
          mascara_(anillo > 0 ? anillo - 1 : ~int64_t{0}), fondo_(imagen.tinta != 0 ? 0 : ~uint64_t{0}),
          copia_(new uint8_t[static_cast<size_t>(bpl_ * (anillo > 0 ? anillo : alto_))]),
          ceros_(static_cast<size_t>(bpl_), 0), filas_(static_cast<size_t>(alto_ + 2 * kMargen)) {
        for (int64_t r = -kMargen; r < alto_ + kMargen; ++r)
            filas_[static_cast<size_t>(r + kMargen)] = r < 0 || r >= alto_ ? ceros_.data() : imagen.filas[r];
    }

    // Row r, -kMargen <= r < alto + kMargen.
    const uint8_t* Fila(int64_t r) const { return filas_[static_cast<size_t>(r + kMargen)]; }

    // Saves rows y0 ... y1 - 1 before the result overwrites them.
    void Guardar(int64_t y0, int64_t y1) {
        for (int64_t y = y0; y < y1; ++y) {
            uint8_t* d = copia_.get() + (y & mascara_) * bpl_;
            std::memcpy(d, imagen_.filas[y], static_cast<size_t>(bpl_));
            filas_[static_cast<size_t>(y + kMargen)] = d;
        }
    }

    // 64 pixels of row r from column p (any r and p), raw bit values, the
    // background outside the image.
    uint64_t Leer(int64_t r, int64_t p) const {
        const int64_t a = std::max<int64_t>(p, 0), b = std::min(p + 64, ancho_);
        if (r < 0 || r >= alto_ || a >= b) return fondo_;
        const int n = static_cast<int>(b - a);
        const uint64_t tinta = ksm_bits::Palabra(Fila(r), (ancho_ + 7) / 8, a, n) ^ (fondo_ & ksm_bits::MascaraAlta(n));
        return (tinta >> (a - p)) ^ fondo_;
    }

    // A word of background pixels.
    uint64_t Fondo() const { return fondo_; }

private:
    const KSM_Imagen& imagen_;
    const int64_t alto_, ancho_, bpl_, mascara_;
    const uint64_t fondo_;
    std::unique_ptr<uint8_t[]> copia_;
    std::vector<uint8_t> ceros_;
    std::vector<const uint8_t*> filas_;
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
    PorPalabras(const FilasFuente& fuente, const Coeficientes& k, KSM_Imagen& imagen)
        : fuente_(fuente), k_(k), d_(kUno - k.C), t_(k.S < 0 ? -k.S : k.S), por_t_(t_), por_d_(d_),
          filas_(imagen.filas), bpl_(imagen.bytes_por_fila) {}

    // Result rows y0 ... y1 - 1 of word column w, written into the image
    // (whose rows y0 ... y1 - 1 the source has saved). kRecortar: some of
    // those words may lie wholly or partly outside the source (pixels
    // xa[y] ... xb[y] of row y map inside it); otherwise every word lies
    // inside, is a whole word of the row, and reads whole words within the
    // source rows' bytes.
    template <bool kRecortar>
    [[gnu::always_inline]] void Columna(int64_t w, int64_t y0, int64_t y1, const int64_t* xa, const int64_t* xb) const {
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
                Poner<kRecortar>(y, w, fuente_.Fondo());
                ++y, base += k_.S, bw += k_.C;
                continue;
            }
            const int64_t r0 = bw >> 20, fb = bw & kFraccion;
            const int64_t o0 = base >> 20, fx = base & kFraccion;
            const int64_t p = o0;  // source column of the word's first pixel
            if (leido && o0 == desplazamiento_leido && r0 == fila_leida + 1)
                Deslizar(e, Leer<kRecortar>(kSigno > 0 ? r0 : r0 + K, p));
            else if (!leido || o0 != desplazamiento_leido || r0 != fila_leida)
                for (int j = 0; j <= K; ++j) e[j] = Leer<kRecortar>(r0 - kSigno * j, p);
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
            Poner<kRecortar>(y, w, v);
            // Those rows: the source rows slide by one, nothing else moves.
            const int64_t primera = kSigno > 0 ? r0 + 1 : r0 + 1 + K;
            for (int64_t i = 1; i <= n; ++i) {
                Deslizar(e, Leer<false>(primera + i - 1, p));
                Poner<false>(y + i, w, Mezclar(e, m));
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

    // 64 source pixels of row r from column p: anywhere, or (kRecortar
    // false) as a whole word within the row's bytes.
    template <bool kRecortar>
    uint64_t Leer(int64_t r, int64_t p) const {
        if constexpr (kRecortar) return fuente_.Leer(r, p);
        return ksm_bits::Palabra64(fuente_.Fila(r), p);
    }

    // Result word w of row y: a whole word, or (kRecortar) what the row's
    // bytes hold of it.
    template <bool kRecortar>
    void Poner(int64_t y, int64_t w, uint64_t v) const {
        ksm_bits::Guardar64(filas_[y] + 8 * w, v, kRecortar ? bpl_ - 8 * w : 8);
    }

    // Positions where the row changes, b_j = floor(N_j / |S|) + 1, as masks
    // m[j] of the pixels from b_j on up to the next change (the masks are
    // disjoint, m[0] the pixels before the first change), and the range of
    // frac(Y) over which none of them moves.
    void Mascaras(int64_t fb, uint64_t* m, int64_t& lo, int64_t& hi) const {
        constexpr int64_t kMucho = int64_t{1} << 40;
        lo = -kMucho;
        hi = kMucho;
        uint64_t anterior = ~uint64_t{0};
        for (int j = 1; j <= K; ++j) {
            const int64_t n = kSigno > 0 ? fb + (j - 1) * kUno : j * kUno - fb - 1;
            const int64_t b = por_t_(n) + 1;
            m[j] = Desde(b);
            m[j - 1] = anterior & ~m[j];
            anterior = m[j];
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
        m[K] = anterior;
    }

    // Each pixel from the row its mask gives.
    static uint64_t Mezclar(const uint64_t* e, const uint64_t* m) {
        uint64_t v = e[0] & m[0];
        for (int j = 1; j <= K; ++j) v |= e[j] & m[j];
        return v;
    }

    const FilasFuente& fuente_;
    const Coeficientes k_;
    const int64_t d_, t_;
    const Cociente por_t_, por_d_;
    uint8_t* const* filas_;
    const int64_t bpl_;
};

// Result rows per block. Every word column starts afresh at a block
// (reading its rows and masks again), so taller blocks start less often,
// until the rows a column walks down no longer stay in the first-level
// cache: 128 rows of a 300 dpi page (about 40 KB) measured fastest.
constexpr int64_t kBloque = 128;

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

// The ring of saved source rows the block-by-block rotation needs: when a
// block has saved its own rows, every row it reads above them must still
// be in the ring. 0 (a copy of every row) when the ring would not be
// smaller than the image. Either way every row is copied once; a small
// ring stays in the cache and, being small, is not a fresh mapping whose
// pages fault in at every call.
int64_t RingNecesario(const Coeficientes& k, int64_t alto, int64_t nw, int64_t cambios) {
    int64_t necesario = 0;
    for (int64_t y0 = 0; y0 < alto; y0 += kBloque) {
        const int64_t y1 = std::min(alto, y0 + kBloque);
        int64_t lo, hi;
        FilasDelBloque(k, y0, y1, nw, cambios, lo, hi);
        necesario = std::max(necesario, y1 - std::max<int64_t>(lo, 0));
    }
    const int64_t anillo = std::bit_ceil(static_cast<uint64_t>(std::max<int64_t>(necesario, 2 * kBloque)));
    return anillo < alto ? anillo : 0;
}

// Result rows by blocks, each block word column by word column; a column
// whose words leave the source on some rows of the block is split into
// runs of rows inside and outside.
template <int K, int kSigno>
void RotarPorPalabras(FilasFuente& fuente, const Coeficientes& k, KSM_Imagen& imagen, const int64_t* xa,
                      const int64_t* xb) {
    const int64_t alto = imagen.Alto(), bpl = imagen.bytes_por_fila;
    const int64_t nw = (bpl + 7) / 8;
    const PorPalabras<K, kSigno> columna(fuente, k, imagen);
    // Word w of row y lies inside: a whole word of the row whose pixels all
    // map into the source, read as whole words within the source rows' bytes.
    const auto dentro = [&](int64_t w, int64_t y) {
        return 64 * w >= xa[y] && 64 * w + 63 <= xb[y] && 8 * w + 8 <= bpl &&
               ((k.X0 + y * k.S + 64 * w * k.C) >> 23) + 9 <= bpl;
    };
    for (int64_t y0 = 0; y0 < alto; y0 += kBloque) {
        const int64_t y1 = std::min(alto, y0 + kBloque);
        fuente.Guardar(y0, y1);
        // Pixels that map into the source on every row of the block.
        int64_t dentro_a = 0, dentro_b = 64 * nw - 1;
        for (int64_t y = y0; y < y1; ++y) {
            dentro_a = std::max(dentro_a, xa[y]);
            dentro_b = std::min(dentro_b, xb[y]);
        }
        for (int64_t w = 0; w < nw; ++w) {
            // The source column of a word's first pixel is linear in y, so
            // the block's first and last rows bound what it reads.
            if (64 * w >= dentro_a && 64 * w + 63 <= dentro_b && dentro(w, y0) && dentro(w, y1 - 1)) {
                columna.template Columna<false>(w, y0, y1, xa, xb);
                continue;
            }
            for (int64_t y = y0; y < y1;) {
                const bool adentro = dentro(w, y);
                int64_t z = y + 1;
                while (z < y1 && dentro(w, z) == adentro) ++z;
                if (adentro)
                    columna.template Columna<false>(w, y, z, xa, xb);
                else
                    columna.template Columna<true>(w, y, z, xa, xb);
                y = z;
            }
        }
    }
}

template <int K>
void RotarPorPalabras(FilasFuente& fuente, const Coeficientes& k, KSM_Imagen& imagen, const int64_t* xa,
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
        FilasFuente fuente(imagen, RingNecesario(k, alto, nw, cambios));
        RotarPorPalabras<0>(fuente, k, imagen, xa.data(), xb.data(), static_cast<int>(cambios));
        return;
    }

    // Other angles pixel by pixel, 64 result pixels gathered per word.
    FilasFuente fuente(imagen, 0);
    fuente.Guardar(0, alto);
    const uint64_t fondo = fuente.Fondo();
    std::vector<uint64_t> destino(static_cast<size_t>(nw));
    for (int64_t y = 0; y < alto; ++y) {
        std::fill(destino.begin(), destino.end(), fondo);
        const int64_t a = xa[static_cast<size_t>(y)], b = xb[static_cast<size_t>(y)];
        int64_t X = k.X0 + y * S + std::min(a, b + 1) * C, Y = k.Y0 + y * C - std::min(a, b + 1) * S;
        for (int64_t w = a >> 6; a <= b && w <= b >> 6; ++w) {
            const int64_t x0 = std::max(a, w << 6), x1 = std::min(b, (w << 6) + 63);
            uint64_t palabra = 0;
            for (int64_t x = x0; x <= x1; ++x, X += C, Y -= S)
                palabra = (palabra << 1) | static_cast<uint64_t>(ksm_bits::Bit(fuente.Fila(Y >> 20), X >> 20));
            const int desplazamiento = static_cast<int>(63 - (x1 & 63));
            const uint64_t mascara = (~uint64_t{0} >> (63 - (x1 - x0))) << desplazamiento;
            uint64_t& d = destino[static_cast<size_t>(w)];
            d = (d & ~mascara) | (palabra << desplazamiento);
        }
        uint8_t* p = imagen.filas[y];
        for (int64_t w = 0; w < nw; ++w) ksm_bits::Guardar64(p + 8 * w, destino[static_cast<size_t>(w)], bpl - 8 * w);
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
