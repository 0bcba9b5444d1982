// KSM_Tiff: TIFF pages over libtiff, page digests over OpenSSL's MD5.
#include "KSM_Tiff.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "KSM_FilaBits.h"
#include "KSM_FormatoComun.h"

namespace {

using ksm_formato::kObjeto;
constexpr const char* kMetodoLeer = "long KSM_Fichero::LeerFicheroTiff(KSM_Imagen &, long)";
constexpr const char* kMetodoEscribir = "GuardarImagenTiff()";
constexpr const char* kNoCcitt4 = "Una imagen en grises o en color no se puede grabar como CCITT4";
constexpr const char* kNoGrabado = "No se pudo grabar en el fichero";

// The caller's compression codes. Reading maps only none, Group 4 and PackBits back to them.
// kCcitt4Firmado writes Group 4 and stores the digest of the coded strip instead of the digest of
// the pixel bytes.
enum Modo { kNoComp = 0, kCcitt4 = 1, kJpeg = 2, kPackbits = 3, kCcitt4Firmado = 4 };

[[noreturn]] void Error(const char* metodo, const char* detalle) {
    throw KSM_Excepcion(kObjeto, metodo, detalle);
}

// Error handler that drops every libtiff error message. Returning nonzero tells libtiff the
// message is handled, so its global handler is not called either.
int Callar(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff only warns, and drops the tag, when a tag's values lie past the end
// of the file: the page reader takes that warning as damage. libtiff calls
// its handlers on the calling thread.
thread_local std::string dano_leido;

// Keeps only the first warning whose format text contains "IO error", formatted into at most 255
// characters, so the first damage found is the one reported. The page reader clears dano_leido
// before each directory change.
int Avisar(TIFF*, void*, const char*, const char* formato, va_list args) {
    if (formato != nullptr && std::strstr(formato, "IO error") != nullptr && dano_leido.empty()) {
        char texto[256];
        std::vsnprintf(texto, sizeof texto, formato, args);
        dano_leido = texto;
    }
    return 1;
}

// Deleter for Tiff, so a handle is closed on every exit from a scope, thrown exceptions included.
struct CerrarTiff {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, CerrarTiff>;

// Options for both opens: errors silenced, damage warnings captured, and no single libtiff
// allocation above kMaxBloquePixeles, whatever sizes a page declares. Returns null if the options
// cannot be allocated. The caller frees them once the open is done.
TIFFOpenOptions* Opciones() {
    TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
    if (o != nullptr) {
        TIFFOpenOptionsSetErrorHandlerExtR(o, Callar, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(o, Avisar, nullptr);
        TIFFOpenOptionsSetMaxSingleMemAlloc(o, ksm_formato::kMaxBloquePixeles);
    }
    return o;
}

// ---- Reading ---------------------------------------------------------------

// A resolution as whole dots per inch; not a finite positive value: 0.
int Resolucion(float valor, uint16_t unidad) {
    // Example: 78.74 dots per cm gives 199.99, which truncates to 199. The 1e6 cap keeps the
    // conversion to int in range, and NaN or infinite values give 0.
    double v = valor;
    if (unidad == RESUNIT_CENTIMETER) v *= 2.54;
    if (!std::isfinite(v) || v <= 0) return 0;
    return static_cast<int>(std::min(v, 1e6));
}

// Converting an out-of-range floating value to int is undefined, so the value is clamped to int's
// range first. NaN and infinities give 0.
int Posicion(float valor) {
    if (!std::isfinite(valor)) return 0;
    return static_cast<int>(std::clamp<double>(valor, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Weights 299, 587 and 114 on the high byte of each 16-bit colormap entry. The result is only
// compared, so it is never divided by 1000; white gives 255000.
int Luminancia(uint16_t r, uint16_t g, uint16_t b) { return 299 * (r >> 8) + 587 * (g >> 8) + 114 * (b >> 8); }

[[noreturn]] void Rechazar(const std::string& detalle) { throw KSM_Excepcion(kObjeto, kMetodoLeer, detalle); }

// The number, followed by libtiff's codec name in parentheses when libtiff knows it, such as "5
// (LZW)".
std::string NombreCompresion(uint16_t compresion) {
    const TIFFCodec* c = TIFFFindCODEC(compresion);
    return std::to_string(compresion) + (c != nullptr && c->name != nullptr ? std::string(" (") + c->name + ")" : "");
}

// The depth of the image a page makes (1, 8 or 24), or a refusal that names
// what the page has: tiled pages, depths other than 1 x 1, 8 x 1, 8 x 3
// interleaved and 24 x 1, YCbCr other than JPEG's, and compressions this
// libtiff cannot decode.
int Profundidad(TIFF* tif, uint16_t bps, uint16_t spp, uint16_t plano, uint16_t fotometrica, uint16_t compresion) {
    // Pages are read one scanline at a time, which tiled pages do not allow.
    if (TIFFIsTiled(tif)) Rechazar("No se pueden leer paginas TIFF en mosaico (tiles), solo en tiras");
    int bits = 0;
    if (bps == 1 && spp == 1)
        bits = 1;
    else if (bps == 8 && spp == 1)
        bits = 8;
    else if ((bps == 8 && spp == 3 && plano == PLANARCONFIG_CONTIG) || (bps == 24 && spp == 1))
        bits = 24;
    else
        Rechazar("solo se pueden cargar imagenes con profundidad 1,8 o 24 (la pagina tiene " + std::to_string(spp) +
                 " muestras de " + std::to_string(bps) + " bits" +
                 (spp > 1 && plano != PLANARCONFIG_CONTIG ? " en planos separados)" : ")"));
    // Checked after the depth, so a page with both an unreadable depth and an unbuilt codec is
    // refused for its depth.
    if (!TIFFIsCODECConfigured(compresion)) Rechazar("Compresion TIFF no soportada: " + NombreCompresion(compresion));
    if (fotometrica == PHOTOMETRIC_YCBCR) {
        // Colour JPEG pages are stored as YCbCr; libtiff hands them out as RGB.
        if (compresion != COMPRESSION_JPEG || bits != 24 ||
            !TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            Rechazar("Solo se leen paginas YCbCr de 24 bits con compresion JPEG (la pagina tiene compresion " +
                     NombreCompresion(compresion) + ")");
    }
    return bits;
}

// Most bytes a codec can make of one coded byte: none 1; PackBits 64 (128
// equal bytes in 2); Deflate 1032 (its format's ceiling); LZW 4096 (no string
// is longer than its table); 0 for the codecs bounded otherwise (fax, JPEG);
// for any other codec kExpansionOtros.
constexpr uint64_t kExpansionOtros = 16384;
// The ceilings for strips that are checked one by one, used by ComprobarTiras. A 0 sends the codec
// to the fax rule or to the whole-page JPEG rule.
uint64_t ExpansionMaxima(uint16_t compresion) {
    switch (compresion) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 64;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return 1032;
        case COMPRESSION_LZW: return 4096;
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_JPEG:
        case COMPRESSION_OJPEG: return 0;
        default: return kExpansionOtros;
    }
}

// Most pixels a bilevel fax row coding may describe per coded byte. Every
// coded row takes at least one bit whatever its width, so the rows are
// bounded by the data and the width by this ceiling: a blank page, the most
// compressible one, gives 8 x its width (20400 for a letter page at 300 dpi,
// 56128 for A3 at 600 dpi).
constexpr uint64_t kPixelesPorByteFax = 65536;

// Proof, before the image is allocated, that the file holds the page: every
// strip that carries rows lies inside the file, and its byte count can
// describe its rows under the page's compression (uncompressed strips hold
// them whole). Returns the sum of StripByteCounts.
uint64_t ComprobarTiras(TIFF* tif, uint64_t ancho, uint32_t alto, uint16_t compresion) {
    // The array belongs to libtiff and has one entry per strip.
    uint64_t* cuentas = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &cuentas) || cuentas == nullptr)
        Error(kMetodoLeer, "Error al cargar TIFFTAG_STRIPBYTECOUNTS");
    // The file size comes through the handle's own size procedure, so it matches what libtiff
    // reads from.
    const uint64_t fichero = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    uint32_t filas_tira = alto;
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &filas_tira);
    // With no RowsPerStrip tag, a value of 0, or a value above the height, the whole page counts
    // as one strip.
    if (filas_tira == 0 || filas_tira > alto) filas_tira = alto;
    const uint64_t linea = TIFFScanlineSize64(tif);
    const uint64_t expansion = ExpansionMaxima(compresion);
    // The only codecs with a zero expansion that are not JPEG are the CCITT fax codings.
    const bool fax = expansion == 0 && compresion != COMPRESSION_JPEG && compresion != COMPRESSION_OJPEG;
    uint64_t total = 0, codificados = 0;
    const uint32_t n = TIFFNumberOfStrips(tif);
    for (uint32_t s = 0; s < n; ++s) {
        const uint64_t cuenta = cuentas[s];
        total += cuenta;
        // Strips that begin past the last row still add to total but are not checked.
        const uint64_t primera = uint64_t{s} * filas_tira;
        if (primera >= alto) continue;
        const uint64_t filas = std::min<uint64_t>(filas_tira, alto - primera);
        const uint64_t inicio = TIFFGetStrileOffset(tif, s);
        // inicio is compared first so that fichero − inicio cannot wrap around.
        if (inicio > fichero || cuenta > fichero - inicio)
            Rechazar("La pagina TIFF esta incompleta en el fichero (la tira " + std::to_string(s) +
                     " pasa del final del fichero)");
        codificados += cuenta;
        bool cabe;
        // A 100-byte fax strip can carry at most 800 rows and 6,553,600 pixels.
        if (fax)
            cabe = filas <= cuenta * 8 && filas * ancho <= cuenta * kPixelesPorByteFax;
        else if (expansion == 0)
            cabe = true;  // JPEG: the page as a whole, below
        else
            cabe = filas * linea <= cuenta * expansion;
        if (!cabe)
            Rechazar("La pagina TIFF esta incompleta en el fichero (la tira " + std::to_string(s) + " trae " +
                     std::to_string(cuenta) + " bytes para " + std::to_string(filas) + " filas, compresion " +
                     NombreCompresion(compresion) + ")");
    }
    // JPEG data describes the page as a whole, so the rule applies to all strips together. For
    // old-style JPEG, the interchange-format bytes count too, capped at the file size.
    if (compresion == COMPRESSION_JPEG || compresion == COMPRESSION_OJPEG) {
        uint64_t intercambio = 0;
        if (compresion == COMPRESSION_OJPEG) TIFFGetField(tif, TIFFTAG_JPEGIFBYTECOUNT, &intercambio);
        intercambio = std::min(intercambio, fichero);
        if (uint64_t{alto} * ancho > (codificados + intercambio) * ksm_formato::kPixelesPorByteJpeg)
            Rechazar("La pagina TIFF esta incompleta en el fichero (" + std::to_string(codificados) +
                     " bytes JPEG para " + std::to_string(alto) + " filas)");
    }
    return total;
}

// Clears the bits and bytes of each 1-bit row past the width: a file's
// padding bits are not pixels, whatever the file or an inversion put there.
void LimpiarRelleno(KSM_Imagen& img) {
    // fin is the last bit of the row's bytes. With 216 bytes per row and a width of 1700, bits
    // 1700 to 1727 become 0.
    const int64_t fin = int64_t{img.bytes_por_fila} * 8 - 1;
    for (int y = 0; y < img.Alto(); ++y) ksm_bits::PonerBits(img.filas[y], img.Ancho(), fin, 0);
}

}  // namespace

// Returns null when the options or the open fail. Otherwise the caller owns the handle and must
// close it with TIFFClose.
TIFF* KSM_TiffAbrir(const std::string& nombre, const char* modo) {
    TIFFOpenOptions* o = Opciones();
    if (o == nullptr) return nullptr;
    TIFF* t = TIFFOpenExt(nombre.c_str(), modo, o);
    TIFFOpenOptionsFree(o);
    return t;
}

// The checks all come before the image is allocated: directory, tags, depth and codec, size, then
// strips. Rows are read after that, then orientation, photometric inversion and palette are
// applied. Padding is cleared last.
std::unique_ptr<KSM_Imagen> KSM_TiffLeerPagina(TIFF* tif, long pagina, uint8_t& compresion_leida) {
    // Cleared first so that only warnings raised while this directory is read count as damage.
    dano_leido.clear();
    // The page number is range-checked before it is narrowed to tdir_t.
    if (tif == nullptr || pagina < 0 || pagina >= static_cast<long>(std::numeric_limits<tdir_t>::max()) ||
        !TIFFSetDirectory(tif, static_cast<tdir_t>(pagina)))
        Error(kMetodoLeer, "No puedo leer en la posicion especificada");
    if (!dano_leido.empty()) Rechazar("TIFF incompleto o dañado: " + dano_leido);

    uint32_t ancho = 0, alto = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &ancho)) Error(kMetodoLeer, "Error al cargar TIFFTAG_IMAGEWIDTH");
    if (!TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &alto)) Error(kMetodoLeer, "Error al cargar TIFFTAG_IMAGELENGTH");
    // These defaults stand when a tag is absent. A missing Y resolution leaves yres at 0, which
    // Resolucion turns into 0.
    uint16_t bps = 1, spp = 1, fotometrica = PHOTOMETRIC_MINISWHITE, orientacion = ORIENTATION_TOPLEFT;
    uint16_t compresion = COMPRESSION_NONE, plano = PLANARCONFIG_CONTIG, unidad = RESUNIT_INCH;
    float xres = 200, yres = 0, xpos = -1, ypos = -1;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &fotometrica);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientacion);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unidad);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    const bool hay_x = TIFFGetField(tif, TIFFTAG_XPOSITION, &xpos) == 1;
    const bool hay_y = TIFFGetField(tif, TIFFTAG_YPOSITION, &ypos) == 1;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compresion);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &plano);
    // Any other compression leaves the caller's compresion_leida unchanged.
    switch (compresion) {
        case COMPRESSION_NONE: compresion_leida = kNoComp; break;
        case COMPRESSION_CCITTFAX4: compresion_leida = kCcitt4; break;
        case COMPRESSION_PACKBITS: compresion_leida = kPackbits; break;
        default: break;
    }

    const int bits = Profundidad(tif, bps, spp, plano, fotometrica, compresion);
    // A negative block size means the size is too large or invalid.
    const int64_t bloque = ksm_formato::TamanoBloque(ancho, alto, bits);
    if (bloque < 0) Error(kMetodoLeer, "Imagen demasiado grande o de tamaño no valido");
    // Each TIFFReadScanline writes TIFFScanlineSize64 bytes into one image row, so that size must
    // fit within one row's share of the block.
    if (TIFFScanlineSize64(tif) > static_cast<uint64_t>(bloque / alto))
        Error(kMetodoLeer, "Error al leer la imagen TIFF");
    // The strips are checked before anything is allocated, so a truncated or overstated page is
    // refused before memory is committed.
    const uint64_t total = ComprobarTiras(tif, ancho, alto, compresion);

    int dpi = Resolucion(xres, unidad);
    // Only the X resolution falls back to 200. A missing or invalid Y resolution stays 0.
    if (dpi == 0) dpi = 200;
    const int dpi_y = Resolucion(yres, unidad);
    const int w = static_cast<int>(ancho), h = static_cast<int>(alto);
    // Every row is read into the image below, so it is not cleared first.
    std::unique_ptr<KSM_Imagen> img = KSM_Imagen::CrearPorEscribir(bits, w, h, dpi, dpi_y);
    // The origin is set only when both position tags are present. Otherwise it keeps its default.
    if (hay_x && hay_y) img->origen = KSM_Punto(Posicion(xpos), Posicion(ypos));

    // For bottom-right pages, rows are stored from the bottom up here, and ReflejoVertical is
    // applied once all rows are read.
    const bool girar = orientacion == ORIENTATION_BOTRIGHT;
    for (int y = 0; y < h; ++y) {
        uint8_t* fila = img->filas[girar ? h - 1 - y : y];
        if (TIFFReadScanline(tif, fila, static_cast<uint32_t>(y), 0) < 0)
            Error(kMetodoLeer, "Error al leer la imagen TIFF");
        // Turns libtiff's red-green-blue samples into the image's blue-green-red order.
        if (bits == 24)
            for (int x = 0; x < w; ++x) std::swap(fila[3 * x], fila[3 * x + 2]);
    }
    if (girar) img->ReflejoVertical();
    // The sum of every strip's byte count, including strips past the last row, truncated to 32
    // bits.
    img->longitud_datos = static_cast<uint32_t>(total);

    // 1-bit pages are kept in the min-is-white sense, the one the writer stores, so min-is-black
    // pages are inverted.
    if (fotometrica == PHOTOMETRIC_MINISBLACK && bits == 1) img->Invertir();
    // A 1-bit palette whose entry 0 is darker than entry 1 is stored min-is-black, so it is
    // inverted into the same min-is-white sense.
    if (fotometrica == PHOTOMETRIC_PALETTE && bits <= 8) {
        uint16_t *rojo = nullptr, *verde = nullptr, *azul = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &rojo, &verde, &azul) || !rojo || !verde || !azul)
            Error("LeerFicheroTiff()", "No se encontró la paleta");
        // The tables belong to libtiff (2^BitsPerSample entries each).
        if (bits == 8)
            img->bitmap->PonerPaleta(reinterpret_cast<const int16_t*>(rojo), reinterpret_cast<const int16_t*>(verde),
                                     reinterpret_cast<const int16_t*>(azul));
        else if (Luminancia(rojo[0], verde[0], azul[0]) < Luminancia(rojo[1], verde[1], azul[1]))
            img->Invertir();
    }
    // Runs after every inversion, because inverting also flips the padding bits.
    if (bits == 1) LimpiarRelleno(*img);
    return img;
}

