// Test helpers for the filter tests: generated images, readers of the real
// scans (libtiff, libjpeg, used directly), and pixel comparisons.
#pragma once

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "KSM_Imagen.h"

namespace prueba {

inline std::string RutaEscaneo(const std::string& nombre) {
    return std::string(KESMO_TESTDATA) + "/scans/" + nombre;
}

// A 1-bit TIFF page as an image with background 0 and ink 1 (black).
inline std::unique_ptr<KSM_Imagen> LeerTiffBN(const std::string& ruta) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(ruta.c_str(), "r");
    if (tif == nullptr) throw std::runtime_error("no se abre " + ruta);
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, fotometria = 0;
    float dpi = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &fotometria);
    if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &dpi)) dpi = 300;
    if (bits != 1) {
        TIFFClose(tif);
        throw std::runtime_error("no es 1 bit: " + ruta);
    }
    auto img = std::make_unique<KSM_Imagen>(static_cast<int>(w), static_cast<int>(h), 0, static_cast<int>(dpi), 0);
    std::vector<uint8_t> linea(TIFFScanlineSize(tif));
    const size_t bytes = (w + 7) / 8;
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, linea.data(), y, 0) < 0) {
            TIFFClose(tif);
            throw std::runtime_error("error de lectura " + ruta);
        }
        for (size_t b = 0; b < bytes; ++b)
            img->filas[y][b] = fotometria == PHOTOMETRIC_MINISWHITE ? linea[b] : static_cast<uint8_t>(~linea[b]);
    }
    TIFFClose(tif);
    return img;
}

struct ErrorJpeg {
    jpeg_error_mgr mgr;
    std::jmp_buf salto;
};

// An 8-bit grey JPEG as a grey image.
inline std::unique_ptr<KSM_ImagenGris> LeerJpegGris(const std::string& ruta) {
    FILE* f = std::fopen(ruta.c_str(), "rb");
    if (f == nullptr) throw std::runtime_error("no se abre " + ruta);
    jpeg_decompress_struct cinfo;
    ErrorJpeg error;
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorJpeg*>(c->err)->salto, 1); };
    std::unique_ptr<KSM_ImagenGris> img;
    if (setjmp(error.salto)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        throw std::runtime_error("JPEG defectuoso " + ruta);
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    const int dpi = cinfo.density_unit == 1 && cinfo.X_density > 0 ? cinfo.X_density : 200;
    img = std::make_unique<KSM_ImagenGris>(static_cast<int>(cinfo.output_width),
                                           static_cast<int>(cinfo.output_height), dpi, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW fila = img->filas[cinfo.output_scanline];
        jpeg_read_scanlines(&cinfo, &fila, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return img;
}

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
