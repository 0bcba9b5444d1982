// entrada: scans of any kind into 1-, 8- or 24-bit images.
#include "entrada.h"

#include <tiffio.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "KSM_Excepcion.h"
#include "KSM_Fichero.h"
#include "png_errores.h"

namespace kesmo {
namespace {

// The kind of file is judged from its first bytes, never from its name.
enum class Tipo { Tiff, Jpeg, Bmp, Png, Otro };

[[noreturn]] void Fallar(const std::string& motivo) { throw std::runtime_error(motivo); }

Tipo TipoDe(const std::string& ruta) {
    std::FILE* f = std::fopen(ruta.c_str(), "rbe");
    if (f == nullptr) Fallar(std::strerror(errno));
    unsigned char c[8] = {};
    const size_t n = std::fread(c, 1, sizeof c, f);
    std::fclose(f);
    // Both byte orders are accepted, with version 42 (classic TIFF) or 43 (BigTIFF). A file
    // shorter than a signature falls to Otro.
    if (n >= 4 && ((c[0] == 'I' && c[1] == 'I' && (c[2] == 42 || c[2] == 43) && c[3] == 0) ||
                   (c[0] == 'M' && c[1] == 'M' && c[2] == 0 && (c[3] == 42 || c[3] == 43))))
        return Tipo::Tiff;
    if (n >= 3 && c[0] == 0xFF && c[1] == 0xD8 && c[2] == 0xFF) return Tipo::Jpeg;
    if (n >= 2 && c[0] == 'B' && c[1] == 'M') return Tipo::Bmp;
    if (n == 8 && std::memcmp(c, "\x89PNG\r\n\x1a\n", 8) == 0) return Tipo::Png;
    return Tipo::Otro;
}

// ---- TIFF ------------------------------------------------------------------

// libtiff's last error on this thread, the reason given for a failure.
thread_local std::string error_tiff;

// The message is formatted into 512 bytes, and anything longer is cut. Each error overwrites the
// last, so only the most recent one is kept as the reason for a failure.
int ErrorTiff(TIFF*, void*, const char* modulo, const char* formato, va_list args) {
    char texto[512];
    std::vsnprintf(texto, sizeof texto, formato, args);
    error_tiff = modulo != nullptr && *modulo != '\0' ? std::string(modulo) + ": " + texto : texto;
    return 1;
}

// Warnings are dropped, so they never reach the terminal and never become a reason.
int AvisoTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// A TIFF opened with its messages kept for this thread.
struct Tiff {
    TIFF* t = nullptr;
    explicit Tiff(const std::string& ruta) {
        // The old message is cleared so that any reason reported comes from this open.
        error_tiff.clear();
        TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(o, ErrorTiff, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(o, AvisoTiff, nullptr);
        // The handlers go through the open options, so they apply to this handle only.
        t = TIFFOpenExt(ruta.c_str(), "r", o);
        TIFFOpenOptionsFree(o);
        if (t == nullptr) Fallar(error_tiff.empty() ? "no se puede abrir como TIFF" : error_tiff);
    }
    // t is never null here, because the constructor throws when the open fails.
    ~Tiff() { TIFFClose(t); }
    Tiff(const Tiff&) = delete;
    Tiff& operator=(const Tiff&) = delete;
};

// Whether the file class reads the current page itself: strips, and 1 x 1,
// 8 x 1, 8 x 3 interleaved or 24 x 1 bits, not YCbCr outside JPEG.
bool LaLeeElFichero(TIFF* t) {
    uint16_t bps = 1, spp = 1, plano = PLANARCONFIG_CONTIG, fotometrica = PHOTOMETRIC_MINISWHITE,
             compresion = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &plano);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compresion);
    // Photometric has no default in libtiff, so when the tag is absent, the min-is-white initial
    // value stands.
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &fotometrica);
    if (TIFFIsTiled(t)) return false;
    if (fotometrica == PHOTOMETRIC_YCBCR && compresion != COMPRESSION_JPEG) return false;
    if (fotometrica == PHOTOMETRIC_SEPARATED || fotometrica == PHOTOMETRIC_CIELAB) return false;
    // Anything else, such as tiled pages, 16-bit samples, planar RGB, CMYK, CIELab or 8-bit
    // min-is-white, is decoded through the RGBA path.
    return (bps == 1 && spp == 1) || (bps == 8 && spp == 1 && fotometrica != PHOTOMETRIC_MINISWHITE) ||
           (bps == 8 && spp == 3 && plano == PLANARCONFIG_CONTIG) || (bps == 24 && spp == 1);
}

