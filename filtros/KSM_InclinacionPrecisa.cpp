// KSM_InclinacionPrecisa: row-profile skew measurement over vertical strips.
#include "KSM_InclinacionPrecisa.h"

#include <algorithm>
#include <cmath>

#include "KSM_FilaBits.h"

namespace {

constexpr double kPasoBarrido = 0.5;  // sweep step, degrees
constexpr double kPasoFinal = 1.0 / 32;
constexpr int kDensidadMasa = 60;     // percent of ink that makes a block a mass
constexpr int kPesos = 64;            // a fractional shift spreads counts over three rows in 64ths

// The ink count of each byte of a 64-bit word, in the byte's place.
inline uint64_t UnosPorByte(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    return (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
}

// Strips of 8, 16 or 32 pixels: at least 64 strips across the page when
// it is narrow, so that small pages keep their precision.
int64_t AnchoDeFranja(int64_t ancho) {
    if (ancho >= 64 * 16) return 32;
    return ancho >= 64 * 8 ? 16 : 8;
}

// Rows added together for the search (tall pages) and for the sweep.
// Rows are added by the search factor while a text line keeps about ten
// rows or more (rows of 1/100 inch): coarser rows bias the score of pages
// whose line pitch falls near a few rows. Pages under 1000 (2000) rows add
// none (at most 2), whatever resolution they claim.
int64_t FactorBusqueda(int dpi, int64_t alto) {
    const int64_t por_dpi = dpi >= 300 ? 3 : (dpi >= 200 ? 2 : 1);
    return std::min(por_dpi, alto >= 2000 ? int64_t{3} : (alto >= 1000 ? int64_t{2} : int64_t{1}));
}
int64_t FactorBarrido(int64_t filas) { return filas >= 500 ? 2 : 1; }

// Counts of the strips of one 64-bit word of pixels (its per-byte counts
// `unos`, first pixels in the top byte) added into fila[primera ...].
template <int kFranja>
inline void Repartir(uint64_t unos, int64_t primera, int64_t franjas, uint16_t* fila) {
    uint32_t c[8] = {};
    int n;
    if constexpr (kFranja == 32) {
        c[0] = (static_cast<uint32_t>(unos >> 32) * 0x01010101u) >> 24;
        c[1] = (static_cast<uint32_t>(unos) * 0x01010101u) >> 24;
        n = 2;
    } else if constexpr (kFranja == 16) {
        const uint64_t t = (unos + (unos >> 8)) & 0x00FF00FF00FF00FFull;
        for (int j = 0; j < 4; ++j) c[j] = static_cast<uint32_t>(t >> (48 - 16 * j)) & 0xFF;
        n = 4;
    } else {
        for (int j = 0; j < 8; ++j) c[j] = static_cast<uint32_t>(unos >> (56 - 8 * j)) & 0xFF;
        n = 8;
    }
    if (primera + n > franjas) n = static_cast<int>(franjas - primera);
    for (int j = 0; j < n; ++j) fila[primera + j] = static_cast<uint16_t>(fila[primera + j] + c[j]);
}

// Strips of 32 pixels with the processor's population count: the counts of
// rows y0 ... y1 - 1 added into destino (row after row). Only called when
// the processor has the instruction.
#if defined(__x86_64__) && defined(__GNUC__)
#define KSM_CON_POPCNT 1
__attribute__((target("popcnt"))) void ContarFranjas32(const KSM_Imagen& imagen, int64_t y0, int64_t y1,
                                                       int64_t franjas, uint64_t invertir, uint16_t* destino) {
    const int64_t ancho = imagen.Ancho();
    const int64_t palabras = (ancho + 63) / 64;
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* fila = imagen.filas[y];
        for (int64_t k = 0; k < palabras; ++k) {
            uint64_t v = ksm_bits::Cargar64(fila + 8 * k, imagen.bytes_por_fila - 8 * k) ^ invertir;
            const int64_t quedan = ancho - 64 * k;
            if (quedan < 64) v &= ksm_bits::MascaraAlta(static_cast<int>(quedan));
            destino[2 * k] = static_cast<uint16_t>(destino[2 * k] + __builtin_popcountll(v >> 32));
            if (2 * k + 1 < franjas)
                destino[2 * k + 1] = static_cast<uint16_t>(destino[2 * k + 1] + __builtin_popcountll(v & 0xFFFFFFFFull));
        }
    }
}
#endif

}  // namespace

