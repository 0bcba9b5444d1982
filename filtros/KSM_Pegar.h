// KSM_Pegar: compositing of two images.
//
// Offers:
//   KSM_Pegar(imagen1, imagen2, x0, y0)
//       pastes imagen1 into imagen2 with its top-left corner at (x0, y0) of
//       imagen2's grid, through the image model's unions: grey images by the
//       grey union imagen1 + imagen2 (imagen2's non-white pixels win), 1-bit
//       images by imagen2 += imagen1 (ink ORed). imagen2 grows to cover both
//       when imagen1 does not fit (for a negative position it grows up or
//       left, and its own pixels move by the same amount); its origin is
//       kept. imagen1 is left with the origin (x0, y0).
//   KSM_PegarImagenesGrisOptimo(img_copiar, img_base, x, y)
//       a new grey image, owned by the caller, of
//       max(base width, x + copy width) x max(base height, y + copy height)
//       at the base's resolution: white, the base's rows at (0, 0), then the
//       copy's rows at (x, y) over them.
//
// Errors (KSM_Excepcion): KSM_Pegar raises ("KSM_Filtros_Com", "Pegar",
// "Las dos imagenes deben tener la misma profundidad de color") for different
// depths, ("KSM_Filtros_Com", "Pegar", "Las dos imagenes deben ser o bien b/n
// o bien niveles de gris") for another common depth, and the unions' own
// error ("KSM_Imagen", "operator+()", "Una de las imagenes en una union esta
// vacia o tiene tamaño 0") for an image without pixels, ("KSM_Filtros_Com",
// "Pegar", "La imagen resultado es demasiado grande") when the union would not
// fit int coordinates (a larger union fails in the image model's buffer).
// KSM_PegarImagenesGrisOptimo raises ("KSM_Filtros_COM",
// "PegarImagenesGrisOptimo", ...) with "Las dos imagenes deben ser de niveles
// de gris" unless both are 8-bit images with pixels, and "La posicion de
// pegado no puede ser negativa" for x < 0 or y < 0; a result too large for a
// buffer raises in the image model.
#pragma once

#include <memory>

#include "KSM_Imagen.h"

void KSM_Pegar(KSM_Imagen& imagen1, KSM_Imagen& imagen2, int x0, int y0);

std::unique_ptr<KSM_ImagenGris> KSM_PegarImagenesGrisOptimo(const KSM_Imagen& img_copiar,
                                                          const KSM_Imagen& img_base, int x, int y);
