// VT_Tif: the TIFF/JPEG functions (*_TIF, Invertir_TIF) over libtiff (handles
// opened with silenced handlers, KSM_TiffAbrir) and VT_Jpeg.
#include "VT_Tif.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "KSM_Excepcion.h"
#include "KSM_Tiff.h"
#include "VT_Img.h"

namespace vt {

namespace kc = ksm_contenedor;

namespace {

// Error sites (the `sitio` VORNTIFF_ConsultarError gives): fixed values that
// hosts compare, named by what failed.
constexpr short kSitioAbrirJpeg = 324;           // the JPEG file cannot be opened
constexpr short kSitioAbrirTiff = 359;           // the TIFF file cannot be opened
constexpr short kSitioTipoFichero = 369;         // the name is neither .tif nor .jpg
constexpr short kSitioCabeceraJpeg = 465;        // no JPEG open for reading, or its header unreadable
constexpr short kSitioSegundaJpeg = 474;         // a JPEG file has one page only
constexpr short kSitioJpegVacio = 482;           // the JPEG file is empty
constexpr short kSitioSiguientePagina = 502;     // no TIFF open for reading, or no further page
constexpr short kSitioConsultarCabecera = 560;   // no header to give
constexpr short kSitioAncho = 628;               // width missing or too large
constexpr short kSitioAlto = 638;                // height missing or too large
constexpr short kSitioLongitud = 649;            // the data length is out of range
constexpr short kSitioCompresion = 720;          // no compression tag
constexpr short kSitioJpegAntiguo = 745;         // old-style JPEG compression
constexpr short kSitioConsultarBitmap = 898;     // no file to read, or no memory
constexpr short kSitioLeerJpeg = 928;            // the JPEG file cannot be read whole
constexpr short kSitioSumarTiras = 969;          // the strips cannot be measured
constexpr short kSitioLeerTiras = 1002;          // the strips are too long or cannot be read
constexpr short kSitioGrabarJpeg = 1109;         // the JPEG file cannot be written
constexpr short kSitioGrabarUnidad = 1127;       // no TIFF open for writing, or the resolution unit
constexpr short kSitioGrabarAncho = 1135;        // ImageWidth
constexpr short kSitioGrabarAlto = 1143;         // ImageLength
constexpr short kSitioGrabarResX = 1158;         // XResolution
constexpr short kSitioGrabarResY = 1166;         // YResolution
constexpr short kSitioGrabarCompresion = 1205;   // Compression
constexpr short kSitioGrabarBits = 1224;         // BitsPerSample
constexpr short kSitioGrabarFotometrica = 1233;  // Photometric
constexpr short kSitioGrabarOrdenBits = 1247;    // FillOrder
constexpr short kSitioGrabarOrientacion = 1294;  // Orientation
constexpr short kSitioGrabarMuestras = 1306;     // SamplesPerPixel
constexpr short kSitioGrabarFilasTira = 1316;    // RowsPerStrip
constexpr short kSitioGrabarPlanar = 1325;       // PlanarConfig
constexpr short kSitioGrabarLongitud = 1347;     // the bitmap is missing or shorter than its header says
constexpr short kSitioGrabarDescripcion = 1354;  // ImageDescription (the page digest)
constexpr short kSitioGrabarJpegNuevo = 1373;    // the JPEG page cannot be encoded
constexpr short kSitioGrabarTira = 1458;         // the strip cannot be written
constexpr short kSitioGrabarDirectorio = 1468;   // the page directory cannot be written
constexpr short kSitioInvertirOrigen = 1549;     // the source TIFF cannot be opened
constexpr short kSitioInvertirDestino = 1561;    // the destination TIFF cannot be opened
constexpr short kSitioInvertirFilas = 1826;      // the rows cannot be copied
constexpr short kSitioTemporalTif = 2821;        // the temporary TIFF cannot be made
constexpr short kSitioReenvasar = 3066;          // the page cannot be copied into one strip
constexpr short kSitioPaginaNoSoportada = 3418;  // a page of a kind that is not read
constexpr short kSitioAnchoFilas = 3425;         // the page is too wide
constexpr short kSitioAltoFilas = 3432;          // the page is too tall
constexpr short kSitioTemporalJpeg = 3483;       // the temporary JPEG cannot be made
constexpr short kSitioCodificarJpeg = 3520;      // the page cannot be encoded as JPEG
constexpr short kSitioReservarJpeg = 3580;       // the encoded page is too long, or no memory
constexpr short kSitioLeerTemporalJpeg = 3589;   // the temporary JPEG cannot be read back

// Orientation 1 … 8 and the type-byte bits, in both directions.
constexpr uint8_t kOrientaciones[9] = {0x00, 0x00, 0x80, 0x40, 0xC0, 0xE0, 0x20, 0xA0, 0x60};

// The extension after the last "." (case ignored) is tif or jpg.
Tipo TipoPorNombre(const std::string& nombre) {
    // Only the text after the last dot counts, with case ignored. "a.TIF" gives kTiff and
    // "x.tar.tif" gives kTiff, but "a.jpeg" gives kNinguno because only "jpg" is matched, and so
    // does a name with no dot.
    const size_t punto = nombre.rfind('.');
    if (punto == std::string::npos) return Tipo::kNinguno;
    std::string ext = nombre.substr(punto + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "tif") return Tipo::kTiff;
    if (ext == "jpg") return Tipo::kJpeg;
    return Tipo::kNinguno;
}

// Header bytes of a record header, and the 54 bytes of the interface.
void Exportar(const uint8_t* registro, VORNTIFF_Cabecera* cab) {
    // Copies the interface's window of kLargoCabecera bytes, starting at kInicioCabecera in the
    // record header.
    std::memcpy(cab->bytes, registro + kInicioCabecera, kLargoCabecera);
}
void Importar(const VORNTIFF_Cabecera& cab, uint8_t* registro) {
    // The whole record header is zeroed first, so bytes outside the interface's window start at 0.
    std::memset(registro, 0, kc::kCabecera);
    std::memcpy(registro + kInicioCabecera, cab.bytes, kLargoCabecera);
}

// Maps a libtiff Compression to the record's coding code. Any coding not listed falls back to 0.
uint8_t CodigoDeCompresion(uint16_t c) {
    switch (c) {
        case COMPRESSION_NONE: return 3;
        case COMPRESSION_CCITTFAX3: return 0;
        case COMPRESSION_CCITTFAX4: return 1;
        case COMPRESSION_LZW: return 7;
        case COMPRESSION_PACKBITS: return 2;
        default: return 0;
    }
}

// The reverse mapping for record codes 0 to 3 and 7. Code 7 becomes new-style JPEG when the
// library's formato is 0 and old-style otherwise. Any other code is returned unchanged as a
// libtiff value.
uint16_t CompresionDeCodigo(uint8_t codigo) {
    switch (codigo) {
        case 0: return COMPRESSION_CCITTFAX3;
        case 1: return COMPRESSION_CCITTFAX4;
        case 2: return COMPRESSION_PACKBITS;
        case 3: return COMPRESSION_NONE;
        case 7: return EstadoLibreria().formato == 0 ? COMPRESSION_JPEG : COMPRESSION_OJPEG;
        default: return codigo;
    }
}

// Bilevel codings a record carries as stored: none, Group 4, PackBits.
bool BilevelMovible(uint16_t c) {
    return c == COMPRESSION_NONE || c == COMPRESSION_CCITTFAX4 || c == COMPRESSION_PACKBITS;
}

// Sum of the page's StripByteCounts; false when missing or over 2^31 - 1.
bool SumaTiras(TIFF* tif, int64_t& suma) {
    uint64_t* cuentas = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &cuentas) || cuentas == nullptr) return false;
    suma = 0;
    for (uint32_t i = 0, n = TIFFNumberOfStrips(tif); i < n; ++i) {
        if (cuentas[i] > uint64_t(INT32_MAX) - uint64_t(suma)) return false;
        suma += static_cast<int64_t>(cuentas[i]);
    }
    return true;
}

