// hoja.h: an RGB picture to draw contact sheets on, written as PNG.
//
// Offers:
//   Lienzo(ancho, alto, fondo)   a picture of one grey level
//   Rectangulo(x, y, w, h, gris) fills a rectangle (clipped)
//   Marco(x, y, w, h, grosor, r, g, b) a frame of that colour inside the
//       rectangle, grosor pixels thick (clipped)
//   Pegar(imagen, x, y, ancho_max, alto_max) -> (w, h)
//       a thumbnail of a 1-, 8- or 24-bit image, reduced by area averaging
//       (1-bit images through grey, so text stays legible) to fit the box
//       with its proportions kept, its top-left corner at (x, y); never
//       enlarged. A 1-bit image above 2^24 pixels is averaged straight onto
//       the thumbnail a row at a time, never expanded whole to grey
//   Texto(x, y, texto, escala)    text in a built-in 5 x 7 font (ASCII; other
//       bytes show as '?'), each dot escala x escala pixels; returns the
//       x after the last character
//   AnchoTexto(n, escala)         width of n characters
//   GuardarPng(ruta)              8-bit RGB PNG through libpng; raises
//                                 std::runtime_error with the reason
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "KSM_Imagen.h"

namespace kesmo {

class Lienzo {
public:
    static constexpr int kAltoLetra = 8;   // rows of a line of text at scale 1
    static constexpr int kAnchoLetra = 6;  // 5 dots and a space

    Lienzo(int ancho, int alto, uint8_t fondo);

    int Ancho() const { return ancho_; }
    int Alto() const { return alto_; }
    void Rectangulo(int x, int y, int w, int h, uint8_t gris);
    void Marco(int x, int y, int w, int h, int grosor, uint8_t r, uint8_t g, uint8_t b);
    std::pair<int, int> Pegar(const KSM_Imagen& imagen, int x, int y, int ancho_max, int alto_max);
    int Texto(int x, int y, const std::string& texto, int escala);
    static int AnchoTexto(std::size_t n, int escala) { return static_cast<int>(n) * kAnchoLetra * escala; }
    void GuardarPng(const std::string& ruta) const;
    // RGB of one pixel (for the tests).
    const uint8_t* Pixel(int x, int y) const { return &rgb_[(static_cast<size_t>(y) * ancho_ + x) * 3]; }

private:
    void Poner(int x, int y, uint8_t r, uint8_t g, uint8_t b);

    int ancho_, alto_;
    std::vector<uint8_t> rgb_;
};

}  // namespace kesmo
