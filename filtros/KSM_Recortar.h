// Recortar: copy of a rectangle of an image, of the image's own kind.
//
// Recortar(imagen, x0, y0, x1, y1): the rectangle is normalised, clipped to
// (0, 0, width - 1, height - 1) and copied with the region copy of the
// image's depth (KSM_Imagen, KSM_ImagenGris or KSM_ImagenColor); the caller
// owns the copy. A rectangle that does not overlap the image, or an image
// without pixels, is refused by the region copy (KSM_Excepcion of the image
// model).
#pragma once

#include <memory>

#include "KSM_Imagen.h"

std::unique_ptr<KSM_Imagen> Recortar(const KSM_Imagen& imagen, int x0, int y0, int x1, int y1);
