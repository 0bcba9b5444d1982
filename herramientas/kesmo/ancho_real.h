// ancho_real: the real width of a stored side. A Group 4 record holds its
// rows padded to whole 32-bit words (a 2900-pixel page is stored 2912
// wide) and the width before padding in its short-width field; the
// command shows and writes sides at that real width when it is consistent
// with the record: above 0, at most the stored width and less than one
// word (32 pixels) short of it. The record format stays as it is.
//
// Offers:
//   AnchoReal(img)        the real width of a side read from a container
//                         (1-bit sides; any other keeps its width)
//   AnchoReal(ancho, corto)  the same from a record's stored and short widths
//   LeerLado(f, offset)   the side at that offset of the open container,
//                         cut to its real width (KSM_Excepcion as LeerImagen)
//   AnchosReales(contenedor, d)
//                         the real widths of the document's front and rear
//   TiffAlAnchoReal(ruta, anchos)
//                         rewrites in place a TIFF whose pages are all Group
//                         4 (as the conversion library exports a bilevel
//                         side) so that page p is anchos[p] wide: its rows
//                         cut and coded again (KSM_CodecG4) with the page's
//                         tags and a digest (ImageDescription) of the new
//                         data, through a temporary file renamed over it.
//                         Returns false, leaving the file, when a page is not
//                         Group 4 or no page is narrower; Fallo when the file
//                         cannot be read or written
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KSM_Fichero.h"
#include "KSM_Imagen.h"
#include "contenedor.h"

namespace kesmo {

int AnchoReal(const KSM_Imagen& img);
int AnchoReal(int ancho, int corto);
std::unique_ptr<KSM_Imagen> LeerLado(KSM_Fichero& f, long offset);
std::vector<int> AnchosReales(const std::string& contenedor, const Documento& d);
bool TiffAlAnchoReal(const std::string& ruta, const std::vector<int>& anchos);

}  // namespace kesmo
