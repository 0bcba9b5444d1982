// KSM_Inclinacion: sampled Hough skew measurement.
#include "KSM_Inclinacion.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "FILTRO_Rotacion.h"
#include "KSM_InclinacionPrecisa.h"

namespace {

constexpr int kIndiceMinimo = 112;
constexpr int kIndiceMaximo = 239;
static_assert(KSM_CurvaInclinacion::kAngulos == kIndiceMaximo - kIndiceMinimo + 1);
constexpr int kCuentas = 3000;
// A winning angle other than 0 must score this many times the score at 0
// and the mean score of the curve. Calibrated on two real pages (a magazine
// page and a ruled form) reduced to 75, 100, 150 and 300 dpi and turned by
// -3 ... +3 degrees: every winner more than a degree off the truth scored at
// most 1.381 times the mean; right answers from 150 dpi up, at least 1.428.
constexpr float kMargenSobreCero = 1.01f;
constexpr double kMargenSobreMedia = 1.40;
constexpr float kAcuerdo = 1.0f;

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

// Number of set bits (without relying on a popcount instruction).
inline int Unos(uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    return static_cast<int>((v * 0x01010101u) >> 24);
}

}  // namespace

const KSM_TablasInclinacion& TablasDeInclinacion() {
    static const KSM_TablasInclinacion tablas = Construir();
    return tablas;
}

namespace {

void ExigirImagen(const KSM_Imagen& imagen) {
    const char* metodo = "MedirInclinacion";
    if (!imagen.TieneBitmap() || imagen.cabecera == nullptr || imagen.filas == nullptr)
        throw KSM_Excepcion("KSM_Imagen", metodo, "Imagen sin bitmap");
    if (imagen.BitsPorPixel() != 1 || imagen.Ancho() < 0 || imagen.Alto() < 0 ||
        imagen.bytes_por_fila < (int64_t{imagen.Ancho()} + 7) / 8)
        throw KSM_Excepcion("KSM_Imagen", metodo,
                            "Se intenta medir la inclinación de una imagen que no está en blanco y negro");
}

// Sampling: 32-pixel groups row by row, each group from its last pixel back
// to its first; samples relative to the centre, y growing upwards.
std::vector<std::pair<int64_t, int64_t>> Muestrear(const KSM_Imagen& imagen, const KSM_TablasInclinacion& t) {
    const int64_t ancho = imagen.Ancho(), alto = imagen.Alto();
    const int64_t cx = ancho / 2, cy = alto / 2;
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
            const int n = Unos(tinta);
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
    return muestras;
}

// Scoring: the Hough transform over the candidate angles, bins of 16 pixels
// of rho, and S_t = sum of the squared bin counts of each angle. For each
// angle the bins of all samples are worked out first, then counted; the
// counts are split over four histograms taken in turn (samples close
// together fall in the same bin, and four apart their additions do not wait
// for one another), then summed.
void Puntuar(const std::vector<std::pair<int64_t, int64_t>>& muestras, int64_t ancho, int64_t alto, int64_t D,
             const KSM_TablasInclinacion& t, int64_t* suma) {
    const int64_t bins = (2 * D) / 16 + 1;
    constexpr int kCopias = 4;
    const size_t total = muestras.size();
    std::vector<int32_t> histogramas(static_cast<size_t>(bins * kCopias));
    std::vector<int32_t> bin_de(total + 4);
    // Samples as 16-bit (x, y) pairs when the page allows it.
    const bool pares16 = ancho <= 65534 && alto <= 65534;
    std::vector<int16_t> pares(2 * (total + 4), 0);
    if (pares16)
        for (size_t i = 0; i < total; ++i) {
            pares[2 * i] = static_cast<int16_t>(muestras[i].first);
            pares[2 * i + 1] = static_cast<int16_t>(muestras[i].second);
        }
    for (int a = 0; a < KSM_CurvaInclinacion::kAngulos; ++a) {
        const int64_t co = t.coseno[kIndiceMinimo + a], se = t.seno[kIndiceMinimo + a];
        size_t i = 0;
#if defined(__SSE2__)
        if (pares16) {
            // With co = ch * 2^11 + cl and se = sh * 2^11 + sl (0 <= cl, sl < 2^11):
            // A = ch*x + sh*y and B = cl*x + sl*y are 16-bit dot products, and
            // floor((co*x + se*y) / 2^20) = (A + (B >> 11)) >> 9 exactly.
            const auto dos = [](int64_t para_x, int64_t para_y) {  // one (x, y) lane of coefficients
                return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(para_y)) << 16) |
                                            static_cast<uint16_t>(para_x));
            };
            const __m128i altos = _mm_set1_epi32(dos(co >> 11, se >> 11));
            const __m128i bajos = _mm_set1_epi32(dos(co & 2047, se & 2047));
            const __m128i d4 = _mm_set1_epi32(static_cast<int32_t>(D));
            for (; i + 4 <= total; i += 4) {
                const __m128i xy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&pares[2 * i]));
                const __m128i A = _mm_madd_epi16(xy, altos);
                const __m128i B = _mm_madd_epi16(xy, bajos);
                const __m128i rho = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(A, _mm_srai_epi32(B, 11)), 9), d4);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(&bin_de[i]), _mm_srai_epi32(rho, 4));
            }
        }
