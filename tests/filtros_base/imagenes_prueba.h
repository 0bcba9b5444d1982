// Test helpers for the filter tests: generated images, readers of the real
// scans (libtiff, libjpeg, used directly: comun/escaneos.h), and pixel comparisons.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "KSM_Imagen.h"
#include "comun/escaneos.h"

namespace prueba {

using comun::RutaEscaneo;

// A 1-bit TIFF page as an image with background 0 and ink 1 (black), at the
// file's resolution.
inline std::unique_ptr<KSM_Imagen> LeerTiffBN(const std::string& ruta) { return comun::LeerTiffBN(ruta); }

// An 8-bit grey JPEG as a grey image, at the file's density (200 dpi if none).
inline std::unique_ptr<KSM_ImagenGris> LeerJpegGris(const std::string& ruta) { return comun::LeerJpegGris(ruta); }

// Grey image with smooth shading, dark strokes and noise.
inline std::unique_ptr<KSM_ImagenGris> GrisSintetica(int w, int h, uint32_t semilla) {
    auto img = std::make_unique<KSM_ImagenGris>(w, h, 200, 0);
    std::mt19937 rng(semilla);
    std::uniform_int_distribution<int> ruido(-25, 25);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = 90 + (150 * (x + 2 * y)) / (w + 2 * h + 1) + ruido(rng);
            if ((x / 3 + y / 5) % 7 == 0) v -= 70;  // strokes
            img->EscribirPixel(x, y, std::clamp(v, 0, 255));
        }
    return img;
}

// 1-bit image (background `fondo`) with random specks and some lines.
inline std::unique_ptr<KSM_Imagen> BNSintetica(int w, int h, uint32_t semilla, int fondo = 0, int densidad = 8) {
    auto img = std::make_unique<KSM_Imagen>(w, h, fondo, 300, 0);
    std::mt19937 rng(semilla);
    std::uniform_int_distribution<int> d(0, 99);
    const int tinta = 1 - fondo;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (d(rng) < densidad || (y % 23 == 4 && x % 97 > 10)) img->EscribirPixel(x, y, tinta);
    return img;
}

// A page of "text lines": rows of short dashes separated by white space.
inline std::unique_ptr<KSM_Imagen> PaginaDeLineas(int w, int h) {
    auto img = std::make_unique<KSM_Imagen>(w, h, 0, 300, 0);
    for (int y = h / 10; y < h - h / 10; ++y) {
        if (y % 40 >= 12) continue;
        for (int x = w / 10; x < w - w / 10; ++x)
            if ((x / 9) % 4 != 3 && ((x * 7 + y * 3) % 11) != 0) img->EscribirPixel(x, y, 1);
    }
    return img;
}

// Same width, height and pixel values (the meaningful ones).
inline bool MismosPixeles(const KSM_Imagen& a, const KSM_Imagen& b) {
    if (a.Ancho() != b.Ancho() || a.Alto() != b.Alto()) return false;
    for (int y = 0; y < a.Alto(); ++y)
        for (int x = 0; x < a.Ancho(); ++x)
            if (a.LeerPixel(x, y) != b.LeerPixel(x, y)) return false;
    return true;
}

inline int ContarTinta(const KSM_Imagen& img) {
    int n = 0;
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x) n += img.LeerPixel(x, y) == img.tinta;
    return n;
}

}  // namespace prueba
