// KSM_InclinacionPrecisa: precise skew measurement of black-and-white pages,
// beside the fixed sampled one of KSM_Inclinacion.
//
// Offers:
//   Medir(imagen) -> Medida {angulo, confianza, fiable}
//       angulo: skew in degrees, positive when text lines rise to the right
//       (turning the image clockwise by it, FILTRO_Rotacion(angulo, ...),
//       straightens them), to a few hundredths of a degree within
//       -kRango ... +kRango; 0 when the measure is not reliable.
//       confianza: the best score of the sweep over its lowest (below 3 for
//       random specks, above 15 for the real pages and cheques tried).
//       fiable: confianza >= kConfianzaMinima, the best angle within
//       -kRango ... +kRango, and at least kTintaMinima ink pixels counted.
//
// Method: every strip of 32 pixels (16 or 8 on pages narrower than 1024 or
// 512 pixels) of every row is counted (the whole page, no sampling); strips inside dark masses (blocks about 1 mm high that are
// more than 60 % ink: a black surround, bars, dark photographs) and their
// neighbours are left out, so wedges of a black surround and a black band
// at the top do not decide the angle. For a candidate angle each strip's
// counts are shifted vertically by its distance from the centre times the
// angle's tangent (a fractional shift spread over three rows by a quadratic
// B-spline, whose spread is the same at every shift, so that angle 0, where
// every shift is whole, is not favoured) and added into one row profile;
// rows are added by 3 at 300 dpi, by 2 at 200 (coarser rows bias the
// answer on pages whose line pitch is a few of them; pages under 1000 rows
// add none whatever resolution they claim); the score is the sum of
// the squared differences of adjacent rows, largest when text lines fall on
// rows. A sweep over -(kRango + 1) ... +(kRango + 1) in half degrees on
// coarse counts (strips twice as wide, rows added by 2 more when the page
// has 500 rows or more after the first addition,
// whole-row shifts), then halving steps down to 1/32 degree around the best
// on the fine counts and a parabola through the last three scores.
//
// The object keeps its work buffers between calls: measuring many pages
// with one object allocates only when a page is larger than any before.
// MedirEnEsteHilo(imagen) measures with the calling thread's own object,
// whose buffers (about 1 MiB for an A4 page at 300 dpi) stay for that
// thread's next pages and go when the thread ends.
//
// Errors (KSM_Excepcion, object "KSM_InclinacionPrecisa", method "Medir"):
// "Se intenta medir la inclinación de una imagen que no está en blanco y
// negro" for an image whose buffer is not 1-bit. An image without pixels
// measures 0, not reliable.
#pragma once

#include <cstdint>
#include <vector>

#include "KSM_Imagen.h"

class KSM_InclinacionPrecisa {
public:
    struct Medida {
        float angulo = 0.0f;
        float confianza = 0.0f;
        bool fiable = false;
    };

    static constexpr float kRango = 5.0f;
    static constexpr float kConfianzaMinima = 4.0f;
    static constexpr int64_t kTintaMinima = 200;

    Medida Medir(const KSM_Imagen& imagen);
    static Medida MedirEnEsteHilo(const KSM_Imagen& imagen);

private:
    // Counts of one resolution: `franjas` strips of `franja` pixels, `filas`
    // rows each the sum of `factor` rows of the page, strip after strip.
    struct Nivel {
        int64_t franja = 32, factor = 1, franjas = 0, filas = 0;
        std::vector<uint16_t> cuentas;
        std::vector<int64_t> tinta;  // per strip
    };

    void Contar(const KSM_Imagen& imagen);
    void QuitarMasas(int dpi);
    void Reducir();
    int64_t Puntuar(const Nivel& nivel, double grados, bool fraccion);

    Nivel fino_, grueso_;
    std::vector<uint16_t> filas_primero_;
    std::vector<int64_t> sumas_;
    std::vector<uint8_t> masa_, cerca_;
    std::vector<int32_t> perfil_;
};
