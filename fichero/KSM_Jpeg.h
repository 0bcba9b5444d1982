// KSM_Jpeg: JFIF reading and writing through libjpeg.
//
// Offers, to the file class and the container's JPEG records:
//   KSM_JpegLeer        decodes the JFIF stream at a FILE's current position
//   KSM_JpegEscribir    writes a JFIF stream at a FILE's current position
//   KSM_JpegDescomprimir  decodes a JFIF stream held in memory
//   KSM_JpegComprimir     encodes an image into a JFIF stream in memory
//
// Reading: a grey stream gives a KSM_ImagenGris, a three-component stream a
// KSM_ImagenColor whose rows hold blue, green, red (the stream's colours
// turned into the system's order). Resolution: the JFIF X and Y densities;
// with unit 2 (dots per cm) each is multiplied by 2.54 and truncated; with
// unit 1 they are taken as they are. A stream with unit 0 (aspect ratio only,
// no resolution) reads as 200 by 200, and an X density of 0 becomes 200, so a
// resolution of 0 or 1 is never handed out. Streams of other component counts
// (CMYK) are refused, naming the count.
//
// Bad input never reads as success: a stream that ends early or whose data is
// corrupt (libjpeg's premature-end and corrupt-data warnings) raises "JPEG
// incompleto o dañado: " and libjpeg's text; before anything is allocated, a
// frame larger than its coded data can describe (more than
// kPixelesPorByteJpeg pixels per byte of entropy-coded data) is refused the
// same way, naming the declared size and the bytes found. Decoded rows are
// written straight into the new image, which is not cleared first.
//
// Writing: 8-bit images as grey, 24-bit ones as standard RGB (the stored
// blue-green-red rows turned around by libjpeg); library defaults, arithmetic
// coding off, optimised Huffman tables, JFIF density unit 1 (dots per inch)
// with X density = DPI() and Y density = DPIY(), quality as given with
// baseline-compatible tables (libjpeg takes values below 1 as 1 and above 100
// as 100). 1-bit images raise "No se pueden guardar imagenes en blanco y negro".
//
// Every failure raises KSM_Excepcion with object "KSM_Fichero" and method text
// "LeerFicheroJPEG()" (reading) or "GuardarImagenJfif" (writing); errors inside
// libjpeg end the operation this way (never the process), their text after
// "Error en la libreria JPEG: ". libjpeg's messages are never printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "KSM_Imagen.h"

// Decodes the JFIF stream that starts at f's current position; the rest of
// the file is read into memory first, so f's position afterwards is anywhere
// past the stream's end; callers that go on reading seek first.
std::unique_ptr<KSM_Imagen> KSM_JpegLeer(std::FILE* f);

// Writes img as one JFIF stream at f's current position; f is left just past
// the stream's last byte (not flushed).
void KSM_JpegEscribir(std::FILE* f, const KSM_Imagen& img, int calidad);

// Decodes the JFIF stream in datos[0 … longitud − 1].
std::unique_ptr<KSM_Imagen> KSM_JpegDescomprimir(const uint8_t* datos, size_t longitud);

// img as a complete JFIF stream (SOI to EOI).
std::vector<uint8_t> KSM_JpegComprimir(const KSM_Imagen& img, int calidad);
