// Test images for the component and margin filters: real scans read with
// libtiff and libjpeg directly (comun/escaneos.h), a plain threshold, generated pages, and
// pixel-level helpers that do not go through the code under test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "KSM_Imagen.h"
#include "comun/escaneos.h"
#include "comun/pixeles.h"

namespace prueba {

inline std::string RutaScan(const std::string& nombre) { return comun::RutaEscaneo(nombre); }

// A 1-bit TIFF as a KSM_Imagen at 300 dpi with background 0 and ink 1 (black).
inline std::unique_ptr<KSM_Imagen> LeerTiffBN(const std::string& ruta) { return comun::LeerTiffBN(ruta, 300); }

// An 8-bit grey JPEG as a KSM_ImagenGris at 300 dpi.
inline std::unique_ptr<KSM_ImagenGris> LeerJpegGris(const std::string& ruta) {
    return comun::LeerJpegGris(ruta, 300);
}

// Grey to 1 bit: ink (1) where the grey level is below u.
inline std::unique_ptr<KSM_Imagen> Umbral(const KSM_ImagenGris& g, int u) {
    auto img = std::make_unique<KSM_Imagen>(g.Ancho(), g.Alto(), 0, g.DPI(), 0);
    for (int y = 0; y < g.Alto(); ++y)
        for (int x = 0; x < g.Ancho(); ++x)
            if (g.filas[y][x] < u) img->filas[y][x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    return img;
}

using comun::Bit;
using comun::PonerBit;

// Draws rows of text-like art: a 1-bit image from strings, '#' ink.
inline std::unique_ptr<KSM_Imagen> DeDibujo(const std::vector<std::string>& filas, int que_es_fondo = 0) {
    const int h = static_cast<int>(filas.size()), w = h ? static_cast<int>(filas[0].size()) : 0;
    auto img = std::make_unique<KSM_Imagen>(w, h, que_es_fondo, 200, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) PonerBit(*img, x, y, filas[y][x] == '#' ? 1 - que_es_fondo : que_es_fondo);
    return img;
}

// Random 1-bit image: each pixel ink with probability p, padding bits set
// to garbage so that code reading past the width would notice.
inline std::unique_ptr<KSM_Imagen> Aleatoria(int w, int h, double p, uint32_t semilla, int que_es_fondo = 0) {
    std::mt19937 gen(semilla);
    std::bernoulli_distribution d(p);
    auto img = std::make_unique<KSM_Imagen>(w, h, que_es_fondo, 200, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) PonerBit(*img, x, y, d(gen) ? 1 - que_es_fondo : que_es_fondo);
        for (int x = w; x < img->bytes_por_fila * 8; ++x) PonerBit(*img, x, y, static_cast<int>(gen() & 1));
    }
    return img;
}

// Pastes the 1-bit image `pagina` into `lienzo` at (x0, y0), pixel by pixel.
inline void Pegar(const KSM_Imagen& pagina, KSM_Imagen& lienzo, int x0, int y0) {
    for (int y = 0; y < pagina.Alto(); ++y)
        for (int x = 0; x < pagina.Ancho(); ++x) PonerBit(lienzo, x0 + x, y0 + y, Bit(pagina, x, y));
}

}  // namespace prueba
