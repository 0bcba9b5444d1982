// KSM_PonerAColor: paints a rectangle of an image with one colour.
//
// KSM_PonerAColor(imagen, x0, y0, x1, y1, color) writes color into every
// pixel (x, y) with x0 <= x < x1 and y0 <= y < y1 (right column and bottom
// row excluded), by the image's depth: 1 bit, the pixel is 1 when the lowest
// byte of color is not 0; 8 bits, the lowest byte is the grey level; 24 bits,
// color is 0x00BBGGRR and is stored as the bytes blue, green, red. Nothing is
// written when x0 >= x1 or y0 >= y1.
//
// Errors (KSM_Excepcion, object "KSM_Filtros_COM", method "PonerAColor"):
// "El rectangulo sale de la imagen" when a non-empty rectangle does not lie
// inside the image (nothing is written then); "Imagen sin bitmap" for an
// image without a 1-, 8- or 24-bit buffer.
#pragma once

#include <cstdint>

#include "KSM_Imagen.h"

void KSM_PonerAColor(KSM_Imagen& imagen, int x0, int y0, int x1, int y1, uint32_t color);
