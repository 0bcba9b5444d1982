// comun_leptonica.h: KESMO images as leptonica images, for the benchmarks
// that run leptonica as the peer (programs that include it link leptonica).
//
// - ComoPix: the same pixels as a new PIX, 1 bit (1 = black, as in the
//   1-bit images) or 8-bit grey; the caller destroys it.
#pragma once

#include <leptonica/allheaders.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "KSM_Imagen.h"

namespace comun {

inline PIX* ComoPix(const KSM_Imagen& img) {
    const int w = img.Ancho(), h = img.Alto(), bits = img.BitsPorPixel();
    if (bits != 1 && bits != 8) throw std::runtime_error("ComoPix: solo 1 u 8 bits");
    PIX* p = pixCreate(w, h, bits);
    pixSetResolution(p, img.DPI(), img.DPI());
    l_uint32* datos = pixGetData(p);
    const int wpl = pixGetWpl(p);
    for (int y = 0; y < h; ++y) {
        const uint8_t* f = img.filas[y];
        l_uint32* d = datos + static_cast<size_t>(y) * wpl;
        for (int k = 0; k < wpl; ++k) {
            l_uint32 v = 0;
            for (int b = 0; b < 4; ++b) {
                const int i = 4 * k + b;
                v = (v << 8) | (i < img.bytes_por_fila ? f[i] : 0);
            }
            d[k] = v;  // leptonica words hold their first pixel in the top bits
        }
        if (bits == 8) continue;
        if (w % 32 != 0) d[wpl - 1] &= ~l_uint32{0} << (32 - w % 32);  // no ink past the width
    }
    return p;
}

}  // namespace comun
