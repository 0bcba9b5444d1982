// KSM_Inclinacion: skew measurement of black-and-white document images.
//
// Offers:
//   MedirInclinacion(img)      skew angle in degrees, one of -34.0, -33.5,
//                              ... 29.5; positive when text lines rise to
//                              the right (rotating by it straightens them)
//   IndiceDeInclinacion(img)   the same as an index t: angle = t / 2 - 90
//   CurvaDeInclinacion(img)    the score of each candidate angle (sampling
//                              and scoring, without the choice)
//   IndiceDeMayorPuntuacion(c) the index of the curve's greatest score above
//                              0, the lowest index on ties (112 when none is
//                              above 0, 180 without samples)
//   CurvaConfiable(c, t)       whether index t stands out enough to be used:
//                              t is 180, or its score is at least
//                              kMargenSobreCero times the score at 0 and
//                              kMargenSobreMedia times the curve's mean
//   MedirInclinacionFiable(img) MedirInclinacion when its winner stands out
//                              of its curve (CurvaConfiable) and the
//                              precise measurement (KSM_InclinacionPrecisa,
//                              the thread's own object) is reliable and
//                              agrees with it within 1 degree, else 0: so
//                              never beyond -5 ... +5 degrees
//   CorregirInclinacion(img)   measures (MedirInclinacionFiable), and
//                              rotates the image in place about (width / 2,
//                              height / 2) when the angle is below -0.5 or
//                              above 0.5; returns the angle
//   TablasDeInclinacion()      the process-wide tables, built once on first
//                              use (thread-safe), never changed afterwards
//
// The measurement samples ink pixels pseudo-randomly (one in 1 to 64, 3000
// samples at most, from the top of the page, whole 32-pixel groups only)
// and scores 128 candidate angles with a Hough transform over 16-pixel
// bins. Text lines closer than the bins (small print, a page at 100 dpi)
// or a page without lines give a flat curve, whose winner is often the
// edge of the range (-34 or +29.5); MedirInclinacionFiable, and so the
// deskew, answers 0 for a winner that does not stand out or that the
// precise measurement does not confirm. The bins are
// computed exactly for pages of any size (no 32-bit wrap): from 16-bit dot
// products for pages up to 65534 pixels a side, in 64-bit arithmetic beyond.
//
// Limits a caller must know:
//   - only the first ink of the page counts: rows are read from the top
//     and sampling stops after about 3000 samples (on a dense page that is
//     the top part only), so a logo, a ruled header or a skewed stamp near
//     the top can decide the answer for the whole page;
//   - the last (width mod 32) columns are never sampled;
//   - the answer is 0 (index 180) for an image narrower than 32 pixels and
//     for one with no ink in the sampled columns (a blank page): "no skew
//     found" and "straight" are not told apart;
//   - the resolution is 0.5 degrees, the range -34.0 ... 29.5; a page skewed
//     beyond it answers some angle inside it. Should no angle score above
//     an even spread of the samples, the first candidate, -34.0, is answered;
//   - CorregirInclinacion leaves angles of -0.5 ... 0.5 alone.
//
// Errors (KSM_Excepcion, object "KSM_Imagen", method "MedirInclinacion"):
// an image without buffer ("Imagen sin bitmap") or not 1-bit ("Se intenta
// medir la inclinación de una imagen que no está en blanco y negro").
#pragma once

#include <cstdint>

#include "KSM_Imagen.h"

struct KSM_TablasInclinacion {
    int32_t seno[360];     // trunc(sin(i * 0.5 * 3.14159 / 180) * 2^20)
    int32_t coseno[360];   // trunc(cos(...) * 2^20)
    uint8_t cuentas[3000]; // sampling counts, 1 ... 64
};

const KSM_TablasInclinacion& TablasDeInclinacion();

// Scores G_t = (S_t - N^2 / n) / n of the indices t = 112 ... 239 (entry
// t - 112), S_t the sum of the squared bin counts, N the samples, n the bins.
struct KSM_CurvaInclinacion {
    static constexpr int kAngulos = 128;
    float puntuacion[kAngulos];
    int64_t muestras;
};

KSM_CurvaInclinacion CurvaDeInclinacion(const KSM_Imagen& imagen);
int IndiceDeMayorPuntuacion(const KSM_CurvaInclinacion& curva);
bool CurvaConfiable(const KSM_CurvaInclinacion& curva, int indice);
int IndiceDeInclinacion(const KSM_Imagen& imagen);
float MedirInclinacion(const KSM_Imagen& imagen);
float MedirInclinacionFiable(const KSM_Imagen& imagen);
float CorregirInclinacion(KSM_Imagen& imagen);