int DpiTiff(TIFF* t) {
    float x = 0;
    uint16_t unidad = RESUNIT_INCH;
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unidad);
    // Only the X resolution is used. A missing value, zero, a negative value, NaN (caught by !(x >
    // 0)) or anything above 100000 gives kDpiPorDefecto.
    if (!TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) || !(x > 0) || x > 100000) return kDpiPorDefecto;
    // The value is truncated, not rounded. For example, 118.11 pixels/cm becomes 299.99 and then
    // 299. Units other than centimetres are read as inches.
    return static_cast<int>(unidad == RESUNIT_CENTIMETER ? x * 2.54f : x);
}

// One channel laid over white: the RGBA raster is premultiplied.
uint8_t SobreBlanco(uint32_t valor, uint32_t alfa) {
    // Compositing a premultiplied channel over white adds the uncovered part, so value 100 with
    // alpha 128 gives 227. The result is clamped at 255.
    const uint32_t v = valor + (255 - alfa);
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

std::unique_ptr<KSM_Imagen> PorRgba(TIFF* t) {
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    // The size is checked before allocation: neither side may be zero or above 65535, and the
    // pixel count may not exceed kPixelesMaximos.
    if (w == 0 || h == 0 || static_cast<int64_t>(w) * h > kPixelesMaximos || w > 65535 || h > 65535)
        Fallar("imagen demasiado grande o de tamaño no valido (" + std::to_string(w) + " x " + std::to_string(h) + ")");
    char motivo[1024] = {};
    if (!TIFFRGBAImageOK(t, motivo)) Fallar(motivo);
    std::vector<uint32_t> rgba(static_cast<size_t>(w) * h);
    // The last argument makes decoding stop at the first error, and the rows come back top row
    // first.
    if (!TIFFReadRGBAImageOriented(t, w, h, rgba.data(), ORIENTATION_TOPLEFT, 1))
        Fallar(error_tiff.empty() ? "error al decodificar la pagina TIFF" : error_tiff);
    // A page is grey when every pixel's red, green and blue are equal, whatever its alpha.
    bool gris = true;
    for (uint32_t p : rgba) {
        const uint32_t r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p);
        if (r != g || g != b) {
            gris = false;
            break;
        }
    }
    const int dpi = DpiTiff(t);
    std::unique_ptr<KSM_Imagen> img;
    if (gris)
        img = std::make_unique<KSM_ImagenGris>(static_cast<int>(w), static_cast<int>(h), dpi, 0);
    else
        img = std::make_unique<KSM_ImagenColor>(static_cast<int>(w), static_cast<int>(h), dpi, 0);
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t* fila = rgba.data() + static_cast<size_t>(y) * w;
        uint8_t* d = img->filas[y];
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t p = fila[x], a = TIFFGetA(p);
            if (gris) {
                // In a grey page red equals green and blue, so red alone gives the level.
                d[x] = SobreBlanco(TIFFGetR(p), a);
            } else {
                d[3 * x] = SobreBlanco(TIFFGetB(p), a);  // blue, green, red
                d[3 * x + 1] = SobreBlanco(TIFFGetG(p), a);
                d[3 * x + 2] = SobreBlanco(TIFFGetR(p), a);
            }
        }
    }
    return img;
}

// ---- the file class (TIFF, JPEG, BMP) --------------------------------------

