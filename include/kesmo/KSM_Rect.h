// KSM_Rect: a rectangle of pixels with inclusive corners and an empty flag.
//
// Offers construction from two opposite corners, the (deliberately
// asymmetric) comparisons, Union, Interseccion, AnchoRect and AltoRect.
#pragma once

#include <cstdint>

class KSM_Rect {
public:
    KSM_Rect() : x0(0), y0(0), x1(0), y1(0), vacio(true) {}
    KSM_Rect(int a, int b, int c, int d);
    KSM_Rect(const KSM_Rect&) = default;
    KSM_Rect& operator=(const KSM_Rect&) = default;
    virtual ~KSM_Rect() = default;

    // True when both are empty, or when the four coordinates are equal.
    bool operator==(const KSM_Rect& r) const;
    // True when the empty flags differ or any coordinate differs.
    bool operator!=(const KSM_Rect& r) const;

    static KSM_Rect Union(const KSM_Rect& a, const KSM_Rect& b);
    static KSM_Rect Interseccion(const KSM_Rect& a, const KSM_Rect& b);

    // Sizes past what an int holds saturate.
    int AnchoRect() const { return vacio ? 0 : Lado(x0, x1); }
    int AltoRect() const { return vacio ? 0 : Lado(y0, y1); }

    static int Lado(int32_t a, int32_t b) {
        const int64_t n = int64_t{b} - a + 1;
        return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
    }

    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
    bool vacio;
};
