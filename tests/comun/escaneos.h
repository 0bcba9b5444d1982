// escaneos.h: the real scanned pages of the test images (tests/datos), read with
// libtiff and libjpeg directly (never through the code under test).
//
// - RutaEscaneo: the path of a file in the test data's scans/ folder.
// - LeerTiffBN: a 1-bit TIFF as a KSM_Imagen, background 0 and ink 1.
// - LeerJpegGris: a JPEG as an 8-bit KSM_ImagenGris.
// Programs that include this link libtiff and libjpeg.
#pragma once

#include <jpeglib.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "KSM_Imagen.h"

namespace comun {

inline std::string RutaEscaneo(const std::string& nombre) {
    return std::string(KESMO_TESTDATA) + "/scans/" + nombre;
}

// A 1-bit TIFF page with black as ink (1), whatever its photometric
// interpretation; bits past the width are left at 0. dpi 0 takes the
// file's horizontal resolution (300 when it has none).
inline std::unique_ptr<KSM_Imagen> LeerTiffBN(const std::string& ruta, int dpi = 0) {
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
    if (dpi == 0) {
        float resolucion = 0;
        dpi = TIFFGetField(t, TIFFTAG_XRESOLUTION, &resolucion) ? static_cast<int>(resolucion) : 300;
    }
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
        for (size_t i = 0; i < (w + 7) / 8; ++i)
            img->filas[y][i] = fotometrica == PHOTOMETRIC_MINISWHITE ? linea[i] : static_cast<uint8_t>(~linea[i]);
        if (w % 8 != 0) img->filas[y][w / 8] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
    }
    TIFFClose(t);
    return img;
}

// libjpeg's errors end in a jump back to LeerJpegGris, which throws.
struct ErrorJpeg {
    jpeg_error_mgr mgr;
    std::jmp_buf salto;
};

// A JPEG decoded to grey. dpi 0 takes the file's density when it is given
// in dots per inch (200 otherwise).
inline std::unique_ptr<KSM_ImagenGris> LeerJpegGris(const std::string& ruta, int dpi = 0) {
    FILE* f = std::fopen(ruta.c_str(), "rb");
    if (f == nullptr) throw std::runtime_error("no se abre " + ruta);
    jpeg_decompress_struct cinfo;
    ErrorJpeg error;
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorJpeg*>(c->err)->salto, 1); };
    // Only a volatile plain pointer lives across setjmp; the owner is made
    // after the last libjpeg call that may jump.
    KSM_ImagenGris* volatile img = nullptr;
    if (setjmp(error.salto)) {
        delete img;
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        throw std::runtime_error("JPEG defectuoso " + ruta);
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    const int densidad = cinfo.density_unit == 1 && cinfo.X_density > 0 ? cinfo.X_density : 200;
    img = new KSM_ImagenGris(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                             dpi == 0 ? densidad : dpi, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW fila = img->filas[cinfo.output_scanline];
        jpeg_read_scanlines(&cinfo, &fila, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return std::unique_ptr<KSM_ImagenGris>(img);
}

}  // namespace comun