// An 8-bit image read with a colour table other than the grey ramp (palette
// TIFF and BMP pages) through its table: grey when every entry is grey,
// else 24-bit colour.
std::unique_ptr<KSM_Imagen> SinPaleta(std::unique_ptr<KSM_Imagen> img) {
    if (img->BitsPorPixel() != 8) return img;
    // Only 8-bit images are mapped, and 1- and 24-bit images are returned unchanged.
    const uint8_t* tabla = img->cabecera + 40;  // 256 entries blue, green, red, 0
    bool rampa = true, gris = true;
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = tabla + 4 * i;
        rampa = rampa && e[0] == i && e[1] == i && e[2] == i;
        gris = gris && e[0] == e[1] && e[1] == e[2];
    }
    // With the identity ramp, the pixel values are already grey levels, so the image is kept as it
    // is.
    if (rampa) return img;
    const int w = img->Ancho(), h = img->Alto();
    std::unique_ptr<KSM_Imagen> r;
    // A grey table that is not the ramp, such as an inverted one where entry v holds 255-v, is
    // mapped into 8-bit grey. Each pixel becomes its table entry's level.
    if (gris)
        r = std::make_unique<KSM_ImagenGris>(w, h, img->DPIX(), img->DPIY());
    else
        r = std::make_unique<KSM_ImagenColor>(w, h, img->DPIX(), img->DPIY());
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = img->filas[y];
        uint8_t* d = r->filas[y];
        for (int x = 0; x < w; ++x) {
            const uint8_t* e = tabla + 4 * s[x];
            if (gris) {
                d[x] = e[0];
            } else {
                d[3 * x] = e[0];
                d[3 * x + 1] = e[1];
                d[3 * x + 2] = e[2];
            }
        }
    }
    return r;
}

std::unique_ptr<KSM_Imagen> PorElFichero(const std::string& ruta, int pagina) {
    try {
        KSM_Fichero f;
        f.Abrir(ruta, a_leer, f_null);
        // `pagina` counts from 0, and library errors become runtime_error through Fallar.
        return SinPaleta(f.LeerImagen(pagina));
    } catch (const KSM_Excepcion& e) {
        Fallar(e.detalles);
    }
}

// ---- PNG -------------------------------------------------------------------

// Samples of `canales` (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA) into the
// image's row, alpha laid over white.
void FilaPng(const uint8_t* s, int ancho, int canales, uint8_t* d) {
    // Alpha is composited over white with rounding. For example, v=0 and a=128 give (0 + 32385 +
    // 127) / 255 = 127.
    auto sobre_blanco = [](int v, int a) { return static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255); };
    for (int x = 0; x < ancho; ++x, s += canales) {
        switch (canales) {
            case 1: d[x] = s[0]; break;
            case 2: d[x] = sobre_blanco(s[0], s[1]); break;
            case 3:
                // The samples are read as RGB and written in reverse order, because the image rows
                // hold blue, green and red.
                d[3 * x] = s[2];
                d[3 * x + 1] = s[1];
                d[3 * x + 2] = s[0];
                break;
            default:
                d[3 * x] = sobre_blanco(s[2], s[3]);
                d[3 * x + 1] = sobre_blanco(s[1], s[3]);
                d[3 * x + 2] = sobre_blanco(s[0], s[3]);
        }
    }
}