// ---- Writing ---------------------------------------------------------------

std::string KSM_TiffTextoFirma(const uint8_t* datos, size_t longitud, uint8_t marca) {
    // Gives EVP_Digest a valid pointer with length 0 when datos is null.
    static const uint8_t nada = 0;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // Any digest length other than MD5's 16 bytes is refused.
    if (!EVP_Digest(datos != nullptr ? datos : &nada, datos != nullptr ? longitud : 0, md, &n, EVP_md5(), nullptr) ||
        n != 16)
        throw KSM_Excepcion("EscribirTAGFirma", "AnadirImagen()", "No se pudo calcular el resumen MD5");
    // The marker byte comes first, then the digest bytes up to the first zero byte. The text goes
    // into a tag as a C string, which would end at that byte anyway.
    std::string texto(1, static_cast<char>(marca));
    for (unsigned i = 0; i < n && md[i] != 0; ++i) texto.push_back(static_cast<char>(md[i]));
    return texto;
}

// The text goes into the current directory's ImageDescription, so it must be set before
// TIFFWriteDirectory.
void KSM_TiffEscribirFirma(TIFF* tif, const uint8_t* datos, size_t longitud, uint8_t marca) {
    if (tif == nullptr)
        throw KSM_Excepcion("EscribirTAGFirma", "AnadirImagen()", "El fichero no es TIFF o no esta abierto para añadir");
    const std::string texto = KSM_TiffTextoFirma(datos, longitud, marca);
    if (!TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, texto.c_str()))
        throw KSM_Excepcion("EscribirTAGFirma", "AnadirImagen()", kNoGrabado);
}

