// Test helpers for the Group 4 codec: 1-bit rasters, test pictures, and
// libtiff / ImageMagick as the outside reference coder.
#pragma once

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "comun/shell.h"

namespace prueba_g4 {

// 1-bit raster, bit 1 = black, pixel x at bit 0x80 >> (x % 8) of byte x / 8.
struct Raster {
    int ancho = 0;
    int alto = 0;
    // Bytes per row. When the constructor gets 0 it uses (w + 7) / 8, so w = 10 gives 2 bytes with
    // the last 6 bits as padding. A larger stride leaves extra padding bytes per row.
    std::size_t paso = 0;
    std::vector<uint8_t> bits;

    Raster() = default;
    // bits is declared after paso, so paso is already set when bits is sized to paso * h, all
    // white.
    Raster(int w, int h, std::size_t p = 0)
        : ancho(w), alto(h), paso(p ? p : (std::size_t(w) + 7) / 8), bits(paso * std::size_t(h), 0) {}

    // There is no bounds check, so x must be in [0, ancho) and y in [0, alto). For x = 10 it reads
    // byte 1 of the row, shifted right by 7 - 2 = 5.
    bool Negro(int x, int y) const { return (bits[std::size_t(y) * paso + x / 8] >> (7 - x % 8)) & 1; }
    void Poner(int x, int y, bool negro = true) {
        uint8_t& b = bits[std::size_t(y) * paso + x / 8];
        const uint8_t m = uint8_t(0x80 >> (x % 8));
        b = negro ? uint8_t(b | m) : uint8_t(b & ~m);
    }
    // Both corners are included, and the range is clipped to the raster, so callers may pass
    // coordinates past any edge. The rectangle is empty when x1 < x0 or y1 < y0.
    void Rect(int x0, int y0, int x1, int y1) {  // inclusive, clipped
        for (int y = std::max(0, y0); y <= std::min(alto - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(ancho - 1, x1); ++x) Poner(x, y);
    }
    const uint8_t* Fila(int y) const { return bits.data() + std::size_t(y) * paso; }
};

// True when both rasters have the same size and the same pixels (padding ignored).
inline bool MismosPixeles(const Raster& a, const Raster& b, std::string* donde = nullptr) {
    // Rasters of different size never match. The message in donde names the first differing pixel
    // in row order; padding and stride are ignored because only Negro is read.
    if (a.ancho != b.ancho || a.alto != b.alto) {
        if (donde) *donde = "tamaños distintos";
        return false;
    }
    for (int y = 0; y < a.alto; ++y)
        for (int x = 0; x < a.ancho; ++x)
            if (a.Negro(x, y) != b.Negro(x, y)) {
                if (donde) *donde = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                return false;
            }
    return true;
}

// A page of "text": rows of word-like blobs made of strokes, a few ruled
// lines and a border, like a scanned cheque or form.
inline Raster PaginaTexto(int w, int h, unsigned semilla) {
    // The page comes only from the seed through mt19937, so the same seed gives the same page with
    // the same standard library.
    Raster r(w, h);
    std::mt19937 g(semilla);
    auto u = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(g); };
    // The border thickness is w / 200 but at least 1, so w = 1700 gives an 8-pixel frame on all
    // four edges.
    const int borde = std::max(1, w / 200);
    r.Rect(0, 0, w - 1, borde - 1);
    r.Rect(0, h - borde, w - 1, h - 1);
    r.Rect(0, 0, borde - 1, h - 1);
    r.Rect(w - borde, 0, w - 1, h - 1);
    // With h = 800, letters are 20 px high, and text rows start every 40 px, three border widths
    // inside the frame.
    const int alto_letra = std::max(4, h / 40);
    for (int y = 3 * borde + 2; y + alto_letra < h - 3 * borde; y += alto_letra * 2) {
        int x = 3 * borde + u(0, 20);
        while (x < w - 3 * borde - 10) {
            const int letras = u(2, 9);
            // Letters stop alto_letra short of the right margin, so even the widest letter
            // (alto_letra wide) stays inside.
            for (int l = 0; l < letras && x < w - 3 * borde - alto_letra; ++l) {
                const int ancho_letra = u(alto_letra / 2, alto_letra);
                // The stroke is one sixth of the letter height, at least 1; 20 px letters get 3-px
                // strokes.
                const int trazo = std::max(1, alto_letra / 6);
                // There are five shapes: a vertical bar, a bottom bar, an H, a diagonal and a
                // C-like shape of top, bottom and left bars.
                switch (u(0, 4)) {
                    case 0: r.Rect(x, y, x + trazo - 1, y + alto_letra - 1); break;
                    case 1: r.Rect(x, y + alto_letra - trazo, x + ancho_letra - 1, y + alto_letra - 1); break;
                    case 2:
                        r.Rect(x, y, x + trazo - 1, y + alto_letra - 1);
                        r.Rect(x + ancho_letra - trazo, y, x + ancho_letra - 1, y + alto_letra - 1);
                        r.Rect(x, y + alto_letra / 2, x + ancho_letra - 1, y + alto_letra / 2 + trazo - 1);
                        break;
                    case 3:
                        // For the diagonal, row k starts at k * ancho_letra / alto_letra, so x
                        // advances from 0 to nearly ancho_letra over the letter's height, drawing
                        // a segment trazo + 1 wide.
                        for (int k = 0; k < alto_letra; ++k)
                            r.Rect(x + k * ancho_letra / alto_letra, y + k, x + k * ancho_letra / alto_letra + trazo,
                                   y + k);
                        break;
                    default:
                        r.Rect(x, y, x + ancho_letra - 1, y + trazo - 1);
                        r.Rect(x, y + alto_letra - trazo, x + ancho_letra - 1, y + alto_letra - 1);
                        r.Rect(x, y, x + trazo - 1, y + alto_letra - 1);
                        break;
                }
                // a little scanner noise on the edges
                if (u(0, 3) == 0) r.Poner(std::min(w - 1, x + ancho_letra), std::min(h - 1, y + u(0, alto_letra)));
                x += ancho_letra + u(1, 3);
            }
            // A word gap of half to twice the letter height follows each group of letters.
            x += u(alto_letra / 2, alto_letra * 2);
        }
        // About one text row in six gets a one-pixel ruled line just under it.
        if (u(0, 5) == 0) r.Rect(3 * borde, y + alto_letra + 1, w - 3 * borde, y + alto_letra + 1);
    }
    return r;
}

// ------------------------------------------------------------------ libtiff

inline std::string ArchivoTemporal(const char* sufijo = ".tif") { return comun::FicheroTemporal("g4", sufijo); }

// Null handlers turn off libtiff's printing of warnings and errors.
inline void SilenciarLibtiff() {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
}

// MINISWHITE makes a stored 1 black, the same as Raster, so rows go in unchanged. ROWSPERSTRIP
// equal to the height gives a single strip, which LeerTiraCruda requires.
inline void CamposG4(TIFF* t, int w, int h, int orientacion = ORIENTATION_TOPLEFT) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_ORIENTATION, orientacion);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0f);
}

