// KSM_LimpiezaPrudente: the cleaning steps that take away only what cannot
// be content of the page: bold type, reverse-video boxes, charts and
// pictures stay.
//
// Offers:
//   GrosorTrazo(imagen) -> int
//       the stroke width of the page's text in pixels: the most frequent
//       length of the row runs of ink from 1 to kTrazoMaximo pixels (the
//       width of the upright strokes, the commonest on a page of text);
//       0 for a page without ink.
//   QuitarMasasDelBorde(imagen) -> int64_t
//       in place: the 8-connected objects that touch the image's edge and
//       are a mass, not a letter cut by the edge: at least kMasaBordeMm mm
//       long or high, or at least kManchaBordeMm mm a side and more than
//       half ink (a corner of scanner background); and the objects that
//       run along an edge within kBandaBordeMm mm of it for at least
//       kMasaBordeMm mm (the shadow and rules of a facing page). Returns
//       the pixels cleared.
//   QuitarLineasFinas(imagen, longitud_mm, grosor_mm, trazo) -> int64_t
//       in place: ruled lines at least longitud_mm long and not thicker than
//       min(grosor_mm, trazo pixels) (trazo <= 0: grosor_mm alone), with
//       FILTRO_QuitaLineasLargas (reconstructing the strokes that cross
//       them); then every pixel it took that lies inside a stroke it cut
//       through (a column or row run of ink longer than that limit with
//       ink the filter kept on both sides of the pixel) is put back, so no
//       slit is cut into a letter thicker than a line. Returns the pixels
//       cleared.
//   QuitarMotas(imagen, lado_mm) -> int64_t
//       in place: the 8-connected objects whose bounding box fits in a
//       square of lado_mm (round(lado_mm * DPI / 25.4) pixels; none when
//       that is 0): scanner specks. kMotaMm, the command's default, keeps
//       full stops, commas and i-dots of 8-point type from 150 to 600 dpi.
//       Returns the pixels cleared.
//
// Lengths in mm use the image's DPI (200 when it has none). Errors
// (KSM_Excepcion, object "KSM_LimpiezaPrudente"): an image that is not
// 1-bit ("Se intenta limpiar una imagen que no está en blanco y negro");
// those of the labelling and of the line filter. An image without pixels
// is left as it is (0).
#pragma once

#include <cstdint>

#include "KSM_Imagen.h"

constexpr int kTrazoMaximo = 64;
constexpr float kMasaBordeMm = 12.0f;
constexpr float kManchaBordeMm = 3.0f;
constexpr float kBandaBordeMm = 6.0f;
constexpr float kMotaMm = 0.2f;

int GrosorTrazo(const KSM_Imagen& imagen);
int64_t QuitarMasasDelBorde(KSM_Imagen& imagen);
int64_t QuitarLineasFinas(KSM_Imagen& imagen, float longitud_mm, float grosor_mm, int trazo);
int64_t QuitarMotas(KSM_Imagen& imagen, float lado_mm);