int64_t LongitudDe(const std::string& nombre) {
    // The "e" flag (a glibc extension) opens the descriptor close-on-exec. The result is -1 when
    // the file cannot be opened.
    std::FILE* f = std::fopen(nombre.c_str(), "rbe");
    if (f == nullptr) return -1;
    const int64_t n = LongitudFichero(f);
    std::fclose(f);
    return n;
}

// Reads n bytes of f from its start in pieces into destino; restores the position.
bool LeerTodo(std::FILE* f, uint8_t* destino, int64_t n) {
    const int64_t pos = ftello(f);
    if (pos < 0 || fseeko(f, 0, SEEK_SET) != 0) return false;
    int64_t hecho = 0;
    while (hecho < n) {
        const size_t pieza = static_cast<size_t>(std::min<int64_t>(kPieza, n - hecho));
        if (std::fread(destino + hecho, 1, pieza, f) != pieza) break;
        hecho += pieza;
    }
    return fseeko(f, pos, SEEK_SET) == 0 && hecho == n;
}

// ---- ConsultarCabecera_TIF -------------------------------------------------

short CabeceraTiff(uint8_t* r) {
    // Width and height go into both the long and the short fields. The data length is the sum of
    // the strips as stored, not the decoded size.
    TIFF* tif = TifAbierto().tif;
    uint32_t ancho = 0, alto = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &ancho) || ancho > kMaxLado) return Fallo(kConsultarCabTif, kSitioAncho);
    if (!TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &alto) || alto > kMaxLado) return Fallo(kConsultarCabTif, kSitioAlto);
    Poner16(r, kc::kCampoAncho, int(ancho));
    Poner16(r, kc::kCampoAnchoCorto, int(ancho));
    Poner16(r, kc::kCampoAlto, int(alto));
    Poner16(r, kc::kCampoAltoCorto, int(alto));
    int64_t suma = 0;
    if (!SumaTiras(tif, suma)) return Fallo(kConsultarCabTif, kSitioLongitud);
    Poner32(r, kc::kCampoLongitud, suma);
    float xres = 0;
    int res = 200;
    // XResolution is taken without converting its unit. A non-finite value, or one outside
    // 70…32767, becomes 200: 72 is kept as 72, while 50 becomes 200.
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && std::isfinite(xres) && xres >= 70 && xres <= 32767)
        res = static_cast<int>(xres);
    Poner16(r, kc::kCampoDpi, res);
    uint16_t compresion = 0, bps = 1, orientacion = ORIENTATION_TOPLEFT, orden = FILLORDER_MSB2LSB;
    if (!TIFFGetField(tif, TIFFTAG_COMPRESSION, &compresion)) return Fallo(kConsultarCabTif, kSitioCompresion);
    // Old-style JPEG pages are refused here, before any other field is read.
    if (compresion == COMPRESSION_OJPEG) return Fallo(kConsultarCabTif, kSitioJpegAntiguo);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientacion);
    TIFFGetField(tif, TIFFTAG_FILLORDER, &orden);
    // A bilevel page whose black is 0 keeps its bits and says so with the
    // invert flag, which the file class applies and GrabarImagen_TIF writes
    // back as Photometric 1: the picture stays the same everywhere.
    uint16_t spp = 1, fotometrica = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &fotometrica);
    // Only a 1-bit, single-sample MinIsBlack page sets the flag. Without a Photometric tag the
    // default is MinIsWhite, so the flag is not set.
    if (bps == 1 && spp == 1 && fotometrica == PHOTOMETRIC_MINISBLACK) r[kc::kCampoInvertir] = 1;
    // The coding code and the orientation bits share the type byte.
    r[kc::kCampoTipo] = static_cast<uint8_t>(CodigoDeCompresion(compresion) | BitsOrientacion(orientacion));
    r[kc::kCampoBits] = static_cast<uint8_t>(bps);
    // FillOrder 1 (MSB2LSB) gives 1, matching kMsbPrimero, and 2 (LSB2MSB) gives 0.
    r[kc::kCampoOrdenBits] = static_cast<uint8_t>(orden % 2);
    return 0;
}

// Uses the header CargarCabecera_TIF already read when it cached one; otherwise the header is read
// now. The length is that of the whole file, and a density of 69 or less becomes 200 whatever its
// unit.
short CabeceraJpeg(uint8_t* r) {
    FicheroTif& t = TifAbierto();
    if (!t.cabecera_jpeg && !JpegCabeceraEnFichero(t.jpeg, t.info))
        return Fallo(kConsultarCabTif, kSitioConsultarCabecera);
    const InfoJpeg& i = t.info;
    if (i.ancho > int(kMaxLado) || i.alto > int(kMaxLado)) return Fallo(kConsultarCabTif, kSitioAncho);
    const int64_t largo = LongitudFichero(t.jpeg);
    if (largo < 0 || largo > kMaxBuffer) return Fallo(kConsultarCabTif, kSitioLongitud);
    Poner16(r, kc::kCampoAncho, i.ancho);
    Poner16(r, kc::kCampoAnchoCorto, i.ancho);
    Poner16(r, kc::kCampoAlto, i.alto);
    Poner16(r, kc::kCampoAltoCorto, i.alto);
    Poner32(r, kc::kCampoLongitud, largo);
    Poner16(r, kc::kCampoDpi, i.densidad_x > 69 ? i.densidad_x : 200);
    r[kc::kCampoTipo] = kc::kCodigoJpeg;
    r[kc::kCampoBits] = kc::kBitsJpeg;
    r[kc::kCampoOrdenBits] = 0;
    return 0;
}

