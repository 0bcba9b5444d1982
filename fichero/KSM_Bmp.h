// KSM_Bmp: uncompressed Windows BMP reading and writing, by hand.
//
// Offers, to the file class:
//   KSM_BmpLeer           the image of a BMP file (read from its start)
//   KSM_BmpLeerMemoria    the same from a BMP file held in memory
//   KSM_BmpEscribir       an image written as a BMP file at a FILE's position
//
// Reading takes 1, 8 and 24 bits per pixel with the 12-byte core header or
// the 40-byte information header (and its longer versions), rows bottom-up,
// or top-down when the height is negative. Every image reads at 200 dpi; the
// file's resolution fields are not read.
//   1 bit: a KSM_Imagen whose colour table is entry 0 black, entry 1 white,
//     with background bit 1 (que_es_fondo 1, tinta 0); when the file's
//     colour table has a brighter entry 0 than entry 1 the bits are
//     complemented, so the picture is always the file's.
//   8 bits: a KSM_ImagenGris holding the file's indices, with the file's
//     colour table as its own (entries the file lacks keep the grey ramp).
//   24 bits: a KSM_ImagenColor, rows as stored (blue, green, red).
// The caller sets the compression read to 0 (mc_no_comp).
//
// Writing: the 14-byte file header ("BM", file size, data offset = header
// block + 14), the image's own header block (48, 1064 or 40 bytes: header and
// colour table as it holds them), then the rows from the last to the first.
// A 1-bit image is written complemented with its two colour-table entries
// exchanged: the same picture, with entry 0 black and entry 1 white.
//
// Failures raise KSM_Excepcion, object "KSM_Fichero":
//   "LeerFicheroBMP()"  "El fichero no es BMP"  (no "BM" or an unknown header)
//   "LeerFicheroBMP"    "solo se pueden cargar imagenes con profundidad 1,8 o 24"
//   "LeerFicheroBMP()"  "Solo se pueden cargar BMP sin comprimir"
//   "LeerFicheroBMP()"  "El fichero BMP esta incompleto"  (pixels missing)
//   "LeerFicheroBMP()"  "Imagen demasiado grande o de tamaño no valido"
//                       (a side of 0 pixels, or a pixel block over 1 GiB)
//   "GuardarImagenBMP"  "Profundidad solo puede ser 1 , 8 o 24"
//   "GuardarImagenBMP()" "No se pudo grabar en el fichero"
// A file is never read past its end, and no image is allocated for pixels
// the file does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "KSM_Imagen.h"

std::unique_ptr<KSM_Imagen> KSM_BmpLeer(std::FILE* f);
std::unique_ptr<KSM_Imagen> KSM_BmpLeerMemoria(const uint8_t* datos, size_t longitud);
void KSM_BmpEscribir(std::FILE* f, const KSM_Imagen& img);