// Sampling: the ink count of every strip, rows added by the search factor,
// strip after strip.
void KSM_InclinacionPrecisa::Contar(const KSM_Imagen& imagen) {
    const int64_t ancho = imagen.Ancho(), alto = imagen.Alto();
    fino_.franja = AnchoDeFranja(ancho);
    fino_.factor = FactorBusqueda(imagen.DPI() > 0 ? imagen.DPI() : 200, alto);
    fino_.franjas = (ancho + fino_.franja - 1) / fino_.franja;
    fino_.filas = (alto + fino_.factor - 1) / fino_.factor;
    // Row after row first (each page row adds into one reduced row), then
    // turned strip after strip.
    filas_primero_.assign(static_cast<size_t>(fino_.franjas * fino_.filas), 0);
    const uint64_t invertir = imagen.tinta != 0 ? 0 : ~uint64_t{0};
    const int64_t palabras = (ancho + 63) / 64, por_palabra = 64 / fino_.franja;
    // The per-byte counts of the rows of one reduced row (at most 4 x 8 per
    // byte) are added before they are split into strips.
#if defined(KSM_CON_POPCNT)
    const bool popcnt = fino_.franja == 32 && __builtin_cpu_supports("popcnt");
#else
    const bool popcnt = false;
#endif
    for (int64_t yr = 0; yr < fino_.filas; ++yr) {
        uint16_t* destino = filas_primero_.data() + yr * fino_.franjas;
        const int64_t y0 = yr * fino_.factor, y1 = std::min(alto, y0 + fino_.factor);
#if defined(KSM_CON_POPCNT)
        if (popcnt) {
            ContarFranjas32(imagen, y0, y1, fino_.franjas, invertir, destino);
            continue;
        }
#endif
        for (int64_t k = 0; k < palabras; ++k) {
            const int64_t quedan = ancho - 64 * k;
            const uint64_t mascara = quedan < 64 ? ksm_bits::MascaraAlta(static_cast<int>(quedan)) : ~uint64_t{0};
            const int64_t disponibles = imagen.bytes_por_fila - 8 * k;
            uint64_t unos = 0;
            for (int64_t y = y0; y < y1; ++y)
                unos += UnosPorByte((ksm_bits::Cargar64(imagen.filas[y] + 8 * k, disponibles) ^ invertir) & mascara);
            if (unos == 0) continue;
            if (fino_.franja == 32) Repartir<32>(unos, k * por_palabra, fino_.franjas, destino);
            else if (fino_.franja == 16) Repartir<16>(unos, k * por_palabra, fino_.franjas, destino);
            else Repartir<8>(unos, k * por_palabra, fino_.franjas, destino);
        }
    }
    fino_.cuentas.resize(filas_primero_.size());
    constexpr int64_t kBloque = 64;
    for (int64_t y0 = 0; y0 < fino_.filas; y0 += kBloque)
        for (int64_t s = 0; s < fino_.franjas; ++s)
            for (int64_t y = y0; y < std::min(fino_.filas, y0 + kBloque); ++y)
                fino_.cuentas[static_cast<size_t>(s * fino_.filas + y)] =
                    filas_primero_[static_cast<size_t>(y * fino_.franjas + s)];
}

// Exclusion: blocks of one strip by about 1 mm of rows holding more than
// kDensidadMasa percent of ink, with their eight neighbours, are cleared.
void KSM_InclinacionPrecisa::QuitarMasas(int dpi) {
    Nivel& n = fino_;
    const int64_t alto_bloque = std::max<int64_t>(2, std::max(4, dpi / 25) / n.factor);
    const int64_t bloques = (n.filas + alto_bloque - 1) / alto_bloque;
    const size_t total = static_cast<size_t>(n.franjas * bloques);
    sumas_.assign(total, 0);
    masa_.assign(total, 0);
    for (int64_t s = 0; s < n.franjas; ++s) {
        const uint16_t* c = &n.cuentas[static_cast<size_t>(s * n.filas)];
        for (int64_t b = 0; b < bloques; ++b) {
            const int64_t y0 = b * alto_bloque, y1 = std::min(n.filas, y0 + alto_bloque);
            int64_t suma = 0;
            for (int64_t y = y0; y < y1; ++y) suma += c[y];
            sumas_[static_cast<size_t>(s * bloques + b)] = suma;
            masa_[static_cast<size_t>(s * bloques + b)] = suma * 100 > kDensidadMasa * n.franja * n.factor * (y1 - y0);
        }
    }
    // The neighbours: the marks widened by one block along the strips, then
    // across them.
    cerca_.assign(total, 0);
    for (int64_t s = 0; s < n.franjas; ++s)
        for (int64_t b = 0; b < bloques; ++b) {
            const size_t i = static_cast<size_t>(s * bloques + b);
            cerca_[i] = masa_[i] | (b > 0 ? masa_[i - 1] : 0) | (b + 1 < bloques ? masa_[i + 1] : 0);
        }
    n.tinta.assign(static_cast<size_t>(n.franjas), 0);
    for (int64_t s = 0; s < n.franjas; ++s) {
        uint16_t* c = &n.cuentas[static_cast<size_t>(s * n.filas)];
        for (int64_t b = 0; b < bloques; ++b) {
            const size_t i = static_cast<size_t>(s * bloques + b);
            const bool cerca = cerca_[i] || (s > 0 && cerca_[i - static_cast<size_t>(bloques)]) ||
                               (s + 1 < n.franjas && cerca_[i + static_cast<size_t>(bloques)]);
            if (!cerca) {
                n.tinta[static_cast<size_t>(s)] += sumas_[i];
                continue;
            }
            const int64_t y0 = b * alto_bloque, y1 = std::min(n.filas, y0 + alto_bloque);
            std::fill(c + y0, c + y1, uint16_t{0});
        }
    }
}