// ---- ConsultarBitmap_TIF ---------------------------------------------------

short BitmapJpeg(uint8_t** bitmap) {
    // The bitmap is the JPEG file exactly as stored, read whole into the buffer Entregar gives.
    std::FILE* f = TifAbierto().jpeg;
    const int64_t n = LongitudFichero(f);
    if (n < 0 || n > kMaxBuffer) return Fallo(kConsultarBitmapTif, kSitioLeerJpeg);
    uint8_t* b = Entregar(bitmap, size_t(n), EstadoLibreria().buffer_tif);
    if (b == nullptr) return Fallo(kConsultarBitmapTif, kSitioConsultarBitmap);
    if (!LeerTodo(f, b, n)) return Fallo(kConsultarBitmapTif, kSitioLeerJpeg);
    return 0;
}

// Step 2: an 8 or 24-bit page encoded as JPEG through a temporary file.
short BitmapComoJpeg(uint8_t* r, uint8_t** bitmap) {
    // FilasTiff checks depth, size and colour model, and each of its errors is mapped to a site.
    TIFF* tif = TifAbierto().tif;
    FilasTiff filas(tif);
    switch (filas.Error()) {
        case FilasTiff::kNada: break;
        case FilasTiff::kAncho: return Fallo(kConsultarBitmapTif, kSitioAnchoFilas);
        case FilasTiff::kAlto: return Fallo(kConsultarBitmapTif, kSitioAltoFilas);
        default: return Fallo(kConsultarBitmapTif, kSitioPaginaNoSoportada);
    }
    // BitmapTiff sends 1-bit pages elsewhere; this check keeps the row reader to 8 and 24-bit
    // pages.
    if (filas.Bits() == 1) return Fallo(kConsultarBitmapTif, kSitioPaginaNoSoportada);
    int dpi_x, dpi_y;
    ResolucionesTiff(tif, dpi_x, dpi_y);
    Temporal temporal(".jpg");
    if (!temporal.Creado()) return Fallo(kConsultarBitmapTif, kSitioTemporalJpeg);
    // The file is opened "w+" so the encoded stream can be read back through the same handle. The
    // Temporal removes the file when it goes out of scope.
    std::FILE* f = std::fopen(temporal.Ruta().c_str(), "w+be");
    if (f == nullptr) return Fallo(kConsultarBitmapTif, kSitioTemporalJpeg);
    // The page is encoded at quality 90. Each row comes from FilasTiff, which returns grey or RGB
    // bytes.
    const ParametrosJpeg p{filas.Ancho(), filas.Alto(), filas.Componentes(), dpi_x, dpi_y, 90};
    const ResultadoJpeg hecho = JpegCodificar(f, p, [&](uint8_t* fila, int y) { return filas.Leer(fila, y); });
    short codigo = 0;
    // The flush comes before the length is measured, so LongitudFichero sees every byte written.
    if (hecho != ResultadoJpeg::kBien || std::fflush(f) != 0) {
        codigo = Fallo(kConsultarBitmapTif, kSitioCodificarJpeg);
    } else {
        const int64_t n = LongitudFichero(f);
        uint8_t* b = n >= 0 && n <= kMaxBuffer ? Entregar(bitmap, size_t(n), EstadoLibreria().buffer_tif) : nullptr;
        if (b == nullptr)
            codigo = Fallo(kConsultarBitmapTif, kSitioReservarJpeg);
        else if (!LeerTodo(f, b, n))
            codigo = Fallo(kConsultarBitmapTif, kSitioLeerTemporalJpeg);
        else {
            // The header changes only on success: it gets the length, the JPEG code in place of
            // the whole type byte, and the JPEG bit depth.
            Poner32(r, kc::kCampoLongitud, n);
            r[kc::kCampoTipo] = kc::kCodigoJpeg;
            r[kc::kCampoBits] = kc::kBitsJpeg;
        }
    }
    // The temporary file is closed on every path after it was opened.
    std::fclose(f);
    return codigo;
}

// Raw bytes of strip `tira` of tif appended to b at *hecho; false on failure.
bool LeerTiraCruda(TIFF* tif, uint32_t tira, uint8_t* b, int64_t n, int64_t& hecho) {
    uint64_t* cuentas = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &cuentas) || cuentas == nullptr) return false;
    const int64_t c = static_cast<int64_t>(cuentas[tira]);
    if (c > n - hecho) return false;
    if (c > 0 && TIFFReadRawStrip(tif, tira, b + hecho, c) != c) return false;
    hecho += c;
    return true;
}

