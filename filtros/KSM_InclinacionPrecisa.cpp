// KSM_InclinacionPrecisa: row-profile skew measurement over 32-pixel strips.
#include "KSM_InclinacionPrecisa.h"

#include <algorithm>
#include <cmath>

#include "KSM_FilaBits.h"

namespace {

constexpr double kPaso = 0.25;        // sweep step, degrees
constexpr double kPasoFinal = 1.0 / 32;
constexpr int kDensidadMasa = 60;     // percent of ink that makes a block a mass

constexpr int kPesos = 16;            // a strip's counts are split over two rows in 16ths

// The ink count of each byte of a 64-bit word, in the byte's place.
inline uint64_t UnosPorByte(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    return (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
}

// Strips of 8, 16 or 32 pixels: at least 64 strips across the page when
// it is narrow, so that small pages keep their precision.
int64_t AnchoDeFranja(int64_t ancho) {
    if (ancho >= 64 * 32) return 32;
    return ancho >= 64 * 16 ? 16 : 8;
}

}  // namespace

// Sampling: the ink count of every strip of every row, strip after strip.
void KSM_InclinacionPrecisa::Contar(const KSM_Imagen& imagen) {
    const int64_t ancho = imagen.Ancho();
    filas_ = imagen.Alto();
    franja_ = AnchoDeFranja(ancho);
    franjas_ = (ancho + franja_ - 1) / franja_;
    cuentas_.resize(static_cast<size_t>(franjas_ * filas_));
    const uint64_t invertir = imagen.tinta != 0 ? 0 : ~uint64_t{0};
    const int64_t palabras = (ancho + 63) / 64;
    const int por_palabra = static_cast<int>(64 / franja_), bytes_franja = static_cast<int>(franja_ / 8);
    for (int64_t y = 0; y < filas_; ++y) {
        const uint8_t* fila = imagen.filas[y];
        for (int64_t k = 0; k < palabras; ++k) {
            uint64_t v = ksm_bits::Cargar64(fila + 8 * k, imagen.bytes_por_fila - 8 * k) ^ invertir;
            const int64_t quedan = ancho - 64 * k;
            if (quedan < 64) v &= ksm_bits::MascaraAlta(static_cast<int>(quedan));
            const uint64_t unos = UnosPorByte(v);
            for (int j = 0; j < por_palabra; ++j) {
                const int64_t s = k * por_palabra + j;
                if (s >= franjas_) break;
                int suma = 0;
                for (int b = j * bytes_franja; b < (j + 1) * bytes_franja; ++b) suma += (unos >> (56 - 8 * b)) & 0xFF;
                cuentas_[static_cast<size_t>(s * filas_ + y)] = static_cast<uint8_t>(suma);
            }
        }
    }
}

// Exclusion: blocks of one strip by about 1 mm of rows holding more than
// kDensidadMasa percent of ink, with their eight neighbours, are cleared.
void KSM_InclinacionPrecisa::QuitarMasas(int dpi) {
    const int64_t alto_bloque = std::max<int64_t>(4, dpi / 25);
    const int64_t bloques = (filas_ + alto_bloque - 1) / alto_bloque;
    masa_.assign(static_cast<size_t>(franjas_ * bloques), 0);
    for (int64_t s = 0; s < franjas_; ++s) {
        const uint8_t* c = &cuentas_[static_cast<size_t>(s * filas_)];
        for (int64_t b = 0; b < bloques; ++b) {
            const int64_t y0 = b * alto_bloque, y1 = std::min(filas_, y0 + alto_bloque);
            int64_t suma = 0;
            for (int64_t y = y0; y < y1; ++y) suma += c[y];
            if (suma * 100 > kDensidadMasa * franja_ * (y1 - y0)) masa_[static_cast<size_t>(s * bloques + b)] = 1;
        }
    }
    tinta_franja_.assign(static_cast<size_t>(franjas_), 0);
    for (int64_t s = 0; s < franjas_; ++s) {
        uint8_t* c = &cuentas_[static_cast<size_t>(s * filas_)];
        for (int64_t b = 0; b < bloques; ++b) {
            bool cerca = false;
            for (int64_t ds = -1; ds <= 1 && !cerca; ++ds)
                for (int64_t db = -1; db <= 1 && !cerca; ++db) {
                    const int64_t t = s + ds, u = b + db;
                    cerca = t >= 0 && t < franjas_ && u >= 0 && u < bloques && masa_[static_cast<size_t>(t * bloques + u)];
                }
            const int64_t y0 = b * alto_bloque, y1 = std::min(filas_, y0 + alto_bloque);
            if (cerca) std::fill(c + y0, c + y1, uint8_t{0});
            else
                for (int64_t y = y0; y < y1; ++y) tinta_franja_[static_cast<size_t>(s)] += c[y];
        }
    }
}

// Scoring: the row profile of the strips shifted by the angle, and the sum
// of the squared differences of its adjacent rows. A strip shifted by a
// fraction of a row adds its counts to the two rows around, weighted, so
// that the score changes smoothly with the angle.
int64_t KSM_InclinacionPrecisa::Puntuar(double grados) {
    const double tangente = std::tan(grados * M_PI / 180.0);
    std::fill(perfil_.begin(), perfil_.end(), 0);
    const double centro = static_cast<double>(franjas_ * franja_) / 2.0;
    for (int64_t s = 0; s < franjas_; ++s) {
        if (tinta_franja_[static_cast<size_t>(s)] == 0) continue;
        const double desplazamiento = (static_cast<double>(s * franja_) + franja_ / 2.0 - centro) * tangente;
        const double piso = std::floor(desplazamiento);
        const int32_t abajo = static_cast<int32_t>(std::lround((desplazamiento - piso) * kPesos));
        const int32_t arriba = kPesos - abajo;
        int32_t* __restrict h = perfil_.data() + margen_ + static_cast<int64_t>(piso);
        const uint8_t* __restrict c = cuentas_.data() + s * filas_;
        for (int64_t y = 0; y < filas_; ++y) h[y] += arriba * c[y];
        h += 1;
        if (abajo != 0)
            for (int64_t y = 0; y < filas_; ++y) h[y] += abajo * c[y];
    }
    int64_t puntuacion = 0;
    for (size_t i = 1; i < perfil_.size(); ++i) {
        const int64_t d = int64_t{perfil_[i]} - perfil_[i - 1];
        puntuacion += d * d;
    }
    return puntuacion;
}

KSM_InclinacionPrecisa::Medida KSM_InclinacionPrecisa::Medir(const KSM_Imagen& imagen) {
    Medida medida;
    if (!ksm_bits::ExigirBN(imagen, "KSM_InclinacionPrecisa", "Medir",
                            "Se intenta medir la inclinación de una imagen que no está en blanco y negro"))
        return medida;
    Contar(imagen);
    QuitarMasas(imagen.DPI());
    int64_t tinta = 0;
    for (int64_t t : tinta_franja_) tinta += t;
    const double limite = kRango + 1.0;
    margen_ = static_cast<int64_t>(std::ceil(static_cast<double>(franjas_ * franja_) / 2.0 * std::tan((limite + 0.5) * M_PI / 180.0))) + 2;
    perfil_.assign(static_cast<size_t>(filas_ + 2 * margen_), 0);

    // Sweep.
    const int pasos = static_cast<int>(std::lround(limite / kPaso));
    int64_t mejor = -1, peor = -1;
    int mejor_paso = 0;
    for (int k = -pasos; k <= pasos; ++k) {
        const int64_t p = Puntuar(k * kPaso);
        if (p > mejor) {
            mejor = p;
            mejor_paso = k;
        }
        if (peor < 0 || p < peor) peor = p;
    }
    // Halving steps around the best, then a parabola through the last three.
    double centro = mejor_paso * kPaso;
    int64_t en_centro = mejor;
    double paso = kPaso;
    int64_t izquierda = 0, derecha = 0;
    while (paso > kPasoFinal) {
        paso /= 2;
        izquierda = Puntuar(centro - paso);
        derecha = Puntuar(centro + paso);
        if (izquierda > en_centro && izquierda >= derecha) {
            centro -= paso;
            en_centro = izquierda;
        } else if (derecha > en_centro) {
            centro += paso;
            en_centro = derecha;
        }
    }
    izquierda = Puntuar(centro - paso);
    derecha = Puntuar(centro + paso);
    const double curvatura = static_cast<double>(izquierda) - 2.0 * static_cast<double>(en_centro) +
                             static_cast<double>(derecha);
    if (curvatura < 0) {
        const double desvio = 0.5 * static_cast<double>(izquierda - derecha) / curvatura;
        centro += std::clamp(desvio, -1.0, 1.0) * paso;
    }

    medida.confianza = peor > 0 ? static_cast<float>(static_cast<double>(en_centro) / static_cast<double>(peor))
                                : (en_centro > 0 ? 1000.0f : 0.0f);
    medida.fiable = tinta >= kTintaMinima && medida.confianza >= kConfianzaMinima && std::fabs(centro) <= kRango + 0.5;
    medida.angulo = medida.fiable ? static_cast<float>(centro) : 0.0f;
    return medida;
}