// The sweep's level: pairs of strips and of rows of the search's counts
// added together (rows only when the page is tall).
void KSM_InclinacionPrecisa::Reducir() {
    const Nivel& f = fino_;
    Nivel& g = grueso_;
    const int64_t r = FactorBarrido(f.filas);
    g.franja = 2 * f.franja;
    g.factor = f.factor * r;
    g.franjas = (f.franjas + 1) / 2;
    g.filas = (f.filas + r - 1) / r;
    g.cuentas.assign(static_cast<size_t>(g.franjas * g.filas), 0);
    g.tinta.assign(static_cast<size_t>(g.franjas), 0);
    for (int64_t s = 0; s < f.franjas; ++s) {
        g.tinta[static_cast<size_t>(s / 2)] += f.tinta[static_cast<size_t>(s)];
        const uint16_t* c = &f.cuentas[static_cast<size_t>(s * f.filas)];
        uint16_t* d = &g.cuentas[static_cast<size_t>((s / 2) * g.filas)];
        if (r == 1)
            for (int64_t y = 0; y < f.filas; ++y) d[y] = static_cast<uint16_t>(d[y] + c[y]);
        else
            for (int64_t y = 0; y < f.filas; ++y) d[y / 2] = static_cast<uint16_t>(d[y / 2] + c[y]);
    }
}

// Scoring: the row profile of the strips shifted by the angle, and the sum
// of the squared differences of its adjacent rows. With `fraccion`, a strip
// shifted by a fraction of a row adds its counts to the two rows around,
// weighted, so that the score changes smoothly with the angle; without it
// shifts are rounded to whole rows.
// Not under ThreadSanitizer: its ifunc resolver would run before the
// sanitizer's runtime has started.
#if defined(KSM_CON_POPCNT) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
int64_t KSM_InclinacionPrecisa::Puntuar(const Nivel& n, double grados, bool fraccion) {
    const double tangente = std::tan(grados * M_PI / 180.0) / static_cast<double>(n.factor);
    const int64_t margen = static_cast<int64_t>(std::ceil(static_cast<double>(n.franjas * n.franja) / 2.0 *
                                                          std::fabs(tangente))) + 2;
    perfil_.assign(static_cast<size_t>(n.filas + 2 * margen), 0);
    const double centro = static_cast<double>(n.franjas * n.franja) / 2.0;
    for (int64_t s = 0; s < n.franjas; ++s) {
        if (n.tinta[static_cast<size_t>(s)] == 0) continue;
        const double desplazamiento = (static_cast<double>(s * n.franja) + n.franja / 2.0 - centro) * tangente;
        const uint16_t* __restrict c = n.cuentas.data() + s * n.filas;
        if (!fraccion) {
            int32_t* __restrict h = perfil_.data() + margen + std::lround(desplazamiento);
            for (int64_t y = 0; y < n.filas; ++y) h[y] += c[y];
            continue;
        }
        // Quadratic B-spline over three rows: the spread it adds (a
        // variance of a quarter row) is the same at every shift, so that no
        // angle is favoured for landing its strips on whole rows (angle 0
        // lands them all there).
        const double cerca = std::floor(desplazamiento + 0.5);
        const double f = desplazamiento - cerca;  // -0.5 ... 0.5
        const int32_t antes = static_cast<int32_t>(std::lround(kPesos * (0.5 - f) * (0.5 - f) / 2));
        const int32_t despues = static_cast<int32_t>(std::lround(kPesos * (0.5 + f) * (0.5 + f) / 2));
        const int32_t medio = kPesos - antes - despues;
        // Row y of the profile takes antes * c[y + 1], medio * c[y] and
        // despues * c[y - 1].
        int32_t* __restrict h = perfil_.data() + margen + static_cast<int64_t>(cerca);
        h[-1] += antes * c[0];
        if (n.filas == 1) {
            h[0] += medio * c[0];
            h[1] += despues * c[0];
            continue;
        }
        h[0] += medio * c[0] + antes * c[1];
        for (int64_t y = 1; y + 1 < n.filas; ++y) h[y] += antes * c[y + 1] + medio * c[y] + despues * c[y - 1];
        h[n.filas - 1] += medio * c[n.filas - 1] + despues * c[n.filas - 2];
        h[n.filas] += despues * c[n.filas - 1];
    }
    int64_t puntuacion = 0;
    for (size_t i = 1; i < perfil_.size(); ++i) {
        const int64_t d = int64_t{perfil_[i]} - perfil_[i - 1];
        puntuacion += d * d;
    }
    return puntuacion;
}

