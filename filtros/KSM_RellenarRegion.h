// RellenarRegion: fills a rectangle of a 1-bit image with one bit value.
//
// RellenarRegion(imagen, zona, valor) sets the pixels x0 <= x < x1,
// y0 <= y < y1 of zona to valor (0 or 1; any non-zero value counts as 1): the
// rectangle's right column and bottom row are left as they are, except when
// zona is the whole image, which is then filled entirely. Rows are written a
// byte at a time with masked ends.
//
// Errors (KSM_Excepcion, object "KSM_Imagen", method "RellenarRegion"):
// "Destino menor que zona a rellenar" when zona does not lie inside the image
// (whatever its width); "La imagen no está en blanco y negro" for a buffer
// that is not 1-bit. An empty zona changes nothing.
#pragma once

#include "KSM_Imagen.h"
#include "KSM_Rect.h"

void RellenarRegion(KSM_Imagen& imagen, const KSM_Rect& zona, int valor);