// Tags of the single-strip copy; the failing tag's site, or 0.
short TagsCopia(TIFF* o, TIFF* d, uint16_t compresion) {
    uint32_t ancho = 0, alto = 0;
    uint16_t orientacion = ORIENTATION_TOPLEFT;
    float xres = 200, yres = 200;
    TIFFGetField(o, TIFFTAG_IMAGEWIDTH, &ancho);
    TIFFGetField(o, TIFFTAG_IMAGELENGTH, &alto);
    TIFFGetField(o, TIFFTAG_XRESOLUTION, &xres);
    if (!TIFFGetField(o, TIFFTAG_YRESOLUTION, &yres)) yres = xres;
    TIFFGetField(o, TIFFTAG_ORIENTATION, &orientacion);
    if (!std::isfinite(xres) || xres <= 0) xres = 200;
    if (!std::isfinite(yres) || yres <= 0) yres = xres;
    struct Paso {
        short sitio;
        bool hecho;
    };
    const Paso pasos[] = {
        {2829, TIFFSetField(d, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1},
        {2845, TIFFSetField(d, TIFFTAG_IMAGEWIDTH, ancho) == 1},
        {2861, TIFFSetField(d, TIFFTAG_IMAGELENGTH, alto) == 1},
        {2877, TIFFSetField(d, TIFFTAG_XRESOLUTION, double(xres)) == 1},
        {2893, TIFFSetField(d, TIFFTAG_YRESOLUTION, double(yres)) == 1},
        {2909, TIFFSetField(d, TIFFTAG_COMPRESSION, compresion) == 1},
        {2925, TIFFSetField(d, TIFFTAG_BITSPERSAMPLE, 1) == 1},
        {2941, TIFFSetField(d, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1},
        {2957, TIFFSetField(d, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) == 1},
        {2973, TIFFSetField(d, TIFFTAG_ORIENTATION, orientacion) == 1},
        {2989, TIFFSetField(d, TIFFTAG_SAMPLESPERPIXEL, 1) == 1},
        {3005, TIFFSetField(d, TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(alto, 1)) == 1},
        {3021, TIFFSetField(d, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1},
    };
    for (const Paso& p : pasos)
        if (!p.hecho) return p.sitio;
    return 0;
}

// Step 3: a bilevel page copied row by row into a single-strip temporary
// TIFF, whose strip becomes the bitmap.
short BitmapReenvasado(uint8_t* r, uint8_t** bitmap, uint16_t compresion) {
    TIFF* o = TifAbierto().tif;
    uint32_t alto = 0;
    TIFFGetField(o, TIFFTAG_IMAGELENGTH, &alto);
    const tmsize_t fila = TIFFScanlineSize(o);
    if (fila <= 0 || fila > kMaxBuffer) return Fallo(kConsultarBitmapTif, kSitioReenvasar);
    Temporal temporal(".tif");
    // A temporary file that cannot be made is reported under the open operation, and a tag that
    // cannot be set under the write operation.
    if (!temporal.Creado()) return Fallo(kAbrirTif, kSitioTemporalTif);
    TIFF* d = KSM_TiffAbrir(temporal.Ruta(), "w");
    if (d == nullptr) return Fallo(kAbrirTif, kSitioTemporalTif);
    const short sitio = TagsCopia(o, d, compresion);
    if (sitio != 0) {
        TIFFClose(d);
        return Fallo(kGrabarFicTif, sitio);
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(fila));
    bool bien = true;
    // Copying stops at the first row that cannot be read or written.
    for (uint32_t y = 0; y < alto && bien; ++y)
        bien = TIFFReadScanline(o, buffer.data(), y, 0) == 1 && TIFFWriteScanline(d, buffer.data(), y, 0) == 1;
    // The directory is written only when every row succeeded. The copy is closed either way.
    bien = bien && TIFFWriteDirectory(d) == 1;
    TIFFClose(d);
    if (!bien) return Fallo(kConsultarBitmapTif, kSitioReenvasar);

    TIFF* c = KSM_TiffAbrir(temporal.Ruta(), "rm");
    if (c == nullptr) return Fallo(kConsultarBitmapTif, kSitioReenvasar);
    int64_t n = 0, hecho = 0;
    uint8_t* b = nullptr;
    // A sum over kMaxBuffer, or a failed allocation, leaves b null, and the page then fails.
    if (SumaTiras(c, n) && n <= kMaxBuffer) b = Entregar(bitmap, size_t(n), EstadoLibreria().buffer_tif);
    bien = b != nullptr;
    for (uint32_t i = 0; bien && i < TIFFNumberOfStrips(c); ++i) bien = LeerTiraCruda(c, i, b, n, hecho);
    TIFFClose(c);
    if (!bien) return Fallo(kConsultarBitmapTif, kSitioReenvasar);
    Poner32(r, kc::kCampoLongitud, n);
    // The orientation bits of the type byte are kept while the coding code is replaced. Bits and
    // fill order match the copy, which is written 1-bit and MSB first.
    r[kc::kCampoTipo] = static_cast<uint8_t>((r[kc::kCampoTipo] & kMascaraOrientacion) | CodigoDeCompresion(compresion));
    r[kc::kCampoBits] = 1;
    r[kc::kCampoOrdenBits] = kc::kMsbPrimero;
    return 0;
}

// Step 4: the raw strips of a single-strip bilevel page.
short BitmapCrudo(uint8_t* r, uint8_t** bitmap) {
    TIFF* tif = TifAbierto().tif;
    int64_t n = 0;
    // The header's other fields stay as the caller sent them; only the length is set on success.
    if (!SumaTiras(tif, n)) return Fallo(kConsultarBitmapTif, kSitioSumarTiras);
    const int64_t largo = LongitudDe(TifAbierto().nombre);
    // Strip counts that claim more bytes than the file holds are refused before anything is
    // allocated. When the file's length cannot be read (-1), only kMaxBuffer limits n.
    if (n > kMaxBuffer || (largo >= 0 && n > largo)) return Fallo(kConsultarBitmapTif, kSitioLeerTiras);
    uint8_t* b = Entregar(bitmap, size_t(n), EstadoLibreria().buffer_tif);
    if (b == nullptr) return Fallo(kConsultarBitmapTif, kSitioLeerTiras);
    int64_t hecho = 0;
    for (uint32_t i = 0; i < TIFFNumberOfStrips(tif); ++i)
        if (!LeerTiraCruda(tif, i, b, n, hecho)) return Fallo(kConsultarBitmapTif, kSitioLeerTiras);
    Poner32(r, kc::kCampoLongitud, n);
    return 0;
}

// Dispatches on the page's kind. Examples: a single-strip MSB-first Group 4 page is read raw; an
// LZW bilevel page is copied as Group 4; a two-strip PackBits page is copied as PackBits; an 8-bit
// grey page is encoded as JPEG. Tags that are missing leave the 1-bit, uncompressed defaults.
short BitmapTiff(uint8_t* r, uint8_t** bitmap) {
    TIFF* tif = TifAbierto().tif;
    uint16_t bps = 1, spp = 1, orden = FILLORDER_MSB2LSB, compresion = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_FILLORDER, &orden);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compresion);
    if (compresion == COMPRESSION_OJPEG) return Fallo(kConsultarBitmapTif, kSitioPaginaNoSoportada);
    const int bits = bps * spp;
    // Any page with more than one bit per pixel takes the JPEG path, whatever its compression.
    if (bits > 1) return BitmapComoJpeg(r, bitmap);
    if (bits < 1) return Fallo(kConsultarBitmapTif, kSitioPaginaNoSoportada);
    uint32_t ancho = 0, alto = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &ancho) || ancho > kMaxLado || ancho < 1)
        return Fallo(kConsultarBitmapTif, kSitioAnchoFilas);
    if (!TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &alto) || alto > kMaxLado || alto < 1)
        return Fallo(kConsultarBitmapTif, kSitioAltoFilas);
    // Codings a record cannot carry (Group 3, LZW, Deflate, ...) become Group 4.
    if (!BilevelMovible(compresion)) return BitmapReenvasado(r, bitmap, COMPRESSION_CCITTFAX4);
    // Tiled bilevel pages in a coding the record can carry are refused.
    if (TIFFIsTiled(tif)) return Fallo(kConsultarBitmapTif, kSitioReenvasar);
    if (TIFFNumberOfStrips(tif) > 1 || orden != FILLORDER_MSB2LSB) return BitmapReenvasado(r, bitmap, compresion);
    return BitmapCrudo(r, bitmap);
}

