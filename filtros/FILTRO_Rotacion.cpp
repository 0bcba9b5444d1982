// FILTRO_Rotacion: fixed-point rotation of 1-bit images.
#include "FILTRO_Rotacion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// 64 bits of a word row from bit p, p's bit on top.
inline uint64_t Extraer(const uint64_t* fila, int64_t p) {
    const int64_t w = p >> 6;
    const int o = static_cast<int>(p & 63);
    uint64_t v = fila[w] << o;
    if (o != 0) v |= fila[w + 1] >> (64 - o);
    return v;
}

// ORs n bits of `fuente` from bit xf into `destino` at bit xd.
inline void CopiarBloque(const uint64_t* fuente, int64_t xf, uint64_t* destino, int64_t xd, int64_t n) {
    while (n > 64) {
        const int64_t k = 64 - (xd & 63);
        destino[xd >> 6] |= (Extraer(fuente, xf) & (~uint64_t{0} << (64 - k))) >> (xd & 63);
        xd += k;
        xf += k;
        n -= k;
    }
    // At most 64 bits, over one or two destination words.
    const uint64_t v = Extraer(fuente, xf) & (~uint64_t{0} << (64 - n));
    const int o = static_cast<int>(xd & 63);
    destino[xd >> 6] |= v >> o;
    if (o + n > 64) destino[(xd >> 6) + 1] |= v << (64 - o);
}

// Steps of a run decomposition along one result row: source column and
// row, and for each the pixels left before it next breaks off.
struct Tramos {
    int64_t d;       // 2^20 - C: how far X falls behind one pixel per step
    int64_t abs_s;   // |S|
    int64_t q_d;     // whole runs of unit step are q_d or q_d + 1 long
    int64_t q_s;     // whole runs of one source row are q_s or q_s + 1 long
};

constexpr int64_t kSinFin = int64_t{1} << 62;

// Result pixels xa ... xb of a row whose first source position is (X, Y),
// copied by runs of one source row and unit step. kSigno is the sign of S:
// the source row goes down by one (S > 0) or up by one (S < 0) per break.
template <int kSigno>
void FilaPorTramos(const uint64_t* const* filas, uint64_t* destino, int64_t xa, int64_t xb, int64_t X, int64_t Y,
                   const Tramos& t) {
    int64_t sx = X >> 20, sy = Y >> 20;
    // Fraction at the start of the current unit-step run and its length.
    int64_t fx = X & kFraccion;
    int64_t lx = t.d > 0 ? fx / t.d + 1 : kSinFin;
    int64_t gy = kSigno > 0 ? (Y & kFraccion) : kFraccion - (Y & kFraccion);
    int64_t ly = kSigno != 0 ? gy / t.abs_s + 1 : kSinFin;
    int64_t rx = lx, ry = ly;
    const int64_t umbral_x = t.q_d * t.d, umbral_y = t.q_s * t.abs_s;
    for (int64_t x = xa; x <= xb;) {
        const int64_t n = std::min(std::min(rx, ry), xb - x + 1);
        CopiarBloque(filas[sy], sx, destino, x, n);
        x += n;
        sx += n;
        rx -= n;
        ry -= n;
        if (kSigno != 0 && ry == 0) {  // next source row; its run is q_s or q_s + 1 long
            sy -= kSigno;
            gy = gy - ly * t.abs_s + kUno;
            ly = gy >= umbral_y ? t.q_s + 1 : t.q_s;
            ry = ly;
        }
        if (rx == 0) {  // the source column repeats once
            sx -= 1;
            fx = fx - lx * t.d + kUno;
            lx = fx >= umbral_x ? t.q_d + 1 : t.q_d;
            rx = lx;
        }
    }
}