KSM_InclinacionPrecisa::Medida KSM_InclinacionPrecisa::MedirEnEsteHilo(const KSM_Imagen& imagen) {
    thread_local KSM_InclinacionPrecisa medidor;
    return medidor.Medir(imagen);
}

KSM_InclinacionPrecisa::Medida KSM_InclinacionPrecisa::Medir(const KSM_Imagen& imagen) {
    Medida medida;
    if (!ksm_bits::ExigirBN(imagen, "KSM_InclinacionPrecisa", "Medir",
                            "Se intenta medir la inclinación de una imagen que no está en blanco y negro"))
        return medida;
    Contar(imagen);
    QuitarMasas(imagen.DPI());
    Reducir();
    int64_t tinta = 0;
    for (int64_t t : fino_.tinta) tinta += t;

    // Sweep on the coarse level, whole-row shifts.
    const double limite = kRango + 1.0;
    const int pasos = static_cast<int>(std::lround(limite / kPasoBarrido));
    int64_t mejor = -1, peor = -1;
    int mejor_paso = 0;
    for (int k = -pasos; k <= pasos; ++k) {
        const int64_t p = Puntuar(grueso_, k * kPasoBarrido, false);
        if (p > mejor) {
            mejor = p;
            mejor_paso = k;
        }
        if (peor < 0 || p < peor) peor = p;
    }
    // Halving steps around the best on the fine level, then a parabola
    // through the last three scores.
    double centro = mejor_paso * kPasoBarrido;
    double paso = kPasoBarrido;
    int64_t en_centro = Puntuar(fino_, centro, true);
    int64_t izquierda = 0, derecha = 0;
    while (paso > kPasoFinal) {
        paso /= 2;
        izquierda = Puntuar(fino_, centro - paso, true);
        derecha = Puntuar(fino_, centro + paso, true);
        if (izquierda > en_centro && izquierda >= derecha) {
            // The old centre is the new right neighbour.
            centro -= paso;
            derecha = en_centro;
            en_centro = izquierda;
            if (paso <= kPasoFinal) izquierda = Puntuar(fino_, centro - paso, true);
        } else if (derecha > en_centro) {
            centro += paso;
            izquierda = en_centro;
            en_centro = derecha;
            if (paso <= kPasoFinal) derecha = Puntuar(fino_, centro + paso, true);
        }
    }
    const double curvatura = static_cast<double>(izquierda) - 2.0 * static_cast<double>(en_centro) +
                             static_cast<double>(derecha);
    if (curvatura < 0) {
        const double desvio = 0.5 * static_cast<double>(izquierda - derecha) / curvatura;
        centro += std::clamp(desvio, -1.0, 1.0) * paso;
    }

    medida.confianza = peor > 0 ? static_cast<float>(static_cast<double>(mejor) / static_cast<double>(peor))
                                : (mejor > 0 ? 1000.0f : 0.0f);
    medida.fiable = tinta >= kTintaMinima && medida.confianza >= kConfianzaMinima && std::fabs(centro) <= kRango;
    medida.angulo = medida.fiable ? static_cast<float>(centro) : 0.0f;
    return medida;
}
