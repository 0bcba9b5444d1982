// KSM_Inclinacion: sampled Hough skew measurement.
#include "KSM_Inclinacion.h"

#include <bit>
#include <cmath>
#include <utility>
#include <vector>

#include "FILTRO_Rotacion.h"

namespace {

constexpr int kIndiceMinimo = 112;
constexpr int kIndiceMaximo = 239;
constexpr int kCuentas = 3000;

KSM_TablasInclinacion Construir() {
    KSM_TablasInclinacion t{};
    for (int i = 0; i < 360; ++i) {
        const double a = i * 0.5 * 3.14159 / 180;
        t.seno[i] = static_cast<int32_t>(std::sin(a) * 1048576);
        t.coseno[i] = static_cast<int32_t>(std::cos(a) * 1048576);
    }
    uint32_t s = 1;
    for (int k = 0; k < kCuentas; ++k) {
        s = s * 22695477u + 1u;
        const uint32_t r = (s >> 16) & 0x7FFF;
        t.cuentas[k] = static_cast<uint8_t>(r % 64 + 1);
    }
    return t;
}

// floor(sqrt(v)) exactly.
int64_t RaizEntera(uint64_t v) {
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
    while (r > 0 && r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return static_cast<int64_t>(r);
}

}  // namespace

const KSM_TablasInclinacion& TablasDeInclinacion() {
    static const KSM_TablasInclinacion tablas = Construir();
    return tablas;
}

int IndiceDeInclinacion(const KSM_Imagen& imagen) {
    const char* metodo = "MedirInclinacion";
    if (!imagen.TieneBitmap() || imagen.cabecera == nullptr || imagen.filas == nullptr)
        throw KSM_Excepcion("KSM_Imagen", metodo, "Imagen sin bitmap");
    const int64_t ancho = imagen.Ancho(), alto = imagen.Alto();
    if (imagen.BitsPorPixel() != 1 || ancho < 0 || alto < 0 || imagen.bytes_por_fila < (ancho + 7) / 8)
        throw KSM_Excepcion("KSM_Imagen", metodo,
                            "Se intenta medir la inclinación de una imagen que no está en blanco y negro");
    if (ancho <= 31) return 180;
    const KSM_TablasInclinacion& t = TablasDeInclinacion();

    const int64_t cx = ancho / 2, cy = alto / 2;
    const int64_t D = RaizEntera(static_cast<uint64_t>(ancho * ancho) + static_cast<uint64_t>(alto * alto));

    // Sampling: 32-pixel groups row by row, each group from its last pixel
    // back to its first.
    std::vector<std::pair<int64_t, int64_t>> muestras;
    muestras.reserve(kCuentas);
    const uint32_t fondo = imagen.tinta != 0 ? 0u : ~0u;
    const int64_t grupos = ancho / 32;
    int indice = 0;
    int cuenta = t.cuentas[0];
    bool fin = false;
    for (int64_t y = 0; y < alto && !fin; ++y) {
        const uint8_t* fila = imagen.filas[y];
        for (int64_t g = 0; g < grupos; ++g) {
            if (indice >= kCuentas - 1) {  // the last count is in use: no further group
                fin = true;
                break;
            }
            const uint8_t* p = fila + 4 * g;
            const uint32_t palabra = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                                     (uint32_t{p[2]} << 8) | uint32_t{p[3]};
            uint32_t tinta = palabra ^ fondo;  // bit 31 - i set when pixel i is ink
            if (tinta == 0) continue;
            const int n = std::popcount(tinta);
            if (cuenta > n) {
                cuenta -= n;
                continue;
            }
            while (tinta != 0) {
                const int b = std::countr_zero(tinta);
                tinta &= tinta - 1;
                if (cuenta == 1) muestras.emplace_back(32 * g + 31 - b - cx, cy - y);
                if (--cuenta == 0) {
                    if (++indice >= kCuentas) {
                        fin = true;
                        break;
                    }
                    cuenta = t.cuentas[indice];
                }
            }
            if (fin) break;
        }
    }
    if (muestras.empty()) return 180;

    // Hough transform over the candidate angles, bins of 16 pixels of rho.
    const int64_t bins = (2 * D) / 16 + 1;
    const int angulos = kIndiceMaximo - kIndiceMinimo + 1;
    std::vector<int32_t> acumulador(static_cast<size_t>(angulos * bins), 0);
    for (int a = 0; a < angulos; ++a) {
        const int64_t co = t.coseno[kIndiceMinimo + a], se = t.seno[kIndiceMinimo + a];
        int32_t* fila = &acumulador[static_cast<size_t>(a * bins)];
        for (const auto& [xm, ym] : muestras) {
            const int64_t rho = ((co * xm + se * ym) >> 20) + D;
            const uint64_t bin = static_cast<uint64_t>(rho) >> 4;
            if (rho >= 0 && bin < static_cast<uint64_t>(bins)) ++fila[bin];
        }
    }
    const float N = static_cast<float>(muestras.size());
    const float n = static_cast<float>((2 * D + 1) / 16);
    const float media = N * N / n;
    int elegido = kIndiceMinimo;
    float mejor = 0.0f;
    for (int a = 0; a < angulos; ++a) {
        const int32_t* fila = &acumulador[static_cast<size_t>(a * bins)];
        int64_t suma = 0;
        for (int64_t b = 0; b < bins; ++b) suma += int64_t{fila[b]} * fila[b];
        const float puntuacion = (static_cast<float>(suma) - media) / n;
        if (puntuacion > mejor) {
            mejor = puntuacion;
            elegido = kIndiceMinimo + a;
        }
    }
    return elegido;
}

float MedirInclinacion(const KSM_Imagen& imagen) {
    return static_cast<float>(IndiceDeInclinacion(imagen)) * 0.5f - 90.0f;
}

float CorregirInclinacion(KSM_Imagen& imagen) {
    const float angulo = MedirInclinacion(imagen);
    if (angulo < -0.5f || angulo > 0.5f) {
        FILTRO_Rotacion rotacion(angulo, imagen.Ancho() / 2, imagen.Alto() / 2);
        rotacion.Aplicar(&imagen, nullptr);
    }
    return angulo;
}
