// KSM_Tiff: multi-page TIFF reading and writing through libtiff, and the page
// digest (ImageDescription) of every written page.
//
// Offers, to the file class:
//   KSM_TiffAbrir          opens a TIFF with libtiff's messages silenced
//   KSM_TiffLeerPagina     the image of one page (LeerFicheroTiff)
//   KSM_TiffGuardarPagina  appends one page (GuardarImagenTiff)
//   KSM_TiffEscribirFirma  sets the page digest of the page being written
//                          (EscribirTAGFirma)
//   KSM_TiffTextoFirma     the digest text itself
//
// Reading a page: missing tags take the defaults ImageWidth and ImageLength
// (required), BitsPerSample 1, SamplesPerPixel 1, Photometric 0, Orientation
// 1, XResolution 200 (also for 0), YResolution 0 (= XResolution), XPosition
// and YPosition none, Compression none. Resolutions in centimetres are turned
// into inches (x 2.54, truncated). Depths: 1 x 1 bit -> KSM_Imagen, 8 x 1 ->
// KSM_ImagenGris, 8 x 3 (or one sample of 24) -> KSM_ImagenColor (rows turned
// from red-green-blue into blue-green-red); other depths, tiled pages, YCbCr
// pages other than JPEG's and compressions libtiff cannot decode are refused,
// naming what the page has.
// Before the image is allocated, the file must hold the page: every strip
// with rows lies inside the file and its byte count can describe its rows
// (uncompressed: all of them; PackBits, Deflate, LZW: within the codec's
// largest expansion; fax codings: a bit per row and kPixelesPorByteFax pixels
// per byte; JPEG: kPixelesPorByteJpeg pixels per byte). The rows are then
// read straight into the image, which is not cleared first.
// Orientation 3 turns the page by 180 degrees; any other reads as stored.
// A 1-bit page with Photometric 1 is complemented, so 1 is always black; a
// palette page (Photometric 3) takes its ColorMap as colour table (1-bit: the
// bits are complemented when entry 0 is the darker, so 1 is black). The image's
// longitud_datos is the sum of StripByteCounts; when present, XPosition and
// YPosition become its origen. Compression 1, 4 and 32773 set the compression
// read to 0, 1 and 3; others leave it.
//
// Writing a page (compression code c: 0 none, 1 CCITT4, 2 JPEG, 3 PackBits,
// 4 CCITT4 signed): ImageWidth, ImageLength, Orientation 1, XResolution =
// DPI(), YResolution = DPIY(), unit inch, XPosition and YPosition = origen
// (negative values written as 0), PlanarConfiguration 1, one strip. 1-bit
// pages are written with Photometric 0 and 8-bit pages with Photometric 1
// whatever the compression, and 24-bit pages as three 8-bit samples with
// Photometric 2 (RGB), so that every reader sees the picture the image holds.
// c = 1 and 4 take 1-bit images only (Group 4), c = 2 8-bit images only (JPEG
// with quality clamped to 0 … 100, colour mode RGB, Huffman tables only);
// c = 3 PackBits; any other value none. ImageDescription holds the page
// digest: marker 2 and the MD5 of the pixel block as held in memory, or, for
// c = 4, marker 1 and the MD5 of the page's Group 4 coded strip, obtained by
// writing the page first to a uniquely named auxiliary TIFF in the temporary
// folder, which is always removed.
//
// Failures raise KSM_Excepcion, object "KSM_Fichero" (the digest's:
// "EscribirTAGFirma"), with the texts of the file class:
//   reading, method "long KSM_Fichero::LeerFicheroTiff(KSM_Imagen &, long)":
//     "No puedo leer en la posicion especificada", "Error al cargar
//     TIFFTAG_IMAGEWIDTH", "... TIFFTAG_IMAGELENGTH", "... TIFFTAG_STRIPBYTECOUNTS",
//     "solo se pueden cargar imagenes con profundidad 1,8 o 24 (<samples and
//     bits the page has>)",
//     "Imagen demasiado grande o de tamaño no valido",
//     "No se pueden leer paginas TIFF en mosaico (tiles), solo en tiras",
//     "Compresion TIFF no soportada: <code> (<name>)", "La pagina TIFF esta
//     incompleta en el fichero (<which strip, why>)",
//     "Error al leer la imagen TIFF" (libtiff could not decode a row);
//   method "LeerFicheroTiff()": "No se encontró la paleta";
//   writing, method "GuardarImagenTiff()": "El fichero no es TIFF o no esta
//     abierto para escribir o añadir", "Una imagen en grises o en color no se
//     puede grabar como CCITT4", "Una imagen bitonal no se puede grabar como
//     JPEG", "Profundidad solo puede ser 1 , 8 o 24", "No se pudo grabar en
//     el fichero", "No se pudo crear el fichero auxiliar".
// A failure after part of a page was written leaves it unfinished in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <tiffio.h>

#include "KSM_Imagen.h"

// libtiff handle with warnings and errors silenced; modo as for TIFFOpen
// ("r", "w", "a", plus flags such as "u"). Null when it cannot be opened.
TIFF* KSM_TiffAbrir(const std::string& nombre, const char* modo);

// The image of page (directory) pagina, 0-based. compresion_leida is updated
// as told above.
std::unique_ptr<KSM_Imagen> KSM_TiffLeerPagina(TIFF* tif, long pagina, uint8_t& compresion_leida);

// Appends img as one page. tif is null when the open file is not a TIFF open
// for writing or appending.
void KSM_TiffGuardarPagina(TIFF* tif, const KSM_Imagen& img, int compresion, int calidad);

// Sets ImageDescription of the page being written to the digest text of the
// data. tif null: ("EscribirTAGFirma", "AnadirImagen()", "El fichero no es
// TIFF o no esta abierto para añadir").
void KSM_TiffEscribirFirma(TIFF* tif, const uint8_t* datos, size_t longitud, uint8_t marca);

// The digest text: the marker byte, then the MD5 of the data up to (not
// including) its first zero byte; 1 to 17 bytes.
std::string KSM_TiffTextoFirma(const uint8_t* datos, size_t longitud, uint8_t marca);
