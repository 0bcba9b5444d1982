// Drawing and comparison helpers for the line-removal tests, written on the
// pixel operations of the image model only.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KSM_Imagen.h"

namespace dibujo {

inline void Rect(KSM_Imagen& img, int x0, int y0, int x1, int y1, int v = 1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) img.EscribirPixel(x, y, v);
}

inline int64_t Tinta(const KSM_Imagen& img) {
    int64_t n = 0;
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x) n += img.LeerPixel(x, y);
    return n;
}

inline int64_t Diferencias(const KSM_Imagen& a, const KSM_Imagen& b) {
    int64_t n = 0;
    for (int y = 0; y < a.Alto(); ++y)
        for (int x = 0; x < a.Ancho(); ++x) n += a.LeerPixel(x, y) != b.LeerPixel(x, y);
    return n;
}

inline void ExpectError(const std::function<void()>& f, const std::string& objeto, const std::string& metodo,
                        const std::string& detalles) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const KSM_Excepcion& e) {
        EXPECT_EQ(e.objeto, objeto);
        EXPECT_EQ(e.metodo, metodo);
        EXPECT_EQ(e.detalles, detalles);
    }
}

// A 1-bit TIFF read with libtiff as an image with background 0 and ink 1.
inline std::unique_ptr<KSM_Imagen> LeerTiffBN(const std::string& ruta, int dpi) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(ruta.c_str(), "r");
    if (t == nullptr) throw std::runtime_error("no se abre " + ruta);
    uint32_t w = 0, h = 0;
    uint16_t bps = 0, fotometrica = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &fotometrica);
    if (bps != 1) {
        TIFFClose(t);
        throw std::runtime_error("no es de 1 bit: " + ruta);
    }
    auto img = std::make_unique<KSM_Imagen>(static_cast<int>(w), static_cast<int>(h), 0, dpi, 0);
    std::vector<uint8_t> linea(static_cast<size_t>(TIFFScanlineSize(t)));
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, linea.data(), y, 0) < 0) {
            TIFFClose(t);
            throw std::runtime_error("error de lectura en " + ruta);
        }
        for (uint32_t x = 0; x < w; ++x) {
            int bit = (linea[x >> 3] >> (7 - (x & 7))) & 1;
            if (fotometrica == PHOTOMETRIC_MINISBLACK) bit ^= 1;
            img->EscribirPixel(static_cast<int>(x), static_cast<int>(y), bit);
        }
    }
    TIFFClose(t);
    return img;
}

}  // namespace dibujo
