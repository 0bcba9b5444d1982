// ancho_real: sides at their real width.
#include "ancho_real.h"

#include <tiffio.h>

#include <cstring>
#include <memory>

#include "KSM_CodecG4.h"
#include "KSM_Contenedor.h"
#include "KSM_Excepcion.h"
#include "KSM_Rect.h"
#include "KSM_Tiff.h"
#include "comun.h"
#include "subcomandos.h"

namespace kesmo {

namespace {

// One TIFF page read back whole. The tag fields start at defaults that stay in place when the file
// lacks the tag. The rows are unpacked 1-bit pixels at the stored width's stride: a 2912-wide page
// takes 364 bytes a row.
struct Pagina {
    uint32_t ancho = 0, alto = 0;
    uint16_t fotometrica = PHOTOMETRIC_MINISWHITE, orientacion = ORIENTATION_TOPLEFT, unidad = RESUNIT_INCH;
    float xres = 200, yres = 200;
    std::vector<uint8_t> filas;  // (ancho + 7) / 8 bytes a row
};

struct CerrarTiff {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, CerrarTiff>;

}  // namespace

int AnchoReal(int ancho, int corto) { return ksm_contenedor::AnchoReal(ancho, corto); }

int AnchoReal(const KSM_Imagen& img) {
    // Only 1-bit sides carry a short width. Any other depth is returned at its stored width.
    return img.BitsPorPixel() == 1 ? AnchoReal(img.Ancho(), img.ancho_corto) : img.Ancho();
}

std::unique_ptr<KSM_Imagen> LeerLado(KSM_Fichero& f, long offset) {
    std::unique_ptr<KSM_Imagen> img = f.LeerImagen(offset);
    const int real = AnchoReal(*img);
    // Returns the side untouched when it is already at its real width, or when it has no rows to
    // crop. The crop rectangle is inclusive: a real width of 2900 keeps columns 0 to 2899.
    if (real == img->Ancho() || img->Alto() < 1) return img;
    return std::make_unique<KSM_Imagen>(img.get(), KSM_Rect(0, 0, real - 1, img->Alto() - 1));
}

std::vector<int> AnchosReales(const std::string& contenedor, const Documento& d) {
    KSM_Fichero f;
    std::vector<int> anchos;
    try {
        f.Abrir(contenedor, a_leer, f_null);
        // Only the first two images (front and rear) are measured, so the vector can hold fewer
        // than two entries. TiffAlAnchoReal leaves any page without an entry at its stored width.
        for (size_t i = 0; i < d.imagenes.size() && i < 2; ++i)
            anchos.push_back(AnchoReal(*f.LeerImagen(d.imagenes[i])));
    } catch (const KSM_Excepcion& e) {
        throw Fallo(contenedor, "document " + std::to_string(d.numero) + ": " + e.detalles);
    }
    return anchos;
}

bool TiffAlAnchoReal(const std::string& ruta, const std::vector<int>& anchos) {
    // Null handlers silence libtiff's messages. Failures are caught through the return values
    // instead.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    std::vector<Pagina> paginas;
    bool alguna = false;
    {
        Tiff t(TIFFOpen(ruta.c_str(), "r"));
        if (!t) throw Fallo(ruta, "cannot be read back to set its width");
        do {
            Pagina p;
            uint16_t compresion = 0, bits = 1;
            TIFFGetField(t.get(), TIFFTAG_COMPRESSION, &compresion);
            TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bits);
            // A single page that is not 1-bit Group 4 ends the whole call with false, before
            // anything is written.
            if (compresion != COMPRESSION_CCITTFAX4 || bits != 1) return false;
            TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &p.ancho);
            TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &p.alto);
            TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &p.fotometrica);
            TIFFGetFieldDefaulted(t.get(), TIFFTAG_ORIENTATION, &p.orientacion);
            TIFFGetFieldDefaulted(t.get(), TIFFTAG_RESOLUTIONUNIT, &p.unidad);
            TIFFGetField(t.get(), TIFFTAG_XRESOLUTION, &p.xres);
            TIFFGetField(t.get(), TIFFTAG_YRESOLUTION, &p.yres);
            const size_t paso = (p.ancho + 7) / 8;
            p.filas.resize(paso * p.alto);
            for (uint32_t y = 0; y < p.alto; ++y)
                if (TIFFReadScanline(t.get(), p.filas.data() + y * paso, y, 0) < 0)
                    throw Fallo(ruta, "cannot be read back to set its width");
            // k is this page's index, matched to the entry of anchos for the same page.
            const size_t k = paginas.size();
            // A page counts as narrower only when its entry is above 0 and below the stored width.
            // An equal or wider entry leaves that page as it is.
            alguna = alguna || (k < anchos.size() && anchos[k] > 0 && uint32_t(anchos[k]) < p.ancho);
            paginas.push_back(std::move(p));
        } while (TIFFReadDirectory(t.get()));
    }
    if (!alguna) return false;
    // The original file is replaced only by Renombrar, after every page has been coded and
    // written.
    Temporal temporal(ruta);
    {
        Tiff t(TIFFOpen(temporal.Ruta().c_str(), "w"));
        if (!t) throw Fallo(ruta, "cannot be written at its real width");
        for (size_t k = 0; k < paginas.size(); ++k) {
            const Pagina& p = paginas[k];
            const uint32_t ancho =
                k < anchos.size() && anchos[k] > 0 && uint32_t(anchos[k]) < p.ancho ? anchos[k] : p.ancho;
            std::vector<uint8_t> datos;
            try {
                // The rows are coded at the new width but with the stored width's stride, so each
                // row keeps its leading pixels. For example, stored 2912 and real 2900: the stride
                // stays 364 bytes and each row's last 12 pixels are dropped.
                datos = KSM_CodecG4::Codificar(p.filas.data(), int(ancho), int(p.alto), (p.ancho + 7) / 8);
            } catch (const KSM_Excepcion& e) {
                throw Fallo(ruta, e.detalles);
            }
            // The digest is computed from the newly coded data, not from the old strip.
            const std::string firma = KSM_TiffTextoFirma(datos.data(), datos.size(), 1);
            // ROWSPERSTRIP is set to the page height, so the single raw strip 0 holds the whole
            // coded page. Any tag or write that fails stops the chain.
            const bool bien =
                TIFFSetField(t.get(), TIFFTAG_IMAGEWIDTH, ancho) &&
                TIFFSetField(t.get(), TIFFTAG_IMAGELENGTH, p.alto) && TIFFSetField(t.get(), TIFFTAG_BITSPERSAMPLE, 1) &&
                TIFFSetField(t.get(), TIFFTAG_SAMPLESPERPIXEL, 1) &&
                TIFFSetField(t.get(), TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
                TIFFSetField(t.get(), TIFFTAG_PHOTOMETRIC, p.fotometrica) &&
                TIFFSetField(t.get(), TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) &&
                TIFFSetField(t.get(), TIFFTAG_ORIENTATION, p.orientacion) &&
                TIFFSetField(t.get(), TIFFTAG_RESOLUTIONUNIT, p.unidad) &&
                TIFFSetField(t.get(), TIFFTAG_XRESOLUTION, p.xres) &&
                TIFFSetField(t.get(), TIFFTAG_YRESOLUTION, p.yres) &&
                TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, p.alto) &&
                TIFFSetField(t.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                TIFFSetField(t.get(), TIFFTAG_IMAGEDESCRIPTION, firma.c_str()) &&
                TIFFWriteRawStrip(t.get(), 0, datos.data(), tmsize_t(datos.size())) == tmsize_t(datos.size()) &&
                TIFFWriteDirectory(t.get());
            if (!bien) throw Fallo(ruta, "cannot be written at its real width");
        }
    }
    temporal.Renombrar();
    return true;
}

}  // namespace kesmo
