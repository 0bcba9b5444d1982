// KSM_CodecG4: CCITT Group 4 (ITU-T T.6) coding of 1-bit rasters.
//
// Offers:
//   KSM_CodecG4::Codificar        rows of a 1-bit raster -> Group 4 bytes
//   KSM_CodecG4::Decodificar      Group 4 bytes -> 1-bit raster, optionally
//                                 mirrored and rotated while placing pixels
//   KSM_CodecG4::DecodificarGris  the same into an 8-bit raster
//   KSM_CodecG4::TamanoSalida     size of the decoded raster for an orientation
//
// Rasters: pixel x of a row is bit 0x80 >> (x % 8) of byte x / 8; a set bit is
// black and is coded as black (every coded line starts with a white run).
// Rows are `paso` bytes apart. Lines are not byte-aligned; the stream ends with
// the end-of-facsimile block (two EOL codes) and zero padding to a byte.
//
// Orientation (the type-byte codes of a container record): `espejo` reverses
// each stored row first, then the picture is turned clockwise by
// `rotacion` x 90 degrees (0 to 3). Rotations 1 and 3 exchange width and
// height of the decoded raster.
//
// Failures raise KSM_Excepcion with object "KSM_CodecG4": bad sizes, and
// damaged or short coded data. The decoder reads only the given bytes, writes
// only the given raster (every byte of each row, padding included) and ends in
// time proportional to its input and raster size. All state is per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class KSM_CodecG4 {
public:
    // Widest line accepted (pixels); container headers hold at most 32767.
    static constexpr int kAnchoMaximo = 1 << 20;

    // Codes `alto` rows of `ancho` pixels; row y starts at filas + y * paso
    // (paso >= (ancho + 7) / 8). Bits past `ancho` in a row are ignored.
    static std::vector<uint8_t> Codificar(const uint8_t* filas, int ancho, int alto, std::size_t paso);

    // Width and height of the raster that an `ancho` x `alto` stream decodes
    // to with rotation `rotacion`.
    static void TamanoSalida(int ancho, int alto, int rotacion, int& ancho_salida, int& alto_salida);

    // Decodes `longitud` bytes coding `alto` lines of `ancho` pixels into a
    // 1-bit raster of TamanoSalida() size with rows `paso` bytes apart
    // (paso >= (ancho_salida + 7) / 8; destino holds alto_salida * paso bytes).
    // Every byte of every row is written; bits past the width are 0.
    static void Decodificar(const uint8_t* datos, std::size_t longitud, int ancho, int alto,
                            uint8_t* destino, std::size_t paso, int rotacion = 0, bool espejo = false);

    // As Decodificar into an 8-bit raster: black 0, white 255
    // (paso >= ancho_salida); bytes past the width are 255.
    static void DecodificarGris(const uint8_t* datos, std::size_t longitud, int ancho, int alto,
                                uint8_t* destino, std::size_t paso, int rotacion = 0, bool espejo = false);
};
