// pixeles.h: bits of a 1-bit image read and written straight on its rows,
// without the pixel operations of the code under test.
#pragma once

#include <cstdint>

#include "KSM_Imagen.h"

namespace comun {

inline int Bit(const KSM_Imagen& img, int x, int y) { return (img.filas[y][x >> 3] >> (7 - (x & 7))) & 1; }

inline void PonerBit(KSM_Imagen& img, int x, int y, int v = 1) {
    const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
    if (v)
        img.filas[y][x >> 3] |= m;
    else
        img.filas[y][x >> 3] &= static_cast<uint8_t>(~m);
}

}  // namespace comun