// ---- GrabarImagen_TIF ------------------------------------------------------

short GrabarJpeg(const uint8_t* r, const uint8_t* bitmap) {
    // The header's length gives the number of bytes written, in kPieza pieces. A length of 0
    // writes nothing but still flushes and records the page's size and dpi.
    std::FILE* f = TifAbierto().jpeg;
    const int64_t n = Leer32s(r, kc::kCampoLongitud);
    if (f == nullptr || !TifAbierto().escritura || n < 0 || (n > 0 && bitmap == nullptr))
        return Fallo(kGrabarFicTif, kSitioGrabarJpeg);
    for (int64_t hecho = 0; hecho < n;) {
        const size_t pieza = static_cast<size_t>(std::min<int64_t>(kPieza, n - hecho));
        if (std::fwrite(bitmap + hecho, 1, pieza, f) != pieza) return Fallo(kGrabarFicTif, kSitioGrabarJpeg);
        hecho += pieza;
    }
    if (std::fflush(f) != 0) return Fallo(kGrabarFicTif, kSitioGrabarJpeg);
    const int dpi = Leer16(r, kc::kCampoDpi);
    PonerInfo(Leer16(r, kc::kCampoAncho), Leer16(r, kc::kCampoAlto), dpi, dpi);
    return 0;
}

// Decodes the JPEG bitmap into the page row by row.
bool EscribirJpegNuevo(TIFF* tif, const uint8_t* bitmap, int64_t n, bool gris, uint32_t alto) {
    if (!TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 50) || !TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) ||
        !TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, JPEGTABLESMODE_HUFF))
        return false;
    // The stream must have the page's size: its rows are the page's rows.
    InfoJpeg info;
    uint32_t ancho = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &ancho);
    if (!JpegCabeceraEnMemoria(bitmap, size_t(n), info) || uint32_t(info.ancho) != ancho ||
        uint32_t(info.alto) != alto)
        return false;
    // filas counts the rows handed over. Success needs exactly alto rows, and a row index at or
    // beyond alto stops decoding.
    uint32_t filas = 0;
    const bool bien = JpegDecodificar(bitmap, size_t(n), gris, [&](const uint8_t* fila, int y) {
        ++filas;  // the decoder's own row buffer, which the codec may scribble on
        return uint32_t(y) < alto && TIFFWriteScanline(tif, const_cast<uint8_t*>(fila), uint32_t(y), 0) == 1;
    });
    return bien && filas == alto;
}

// Tags are set in a fixed order, and each failure returns its own site. RowsPerStrip equals the
// height, so strip 0 holds the whole page. For a colour JPEG the header's 24 bits become 8 bits
// per sample with 3 samples, and info records 24. A grey JPEG gives 8 and 1; anything that is not
// JPEG gives 1 bit.
short GrabarTiff(const uint8_t* r, const uint8_t* bitmap) {
    TIFF* tif = TifAbierto().tif;
    if (tif == nullptr || !TifAbierto().escritura) return Fallo(kGrabarFicTif, kSitioGrabarUnidad);
    const uint8_t tipo = r[kc::kCampoTipo];
    const uint8_t codigo = tipo & kc::kMascaraCodigo;
    const int ancho = Leer16(r, kc::kCampoAncho), alto = Leer16(r, kc::kCampoAlto);
    int dpi = Leer16(r, kc::kCampoDpi);
    // A dpi under 70 is written as 200.
    if (dpi < 70) dpi = 200;
    const int64_t n = Leer32s(r, kc::kCampoLongitud);
    const bool jpeg = codigo == kc::kCodigoJpeg;
    const bool jpeg_nuevo = jpeg && EstadoLibreria().formato == 0;
    // A colour stream written anew keeps its colour: three RGB samples.
    InfoJpeg info;
    // Only a new-style JPEG whose stream reads as 3 components is colour. An old-style JPEG stays
    // one sample and MinIsBlack whatever the stream holds.
    const bool color = jpeg_nuevo && bitmap != nullptr && n > 0 && JpegCabeceraEnMemoria(bitmap, size_t(n), info) &&
                       info.componentes == 3;
    const int bits = jpeg ? std::min<int>(r[kc::kCampoBits], 8) : 1;
    if (!TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH)) return Fallo(kGrabarFicTif, kSitioGrabarUnidad);
    if (ancho < 1 || !TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(ancho)))
        return Fallo(kGrabarFicTif, kSitioGrabarAncho);
    if (alto < 1 || !TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(alto)))
        return Fallo(kGrabarFicTif, kSitioGrabarAlto);
    if (!TIFFSetField(tif, TIFFTAG_XRESOLUTION, double(dpi))) return Fallo(kGrabarFicTif, kSitioGrabarResX);
    if (!TIFFSetField(tif, TIFFTAG_YRESOLUTION, double(dpi))) return Fallo(kGrabarFicTif, kSitioGrabarResY);
    // Only old-style JPEG sets SubfileType, and the result of that call is not checked.
    if (jpeg && EstadoLibreria().formato != 0) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    if (!TIFFSetField(tif, TIFFTAG_COMPRESSION, CompresionDeCodigo(codigo)))
        return Fallo(kGrabarFicTif, kSitioGrabarCompresion);
    if (!TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits)) return Fallo(kGrabarFicTif, kSitioGrabarBits);
    // Bilevel data flagged as inverted has its black at 0 (see CabeceraTiff).
    const uint16_t fotometrica = jpeg    ? (color ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK)
                                 : r[kc::kCampoInvertir] != 0 ? PHOTOMETRIC_MINISBLACK
                                                              : PHOTOMETRIC_MINISWHITE;
    if (!TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, fotometrica)) return Fallo(kGrabarFicTif, kSitioGrabarFotometrica);
    if (!TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB)) return Fallo(kGrabarFicTif, kSitioGrabarOrdenBits);
    if (!TIFFSetField(tif, TIFFTAG_ORIENTATION, Orientacion(tipo & kMascaraOrientacion)))
        return Fallo(kGrabarFicTif, kSitioGrabarOrientacion);
    if (!TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, color ? 3 : 1)) return Fallo(kGrabarFicTif, kSitioGrabarMuestras);
    if (!TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(alto))) return Fallo(kGrabarFicTif, kSitioGrabarFilasTira);
    if (!TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)) return Fallo(kGrabarFicTif, kSitioGrabarPlanar);

    // The bitmap's length is the header's; a buffer of the library's own
    // must hold that many bytes.
    const int64_t propio = TamanoEntregado(bitmap);
    // TamanoEntregado gives -1 for a buffer the library did not hand out; for those, only null and
    // a negative length are refused.
    if (bitmap == nullptr || n < 0 || (propio >= 0 && n > propio)) return Fallo(kGrabarFicTif, kSitioGrabarLongitud);
    std::string firma;
    try {
        // The page digest goes into ImageDescription and is computed over the n bytes of the
        // bitmap. An exception from the digest is reported as a bad length.
        firma = KSM_TiffTextoFirma(bitmap, size_t(n), 1);
    } catch (const KSM_Excepcion&) {
        return Fallo(kGrabarFicTif, kSitioGrabarLongitud);
    }
    if (!TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, firma.c_str()))
        return Fallo(kGrabarFicTif, kSitioGrabarDescripcion);

    if (jpeg_nuevo) {
        // A new-style JPEG is decoded and written through libtiff's codec, grey unless the stream
        // is colour. Any other coding is written as one raw strip of exactly n bytes.
        if (!EscribirJpegNuevo(tif, bitmap, n, !color, uint32_t(alto)))
            return Fallo(kGrabarFicTif, kSitioGrabarJpegNuevo);
    } else if (TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(bitmap), n) != n) {
        return Fallo(kGrabarFicTif, kSitioGrabarTira);
    }
    if (!TIFFWriteDirectory(tif)) return Fallo(kGrabarFicTif, kSitioGrabarDirectorio);
    PonerInfo(ancho, alto, dpi, dpi);
    EstadoLibreria().info[kBits] = color ? 24 : bits;
    return 0;
}