namespace {

// Tags of one page; yres of the auxiliary file is DPI(), of the page DPIY().
bool PonerCampos(TIFF* t, const KSM_Imagen& img, uint16_t compresion, uint16_t fotometrica, int yres) {
    // Negative resolutions and origins are written as 0. The whole page is one strip; an image
    // with no rows still gets a RowsPerStrip of 1.
    const int bits = img.BitsPorPixel();
    const uint32_t alto = static_cast<uint32_t>(img.Alto());
    return TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(img.Ancho())) &&
           TIFFSetField(t, TIFFTAG_IMAGELENGTH, alto) &&
           TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
           TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, bits == 24 ? 3 : 1) &&
           TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<double>(std::max(img.DPI(), 0))) &&
           TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<double>(std::max(yres, 0))) &&
           TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
           TIFFSetField(t, TIFFTAG_XPOSITION, static_cast<double>(std::max(img.origen.x, 0))) &&
           TIFFSetField(t, TIFFTAG_YPOSITION, static_cast<double>(std::max(img.origen.y, 0))) &&
           TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits == 24 ? 8 : bits) &&
           TIFFSetField(t, TIFFTAG_COMPRESSION, compresion) &&
           TIFFSetField(t, TIFFTAG_PHOTOMETRIC, fotometrica) &&
           TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
           TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(alto, 1));
}

