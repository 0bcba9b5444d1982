// pdf: documents of a container as one PDF (`kesmo exportar -f pdf`),
// written with qpdf.
//
// Offers:
//   EscribirPdf(contenedor, docs, ruta) -> pages written
//       every side (front, then rear) of each document one page, in order,
//       its image embedded as stored: Group 4 records as CCITTFaxDecode
//       streams (K -1, the record's width as Columns), JPEG records as
//       DCTDecode streams, byte for byte; the page as large as the side at
//       its resolution (records under 70 dpi taken as 200 dpi, as the
//       conversion library does), Group 4 sides at their real width
//       (ancho_real.h) by the page's edge; a record's rotation is the
//       page's /Rotate and its mirror a flip of the drawing, an inverted
//       record a /Decode [1 0]. Each side is decoded first: a document
//       with a side that does not decode, or is stored uncompressed, is
//       reported on standard error and left out. The file is written
//       beside `ruta` and renamed over it; Fallo when nothing could be
//       written.
#pragma once

#include <string>
#include <vector>

#include "contenedor.h"

namespace kesmo {

int EscribirPdf(const std::string& contenedor, const std::vector<Documento>& docs, const std::string& ruta);

}  // namespace kesmo
