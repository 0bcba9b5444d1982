// Ajustar: the exact bounding box of the ink of a 1-bit image.
//
// Ajustar(imagen) -> (left, top, right, bottom) of the ink, or an empty
// rectangle when the image has no ink (or no pixels). Rows are searched
// for the top and bottom 64 pixels at a time, skipping groups without ink;
// the columns are then searched within rows top ... bottom.
//
// Errors (KSM_Excepcion): ("UTIL_Imagen", "Ajustar", "Se intenta ajustar una
// imagen que no está en blanco y negro") for an image that is not 1-bit.
#pragma once

#include "KSM_Imagen.h"
#include "KSM_Rect.h"

KSM_Rect Ajustar(const KSM_Imagen& imagen);