#endif
        for (; i < total; ++i) {
            const int64_t rho = ((co * muestras[i].first + se * muestras[i].second) >> 20) + D;  // 0 ... 2D
            bin_de[i] = rho >= 0 ? static_cast<int32_t>(std::min<int64_t>(rho >> 4, INT32_MAX)) : -1;
        }
        std::fill(histogramas.begin(), histogramas.end(), 0);
        int32_t* h = histogramas.data();
        auto contar = [&](size_t k, int copia) {
            const uint32_t b = static_cast<uint32_t>(bin_de[k]);
            if (b < static_cast<uint64_t>(bins)) ++h[static_cast<size_t>(b) * kCopias + copia];
        };
        size_t k = 0;
        for (; k + kCopias <= total; k += kCopias) {
            contar(k, 0);
            contar(k + 1, 1);
            contar(k + 2, 2);
            contar(k + 3, 3);
        }
        for (; k < total; ++k) contar(k, 0);
        int64_t s2 = 0;
        for (int64_t b = 0; b < bins; ++b) {
            const int32_t* c = h + b * kCopias;
            const int64_t v = int64_t{c[0]} + c[1] + c[2] + c[3];
            s2 += v * v;
        }
        suma[a] = s2;
    }
}

}  // namespace

KSM_CurvaInclinacion CurvaDeInclinacion(const KSM_Imagen& imagen) {
    ExigirImagen(imagen);
    KSM_CurvaInclinacion curva{};
    const int64_t ancho = imagen.Ancho(), alto = imagen.Alto();
    if (ancho <= 31) return curva;
    const KSM_TablasInclinacion& t = TablasDeInclinacion();
    const std::vector<std::pair<int64_t, int64_t>> muestras = Muestrear(imagen, t);
    curva.muestras = static_cast<int64_t>(muestras.size());
    if (muestras.empty()) return curva;
    const int64_t D = RaizEntera(static_cast<uint64_t>(ancho * ancho) + static_cast<uint64_t>(alto * alto));
    int64_t suma[KSM_CurvaInclinacion::kAngulos];
    Puntuar(muestras, ancho, alto, D, t, suma);
    const float N = static_cast<float>(muestras.size());
    const float n = static_cast<float>((2 * D + 1) / 16);
    const float media = N * N / n;
    for (int a = 0; a < KSM_CurvaInclinacion::kAngulos; ++a)
        curva.puntuacion[a] = (static_cast<float>(suma[a]) - media) / n;
    return curva;
}

int IndiceDeMayorPuntuacion(const KSM_CurvaInclinacion& curva) {
    if (curva.muestras == 0) return 180;
    int elegido = kIndiceMinimo;
    float mejor = 0.0f;
    for (int a = 0; a < KSM_CurvaInclinacion::kAngulos; ++a)
        if (curva.puntuacion[a] > mejor) {
            mejor = curva.puntuacion[a];
            elegido = kIndiceMinimo + a;
        }
    return elegido;
}

bool CurvaConfiable(const KSM_CurvaInclinacion& curva, int indice) {
    if (indice == 180 || curva.muestras == 0) return true;
    const float pico = curva.puntuacion[indice - kIndiceMinimo];
    const float en_cero = curva.puntuacion[180 - kIndiceMinimo];
    double suma = 0;
    for (float p : curva.puntuacion) suma += p;
    const double media = suma / KSM_CurvaInclinacion::kAngulos;
    return pico > 0 && pico >= kMargenSobreCero * en_cero && pico >= kMargenSobreMedia * media;
}

int IndiceDeInclinacion(const KSM_Imagen& imagen) { return IndiceDeMayorPuntuacion(CurvaDeInclinacion(imagen)); }

float MedirInclinacion(const KSM_Imagen& imagen) {
    return static_cast<float>(IndiceDeInclinacion(imagen)) * 0.5f - 90.0f;
}

float MedirInclinacionFiable(const KSM_Imagen& imagen) {
    const KSM_CurvaInclinacion curva = CurvaDeInclinacion(imagen);
    const int indice = IndiceDeMayorPuntuacion(curva);
    if (indice == 180 || !CurvaConfiable(curva, indice)) return 0.0f;
    const float angulo = static_cast<float>(indice) * 0.5f - 90.0f;
    // The curve's own margins, fitted on a few pages, let through winners
    // far off on others: the winner stands only where the precise
    // measurement, reliable, agrees with it within kAcuerdo degrees.
    const KSM_InclinacionPrecisa::Medida precisa = KSM_InclinacionPrecisa::MedirEnEsteHilo(imagen);
    return precisa.fiable && std::fabs(precisa.angulo - angulo) <= kAcuerdo ? angulo : 0.0f;
}

float CorregirInclinacion(KSM_Imagen& imagen) {
    const float angulo = MedirInclinacionFiable(imagen);
    if (angulo < -0.5f || angulo > 0.5f) {
        FILTRO_Rotacion rotacion(angulo, imagen.Ancho() / 2, imagen.Alto() / 2);
        rotacion.Aplicar(&imagen, nullptr);
    }
    return angulo;
}
