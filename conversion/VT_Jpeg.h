// VT_Jpeg: the libjpeg paths of the conversion library, row by row.
//
// Offers:
//   JpegCabeceraEnFichero / JpegCabeceraEnMemoria   size, components, density
//   JpegDecodificar   decodes a stream held in memory, one row at a time
//   JpegCodificar     encodes rows handed in one at a time into a FILE
//
// Colour rows are real RGB both ways. libjpeg's errors return control here
// (an error manager that longjmps back into this file, never exit()), and
// its messages are never shown: each function reports false / a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

namespace vt {

struct InfoJpeg {
    int ancho = 0, alto = 0, componentes = 0;
    int unidad = 0;  // JFIF density unit: 0 none, 1 dots per inch, 2 per cm
    int densidad_x = 0, densidad_y = 0;
};

// The header of the stream at f's current position; f's position is
// restored. False when no valid header can be read.
bool JpegCabeceraEnFichero(std::FILE* f, InfoJpeg& info);
bool JpegCabeceraEnMemoria(const uint8_t* datos, size_t n, InfoJpeg& info);

// Decodes datos[0 … n-1] (1 or 3 components; `gris` asks libjpeg for one grey
// component whatever the stream holds) handing each row to `fila`, which
// returns false to stop. False on any failure.
bool JpegDecodificar(const uint8_t* datos, size_t n, bool gris,
                     const std::function<bool(const uint8_t* fila, int y)>& fila);

enum class ResultadoJpeg { kBien, kFila, kJpeg };

struct ParametrosJpeg {
    int ancho, alto, componentes;  // 1 grey, 3 RGB
    int dpi_x, dpi_y, calidad;
};

// Writes one JFIF stream (optimised Huffman tables up to 2^25 samples, the
// standard ones above, so memory stays a few rows; density in dots per
// inch) into f at its position; `fila` fills row y (ancho x componentes
// bytes) and returns false when it cannot (kFila). kJpeg: libjpeg failed.
ResultadoJpeg JpegCodificar(std::FILE* f, const ParametrosJpeg& p,
                            const std::function<bool(uint8_t* fila, int y)>& fila);

}  // namespace vt