std::unique_ptr<KSM_Imagen> LeerPng(const std::string& ruta) {
    std::FILE* f = std::fopen(ruta.c_str(), "rbe");
    if (f == nullptr) Fallar(std::strerror(errno));
    ErrorPng error;
    // A libpng error comes back to the setjmp below, and error.texto holds its reason.
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, FalloPng, AvisoPng);
    png_infop info = p != nullptr ? png_create_info_struct(p) : nullptr;
    // Only plain pointers live across the jump back here; what they own is
    // freed by hand.
    struct Filas {
        std::vector<uint8_t> datos;
        std::vector<png_bytep> filas;
    };
    // These pointers are volatile so that, after the jump, they keep their last stored values.
    // Non-volatile locals changed between setjmp and longjmp are indeterminate in C and C++.
    KSM_Imagen* volatile img = nullptr;
    Filas* volatile memoria = nullptr;
    // The setjmp returns non-zero only after an error. Whatever has been allocated by then is
    // freed, and deleting a null pointer does nothing.
    if (p == nullptr || info == nullptr || setjmp(png_jmpbuf(p))) {
        delete img;
        delete memoria;
        png_destroy_read_struct(&p, &info, nullptr);
        std::fclose(f);
        Fallar(error.texto.empty() ? "PNG no valido" : "PNG: " + error.texto);
    }
    png_set_user_limits(p, 65535, 65535);
    png_init_io(p, f);
    png_read_info(p, info);
    const uint32_t w = png_get_image_width(p, info), h = png_get_image_height(p, info);
    // The pixel count is checked before the rows are allocated. Raising it through png_error sends
    // it through the same cleanup path as every other error.
    if (static_cast<int64_t>(w) * h > kPixelesMaximos) png_error(p, "imagen demasiado grande");
    // After these transforms, palette, low-bit and transparent images arrive as 8-bit samples, and
    // interlaced images arrive as whole rows, in 1 to 4 channels.
    png_set_expand(p);
    png_set_strip_16(p);
    png_set_interlace_handling(p);
    png_read_update_info(p, info);
    const int canales = png_get_channels(p, info);
    const size_t bytes_fila = png_get_rowbytes(p, info);
    // Any layout other than one byte per sample would overrun FilaPng, so it is refused.
    if (bytes_fila != static_cast<size_t>(w) * canales) png_error(p, "muestras inesperadas");
    const uint32_t ppm = png_get_x_pixels_per_meter(p, info);
    // Pixels per metre become dpi through 0.0254, so 11811 gives 299.99 and rounds to 300. A value
    // of zero or out of range gives kDpiPorDefecto.
    const int dpi = ppm > 0 && ppm < 4000000 ? static_cast<int>(std::lround(ppm * 0.0254)) : kDpiPorDefecto;
    memoria = new Filas{std::vector<uint8_t>(bytes_fila * h), std::vector<png_bytep>(h)};
    for (uint32_t y = 0; y < h; ++y) memoria->filas[y] = memoria->datos.data() + y * bytes_fila;
    png_read_image(p, memoria->filas.data());
    png_read_end(p, nullptr);
    if (canales <= 2)
        img = new KSM_ImagenGris(static_cast<int>(w), static_cast<int>(h), dpi, 0);
    else
        img = new KSM_ImagenColor(static_cast<int>(w), static_cast<int>(h), dpi, 0);
    for (uint32_t y = 0; y < h; ++y) FilaPng(memoria->filas[y], static_cast<int>(w), canales, img->filas[y]);
    // The image is owned by r before the row buffer and the libpng state are released.
    std::unique_ptr<KSM_Imagen> r(img);
    delete memoria;
    png_destroy_read_struct(&p, &info, nullptr);
    std::fclose(f);
    return r;
}

}  // namespace

int PaginasDe(const std::string& ruta) {
    switch (TipoDe(ruta)) {
        case Tipo::Tiff: {
            Tiff t(ruta);
            // Each TIFF directory counts as one page, and a TIFF with none is refused.
            const tdir_t n = TIFFNumberOfDirectories(t.t);
            if (n == 0) Fallar("el TIFF no tiene paginas");
            return static_cast<int>(n);
        }
        case Tipo::Jpeg:
        case Tipo::Bmp:
        // JPEG, BMP and PNG files always have exactly one page.
        case Tipo::Png: return 1;
        default: Fallar("no es un TIFF, JPEG, BMP ni PNG");
    }
}

std::unique_ptr<KSM_Imagen> LeerPagina(const std::string& ruta, int pagina) {
    switch (TipoDe(ruta)) {
        case Tipo::Tiff: {
            {
                // The inner block closes this handle before PorElFichero opens the file again by
                // its path. PorRgba, by contrast, decodes while the handle is still open.
                Tiff t(ruta);
                if (!TIFFSetDirectory(t.t, static_cast<tdir_t>(pagina)))
                    Fallar("no hay pagina " + std::to_string(pagina + 1));
                if (!LaLeeElFichero(t.t)) return PorRgba(t.t);
            }
            return PorElFichero(ruta, pagina);
        }
        case Tipo::Jpeg:
        // For JPEG and BMP the page asked for is ignored, and page 0 is read.
        case Tipo::Bmp: return PorElFichero(ruta, 0);
        case Tipo::Png: return LeerPng(ruta);
        default: Fallar("no es un TIFF, JPEG, BMP ni PNG");
    }
}

}  // namespace kesmo
