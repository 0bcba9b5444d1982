// KSM_RemesaTiff: cheque images as the X9.100-181 TIFF profile wants them.
//
// Offers:
//   TiffPerfil(filas, ancho, alto, paso, dpi)
//       a 1-bit raster (set bit = black, rows `paso` bytes apart) as a
//       little-endian TIFF: one directory, tags in ascending order
//       (NewSubfileType 0, ImageWidth, ImageLength, BitsPerSample 1,
//       Compression 4, Photometric 0, FillOrder 1, StripOffsets, Orientation 1,
//       SamplesPerPixel 1, RowsPerStrip = ImageLength, StripByteCounts,
//       X/YResolution dpi, T6Options 0, ResolutionUnit 2), the Group 4 strip
//       right after the 8-byte header
//   AnalizarTiff(datos, n, avisos)  -> TiffLeido
//       the directory of a TIFF held in memory checked against that profile;
//       each departure is one Observacion (error, or warning where the TIFF
//       default gives the profile's value); with decodificar, the strip is
//       decoded and must give exactly ImageLength rows. The raster is kept
//       in TiffLeido::filas when asked. Never reads outside the n bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace remesa {

struct Observacion {
    bool error;
    std::string campo;
    std::string mensaje;
};

struct TiffLeido {
    bool legible = false;  // the directory could be walked
    bool decodificado = false;
    uint32_t ancho = 0, alto = 0;
    int dpi = 0;
    uint32_t compresion = 0;
    std::vector<uint8_t> filas;  // when pedido: alto rows of (ancho + 7) / 8 bytes
};

std::vector<uint8_t> TiffPerfil(const uint8_t* filas, int ancho, int alto, std::size_t paso, int dpi);
TiffLeido AnalizarTiff(const uint8_t* datos, std::size_t n, std::vector<Observacion>& observaciones,
                       bool decodificar, bool guardar_filas);

}  // namespace remesa
