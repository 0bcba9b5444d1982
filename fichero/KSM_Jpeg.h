// KSM_Jpeg: JFIF reading and writing through libjpeg.
//
// Offers, to the file class and the container's JPEG records:
//   KSM_JpegLeer        decodes the JFIF stream at a FILE's current position
//   KSM_JpegEscribir    writes a JFIF stream at a FILE's current position
//   KSM_JpegDescomprimir  decodes a JFIF stream held in memory
//   KSM_JpegComprimir     encodes an image into a JFIF stream in memory
//
// Reading: a grey stream gives a KSM_ImagenGris, a three-component stream a
// KSM_ImagenColor; each decoded scanline is copied as it is into the row of
// the same number, so a colour image holds the bytes red, green, blue in the
// slots of blue, green, red (the mirror of writing, below). Resolution: the
// JFIF X and Y densities; with unit 2 (dots per cm) each is multiplied by
// 2.54 and truncated; with unit 1 they are taken as they are. A stream with
// unit 0 (aspect ratio only, no resolution) reads as 200 by 200, and an X
// density of 0 becomes 200, so a resolution of 0 or 1 is never handed out.
// Streams of other component counts (CMYK) are refused.
//
// Writing: 8-bit images as grey, 24-bit ones as three components declared RGB
// whose rows go in as stored (blue, green, red); library defaults, arithmetic
// coding off, optimised Huffman tables, JFIF density unit 1 (dots per inch)
// with X density = DPI() and Y density = DPIY(), quality as given with
// baseline-compatible tables (libjpeg takes values below 1 as 1 and above 100
// as 100). 1-bit images raise "No se pueden guardar imagenes en blanco y negro".
//
// Every failure raises KSM_Excepcion with object "KSM_Fichero" and method text
// "LeerFicheroJPEG()" (reading) or "GuardarImagenJfif" (writing); errors inside
// libjpeg end the operation this way (never the process), their text after
// "Error en la libreria JPEG: ". libjpeg's warnings are not shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "KSM_Imagen.h"

// Decodes the JFIF stream that starts at f's current position. libjpeg reads
// ahead in blocks, so f's position afterwards is past the stream's end by an
// unspecified amount; callers that go on reading seek first.
std::unique_ptr<KSM_Imagen> KSM_JpegLeer(std::FILE* f);

// Writes img as one JFIF stream at f's current position; f is left just past
// the stream's last byte (not flushed).
void KSM_JpegEscribir(std::FILE* f, const KSM_Imagen& img, int calidad);

// Decodes the JFIF stream in datos[0 … longitud − 1].
std::unique_ptr<KSM_Imagen> KSM_JpegDescomprimir(const uint8_t* datos, size_t longitud);

// img as a complete JFIF stream (SOI to EOI).
std::vector<uint8_t> KSM_JpegComprimir(const KSM_Imagen& img, int calidad);