// Rotates the whole of a 1-bit image about (ox, oy).
void Rotar(KSM_Imagen& imagen, float angulo, int ox, int oy) {
    const int64_t ancho = imagen.Ancho(), alto = imagen.Alto();
    const int64_t bpl = imagen.bytes_por_fila;
    if (ancho <= 0 || alto <= 0 || bpl <= 0) return;
    const Coeficientes k = Calcular(angulo, ox, oy);
    const bool tinta_uno = imagen.tinta != 0;

    // Source as rows of 64-bit words, 1 = ink, nothing past the width, one
    // spare word per row for the two-word reads.
    const int64_t ws = (ancho + 63) / 64 + 1;
    const int64_t bytes_fuente = (ancho + 7) / 8;
    std::vector<uint64_t> fuente(static_cast<size_t>(ws * alto), 0);
    for (int64_t y = 0; y < alto; ++y) {
        const uint8_t* p = imagen.filas[y];
        uint64_t* f = &fuente[static_cast<size_t>(y * ws)];
        int64_t b = 0;
        for (; b + 8 <= bytes_fuente; b += 8) {
            uint64_t v;
            std::memcpy(&v, p + b, 8);
            f[b >> 3] = __builtin_bswap64(v);
        }
        for (; b < bytes_fuente; ++b) f[b >> 3] |= uint64_t{p[b]} << (56 - 8 * (b & 7));
        if (!tinta_uno)
            for (int64_t w = 0; w < ws - 1; ++w) f[w] = ~f[w];
        if (ancho & 63) f[(ancho - 1) >> 6] &= ~uint64_t{0} << (64 - (ancho & 63));
    }

    const int64_t posiciones = bpl * 8;  // every word of the row, padding included
    const int64_t wd = (posiciones + 63) / 64;
    std::vector<uint64_t> destino(static_cast<size_t>(wd));
    const int64_t S = k.S, C = k.C;
    const int64_t d = kUno - C;
    // Runs of one source row and unit step are long when the angle is small.
    const bool por_bloques = C > 0 && d <= kUno / 8 && S <= kUno / 8 && -S <= kUno / 8;
    const int64_t abs_s = S < 0 ? -S : S;
    const Tramos tramos{d, abs_s, d > 0 ? kUno / d : 0, abs_s > 0 ? kUno / abs_s : 0};
    std::vector<const uint64_t*> fila_fuente(static_cast<size_t>(alto));
    for (int64_t y = 0; y < alto; ++y) fila_fuente[static_cast<size_t>(y)] = &fuente[static_cast<size_t>(y * ws)];

    for (int64_t y = 0; y < alto; ++y) {
        std::fill(destino.begin(), destino.end(), 0);
        const int64_t A = k.X0 + y * S;  // X at x = 0
        const int64_t B = k.Y0 + y * C;  // Y at x = 0
        int64_t xa = 0, xb = posiciones - 1;
        Recortar(A, C, 0, ancho * kUno, xa, xb);
        Recortar(B, -S, 0, alto * kUno, xa, xb);
        if (xa <= xb) {
            int64_t X = A + xa * C, Y = B - xa * S;
            if (por_bloques) {
                if (S > 0)
                    FilaPorTramos<1>(fila_fuente.data(), destino.data(), xa, xb, X, Y, tramos);
                else if (S < 0)
                    FilaPorTramos<-1>(fila_fuente.data(), destino.data(), xa, xb, X, Y, tramos);
                else
                    FilaPorTramos<0>(fila_fuente.data(), destino.data(), xa, xb, X, Y, tramos);
            } else {
                // Pixel by pixel, 64 result pixels gathered per word.
                for (int64_t w = xa >> 6; w <= xb >> 6; ++w) {
                    const int64_t x0 = std::max(xa, w << 6), x1 = std::min(xb, (w << 6) + 63);
                    uint64_t palabra = 0;
                    for (int64_t x = x0; x <= x1; ++x, X += C, Y -= S) {
                        const int64_t sx = X >> 20;
                        const uint64_t* f = fila_fuente[static_cast<size_t>(Y >> 20)];
                        palabra = (palabra << 1) | ((f[sx >> 6] >> (~sx & 63)) & 1);
                    }
                    destino[static_cast<size_t>(w)] |= palabra << (63 - (x1 & 63));
                }
            }
        }
        uint8_t* p = imagen.filas[y];
        const uint64_t invertir = tinta_uno ? 0 : ~uint64_t{0};
        int64_t b = 0;
        for (int64_t w = 0; b + 8 <= bpl; ++w, b += 8) {
            const uint64_t v = __builtin_bswap64(destino[static_cast<size_t>(w)] ^ invertir);
            std::memcpy(p + b, &v, 8);
        }
        for (; b < bpl; ++b)
            p[b] = static_cast<uint8_t>((destino[static_cast<size_t>(b >> 3)] ^ invertir) >> (56 - 8 * (b & 7)));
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