// ---- Invertir_TIF ----------------------------------------------------------

// Copies the tags of the current page of o into d; the failing site or 0.
short TagsInvertidos(TIFF* o, TIFF* d, uint32_t& ancho, uint32_t& alto, float& xres, float& yres, uint16_t& bps) {
    uint16_t compresion = 0, orden = FILLORDER_MSB2LSB, orientacion = ORIENTATION_TOPLEFT, spp = 1;
    if (!TIFFSetField(d, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH)) return 1586;
    if (!TIFFGetField(o, TIFFTAG_IMAGEWIDTH, &ancho) || !TIFFSetField(d, TIFFTAG_IMAGEWIDTH, ancho)) return 1602;
    if (!TIFFGetField(o, TIFFTAG_IMAGELENGTH, &alto) || !TIFFSetField(d, TIFFTAG_IMAGELENGTH, alto)) return 1626;
    if (!TIFFGetField(o, TIFFTAG_XRESOLUTION, &xres) || !TIFFSetField(d, TIFFTAG_XRESOLUTION, double(xres)))
        return 1650;
    if (!TIFFGetField(o, TIFFTAG_YRESOLUTION, &yres) || !TIFFSetField(d, TIFFTAG_YRESOLUTION, double(yres)))
        return 1674;
    if (!TIFFGetField(o, TIFFTAG_COMPRESSION, &compresion) || compresion == COMPRESSION_OJPEG ||
        !TIFFSetField(d, TIFFTAG_COMPRESSION, compresion))
        return 1698;
    bps = 1;
    TIFFGetField(o, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(o, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(o, TIFFTAG_FILLORDER, &orden);
    TIFFGetField(o, TIFFTAG_ORIENTATION, &orientacion);
    // One sample per pixel is written: pages of more samples are refused.
    if (spp != 1 || !TIFFSetField(d, TIFFTAG_BITSPERSAMPLE, bps)) return 1715;
    if (!TIFFSetField(d, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK)) return 1728;
    if (!TIFFSetField(d, TIFFTAG_FILLORDER, orden)) return 1741;
    if (!TIFFSetField(d, TIFFTAG_ORIENTATION, orientacion)) return 1754;
    if (!TIFFSetField(d, TIFFTAG_SAMPLESPERPIXEL, 1)) return 1767;
    if (!TIFFSetField(d, TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(alto, 1))) return 1780;
    if (!TIFFSetField(d, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)) return 1792;
    return 0;
}

// The current page is copied first, then each following page until TIFFReadDirectory finds no
// more. Every page gets its own directory in d, and each byte of every row is complemented. The
// sizes, resolutions and bits recorded at the end are those of the last page.
short InvertirPaginas(TIFF* o, TIFF* d) {
    uint32_t ancho = 0, alto = 0;
    float xres = 0, yres = 0;
    uint16_t bps = 1;
    do {
        const short sitio = TagsInvertidos(o, d, ancho, alto, xres, yres, bps);
        if (sitio != 0) return Fallo(kInvertirTif, sitio);
        const tmsize_t largo = TIFFScanlineSize(o);
        // The source and destination rows must be the same size, since each row is copied as is.
        if (largo <= 0 || largo > kMaxBuffer || TIFFScanlineSize(d) != largo)
            return Fallo(kInvertirTif, kSitioInvertirFilas);
        std::vector<uint8_t> fila(static_cast<size_t>(largo));
        for (uint32_t y = 0; y < alto; ++y) {
            if (TIFFReadScanline(o, fila.data(), y, 0) != 1) return Fallo(kInvertirTif, kSitioInvertirFilas);
            for (uint8_t& b : fila) b = static_cast<uint8_t>(~b);
            if (TIFFWriteScanline(d, fila.data(), y, 0) != 1) return Fallo(kInvertirTif, kSitioInvertirFilas);
        }
        if (!TIFFWriteDirectory(d)) return Fallo(kInvertirTif, kSitioInvertirFilas);
    } while (TIFFReadDirectory(o));
    PonerInfo(int(ancho), int(alto), int(xres), int(yres));
    EstadoLibreria().info[kBits] = bps;
    return 0;
}

}  // namespace

// A single function-local object is shared by every *_TIF export, so only one file is open at a
// time.
FicheroTif& TifAbierto() {
    static FicheroTif t;
    return t;
}

// Only the handles and the cached JPEG header are reset. tipo, nombre and escritura are left as
// they were, so later calls see a type with no handle and fail on their null checks.
void CerrarTif() {
    FicheroTif& t = TifAbierto();
    if (t.tif != nullptr) TIFFClose(t.tif);
    if (t.jpeg != nullptr) std::fclose(t.jpeg);
    t.tif = nullptr;
    t.jpeg = nullptr;
    t.cabecera_jpeg = false;
}

// An orientation outside 1…8 gives 0.
uint8_t BitsOrientacion(int orientacion) {
    return orientacion >= 1 && orientacion <= 8 ? kOrientaciones[orientacion] : 0;
}

// Returns the first orientation whose table entry equals the masked bits, and top-left when none
// does.
int Orientacion(uint8_t bits) {
    for (int o = 1; o <= 8; ++o)
        if (kOrientaciones[o] == (bits & kMascaraOrientacion)) return o;
    return ORIENTATION_TOPLEFT;
}

// The directory is TMPDIR when it is set and non-empty, and /tmp otherwise. mkstemps replaces the
// six X's and keeps the suffix, whose length is strlen(sufijo) (4 for ".jpg"). On failure fd_ is
// negative.
Temporal::Temporal(const char* sufijo) {
    const char* carpeta = std::getenv("TMPDIR");
    ruta_ = std::string(carpeta != nullptr && *carpeta != '\0' ? carpeta : "/tmp") + "/FFTempXXXXXX" + sufijo;
    fd_ = mkstemps(ruta_.data(), static_cast<int>(std::strlen(sufijo)));
}

// The descriptor only reserves the name, because callers open the path again by name. Both the
// descriptor and the file go away here; nothing is done when creation failed.
Temporal::~Temporal() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(ruta_.c_str());
}