// Rows 0 … Alto − 1, colour rows turned into red-green-blue.
bool EscribirFilas(TIFF* t, const KSM_Imagen& img) {
    // Rows are copied into a buffer so that the colour swap never touches the caller's image.
    const int w = img.Ancho(), h = img.Alto();
    const bool color = img.BitsPorPixel() == 24;
    std::vector<uint8_t> fila(static_cast<size_t>(img.bytes_por_fila));
    for (int y = 0; y < h; ++y) {
        std::copy_n(img.filas[y], fila.size(), fila.begin());
        if (color)
            for (int x = 0; x < w; ++x) std::swap(fila[3 * x], fila[3 * x + 2]);
        if (TIFFWriteScanline(t, fila.data(), static_cast<uint32_t>(y), 0) < 0) return false;
    }
    return true;
}

// Removes the named file at scope exit.
class Borrar {
public:
    // Unlinks whether the scope ends normally or through an exception.
    explicit Borrar(std::string n) : nombre_(std::move(n)) {}
    ~Borrar() { ::unlink(nombre_.c_str()); }
    Borrar(const Borrar&) = delete;
    Borrar& operator=(const Borrar&) = delete;

private:
    std::string nombre_;
};

// Digest text (marker 1) of the Group 4 strip libtiff writes for img, through
// a uniquely named auxiliary TIFF that is always removed.
std::string FirmaCcitt4(const KSM_Imagen& img) {
    // Writes img as a one-page Group 4 TIFF, reads its raw strips back, and hashes them.
    if (img.BitsPorPixel() != 1) Error(kMetodoEscribir, kNoCcitt4);
    std::error_code ec;
    std::filesystem::path carpeta = std::filesystem::temp_directory_path(ec);
    // Falls back to /tmp when the system temporary directory cannot be found.
    if (ec) carpeta = "/tmp";
    std::string nombre = (carpeta / "TifAuxXXXXXX").string();
    // mkstemp replaces the XXXXXX in nombre, then creates and opens the file.
    const int fd = ::mkstemp(nombre.data());
    if (fd < 0) Error(kMetodoEscribir, "No se pudo crear el fichero auxiliar");
    // Created only after mkstemp succeeds, so every later exit removes the file.
    const Borrar borrar(nombre);

    TIFFOpenOptions* o = Opciones();
    // libtiff takes over fd only when the open succeeds. On failure, fd is closed by hand.
    TIFF* crudo = o != nullptr ? TIFFFdOpenExt(fd, nombre.c_str(), "w", o) : nullptr;
    TIFFOpenOptionsFree(o);
    if (crudo == nullptr) {
        ::close(fd);
        Error(kMetodoEscribir, "No se pudo crear el fichero auxiliar");
    }
    {
        // The inner scope closes the file, which writes it out in full, before it is reopened for
        // reading.
        Tiff aux(crudo);  // closing it closes fd
        if (!PonerCampos(aux.get(), img, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, img.DPI()) ||
            !EscribirFilas(aux.get(), img) || !TIFFWriteDirectory(aux.get()))
            Error(kMetodoEscribir, kNoGrabado);
    }
    // The raw strips are the coded Group 4 bytes themselves, with nothing decoded.
    Tiff lectura(KSM_TiffAbrir(nombre, "r"));
    if (!lectura) Error(kMetodoEscribir, kNoGrabado);
    std::vector<uint8_t> tiras;
    for (uint32_t s = 0, n = TIFFNumberOfStrips(lectura.get()); s < n; ++s) {
        const uint64_t tam = TIFFRawStripSize64(lectura.get(), s);
        // TIFFRawStripSize64 returns (uint64)-1 on error. Strips above kMaxBloquePixeles are
        // refused before the buffer grows.
        if (tam == static_cast<uint64_t>(-1) || tam > static_cast<uint64_t>(ksm_formato::kMaxBloquePixeles))
            Error(kMetodoEscribir, kNoGrabado);
        const size_t antes = tiras.size();
        tiras.resize(antes + tam);
        if (tam > 0 && TIFFReadRawStrip(lectura.get(), s, tiras.data() + antes, static_cast<tmsize_t>(tam)) !=
                           static_cast<tmsize_t>(tam))
            Error(kMetodoEscribir, kNoGrabado);
    }
    // Marker 1 marks a digest of coded data. KSM_TiffGuardarPagina uses marker 2 for a digest of
    // pixel bytes.
    return KSM_TiffTextoFirma(tiras.data(), tiras.size(), 1);
}

}  // namespace

