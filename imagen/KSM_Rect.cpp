// KSM_Rect: corners, comparisons, union and intersection.
#include "KSM_Rect.h"

#include <algorithm>

// Corners may come in any order; min and max normalise them, so (5, 2, 1, 8) gives x0 1, y0 2, x1
// 5, y1 8.
KSM_Rect::KSM_Rect(int a, int b, int c, int d)
    : x0(std::min(a, c)), y0(std::min(b, d)), x1(std::max(a, c)), y1(std::max(b, d)), vacio(false) {}

bool KSM_Rect::operator==(const KSM_Rect& r) const {
    // Two empty rectangles are equal whatever their corners hold.
    if (vacio && r.vacio) return true;
    return x0 == r.x0 && y0 == r.y0 && x1 == r.x1 && y1 == r.y1;
}

bool KSM_Rect::operator!=(const KSM_Rect& r) const {
    return vacio != r.vacio || x0 != r.x0 || y0 != r.y0 || x1 != r.x1 || y1 != r.y1;
}

KSM_Rect KSM_Rect::Union(const KSM_Rect& a, const KSM_Rect& b) {
    // An empty side adds nothing, so the other is returned as it is.
    if (a.vacio) return b;
    if (b.vacio) return a;
    return KSM_Rect(std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                    std::max(a.y1, b.y1));
}

KSM_Rect KSM_Rect::Interseccion(const KSM_Rect& a, const KSM_Rect& b) {
    KSM_Rect r;
    if (a.vacio || b.vacio) return r;
    r.x0 = std::max(a.x0, b.x0);
    r.y0 = std::max(a.y0, b.y0);
    r.x1 = std::min(a.x1, b.x1);
    r.y1 = std::min(a.y1, b.y1);
    // Disjoint inputs leave x1 < x0 or y1 < y0, which marks the result empty.
    r.vacio = r.x1 < r.x0 || r.y1 < r.y0;
    return r;
}