// Centimetre values are multiplied by 2.54, and any other unit, including none, is taken as
// inches. Example: 118.11 per cm gives 299.999, which is truncated to 299. A missing value, or one
// outside 1…65535, becomes 200.
void ResolucionesTiff(TIFF* tif, int& x, int& y) {
    float fx = 0, fy = 0;
    uint16_t unidad = RESUNIT_INCH;
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unidad);
    const double factor = unidad == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    auto ppp = [&](float v) {
        const double d = v * factor;
        return std::isfinite(d) && d >= 1 && d <= 65535 ? static_cast<int>(d) : 200;
    };
    x = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &fx) ? ppp(fx) : 200;
    y = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &fy) ? ppp(fy) : 200;
}

// Accepts 1-bit grey, 8-bit grey or palette, and 8-bit RGB with contiguous samples; tiled pages
// are refused. YCbCr is accepted only for JPEG-compressed pages whose codec takes the RGB colour
// mode. Each palette entry keeps its high byte, and a palette whose entries are all grey gives one
// component. The raw row buffer is sized by libtiff's scanline size.
FilasTiff::FilasTiff(TIFF* tif) : tif_(tif) {
    uint16_t bps = 1, spp = 1, plano = PLANARCONFIG_CONTIG, compresion = COMPRESSION_NONE;
    uint32_t ancho = 0, alto = 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &plano);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compresion);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &fotometrica_)) fotometrica_ = PHOTOMETRIC_MINISBLACK;
    bits_ = bps * spp;
    const bool valida = (bps == 1 && spp == 1) || (bps == 8 && spp == 1) || (bps == 8 && spp == 3 && plano == PLANARCONFIG_CONTIG);
    if (!valida || TIFFIsTiled(tif)) {
        error_ = kProfundidad;
        return;
    }
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &ancho) || ancho < 1 || ancho > kMaxLado) {
        error_ = kAncho;
        return;
    }
    if (!TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &alto) || alto < 1 || alto > kMaxLado) {
        error_ = kAlto;
        return;
    }
    ancho_ = int(ancho);
    alto_ = int(alto);
    componentes_ = spp;
    if (fotometrica_ == PHOTOMETRIC_YCBCR &&
        (compresion != COMPRESSION_JPEG || !TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))) {
        error_ = kProfundidad;
        return;
    }
    if (fotometrica_ == PHOTOMETRIC_PALETTE && bps == 8) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
            error_ = kProfundidad;
            return;
        }
        bool gris = true;
        mapa_.resize(256 * 3);
        for (int i = 0; i < 256; ++i) {
            mapa_[3 * i] = uint8_t(r[i] >> 8);
            mapa_[3 * i + 1] = uint8_t(g[i] >> 8);
            mapa_[3 * i + 2] = uint8_t(b[i] >> 8);
            gris = gris && r[i] == g[i] && g[i] == b[i];
        }
        componentes_ = gris ? 1 : 3;
    }
    const tmsize_t largo = TIFFScanlineSize(tif);
    if (largo <= 0 || largo > kMaxBuffer) {
        error_ = kProfundidad;
        return;
    }
    crudo_.resize(static_cast<size_t>(largo));
}

// Fails on every row when the constructor found an error. Example for 1-bit: a raw byte 0x80 at x
// = 0 gives 0 (black) under MinIsWhite and 255 under MinIsBlack. A grey palette takes the red
// entry, 8-bit MinIsWhite is inverted, and anything else is copied as ancho × componentes bytes.
bool FilasTiff::Leer(uint8_t* fila, int y) {
    if (error_ != kNada || TIFFReadScanline(tif_, crudo_.data(), uint32_t(y), 0) != 1) return false;
    const uint8_t* c = crudo_.data();
    if (bits_ == 1) {
        // 255 for white: a set bit is white unless Photometric says white is 0.
        const uint8_t invertir = fotometrica_ != PHOTOMETRIC_MINISBLACK ? 0xFF : 0;
        for (int x = 0; x < ancho_; ++x)
            fila[x] = ((c[x >> 3] ^ invertir) >> (7 - (x & 7))) & 1 ? 255 : 0;
    } else if (!mapa_.empty()) {
        for (int x = 0; x < ancho_; ++x)
            if (componentes_ == 1)
                fila[x] = mapa_[3 * c[x]];
            else
                std::memcpy(fila + 3 * x, &mapa_[3 * c[x]], 3);
    } else if (bits_ == 8 && fotometrica_ == PHOTOMETRIC_MINISWHITE) {
        for (int x = 0; x < ancho_; ++x) fila[x] = static_cast<uint8_t>(255 - c[x]);
    } else {
        std::memcpy(fila, c, size_t(ancho_) * size_t(componentes_));
    }
    return true;
}

}  // namespace vt

using namespace vt;
namespace kc = ksm_contenedor;

