// hoja: a picture with thumbnails and text, written through libpng.
#include "hoja.h"


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "KSM_Reducir.h"
#include "png_errores.h"

namespace kesmo {
namespace {

// 5 x 7 dots of the printable ASCII characters, one byte per column, the
// top dot in the lowest bit.
const uint8_t kFuente[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x08, 0x2A, 0x1C, 0x2A, 0x08}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x08, 0x14, 0x22, 0x41, 0x00}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E},
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x09, 0x01},
    {0x3E, 0x41, 0x49, 0x49, 0x7A}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x0C, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x3F, 0x40, 0x38, 0x40, 0x3F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x07, 0x08, 0x70, 0x08, 0x07}, {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x00},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x7F, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},
    {0x7F, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20}, {0x38, 0x44, 0x44, 0x48, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x0C, 0x52, 0x52, 0x52, 0x3E},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x44, 0x3D, 0x00},
    {0x7F, 0x10, 0x28, 0x44, 0x00}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0x7C, 0x14, 0x14, 0x14, 0x08},
    {0x08, 0x14, 0x14, 0x18, 0x7C}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},
    {0x04, 0x3F, 0x44, 0x40, 0x20}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x08, 0x04, 0x08, 0x10, 0x08},
};

// A 1-bit image as grey: ink 0, background 255.
std::unique_ptr<KSM_Imagen> Gris(const KSM_Imagen& bn) {
    auto g = std::make_unique<KSM_ImagenGris>(bn.Ancho(), bn.Alto(), bn.DPIX(), bn.DPIY());
    for (int y = 0; y < bn.Alto(); ++y) {
        const uint8_t* s = bn.filas[y];
        uint8_t* d = g->filas[y];
        for (int x = 0; x < bn.Ancho(); ++x) {
            const int bit = (s[x >> 3] >> (7 - (x & 7))) & 1;
            d[x] = bit == bn.tinta ? 0 : 255;
        }
    }
    return g;
}

// A 1-bit image above this many pixels is reduced straight to grey, never
// expanded whole to a byte a pixel first: memory stays the thumbnail's.
constexpr int64_t kMaxPixelesGris = int64_t{1} << 24;

// Where source pixel n of a side of `fuente` pixels falls on a side of
// `destino` (no larger): the destination pixel it starts in and the part of
// it inside that pixel (the rest is in the next one).
struct Tramo {
    int primero;
    double parte;
};
std::vector<Tramo> Tramos(int fuente, int destino) {
    std::vector<Tramo> t(static_cast<size_t>(fuente));
    const double escala = double(destino) / fuente;
    for (int n = 0; n < fuente; ++n) {
        const double a = n * escala, b = (n + 1) * escala;
        const int i = std::min(destino - 1, static_cast<int>(a));
        t[size_t(n)] = {i, b > i + 1 && i + 1 < destino ? i + 1 - a : b - a};
    }
    return t;
}

// The 1-bit image area-averaged onto tw x th grey pixels (ink 0, background
// 255), one source row at a time.
std::unique_ptr<KSM_Imagen> GrisReducido(const KSM_Imagen& bn, int tw, int th) {
    const int w = bn.Ancho(), h = bn.Alto();
    const std::vector<Tramo> cx = Tramos(w, tw), cy = Tramos(h, th);
    std::vector<double> suma(size_t(tw) * size_t(th), 0.0), fila(size_t(tw) + 1);
    for (int y = 0; y < h; ++y) {
        std::fill(fila.begin(), fila.end(), 0.0);
        const uint8_t* s = bn.filas[y];
        for (int x = 0; x < w; ++x) {
            if (((s[x >> 3] >> (7 - (x & 7))) & 1) == bn.tinta) continue;
            const Tramo& t = cx[size_t(x)];
            fila[size_t(t.primero)] += t.parte;
            fila[size_t(t.primero) + 1] += (1.0 / w) * tw - t.parte;
        }
        const Tramo& t = cy[size_t(y)];
        const double resto = double(th) / h - t.parte;
        for (int i = 0; i < tw; ++i) {
            suma[size_t(t.primero) * size_t(tw) + size_t(i)] += fila[size_t(i)] * t.parte;
            if (t.primero + 1 < th) suma[size_t(t.primero + 1) * size_t(tw) + size_t(i)] += fila[size_t(i)] * resto;
        }
    }
    auto g = std::make_unique<KSM_ImagenGris>(tw, th, bn.DPIX(), bn.DPIY());
    for (int j = 0; j < th; ++j)
        for (int i = 0; i < tw; ++i)
            g->filas[j][i] = static_cast<uint8_t>(
                std::clamp(std::lround(255.0 * suma[size_t(j) * size_t(tw) + size_t(i)]), 0L, 255L));
    return g;
}

}  // namespace

