// KSM_FormatoComun: small helpers shared by the TIFF, JPEG and BMP readers
// and writers (internal to the file class).
//
// Offers: the largest pixel block and pixel count a reader builds, the check that refuses
// larger or empty images before any allocation, the pixels-per-byte ceiling
// of JPEG data, and the object name of their errors.
#pragma once

#include <cstdint>

#include "KSM_Excepcion.h"

namespace ksm_formato {

inline constexpr const char* kObjeto = "KSM_Fichero";

// Largest pixel block (bytes) a reader builds from a file: 1 GiB, far above
// any scanned page (an A3 page in colour at 600 dpi is about 210 MiB).
inline constexpr int64_t kMaxBloquePixeles = int64_t{1} << 30;

// Most pixels an image read from a file may have: 2^28 (268 million), above
// an A3 page at 1,000 dpi; so a few bytes claiming 32,760 x 32,767 pixels
// never cost a gigabyte, whatever the depth it is read at.
inline constexpr int64_t kMaxPixeles = int64_t{1} << 28;

// Most pixels a JPEG frame may declare per byte of entropy-coded data: Huffman
// coding spends at least one bit on every 8 x 8 block, so 512 is the ceiling
// of any Huffman-coded stream; blank pages, the most compressible real input,
// give 255 (baseline or progressive, optimised tables, grey or colour) and 85
// with the standard tables.
inline constexpr uint64_t kPixelesPorByteJpeg = 512;

// Bytes of the pixel block of an image, or -1 when a side is not positive
// or the block and its row table would exceed kMaxBloquePixeles. The TIFF,
// JPEG and BMP readers check the declared size against the data first; a
// container record, whose header alone gives the size, is also held to
// kMaxPixeles (ComprobarPixeles).
inline int64_t TamanoBloque(int64_t ancho, int64_t alto, int bits) {
    if (ancho < 1 || alto < 1 || ancho > kMaxBloquePixeles || alto > kMaxBloquePixeles) return -1;
    int64_t fila;
    switch (bits) {
        case 1: fila = ((ancho + 31) / 32) * 4; break;
        case 8: fila = ((ancho + 3) / 4) * 4; break;
        case 24: fila = ((3 * ancho + 3) / 4) * 4; break;
        default: return -1;
    }
    const int64_t por_fila = fila + static_cast<int64_t>(sizeof(void*));
    if (por_fila > kMaxBloquePixeles / alto) return -1;
    return fila * alto;
}

// Raises ("KSM_Fichero", metodo, "Imagen demasiado grande o de tamaño no valido")
// unless an image of this size and depth may be built.
inline void ComprobarTamano(int64_t ancho, int64_t alto, int bits, const char* metodo) {
    if (TamanoBloque(ancho, alto, bits) < 0)
        throw KSM_Excepcion(kObjeto, metodo, "Imagen demasiado grande o de tamaño no valido");
}

// Raises as ComprobarTamano when the image has more than kMaxPixeles pixels.
inline void ComprobarPixeles(int64_t ancho, int64_t alto, const char* metodo) {
    if (ancho * alto > kMaxPixeles)
        throw KSM_Excepcion(kObjeto, metodo, "Imagen demasiado grande o de tamaño no valido");
}

}  // namespace ksm_formato
