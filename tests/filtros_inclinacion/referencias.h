// Plain per-pixel computations of the skew measurement and the rotation,
// written from their definitions, that the tests hold the fast code to.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "KSM_Imagen.h"

namespace referencia {

// C++ division truncates toward zero, so negative fixed-point coordinates need this: Piso(-1, 16)
// = -((1 + 15) / 16) = -1, where -1 / 16 gives 0.
inline int64_t Piso(int64_t a, int64_t b) {  // floor(a / b), b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The sines and cosines come in half-degree steps, 0 to 179.5 degrees, scaled by 2^20 and
// truncated, with pi taken as 3.14159. The counts come from a congruential generator mod 2^32 that
// keeps bits 16 to 30, mod 64, plus 1, so each lies in 1 to 64.
struct Tablas {
    int32_t seno[360], coseno[360];
    int cuentas[3000];
    Tablas() {
        for (int i = 0; i < 360; ++i) {
            const double a = i * 0.5 * 3.14159 / 180;
            seno[i] = static_cast<int32_t>(std::trunc(std::sin(a) * 1048576.0));
            coseno[i] = static_cast<int32_t>(std::trunc(std::cos(a) * 1048576.0));
        }
        uint64_t s = 1;
        for (int k = 0; k < 3000; ++k) {
            s = (s * 22695477 + 1) % 4294967296ull;
            cuentas[k] = static_cast<int>(((s >> 16) & 0x7FFF) % 64) + 1;
        }
    }
};

// Index t of the measured skew (angle = t / 2 - 90).
inline int IndiceInclinacion(const KSM_Imagen& img) {
    static const Tablas t;
    const int64_t W = img.Ancho(), H = img.Alto();
    // Images of 31 columns or fewer hold no full 32-pixel group, so they return 180, i.e. 180 *
    // 0.5 - 90 = 0 degrees.
    if (W <= 31) return 180;
    const int64_t cx = W / 2, cy = H / 2;
    // D is the whole diagonal; adding it to rho makes every projection non-negative before
    // binning.
    const int64_t D = static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>(W * W + H * H))));
    const int tinta = img.tinta;
    std::vector<std::pair<int64_t, int64_t>> muestras;
    int k = 0, cuenta = t.cuentas[0];
    bool fin = false;
    // The scan takes rows top to bottom in whole 32-pixel groups, so columns past the last full
    // group are ignored. Within a group it walks right to left, keeping the ink pixel at which the
    // current count reaches 1, and then starts the next count.
    for (int64_t y = 0; y < H && !fin; ++y) {
        for (int64_t g = 0; g < W / 32 && !fin; ++g) {
            if (k == 2999) {
                fin = true;
                break;
            }
            bool hay = false;
            for (int i = 0; i < 32; ++i) hay = hay || img.LeerPixel(32 * g + i, y) == tinta;
            if (!hay) continue;
            for (int i = 31; i >= 0 && !fin; --i) {
                const int64_t x = 32 * g + i;
                if (img.LeerPixel(x, y) != tinta) continue;
                // Samples are stored relative to the centre with y growing upward.
                if (cuenta == 1) muestras.emplace_back(x - cx, cy - y);
                --cuenta;
                if (cuenta == 0) {
                    ++k;
                    if (k == 3000)
                        fin = true;
                    else
                        cuenta = t.cuentas[k];
                }
            }
        }
    }
    if (muestras.empty()) return 180;
    // The bins are 16 wide and cover rho from 0 to 2D.
    const int64_t bins = 2 * D / 16 + 1;
    const float N = static_cast<float>(muestras.size());
    const float n = static_cast<float>((2 * D + 1) / 16);
    int mejor_t = 112;
    float mejor = 0;
    // Indices 112 to 239 span -34 to +29.5 degrees. The score is the spread of the bin counts, and
    // a strict > keeps the lower index on a tie.
    for (int a = 112; a <= 239; ++a) {
        std::vector<int64_t> cuentas(bins, 0);
        for (auto [x, y] : muestras) {
            const int64_t rho = Piso(int64_t{t.coseno[a]} * x + int64_t{t.seno[a]} * y, 1 << 20) + D;
            // at() throws rather than writing outside the counts if a projection ever fell out of
            // range.
            ++cuentas.at(rho / 16);
        }
        int64_t S = 0;
        for (int64_t c : cuentas) S += c * c;
        const float G = (static_cast<float>(S) - N * N / n) / n;
        if (G > mejor) {
            mejor = G;
            mejor_t = a;
        }
    }
    return mejor_t;
}

// The rotation of a 1-bit image about (ox, oy), pixel by pixel over every
// position of every row (padding included); returns the rows' bytes.
inline std::vector<uint8_t> Rotar(const KSM_Imagen& img, float angulo, int ox, int oy) {
    const int64_t W = img.Ancho(), H = img.Alto(), bpl = img.bytes_por_fila;
    const float r = angulo * 3.1415926535f / 180.0f;
    // Non-zero sines and cosines smaller than 0.001 in size are pushed to plus or minus 0.001; at
    // 90 degrees the float cosine is a tiny negative value and becomes -0.001.
    float s = static_cast<float>(std::sin(static_cast<double>(r)));
    float c = static_cast<float>(std::cos(static_cast<double>(r)));
    for (float* v : {&s, &c}) {
        if (*v > 0 && *v < 0.001f) *v = 0.001f;
        if (*v < 0 && *v > -0.001f) *v = -0.001f;
    }
    const float fx = static_cast<float>(ox), fy = static_cast<float>(oy);
    // b1 and b2 make (ox, oy) its own source: at x = fx, y = fy, X = b1 + fy s + fx c = fx, and Y
    // = b2 + fy c - fx s = fy.
    const float b1 = (-fx * c - fy * s) + fx;
    const float b2 = (s * fx - c * fy) + fy;
    const int64_t S = static_cast<int64_t>(std::trunc(s * 1048576.0f));
    const int64_t C = static_cast<int64_t>(std::trunc(c * 1048576.0f));
    const int64_t X0 = static_cast<int64_t>(std::trunc(b1 * 1048576.0f));
    const int64_t Y0 = static_cast<int64_t>(std::trunc(b2 * 1048576.0f));
    // Rows start as background and only ink read from the source is written. Positions whose
    // source falls off the page stay background.
    std::vector<uint8_t> filas(static_cast<size_t>(bpl * H), img.que_es_fondo ? 0xFF : 0x00);
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < bpl * 8; ++x) {
            const int64_t X = X0 + y * S + x * C, Y = Y0 + y * C - x * S;
            const int64_t sx = Piso(X, 1 << 20), sy = Piso(Y, 1 << 20);
            if (sx < 0 || sy < 0 || sx >= W || sy >= H) continue;
            if (img.LeerPixel(static_cast<int>(sx), static_cast<int>(sy)) != img.tinta) continue;
            uint8_t& b = filas[static_cast<size_t>(y * bpl + x / 8)];
            const uint8_t m = static_cast<uint8_t>(0x80 >> (x % 8));
            b = img.tinta ? (b | m) : (b & ~m);
        }
    return filas;
}

// The bytes of every row, bytes_por_fila of them, padding included.
inline std::vector<uint8_t> Bytes(const KSM_Imagen& img) {
    std::vector<uint8_t> v;
    for (int y = 0; y < img.Alto(); ++y) v.insert(v.end(), img.filas[y], img.filas[y] + img.bytes_por_fila);
    return v;
}

}  // namespace referencia
