// Generated code-line images with their truth, for the recogniser's tests and
// benchmark: E-13B and CMC-7 lines drawn from the fonts' tables, as a band
// alone or on a whole cheque, with the damage real scans show (noise, broken
// and merged strokes, skew, uneven ink, a signature or a stamp across the
// line), grey or 1-bit, at any resolution.
//
//   LineaE13B(r) / LineaCMC7(r)   a random line ("E"/"C" first; ' ' a blank
//                                 position) with valid routing check digit /
//                                 the CMC-7 field lengths
//   Verdad(linea)                 the line as stored (blanks left out)
//   Danos                         what to do to the picture
//   Generar(linea, danos, semilla) the image
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "KSM_FuentesMarcaje.h"
#include "KSM_Imagen.h"
#include "KSM_NotacionMarcaje.h"

namespace bandas {

inline std::string Digitos(std::mt19937& r, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char('0' + r() % 10);
    return s;
}

// transit routing(9, check digit valid) transit, account with dashes, on-us, serial.
inline std::string LineaE13B(std::mt19937& r) {
    std::string ruta = Digitos(r, 8);
    static const int pesos[8] = {3, 7, 1, 3, 7, 1, 3, 7};
    int s = 0;
    for (int i = 0; i < 8; ++i) s += pesos[i] * (ruta[i] - '0');
    ruta += char('0' + (10 - s % 10) % 10);
    std::string cuenta = Digitos(r, 3 + int(r() % 4)) + KSM_E13B_GUION + Digitos(r, 4 + int(r() % 5));
    std::string l(1, KSM_MARCAJE_FUENTE_E13B);
    l += KSM_E13B_TRANSITO + ruta + KSM_E13B_TRANSITO + ' ' + cuenta + KSM_E13B_CUENTA + ' ' + Digitos(r, 4);
    if (r() % 3 == 0) l += std::string("  ") + KSM_E13B_IMPORTE + Digitos(r, 10) + KSM_E13B_IMPORTE;
    return l;
}

// S1 eight digits S1 ten digits S3 twelve digits S2.
inline std::string LineaCMC7(std::mt19937& r) {
    return std::string(1, KSM_MARCAJE_FUENTE_CMC7) + KSM_CMC7_S1 + Digitos(r, 8) + KSM_CMC7_S1 + Digitos(r, 10) +
           KSM_CMC7_S3 + Digitos(r, 12) + KSM_CMC7_S2;
}

inline std::string Verdad(const std::string& linea) {
    std::string v;
    for (char c : linea)
        if (c != ' ') v += c;
    return v;
}

struct Danos {
    int dpi = 200;
    int dpi_etiqueta = 0;   // the resolution tag written, 0: dpi
    bool gris = false;      // grey, else thresholded to 1 bit
    bool cheque = false;    // a whole cheque, else the band alone
    bool girado = false;    // upside down
    double grados = 0;      // skew
    double ruido = 0;       // specks per square inch
    int roturas = 0;        // white cuts across strokes
    bool fusion = false;    // ink spread: strokes thicken and touch
    bool tinta_desigual = false;
    bool firma = false;     // a signature stroke across the line
    bool sello = false;     // a stamp over part of the line
    bool desenfoque = true; // the scanner's optical blur
};

// The mix of damage of the benchmark, case i (deterministic).
inline Danos Mezcla(int i, std::mt19937& r) {
    Danos d;
    d.dpi = i % 2 ? 240 : 200;
    d.gris = (i / 2) % 2 == 0;
    d.grados = (r() % 2 ? -1 : 1) * (1.0 + (r() % 200) / 100.0);
    switch (i % 7) {
        case 0: d.ruido = 300; break;
        case 1: d.roturas = 3; break;
        case 2: d.fusion = true; break;
        case 3: d.tinta_desigual = true; break;
        case 4: d.firma = true; break;
        case 5: d.sello = true; break;
        default: d.ruido = 100, d.roturas = 1; break;
    }
    return d;
}

inline std::unique_ptr<KSM_Imagen> Generar(const std::string& linea, const Danos& d, uint32_t semilla) {
    std::mt19937 r(semilla);
    const double dpi = d.dpi;
    const bool cmc = linea[0] == KSM_MARCAJE_FUENTE_CMC7;
    const double paso = (cmc ? cmc7::kPaso : e13b::kPaso) * dpi;
    const int n = int(linea.size()) - 1;
    KSM_Lienzo l;
    double x0, base;
    if (d.cheque) {
        l.ancho = int(std::max(6.0 * dpi, n * paso + 0.9 * dpi));
        l.alto = int(2.75 * dpi);
        x0 = l.ancho - 0.4 * dpi - n * paso;
        base = l.alto - 0.25 * dpi;
    } else {
        l.ancho = int(n * paso + 0.6 * dpi);
        l.alto = int(0.45 * dpi);
        x0 = 0.3 * dpi;
        base = 0.3 * dpi;
    }
    l.px.assign(size_t(l.ancho) * l.alto, 0);
    const int papel = 225 + int(r() % 25);
    for (auto& p : l.px) p = uint8_t(papel - int(r() % 8));
    auto rect = [&](int xa, int ya, int xb, int yb, uint8_t v) {
        for (int y = std::max(0, ya); y <= std::min(l.alto - 1, yb); ++y)
            for (int x = std::max(0, xa); x <= std::min(l.ancho - 1, xb); ++x) {
                uint8_t& p = l.px[size_t(y) * l.ancho + x];
                p = std::min(p, v);
            }
    };
    if (d.cheque) {  // printed matter above the clear band
        for (int fila = 0; fila < 5; ++fila) {
            const int y = int((0.3 + 0.35 * fila) * dpi);
            for (int x = int(0.3 * dpi); x < l.ancho - int(0.5 * dpi);) {
                const int w = 4 + int(r() % 14), h = 8 + int(r() % 12);
                rect(x, y - h, x + w, y, 30);
                x += w + 4 + int(r() % 9);
            }
        }
    }
    // The line, one character at a time so the ink can vary.
    const double derecha0 = x0 + (cmc ? 0.1 : e13b::kColumnas * e13b::kModulo / 2) * dpi;
    for (int i = 0; i < n; ++i) {
        const char c = linea[size_t(i) + 1];
        if (c == ' ') continue;
        const uint8_t tinta = d.tinta_desigual ? uint8_t(20 + r() % 80) : uint8_t(15 + r() % 30);
        DibujarCaracter(l, linea[0], c, derecha0 + i * paso, base, dpi, tinta);
    }
    if (d.fusion) {  // spread of one pixel right and down
        std::vector<uint8_t> q = l.px;
        for (int y = 1; y < l.alto; ++y)
            for (int x = 1; x < l.ancho; ++x) {
                const size_t k = size_t(y) * l.ancho + x;
                q[k] = std::min({l.px[k], l.px[k - 1], l.px[k - l.ancho]});
            }
        l.px.swap(q);
    }
    const int alto = int(e13b::kAlto * dpi);
    for (int i = 0; i < d.roturas * n / 4; ++i) {  // white cuts
        const int x = int(x0 + (r() % std::max(1, int(n * paso))));
        const int y = int(base - alto + r() % alto);
        if (r() % 2)
            rect(x, y, x + int(0.03 * dpi), y + std::max(1, int(0.005 * dpi)), uint8_t(papel));
        else
            rect(x, y, x + std::max(1, int(0.005 * dpi)), y + int(0.03 * dpi), uint8_t(papel));
    }
    for (int i = 0; i < int(d.ruido * l.ancho * l.alto / (dpi * dpi)); ++i) {  // specks
        const int x = int(r() % l.ancho), y = int(r() % l.alto), s = int(r() % 2);
        rect(x, y, x + s, y + s, uint8_t(r() % 2 ? 40 : 160));
    }
    if (d.firma) {  // a pen stroke across the line
        const double fase = (r() % 100) / 10.0, amp = 0.12 * dpi;
        const int xa = int(x0 + (r() % std::max(1, int(n * paso / 2)))), xb = xa + int(1.5 * dpi);
        for (int x = xa; x < xb; ++x) {
            const int y = int(base - alto / 2 + amp * std::sin(x / (0.08 * dpi) + fase));
            rect(x, y, x + 1, y + 1, 50);
        }
    }
    if (d.sello) {  // a light stamp: outline and pale fill
        const int xa = int(x0 + (r() % std::max(1, int(n * paso / 2)))), ya = int(base - 0.3 * dpi);
        const int xb = xa + int(0.8 * dpi), yb = int(base + 0.05 * dpi);
        for (int y = ya; y <= yb; ++y)
            for (int x = xa; x <= xb; ++x)
                if (x >= 0 && y >= 0 && x < l.ancho && y < l.alto) {
                    uint8_t& p = l.px[size_t(y) * l.ancho + x];
                    p = uint8_t(std::min<int>(p, 175 + (p - 175) / 4));
                }
        rect(xa, ya, xb, ya + 1, 90);
        rect(xa, yb - 1, xb, yb, 90);
    }
    if (d.desenfoque) {  // the pixel and its four neighbours, weights 4:1
        std::vector<uint8_t> q = l.px;
        for (int y = 1; y + 1 < l.alto; ++y)
            for (int x = 1; x + 1 < l.ancho; ++x) {
                const size_t k = size_t(y) * l.ancho + x;
                q[k] = uint8_t((4 * l.px[k] + l.px[k - 1] + l.px[k + 1] + l.px[k - l.ancho] + l.px[k + l.ancho]) / 8);
            }
        l.px.swap(q);
    }
    if (d.grados != 0) {  // turned about the centre, bilinear
        const double a = d.grados * M_PI / 180, c = std::cos(a), s = std::sin(a);
        std::vector<uint8_t> q(l.px.size(), uint8_t(papel));
        for (int y = 0; y < l.alto; ++y)
            for (int x = 0; x < l.ancho; ++x) {
                const double dx = x - l.ancho / 2.0, dy = y - l.alto / 2.0;
                const double sx = c * dx - s * dy + l.ancho / 2.0, sy = s * dx + c * dy + l.alto / 2.0;
                const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
                if (ix < 0 || iy < 0 || ix + 1 >= l.ancho || iy + 1 >= l.alto) continue;
                const double fx = sx - ix, fy = sy - iy;
                auto P = [&](int xx, int yy) { return double(l.px[size_t(yy) * l.ancho + xx]); };
                q[size_t(y) * l.ancho + x] = uint8_t(std::lround((1 - fy) * ((1 - fx) * P(ix, iy) + fx * P(ix + 1, iy)) +
                                                                  fy * ((1 - fx) * P(ix, iy + 1) + fx * P(ix + 1, iy + 1))));
            }
        l.px.swap(q);
    }
    if (d.girado) std::reverse(l.px.begin(), l.px.end());
    const int etiqueta = d.dpi_etiqueta ? d.dpi_etiqueta : d.dpi;
    std::unique_ptr<KSM_Imagen> img;
    if (d.gris) {
        img = std::make_unique<KSM_ImagenGris>(l.ancho, l.alto, etiqueta, etiqueta);
        for (int y = 0; y < l.alto; ++y)
            std::copy(&l.px[size_t(y) * l.ancho], &l.px[size_t(y) * l.ancho] + l.ancho, img->filas[y]);
    } else {
        img = std::make_unique<KSM_Imagen>(l.ancho, l.alto, 0, etiqueta, etiqueta);
        for (int y = 0; y < l.alto; ++y)
            for (int x = 0; x < l.ancho; ++x)
                if (l.px[size_t(y) * l.ancho + x] < 150) img->EscribirPixel(x, y, img->tinta);
    }
    return img;
}

}  // namespace bandas
