// SaltarMargen: turns a rectangle measured from a document's left edge into
// image coordinates by skipping the empty left margin of a 1-bit image.
//
// SaltarMargen(imagen, rect, margen): i = the first column holding more
// than `margen` ink pixels; when there is one, rect moves right by i and is
// clipped to the image (an intersection that comes out empty keeps its
// coordinates and its empty flag, left edge past the right one); when there
// is none, rect is left as it is. The component passes margen 5.
// Shifted edges saturate at the int range instead of wrapping.
//
// Errors (KSM_Excepcion, object "KSM_Imagen", method "SaltarMargen"): "La
// imagen no está en blanco y negro" for a buffer that is not 1-bit.
#pragma once

#include "KSM_Imagen.h"
#include "KSM_Rect.h"

void SaltarMargen(const KSM_Imagen& imagen, KSM_Rect& rect, int margen);
