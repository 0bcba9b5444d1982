// KSM_GirosFijos: the fixed rotations, mirrors and inversion as copies.
//
// Offers (each returns a new image owned by the caller; the source is not
// changed):
//   CopiaGirada90(img)           copy of the image's class, then Giro90
//   CopiaGirada180(img)          copy of the image's class, then Giro180
//   CopiaReflejoHorizontal(img)  copy with the order of the rows reversed
//   CopiaReflejoVertical(img)    copy with every row reversed
//   CopiaInvertida(img)          generic KSM_Imagen copy with every byte of
//                                the pixel block complemented (any depth)
//
// The copies of the first four take the class the buffer's depth calls for
// (1 KSM_Imagen, 8 KSM_ImagenGris, 24 KSM_ImagenColor). Background and ink
// values and the origin are kept. Errors (KSM_Excepcion, object
// "KSM_Imagen"): an image without buffer ("Imagen sin bitmap"), a depth
// other than 1, 8 or 24 (from the image model).
#pragma once

#include <memory>

#include "KSM_Imagen.h"

std::unique_ptr<KSM_Imagen> CopiaGirada90(const KSM_Imagen& imagen);
std::unique_ptr<KSM_Imagen> CopiaGirada180(const KSM_Imagen& imagen);
std::unique_ptr<KSM_Imagen> CopiaReflejoHorizontal(const KSM_Imagen& imagen);
std::unique_ptr<KSM_Imagen> CopiaReflejoVertical(const KSM_Imagen& imagen);
std::unique_ptr<KSM_Imagen> CopiaInvertida(const KSM_Imagen& imagen);
