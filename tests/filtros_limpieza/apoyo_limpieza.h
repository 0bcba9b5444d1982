// Helpers of the cleaning tests: synthetic 1-bit cheques turned by a known
// angle on a white or black surround (drawn with their own geometry, not
// with the code under test), real pages on a black surround, the real scans
// as 1-bit pages, leptonica's skew measurement of an image, and a PBM
// writer for the pictures the tests leave to be looked at.
#pragma once

#include <leptonica/allheaders.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "KSM_Imagen.h"
#include "KSM_Umbralizado.h"
#include "comun/escaneos.h"

namespace limpieza {

// A page `fuente` turned counter-clockwise as displayed by `grados` (its
// lines then rise to the right: their skew is +grados) about its centre,
// placed at the centre of an ancho x alto canvas, nearest pixel; outside
// the page the canvas is ink (a black surround) or background.
inline std::unique_ptr<KSM_Imagen> SobreFondo(const KSM_Imagen& fuente, int ancho, int alto, double grados,
                                              bool negro) {
    auto img = std::make_unique<KSM_Imagen>(ancho, alto, 0, fuente.DPI(), 0);
    const double a = grados * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const int fw = fuente.Ancho(), fh = fuente.Alto();
    for (int y = 0; y < alto; ++y)
        for (int x = 0; x < ancho; ++x) {
            const double dx = x + 0.5 - ancho / 2.0, dy = y + 0.5 - alto / 2.0;
            const int sx = static_cast<int>(std::floor(c * dx - s * dy + fw / 2.0));
            const int sy = static_cast<int>(std::floor(s * dx + c * dy + fh / 2.0));
            const bool dentro = sx >= 0 && sy >= 0 && sx < fw && sy < fh;
            const int v = dentro ? (fuente.LeerPixel(sx, sy) == fuente.tinta ? 1 : 0) : (negro ? 1 : 0);
            if (v) img->EscribirPixel(x, y, 1);
        }
    return img;
}

// A straight 1-bit cheque at 200 dpi, 1400 x 640: lines of word-like marks,
// an amount box, a ruled line, a signature and the code-line band.
inline std::unique_ptr<KSM_Imagen> Cheque(unsigned semilla) {
    const int cw = 1400, ch = 640;
    auto img = std::make_unique<KSM_Imagen>(cw, ch, 0, 200, 0);
    std::mt19937 r(semilla);
    auto rect = [&](int x0, int y0, int x1, int y1) {
        for (int y = std::max(0, y0); y <= std::min(ch - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(cw - 1, x1); ++x) img->EscribirPixel(x, y, 1);
    };
    for (int linea = 0; linea < 4; ++linea) {
        int x = cw / 20;
        const int y = ch / 10 + linea * ch / 7;
        while (x < cw * 3 / 5) {
            const int w = 6 + static_cast<int>(r() % 10), h = 14 + static_cast<int>(r() % 8);
            for (int k = 0; k < w; k += 3) rect(x + k, y + (h - 14), x + k + 1, y + h);  // strokes of a letter
            rect(x, y + h - 1, x + w, y + h);
            x += w + 4 + (r() % 5 == 0 ? 14 : 0);
        }
    }
    rect(cw * 2 / 3, ch / 8, cw * 19 / 20, ch / 8 + 2);
    rect(cw * 2 / 3, ch / 4, cw * 19 / 20, ch / 4 + 2);
    rect(cw * 2 / 3, ch / 8, cw * 2 / 3 + 2, ch / 4);
    rect(cw * 19 / 20 - 2, ch / 8, cw * 19 / 20, ch / 4);
    rect(cw / 20, ch * 3 / 5, cw * 9 / 10, ch * 3 / 5 + 1);
    for (int x = cw / 2; x < cw * 4 / 5; ++x) {
        const int y = ch * 7 / 10 + static_cast<int>(18 * std::sin(x * 0.05));
        rect(x, y, x + 2, y + 2);
    }
    for (int x = cw / 10; x < cw * 9 / 10; x += 12) rect(x, ch * 88 / 100, x + 7, ch * 94 / 100);
    return img;
}

// The real scans as 1-bit pages (grey ones thresholded with the local
// threshold), with their names.
inline std::vector<std::pair<std::string, std::unique_ptr<KSM_Imagen>>> PaginasReales() {
    std::vector<std::pair<std::string, std::unique_ptr<KSM_Imagen>>> v;
    for (const char* n : {"feyn.tif", "form1.tif"}) v.emplace_back(n, comun::LeerTiffBN(comun::RutaEscaneo(n), 300));
    for (const char* n : {"lucasta.047.jpg", "w91frag.jpg"}) {
        const auto gris = comun::LeerJpegGris(comun::RutaEscaneo(n));
        const auto tonos = TablaDeTonos();
        auto bn = std::make_unique<KSM_Imagen>();
        UmbralizadoLocal(*gris, *bn, tonos.data(), 5);
        v.emplace_back(n, std::move(bn));
    }
    return v;
}

// The same pixels as a leptonica image (1 = ink).
inline PIX* ComoPix(const KSM_Imagen& img) {
    const int w = img.Ancho(), h = img.Alto();
    PIX* p = pixCreate(w, h, 1);
    l_uint32* datos = pixGetData(p);
    const int wpl = pixGetWpl(p);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (img.LeerPixel(x, y) == img.tinta) datos[static_cast<size_t>(y) * wpl + x / 32] |= 0x80000000u >> (x % 32);
    return p;
}

// leptonica's skew of the image, in degrees (same sign convention). Its
// pixFindSkew reduces the page 4 times for the sweep and 2 times for the
// search; on pages narrower than 1000 pixels (the 390-pixel form) that
// leaves it a few tenths of a degree of noise, so there the same sweep and
// search run without reduction.
inline float SesgoLeptonica(const KSM_Imagen& img, float* confianza = nullptr) {
    setMsgSeverity(L_SEVERITY_NONE);
    PIX* p = ComoPix(img);
    l_float32 angulo = 0, conf = 0;
    if (img.Ancho() >= 1000) pixFindSkew(p, &angulo, &conf);
    else pixFindSkewSweepAndSearch(p, &angulo, &conf, 1, 1, 7.0f, 1.0f, 0.01f);
    pixDestroy(&p);
    if (confianza) *confianza = conf;
    return angulo;
}

// Writes the image as a plain PBM (1 = ink) in the temporary folder, to be
// looked at.
inline void GuardarPbm(const KSM_Imagen& img, const std::string& nombre) {
    const auto ruta = std::filesystem::temp_directory_path() / nombre;
    FILE* f = std::fopen(ruta.c_str(), "wb");
    if (f == nullptr) return;
    std::fprintf(f, "P1\n%d %d\n", img.Ancho(), img.Alto());
    for (int y = 0; y < img.Alto(); ++y) {
        for (int x = 0; x < img.Ancho(); ++x) std::fputc(img.LeerPixel(x, y) == img.tinta ? '1' : '0', f);
        std::fputc('\n', f);
    }
    std::fclose(f);
}

}  // namespace limpieza