void KSM_TiffGuardarPagina(TIFF* tif, const KSM_Imagen& img, int compresion, int calidad) {
    std::string firma;
    // FirmaCcitt4 runs before tif is checked, and it refuses images that are not 1-bit.
    if (compresion == kCcitt4Firmado) firma = FirmaCcitt4(img);
    if (tif == nullptr) Error(kMetodoEscribir, "El fichero no es TIFF o no esta abierto para escribir o añadir");
    // An image without a bitmap counts as depth 0 and is refused.
    const int bits = img.TieneBitmap() ? img.BitsPorPixel() : 0;
    if (bits != 1 && bits != 8 && bits != 24) Error(kMetodoEscribir, "Profundidad solo puede ser 1 , 8 o 24");

    uint16_t codigo;
    // Compression codes the switch does not know write the page uncompressed.
    switch (compresion) {
        case kCcitt4:
        case kCcitt4Firmado:
            if (bits != 1) Error(kMetodoEscribir, kNoCcitt4);
            codigo = COMPRESSION_CCITTFAX4;
            break;
        case kJpeg:
            if (bits != 8) Error(kMetodoEscribir, "Una imagen bitonal no se puede grabar como JPEG");
            codigo = COMPRESSION_JPEG;
            break;
        case kPackbits: codigo = COMPRESSION_PACKBITS; break;
        default: codigo = COMPRESSION_NONE; break;
    }
    // 1-bit images are written min-is-white, 8-bit ones min-is-black, and 24-bit ones as RGB.
    const uint16_t fotometrica = bits == 1 ? PHOTOMETRIC_MINISWHITE : bits == 8 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    if (!PonerCampos(tif, img, codigo, fotometrica, img.DPIY())) Error(kMetodoEscribir, kNoGrabado);
    // Quality is clamped to 0–100 before libtiff sees it, and JPEG pages take RGB input. Only the
    // Huffman tables go into the shared JPEGTables field.
    if (codigo == COMPRESSION_JPEG &&
        !(TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(calidad, 0, 100)) &&
          TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) &&
          TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, JPEGTABLESMODE_HUFF)))
        Error(kMetodoEscribir, kNoGrabado);
    // Marker 2: the digest covers Alto × bytes_por_fila bytes of the stored rows, taken before any
    // colour swap.
    if (compresion != kCcitt4Firmado)
        KSM_TiffEscribirFirma(tif, img.datos, static_cast<size_t>(img.Alto()) * img.bytes_por_fila, 2);
    if (!EscribirFilas(tif, img)) Error(kMetodoEscribir, kNoGrabado);
    // The Group 4 digest replaces the description only on signed pages, and only once the rows are
    // written.
    if (compresion == kCcitt4Firmado && !TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, firma.c_str()))
        Error(kMetodoEscribir, kNoGrabado);
    // Writing the directory finishes the page, and the next page starts a new directory.
    if (!TIFFWriteDirectory(tif)) Error(kMetodoEscribir, kNoGrabado);
}
