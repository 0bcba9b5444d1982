// Copiar4Objeto: restores one 4-connected object of a 1-bit copy into an image.
//
// Copiar4Objeto(destino, copia, semilla, posicion): with the copy's pixel
// (0, 0) placed at `posicion` of destino, every ink pixel of `copia`
// 4-connected to `semilla` (copy coordinates) is set to ink in destino and
// to background in copia. A seed outside the copy or on background restores
// nothing. The fill goes span by span with an explicit list of pending
// spans, never by recursion.
//
// Errors (KSM_Excepcion, object "KSM_Imagen", method "Copiar4Objeto"):
// "Se intenta copiar fuera de la region destino" when the copy so placed does
// not lie inside destino; "La imagen no está en blanco y negro" when either
// image's buffer is not 1-bit.
#pragma once

#include "KSM_Imagen.h"
#include "KSM_Punto.h"

void Copiar4Objeto(KSM_Imagen& destino, KSM_Imagen& copia, KSM_Punto semilla, KSM_Punto posicion);
