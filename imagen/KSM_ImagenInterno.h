// Small helpers shared by the image classes' implementation files.
#pragma once

#include <algorithm>
#include <cstdint>

#include "KSM_Imagen.h"

namespace ksm_interno {

inline int64_t AreaDe(const KSM_Imagen& img) { return int64_t{img.Alto()} * img.Ancho(); }

inline bool ConPixeles(const KSM_Imagen& img) {
    return img.TieneBitmap() && img.Ancho() > 0 && img.Alto() > 0;
}

// The page box of two images (their bounding box in page coordinates), or
// false when it does not fit int coordinates and sizes.
inline bool CajaUnion(const KSM_Imagen& a, const KSM_Imagen& b, KSM_Rect& caja) {
    const int64_t x0 = std::min<int64_t>(a.origen.x, b.origen.x);
    const int64_t y0 = std::min<int64_t>(a.origen.y, b.origen.y);
    const int64_t x1 = std::max(int64_t{a.origen.x} + a.Ancho() - 1, int64_t{b.origen.x} + b.Ancho() - 1);
    const int64_t y1 = std::max(int64_t{a.origen.y} + a.Alto() - 1, int64_t{b.origen.y} + b.Alto() - 1);
    if (x1 > INT32_MAX || y1 > INT32_MAX || x1 - x0 + 1 > INT32_MAX || y1 - y0 + 1 > INT32_MAX) return false;
    caja = KSM_Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1));
    return true;
}

// The image's rectangle in page coordinates (images whose box fits, see CajaUnion).
inline KSM_Rect RectPagina(const KSM_Imagen& img) {
    KSM_Rect r;
    CajaUnion(img, img, r);
    return r;
}

// Origin of a region copy: the parent's origin (when set) plus the region's
// corner, wrapping like 32-bit arithmetic.
inline KSM_Punto OrigenRecorte(const KSM_Imagen& img, const KSM_Rect& region) {
    if (img.origen.nulo) return KSM_Punto(region.x0, region.y0);
    return KSM_Punto(static_cast<int32_t>(static_cast<uint32_t>(img.origen.x) + static_cast<uint32_t>(region.x0)),
                     static_cast<int32_t>(static_cast<uint32_t>(img.origen.y) + static_cast<uint32_t>(region.y0)));
}

inline void ExigirBitmap(const KSM_Imagen& img) {
    if (!img.TieneBitmap()) throw KSM_Excepcion("KSM_ImagenGris", "Limpiar()", "Imagen sin bitmap");
}

}  // namespace ksm_interno
