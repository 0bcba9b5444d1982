// Small helpers shared by the image classes' implementation files.
#pragma once

#include <cstdint>

#include "KSM_Imagen.h"

namespace ksm_interno {

inline int64_t AreaDe(const KSM_Imagen& img) { return int64_t{img.Alto()} * img.Ancho(); }

inline bool ConPixeles(const KSM_Imagen& img) {
    return img.TieneBitmap() && img.Ancho() > 0 && img.Alto() > 0;
}

// The image's rectangle in page coordinates.
inline KSM_Rect RectPagina(const KSM_Imagen& img) {
    return KSM_Rect(img.origen.x, img.origen.y, img.origen.x + img.Ancho() - 1,
                    img.origen.y + img.Alto() - 1);
}

inline void ExigirBitmap(const KSM_Imagen& img) {
    if (!img.TieneBitmap()) throw KSM_Excepcion("KSM_ImagenGris", "Limpiar()", "Imagen sin bitmap");
}

}  // namespace ksm_interno
