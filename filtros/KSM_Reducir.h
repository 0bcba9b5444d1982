// KSM_Reducir: area-averaging reduction of 1-, 8- and 24-bit images.
//
// Offers:
//   KSM_PromediarArea(fuente, destino)
//       stretches the whole of fuente onto the whole of destino, which must
//       have the same depth and be no larger in either direction: every
//       result pixel is the average of the source pixels it covers, partly
//       covered pixels weighted by the part covered. Grey and colour
//       (per channel) results are that average rounded to the nearest level,
//       halves up; a 1-bit result pixel is 1 when more than half of the
//       covered area is 1, 0 when less, and the image's ink value on a tie.
//       The weights are exact integers (no floating point). This is the
//       form for callers that reduce many pages into one ready image. Large
//       sources are worked in bands of result rows over a few threads
//       (KSM_Bandas), with the same result.
//   KSM_Reducir(origen, ancho_destino, alto_destino)
//       a new image of origen's kind (1, 8 or 24 bits) of the given size and
//       origen's resolutions, holding origen stretched down onto it; the
//       caller owns it.
//
// Errors (KSM_Excepcion): KSM_Reducir raises ("KSM_Filtros_COM", "Reducir",
// "La imagen resultado es más grande.") when a size is negative or larger
// than origen's, and ("KSM_Filtros_COM", "Reducir", "la imagen debe tener 1,8
// o 24 bits por pixel") for an image without pixels of those depths.
// KSM_PromediarArea raises ("KSM_Reducir", "KSM_PromediarArea",
// "Las imagenes no son compatibles") for different depths, a larger
// destination or a buffer whose rows do not hold its width.
#pragma once

#include <memory>

#include "KSM_Imagen.h"

void KSM_PromediarArea(const KSM_Imagen& fuente, KSM_Imagen& destino);

std::unique_ptr<KSM_Imagen> KSM_Reducir(const KSM_Imagen& origen, int ancho_destino, int alto_destino);
