// Crop searches: where the document lies in a 1-bit scan, from the ink
// projections of the whole image.
//
// Offers:
//   BuscarCorteBlanco(imagen, u)        white surround: x0 / x1 = first / last
//       column with at least u ink pixels, y0 / y1 likewise over the rows;
//       (x0, y0, x1, y1) when x0 < x1 and y0 < y1, else an empty rectangle
//   BuscarCorteNegro(imagen, uc, uf)    black surround: the same with the
//       columns holding at most uc ink pixels and the rows at most uf
//   BuscarCorteDoble(anverso, rF, reverso, rR, u, negro)   front and rear cut
//       to one rectangle: the bounding box of both sides' rectangles (white
//       search with u, or black search with 90 % of the front's and 80 % of
//       the rear's height and width), clipped to each image; both whole
//       images when neither side finds anything. A null rear, or one without
//       pixels, finds nothing and gets an empty rR.
//   UmbralNegro(fraccion, lado)          trunc(fraccion * lado), the double
//       constant (0.9, 0.8) multiplied in extended precision, as the black
//       searches use it (so 0.9 * 3300 is 2970, not 2969).
//
// Errors (KSM_Excepcion, object "KSM_Imagen", method the search's name): "La
// imagen no está en blanco y negro" for a buffer that is not 1-bit. An
// image without pixels gives an empty rectangle.
#pragma once

#include "KSM_Imagen.h"
#include "KSM_Rect.h"

KSM_Rect BuscarCorteBlanco(const KSM_Imagen& imagen, int umbral);
KSM_Rect BuscarCorteNegro(const KSM_Imagen& imagen, int umbral_columnas, int umbral_filas);
void BuscarCorteDoble(const KSM_Imagen& anverso, KSM_Rect& rect_anverso, const KSM_Imagen* reverso,
                      KSM_Rect& rect_reverso, int umbral, bool negro);
int UmbralNegro(double fraccion, int lado);
