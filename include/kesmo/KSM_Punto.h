// KSM_Punto: a pixel position with a null flag.
#pragma once

#include <cstdint>

class KSM_Punto {
public:
    KSM_Punto() : x(0), y(0), nulo(true) {}
    KSM_Punto(int x_, int y_) : x(x_), y(y_), nulo(false) {}
    KSM_Punto(const KSM_Punto&) = default;
    KSM_Punto& operator=(const KSM_Punto&) = default;
    virtual ~KSM_Punto() = default;

    int32_t x;
    int32_t y;
    bool nulo;
};
