// KSM_BuscarObjetos: search for the objects of a region of an image (groups
// of ink that join once the ink is thickened) and their bounding boxes.
//
// Offers:
//   KSM_BuscarObjetos(imagen, x0, y0, x1, y1, objetos) -> number of objects
//       for the region (x0, y0, x1, y1), normalised, of a 1-, 8- or 24-bit
//       image: a black-and-white version of the region (colour: to grey with
//       76, 150, 28; grey: local threshold with the tone table, window 5;
//       1 bit: copied), dilated with a 5 x 5 mask of ones centred at (1, 1);
//       the boxes of its 8-connected objects of at least 5000 pixels, merged
//       (KSM_FusionarCajas), replace `objetos`; then, when there are any, the
//       first box grows on one side towards the first object of at least 200
//       pixels and of a box area below 10000 whose edge lies less than 150
//       pixels beyond it (below, above, left, right: the first that holds),
//       and every box then grows on that same side towards every object of
//       at least 200 pixels that satisfies the side's test. Boxes are given
//       in the image's own coordinates (the region's corner added).
//   KSM_FusionarCajas(cajas)
//       merges, in place, boxes that share at least one pixel into their
//       bounding box, until no two do; a merged box stays at the position of
//       the earlier one.
//   KSM_ObtenerObjeto(objetos, indice) -> the box at `indice`.
//
// Errors (KSM_Excepcion): ("KSM_Filtros_COM", "BuscarObjetos", "la imagen
// debe tener 1,8 o 24 bits por pixel") for other depths or an image without
// pixels; a region outside the image fails in the region copy of the image
// model. In both cases `objetos` is left as it was. KSM_ObtenerObjeto
// raises ("KSM_Filtros_COM", "ObjetenerObjeto", "indice mayor que el número
// de objetos") for an index not below the number of boxes (negative
// included).
#pragma once

#include <vector>

#include "KSM_Imagen.h"
#include "KSM_Rect.h"

int KSM_BuscarObjetos(const KSM_Imagen& imagen, int x0, int y0, int x1, int y1, std::vector<KSM_Rect>& objetos);

void KSM_FusionarCajas(std::vector<KSM_Rect>& cajas);

KSM_Rect KSM_ObtenerObjeto(const std::vector<KSM_Rect>& objetos, long indice);
