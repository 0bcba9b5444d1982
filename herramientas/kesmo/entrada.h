// entrada.h: scans as a scanner or an archive leaves them, read for the
// subcommands that clean them, whatever their kind (told by the first
// bytes, not by the name).
//
// Offers:
//   PaginasDe(ruta) -> int
//       pages of the file: a TIFF's directories, 1 for JPEG, BMP and PNG
//   LeerPagina(ruta, pagina) -> image (new; 1 bit, 8-bit grey or 24-bit colour)
//       TIFF, JPEG and BMP go first through the file class (KSM_Fichero),
//       which reads 1-bit, 8-bit grey or palette and 24-bit RGB TIFF pages,
//       JPEG and BMP (an 8-bit palette is applied: grey when all its
//       entries are grey, else colour). A TIFF page it refuses (tiles, 16 bits, 2- or 4-bit
//       palette, alpha, separate planes, CMYK, ...) is decoded to RGBA by
//       libtiff (TIFFReadRGBAImageOriented), laid over white where it is
//       transparent, and kept as 8-bit grey when every pixel is grey, else
//       as 24-bit colour. PNG is read with libpng: expanded to 8 bits per
//       sample, 16 bits cut to 8, transparency laid over white, grey kinds
//       as 8-bit grey, the others as 24-bit colour, its pHYs resolution.
//       Resolutions missing from the file are 200 dpi.
//
// Every failure raises std::runtime_error with a one-line reason (the
// file class's or libtiff's or libpng's), never an image made of damaged
// data. Pages above kPixelesMaximos pixels are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KSM_Imagen.h"

namespace kesmo {

constexpr int64_t kPixelesMaximos = int64_t{1} << 26;  // 256 MiB as RGBA
constexpr int kDpiPorDefecto = 200;

int PaginasDe(const std::string& ruta);
std::unique_ptr<KSM_Imagen> LeerPagina(const std::string& ruta, int pagina);

}  // namespace kesmo
