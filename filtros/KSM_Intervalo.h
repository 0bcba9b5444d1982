// KSM_Intervalo: a run of pixels in one row, and the runs of ink of a row of
// a 1-bit image.
//
// Offers:
//   KSM_Intervalo(inicio, fin)      first and last column (inclusive)
//   Longitud()                      fin - inicio + 1
//   KSM_RachasFila(imagen, y, rachas)
//       replaces rachas by the runs of 1 bits of row y, left to right; a run
//       open at the end of the row ends at width - 1. Whole bytes (eight at a
//       time where possible) without a change are skipped.
//   KSM_RachasFila(fila, inicio, fin, rachas)
//       the same over columns inicio ... fin - 1 of a row of bits (a run open
//       at fin ends at fin - 1); the caller keeps fin within the row's bytes.
//   ksm_rachas::  small bit-row helpers of the line and run filters: the next
//       1 or 0 bit of a row, clearing a span of a row, 64 pixels of a row as
//       one word, and the check that an image holds 1-bit rows.
//
// Bit values are taken as they are: 1 is ink, whatever the image's
// background value. Errors: KSM_RachasFila(imagen, ...) raises
// ("KSM_Intervalo", "KSM_RachasFila", "Fila fuera de la imagen") for a row
// outside the image or an image without 1-bit pixels.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KSM_Imagen.h"

class KSM_Intervalo {
public:
    KSM_Intervalo() : inicio(0), fin(0), vacio(1) {}
    KSM_Intervalo(int inicio_, int fin_) : inicio(inicio_), fin(fin_), vacio(0) {}

    int Longitud() const { return fin - inicio + 1; }
    bool operator==(const KSM_Intervalo& o) const { return inicio == o.inicio && fin == o.fin; }

    int32_t inicio;
    int32_t fin;
    uint8_t vacio;
};

namespace ksm_rachas {

// True when imagen holds a 1-bit buffer whose rows hold its width.
inline bool EsBN(const KSM_Imagen& imagen) {
    if (!imagen.TieneBitmap() || imagen.filas == nullptr || imagen.BitsPorPixel() != 1) return false;
    const int64_t w = imagen.Ancho(), h = imagen.Alto();
    return w >= 0 && h >= 0 && imagen.bytes_por_fila >= (w + 7) / 8;
}

// First column at or after x (x < fin) whose bit is `uno`, else fin. Only
// the bytes of columns below fin are read.
inline int Siguiente(const uint8_t* fila, int fin, int x, bool uno) {
    if (x >= fin) return fin;
    const int nbytes = (fin + 7) >> 3;
    const uint8_t xor_ = uno ? 0x00 : 0xFF;
    const uint64_t vacio64 = uno ? 0 : ~uint64_t{0};
    int b = x >> 3;
    unsigned v = static_cast<uint8_t>((fila[b] ^ xor_) & (0xFFu >> (x & 7)));
    while (v == 0) {
        ++b;
        while (b + 8 <= nbytes) {
            uint64_t w;
            std::memcpy(&w, fila + b, 8);
            if (w != vacio64) break;
            b += 8;
        }
        if (b >= nbytes) return fin;
        v = static_cast<uint8_t>(fila[b] ^ xor_);
    }
    const int r = b * 8 + std::countl_zero(static_cast<uint8_t>(v));
    return r < fin ? r : fin;
}

// Sets columns x0 ... x1 (inclusive) of a row to 0.
inline void Borrar(uint8_t* fila, int x0, int x1) {
    if (x1 < x0) return;
    const int b0 = x0 >> 3, b1 = x1 >> 3;
    const uint8_t m0 = static_cast<uint8_t>(0xFFu >> (x0 & 7));
    const uint8_t m1 = static_cast<uint8_t>(0xFFu << (7 - (x1 & 7)));
    if (b0 == b1) {
        fila[b0] = static_cast<uint8_t>(fila[b0] & ~(m0 & m1));
        return;
    }
    fila[b0] = static_cast<uint8_t>(fila[b0] & ~m0);
    if (b1 > b0 + 1) std::memset(fila + b0 + 1, 0, static_cast<size_t>(b1 - b0 - 1));
    fila[b1] = static_cast<uint8_t>(fila[b1] & ~m1);
}

// n (1 ... 64) pixels of a row from column x, pixel x in the top bit; bits
// past n are 0. Only bytes below `bytes` are read.
inline uint64_t Palabra(const uint8_t* fila, int64_t bytes, int64_t x, int n) {
    const int64_t b = x >> 3;
    const int r = static_cast<int>(x & 7);
    uint64_t v = 0;
    if (b + 8 <= bytes) {
        std::memcpy(&v, fila + b, 8);
        v = __builtin_bswap64(v);
    } else {
        for (int64_t i = 0; b + i < bytes && i < 8; ++i) v |= uint64_t{fila[b + i]} << (56 - 8 * i);
    }
    if (r != 0) {
        v <<= r;
        if (b + 8 < bytes) v |= uint64_t{fila[b + 8]} >> (8 - r);
    }
    return n >= 64 ? v : v & ~(~uint64_t{0} >> n);
}

}  // namespace ksm_rachas

void KSM_RachasFila(const uint8_t* fila, int inicio, int fin, std::vector<KSM_Intervalo>& rachas);
void KSM_RachasFila(const KSM_Imagen& imagen, int y, std::vector<KSM_Intervalo>& rachas);