Lienzo::Lienzo(int ancho, int alto, uint8_t fondo)
    : ancho_(ancho), alto_(alto), rgb_(static_cast<size_t>(ancho) * alto * 3, fondo) {}

void Lienzo::Poner(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= ancho_ || y >= alto_) return;
    uint8_t* p = &rgb_[(static_cast<size_t>(y) * ancho_ + x) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

void Lienzo::Rectangulo(int x, int y, int w, int h, uint8_t gris) {
    for (int j = std::max(0, y); j < std::min(alto_, y + h); ++j)
        for (int i = std::max(0, x); i < std::min(ancho_, x + w); ++i) Poner(i, j, gris, gris, gris);
}

void Lienzo::Marco(int x, int y, int w, int h, int grosor, uint8_t r, uint8_t g, uint8_t b) {
    for (int j = std::max(0, y); j < std::min(alto_, y + h); ++j)
        for (int i = std::max(0, x); i < std::min(ancho_, x + w); ++i)
            if (i < x + grosor || i >= x + w - grosor || j < y + grosor || j >= y + h - grosor) Poner(i, j, r, g, b);
}

std::pair<int, int> Lienzo::Pegar(const KSM_Imagen& imagen, int x, int y, int ancho_max, int alto_max) {
    const int w = imagen.Ancho(), h = imagen.Alto();
    if (w <= 0 || h <= 0 || ancho_max <= 0 || alto_max <= 0) return {0, 0};
    const double escala = std::min({1.0, double(ancho_max) / w, double(alto_max) / h});
    const int tw = std::max(1, static_cast<int>(std::lround(w * escala)));
    const int th = std::max(1, static_cast<int>(std::lround(h * escala)));
    std::unique_ptr<KSM_Imagen> gris;
    const KSM_Imagen* fuente = &imagen;
    const bool grande = imagen.BitsPorPixel() == 1 && int64_t(w) * h > kMaxPixelesGris;
    if (imagen.BitsPorPixel() == 1 && !grande) {
        gris = Gris(imagen);
        fuente = gris.get();
    }
    const auto mini = grande ? GrisReducido(imagen, tw, th) : KSM_Reducir(*fuente, tw, th);
    const bool color = mini->BitsPorPixel() == 24;
    for (int j = 0; j < th; ++j) {
        const uint8_t* f = mini->filas[j];
        for (int i = 0; i < tw; ++i) {
            if (color)
                Poner(x + i, y + j, f[3 * i + 2], f[3 * i + 1], f[3 * i]);
            else
                Poner(x + i, y + j, f[i], f[i], f[i]);
        }
    }
    return {tw, th};
}

int Lienzo::Texto(int x, int y, const std::string& texto, int escala) {
    for (unsigned char c : texto) {
        const uint8_t* letra = kFuente[(c >= 32 && c < 127 ? c : '?') - 32];
        for (int col = 0; col < 5; ++col)
            for (int fila = 0; fila < 7; ++fila)
                if ((letra[col] >> fila) & 1)
                    for (int dy = 0; dy < escala; ++dy)
                        for (int dx = 0; dx < escala; ++dx)
                            Poner(x + col * escala + dx, y + fila * escala + dy, 0, 0, 0);
        x += kAnchoLetra * escala;
    }
    return x;
}

void Lienzo::GuardarPng(const std::string& ruta) const {
    std::FILE* f = std::fopen(ruta.c_str(), "wbe");
    if (f == nullptr) throw std::runtime_error(std::strerror(errno));
    ErrorPng error;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, FalloPng, AvisoPng);
    png_infop info = p != nullptr ? png_create_info_struct(p) : nullptr;
    if (p == nullptr || info == nullptr || setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        std::fclose(f);
        throw std::runtime_error(error.texto.empty() ? "no se pudo escribir el PNG" : "PNG: " + error.texto);
    }
    png_init_io(p, f);
    png_set_IHDR(p, info, static_cast<png_uint_32>(ancho_), static_cast<png_uint_32>(alto_), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p, info);
    for (int y = 0; y < alto_; ++y)
        png_write_row(p, const_cast<png_bytep>(&rgb_[static_cast<size_t>(y) * ancho_ * 3]));
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    const bool escrito = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !escrito) throw std::runtime_error("no se pudo escribir el PNG");
}

}  // namespace kesmo
