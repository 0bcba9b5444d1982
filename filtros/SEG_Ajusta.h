// SEG_Ajusta: segmenter that finds the exact bounding box of the content of
// a region of a 1-, 8- or 24-bit image.
//
// Segmentar(imagen, lista, region): `zona` = region clipped to the image
// (the whole image when region is null); the list is emptied; a black-and-
// white version of `zona` is made (colour: TRANSF_ColorAGrises(76, 150, 28)
// then TRANSF_UmbralizadoLocal(tone table, 5); grey: the local threshold;
// 1 bit: a region copy), despeckled with FILTRO_EliminaPorArea(100), and its
// ink box (Ajustar), moved by the version's placement origin, is appended.
// Returns the number of rectangles (0 or 1). Images of any other depth
// find nothing.
//
// Errors (KSM_Excepcion): ("SEG_Ajusta", "Aplicar", "La imagen esta a Null");
// a region outside the image, or an image without pixels, is refused by the
// region copy; errors of the transformations and the filter pass through.
#pragma once

#include "KSM_Segmentador.h"

class SEG_Ajusta : public KSM_Segmentador {
public:
    SEG_Ajusta();

    int Segmentar(const KSM_Imagen* imagen, std::vector<KSM_Rect>& rectangulos, const KSM_Rect* region) override;
};
