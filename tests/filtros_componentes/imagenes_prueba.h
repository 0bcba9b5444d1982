// Test images for the component and margin filters: real scans read with
// libtiff and libjpeg directly, a plain threshold, generated pages, and
// pixel-level helpers that do not go through the code under test.
#pragma once

#include <jpeglib.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "KSM_Imagen.h"

namespace prueba {

inline std::string RutaScan(const std::string& nombre) {
    return std::string(KESMO_TESTDATA) + "/scans/" + nombre;
}

// A 1-bit TIFF as a KSM_Imagen with background 0 and ink 1 (black).
inline std::unique_ptr<KSM_Imagen> LeerTiffBN(const std::string& ruta) {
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
    auto img = std::make_unique<KSM_Imagen>(static_cast<int>(w), static_cast<int>(h), 0, 300, 0);
    std::vector<uint8_t> linea(static_cast<size_t>(TIFFScanlineSize(t)));
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, linea.data(), y, 0) < 0) {
            TIFFClose(t);
            throw std::runtime_error("error de lectura en " + ruta);
        }
        for (size_t i = 0; i < (w + 7) / 8; ++i)
            img->filas[y][i] = fotometrica == PHOTOMETRIC_MINISBLACK ? static_cast<uint8_t>(~linea[i]) : linea[i];
    }
    TIFFClose(t);
    return img;
}

// An 8-bit grey JPEG as a KSM_ImagenGris.
inline std::unique_ptr<KSM_ImagenGris> LeerJpegGris(const std::string& ruta) {
    FILE* f = std::fopen(ruta.c_str(), "rb");
    if (f == nullptr) throw std::runtime_error("no se abre " + ruta);
    jpeg_decompress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&c);
    auto img = std::make_unique<KSM_ImagenGris>(static_cast<int>(c.output_width),
                                                static_cast<int>(c.output_height), 300, 0);
    while (c.output_scanline < c.output_height) {
        JSAMPROW fila = img->filas[c.output_scanline];
        jpeg_read_scanlines(&c, &fila, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    return img;
}

// Grey to 1 bit: ink (1) where the grey level is below u.
inline std::unique_ptr<KSM_Imagen> Umbral(const KSM_ImagenGris& g, int u) {
    auto img = std::make_unique<KSM_Imagen>(g.Ancho(), g.Alto(), 0, g.DPI(), 0);
    for (int y = 0; y < g.Alto(); ++y)
        for (int x = 0; x < g.Ancho(); ++x)
            if (g.filas[y][x] < u) img->filas[y][x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    return img;
}

inline int Bit(const KSM_Imagen& img, int x, int y) { return (img.filas[y][x >> 3] >> (7 - (x & 7))) & 1; }
inline void PonerBit(KSM_Imagen& img, int x, int y, int v) {
    const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
    if (v) img.filas[y][x >> 3] |= m;
    else img.filas[y][x >> 3] &= static_cast<uint8_t>(~m);
}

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
