// comun_leptonica.h: KESMO images as leptonica images, for the benchmarks
// that run leptonica as the peer (programs that include it link leptonica).
//
// - ComoPix: the same pixels as a new PIX, 1 bit (1 = black, as in the
//   1-bit images) or 8-bit grey; the caller destroys it.
// - ChequeGris(grados, fila): a grey 200 dpi cheque front (1700 x 800) made
//   from the real book-page scan: the band of the page from row `fila`
//   scaled onto a white front with a margin, turned by `grados` (area
//   mapping, white brought in). Programs that call it link libjpeg too.
#pragma once

#include <leptonica/allheaders.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "KSM_Imagen.h"
#include "comun.h"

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

inline std::unique_ptr<KSM_ImagenGris> ChequeGris(float grados, int fila) {
    constexpr int kAncho = 1700, kAlto = 800, kDpi = 200;
    auto libro = LeerJpegGris(RutaEscaneo("lucasta.047.jpg"), kDpi);
    PIX* pagina = ComoPix(*libro);
    const int alto_banda = pixGetWidth(pagina) * 8 / 17;
    fila = std::max(0, std::min(fila, pixGetHeight(pagina) - alto_banda));
    BOX* banda = boxCreate(0, fila, pixGetWidth(pagina), alto_banda);
    PIX* recorte = pixClipRectangle(pagina, banda, nullptr);
    PIX* escalada = pixScaleToSize(recorte, kAncho - 120, kAlto - 60);
    PIX* lienzo = pixCreate(kAncho, kAlto, 8);
    pixSetAll(lienzo);
    pixRasterop(lienzo, 60, 30, kAncho - 120, kAlto - 60, PIX_SRC, escalada, 0, 0);
    PIX* girada = pixRotate(lienzo, grados * 3.14159265f / 180.0f, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0);
    auto gris = std::make_unique<KSM_ImagenGris>(kAncho, kAlto, kDpi, 0);
    for (int y = 0; y < kAlto; ++y) {
        const l_uint32* f = pixGetData(girada) + static_cast<size_t>(y) * pixGetWpl(girada);
        for (int x = 0; x < kAncho; ++x) gris->filas[y][x] = static_cast<uint8_t>(GET_DATA_BYTE(f, x));
    }
    for (PIX* p : {pagina, recorte, escalada, lienzo, girada}) pixDestroy(&p);
    boxDestroy(&banda);
    return gris;
}

}  // namespace comun