// Writes the raster's rows as a one-strip Group 4 page (libtiff's coder).
inline void EscribirTiffLibtiff(const std::string& ruta, const Raster& r) {
    // Each row is copied into a writable buffer because TIFFWriteScanline takes a non-const
    // pointer and the raster is const. The file is closed before any throw.
    TIFF* t = TIFFOpen(ruta.c_str(), "w");
    if (!t) throw std::runtime_error("TIFFOpen");
    CamposG4(t, r.ancho, r.alto);
    std::vector<uint8_t> fila(r.paso);
    for (int y = 0; y < r.alto; ++y) {
        std::memcpy(fila.data(), r.Fila(y), r.paso);
        if (TIFFWriteScanline(t, fila.data(), uint32_t(y), 0) < 0) {
            TIFFClose(t);
            throw std::runtime_error("TIFFWriteScanline");
        }
    }
    TIFFClose(t);
}

// Writes given Group 4 bytes as the single raw strip of a page.
inline void EscribirTiffCrudo(const std::string& ruta, const std::vector<uint8_t>& g4, int w, int h,
                              int orientacion = ORIENTATION_TOPLEFT) {
    TIFF* t = TIFFOpen(ruta.c_str(), "w");
    if (!t) throw std::runtime_error("TIFFOpen");
    CamposG4(t, w, h, orientacion);
    // The copy gives TIFFWriteRawStrip the non-const buffer it takes.
    std::vector<uint8_t> copia(g4);
    if (TIFFWriteRawStrip(t, 0, copia.data(), tmsize_t(copia.size())) < 0) {
        TIFFClose(t);
        throw std::runtime_error("TIFFWriteRawStrip");
    }
    TIFFClose(t);
}