extern "C" {

// tipo is reset before any check, so a failed open leaves no file open. Mode 0 reads; mode 1
// appends to a TIFF or truncates a JPEG; any other mode is refused with the type's open site.
short AbrirFichero_TIF(const char* nombre, short modo) {
    Limpiar();
    CerrarTif();  // an earlier file is closed, not leaked
    FicheroTif& t = TifAbierto();
    t.tipo = Tipo::kNinguno;
    const Tipo tipo = nombre != nullptr ? TipoPorNombre(nombre) : Tipo::kNinguno;
    if (tipo == Tipo::kNinguno) return Fallo(kAbrirTif, kSitioTipoFichero);
    if (modo != 0 && modo != 1) return Fallo(kAbrirTif, tipo == Tipo::kTiff ? kSitioAbrirTiff : kSitioAbrirJpeg);
    if (tipo == Tipo::kTiff) {
        t.tif = KSM_TiffAbrir(nombre, modo == 0 ? "rcm" : "a");
        if (t.tif == nullptr) return Fallo(kAbrirTif, kSitioAbrirTiff);
    } else {
        t.jpeg = std::fopen(nombre, modo == 0 ? "rbe" : "wbe");
        if (t.jpeg == nullptr) return Fallo(kAbrirTif, kSitioAbrirJpeg);
    }
    t.tipo = tipo;
    t.nombre = nombre;
    t.escritura = modo == 1;
    // The first CargarCabecera_TIF then selects page 0 instead of advancing.
    t.primera_pendiente = true;
    return 0;
}

short CerrarFichero_TIF(void) {
    CerrarTif();
    return 0;
}

// With no file open it succeeds and does nothing.
short CargarCabecera_TIF(void) {
    Limpiar();
    FicheroTif& t = TifAbierto();
    if (t.tipo == Tipo::kNinguno) return 0;
    if (t.tipo == Tipo::kTiff) {
        if (t.tif == nullptr || t.escritura) return Fallo(kCargarCabTif, kSitioSiguientePagina);
        // The first call selects page 0 and each later call moves to the next page. The flag is
        // cleared even when this fails.
        const bool hecho = t.primera_pendiente ? TIFFSetDirectory(t.tif, 0) == 1 : TIFFReadDirectory(t.tif) == 1;
        t.primera_pendiente = false;
        return hecho ? 0 : Fallo(kCargarCabTif, kSitioSiguientePagina);
    }
    if (t.jpeg == nullptr || t.escritura) return Fallo(kCargarCabTif, kSitioCabeceraJpeg);
    // A JPEG has a single page, so a second call fails.
    if (!t.primera_pendiente) return Fallo(kCargarCabTif, kSitioSegundaJpeg);
    t.primera_pendiente = false;
    if (LongitudFichero(t.jpeg) <= 0) return Fallo(kCargarCabTif, kSitioJpegVacio);
    if (!JpegCabeceraEnFichero(t.jpeg, t.info)) return Fallo(kCargarCabTif, kSitioCabeceraJpeg);
    // The header read here is what ConsultarCabecera_TIF uses, so it does not read the file again.
    t.cabecera_jpeg = true;
    return 0;
}

short ConsultarCabecera_TIF(VORNTIFF_Cabecera* cabecera) {
    Limpiar();
    if (cabecera == nullptr) return Fallo(kConsultarCabTif, kSitioConsultarCabecera);
    // The caller's header is zeroed first, so it stays zero on every failure and when no file is
    // open.
    std::memset(cabecera->bytes, 0, kLargoCabecera);
    FicheroTif& t = TifAbierto();
    if (t.tipo == Tipo::kNinguno) return 0;
    if ((t.tif == nullptr && t.jpeg == nullptr) || t.escritura) return Fallo(kConsultarCabTif, kSitioConsultarCabecera);
    uint8_t r[kc::kCabecera] = {};
    const short codigo = t.tipo == Tipo::kTiff ? CabeceraTiff(r) : CabeceraJpeg(r);
    if (codigo == 0) Exportar(r, cabecera);
    return codigo;
}

short ConsultarBitmap_TIF(VORNTIFF_Cabecera* cabecera, unsigned char** bitmap) {
    Limpiar();
    FicheroTif& t = TifAbierto();
    if (t.tipo == Tipo::kNinguno) return 0;
    if (cabecera == nullptr || bitmap == nullptr || (t.tif == nullptr && t.jpeg == nullptr) || t.escritura)
        return Fallo(kConsultarBitmapTif, kSitioConsultarBitmap);
    uint8_t r[kc::kCabecera];
    // The caller's header is the starting point: each path changes only the fields it sets, and
    // the header is copied back only on success.
    Importar(*cabecera, r);
    const short codigo = t.tipo == Tipo::kJpeg ? BitmapJpeg(bitmap) : BitmapTiff(r, bitmap);
    if (codigo == 0) Exportar(r, cabecera);
    return codigo;
}

short GrabarImagen_TIF(VORNTIFF_Cabecera cabecera, const unsigned char* bitmap) {
    Limpiar();
    uint8_t r[kc::kCabecera];
    Importar(cabecera, r);
    switch (TifAbierto().tipo) {
        // With no file open, only the page's size and dpi are recorded.
        case Tipo::kNinguno: {
            const int dpi = Leer16(r, kc::kCampoDpi);
            PonerInfo(Leer16(r, kc::kCampoAncho), Leer16(r, kc::kCampoAlto), dpi, dpi);
            return 0;
        }
        case Tipo::kJpeg: return GrabarJpeg(r, bitmap);
        default: return GrabarTiff(r, bitmap);
    }
}

short Invertir_TIF(const char* origen, const char* destino) {
    Limpiar();
    const Tipo tipo = TifAbierto().tipo;
    // A TIFF must be open, in either mode, for any inversion to happen. With a JPEG open the info
    // is zeroed; otherwise the destination is just recorded and 0 returned.
    if (tipo != Tipo::kTiff) {
        if (tipo == Tipo::kJpeg) std::fill(std::begin(EstadoLibreria().info), std::end(EstadoLibreria().info), 0);
        if (destino != nullptr) EstadoLibreria().ultimo_fichero = destino;
        return 0;
    }
    if (origen == nullptr || destino == nullptr) return Fallo(kInvertirTif, kSitioInvertirOrigen);
    TIFF* o = KSM_TiffAbrir(origen, "rcm");
    if (o == nullptr) return Fallo(kInvertirTif, kSitioInvertirOrigen);
    // The destination is opened for appending, so its existing pages are kept. Both handles are
    // closed on every path, and the destination is recorded only on success.
    TIFF* d = KSM_TiffAbrir(destino, "a");
    if (d == nullptr) {
        TIFFClose(o);
        return Fallo(kInvertirTif, kSitioInvertirDestino);
    }
    const short codigo = InvertirPaginas(o, d);
    TIFFClose(o);
    TIFFClose(d);
    if (codigo == 0) EstadoLibreria().ultimo_fichero = destino;
    return codigo;
}

}  // extern "C"