// Raw bytes of strip 0 of page 0.
inline std::vector<uint8_t> LeerTiraCruda(const std::string& ruta, int& w, int& h) {
    TIFF* t = TIFFOpen(ruta.c_str(), "r");
    if (!t) throw std::runtime_error("TIFFOpen " + ruta);
    uint32_t ww = 0, hh = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &ww);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &hh);
    // Only single-strip pages are accepted, since only strip 0 is returned.
    if (TIFFNumberOfStrips(t) != 1) {
        TIFFClose(t);
        throw std::runtime_error("more than one strip");
    }
    uint64_t* cuentas = nullptr;
    // The strip byte counts are read as 64-bit values, and entry 0 sizes the buffer.
    TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &cuentas);
    std::vector<uint8_t> datos(cuentas[0]);
    TIFFReadRawStrip(t, 0, datos.data(), tmsize_t(datos.size()));
    TIFFClose(t);
    w = int(ww);
    h = int(hh);
    return datos;
}

// Pixels of page 0 as libtiff decodes them (white-is-zero pages).
inline Raster LeerTiffLibtiff(const std::string& ruta) {
    TIFF* t = TIFFOpen(ruta.c_str(), "r");
    if (!t) throw std::runtime_error("TIFFOpen " + ruta);
    uint32_t w = 0, h = 0;
    // If the page has no photometric tag, it is treated as white-is-zero. MINISBLACK rows are
    // inverted so that bit 1 is still black in the result.
    uint16_t foto = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &foto);
    Raster r{int(w), int(h)};
    // The buffer is at least libtiff's scanline size, so the read fits even if that exceeds the
    // raster's stride.
    std::vector<uint8_t> fila(std::max<tmsize_t>(TIFFScanlineSize(t), tmsize_t(r.paso)));
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, fila.data(), y, 0) < 0) {
            TIFFClose(t);
            throw std::runtime_error("TIFFReadScanline");
        }
        for (std::size_t b = 0; b < r.paso; ++b)
            r.bits[y * r.paso + b] = foto == PHOTOMETRIC_MINISBLACK ? uint8_t(~fila[b]) : fila[b];
    }
    TIFFClose(t);
    return r;
}

// This round trip encodes through a temporary file: libtiff writes the page, the raw strip is read
// back and the file is deleted.
inline std::vector<uint8_t> CodificarConLibtiff(const Raster& r) {
    const std::string ruta = ArchivoTemporal();
    EscribirTiffLibtiff(ruta, r);
    int w, h;
    auto datos = LeerTiraCruda(ruta, w, h);
    std::remove(ruta.c_str());
    return datos;
}

// The given Group 4 bytes are wrapped as the strip of a new page, which libtiff then decodes into
// a Raster.
inline Raster DecodificarConLibtiff(const std::vector<uint8_t>& g4, int w, int h) {
    const std::string ruta = ArchivoTemporal();
    EscribirTiffCrudo(ruta, g4, w, h);
    Raster r = LeerTiffLibtiff(ruta);
    std::remove(ruta.c_str());
    return r;
}

// -------------------------------------------------------------- ImageMagick

// Reads a binary PBM (P4: 1 = black).
inline Raster LeerPbm(const std::string& ruta) {
    // Header tokens are read with >>, skipping whitespace and whole '#' comment lines between
    // them.
    std::ifstream f(ruta, std::ios::binary);
    std::string magia;
    int w = 0, h = 0;
    f >> magia;
    auto saltar = [&]() {
        while (f && std::isspace(f.peek())) f.get();
        while (f && f.peek() == '#') {
            std::string linea;
            std::getline(f, linea);
            while (f && std::isspace(f.peek())) f.get();
        }
    };
    saltar();
    f >> w;
    saltar();
    f >> h;
    // This consumes the single whitespace byte that ends the header before the binary data.
    f.get();
    if (magia != "P4" || w <= 0 || h <= 0) throw std::runtime_error("PBM " + ruta);
    Raster r(w, h);
    // P4 rows are padded to whole bytes, which matches the default stride, so the data is read
    // straight into bits.
    f.read(reinterpret_cast<char*>(r.bits.data()), std::streamsize(r.bits.size()));
    if (!f) throw std::runtime_error("PBM corto " + ruta);
    return r;
}

// All output of the command is discarded. The value returned is std::system's raw status, not a
// decoded exit code.
inline int Ejecutar(const std::string& orden) { return std::system((orden + " >/dev/null 2>&1").c_str()); }

}  // namespace prueba_g4
