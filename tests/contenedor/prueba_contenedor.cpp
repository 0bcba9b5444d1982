// Container format: the bytes written for each record kind, reading them
// back, the walks and the offset cache, user data, damaged and cut files, and
// the size limits. Group 4 data is checked with libtiff, JPEG data with djpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "KSM_CodecG4.h"
#include "KSM_Contenedor.h"
#include "KSM_DATO.h"
#include "KSM_Excepcion.h"
#include "KSM_Imagen.h"
#include "KSM_Info.h"
#include "comun/shell.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Size in bytes of a document's user-data block. A new document starts with a 22-byte preamble:
// "DATOS_USUARIO\0", four zero bytes, the length S + 2 and a zero. Then come the S bytes of data
// and then the first record. So that record sits 22 + S bytes after the document's start, and its
// user data sit at its offset minus S.
const int32_t S = KSM_Contenedor::TamanoDatosUsuario();

// Each call makes a new empty file with a unique name in $TMPDIR or /tmp, and the caller removes
// it; Fichero's destructor does so for its own path.
std::string Temporal(const char* sufijo = ".img") { return comun::FicheroTemporal("contenedor", sufijo); }

// Replaces any old content with the first min(n, b.size()) bytes of b. The default n of size_t(-1)
// writes all of b, while a smaller n leaves a file cut short, as Reemplazar uses it.
void EscribirArchivo(const std::string& ruta, const Bytes& b, std::size_t n = std::size_t(-1)) {
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(std::min(n, b.size())));
}

// Header fields are read little-endian: U32 as unsigned 32 bits, I16 as signed 16 bits, so the
// bytes F0 FF give -16.
uint32_t U32(const Bytes& b, std::size_t p) {
    return uint32_t(b[p]) | uint32_t(b[p + 1]) << 8 | uint32_t(b[p + 2]) << 16 | uint32_t(b[p + 3]) << 24;
}
int16_t I16(const Bytes& b, std::size_t p) { return int16_t(uint16_t(b[p] | b[p + 1] << 8)); }

// A container file on disk with its stream and format object.
class Fichero {
public:
    // The file is opened at once in the given mode. The default path is a fresh temporary file,
    // which the destructor removes again.
    explicit Fichero(uint8_t modo = KSM_Contenedor::kEscribir, std::string ruta = Temporal()) : ruta_(ruta) {
        Abrir(modo);
    }
    ~Fichero() {
        Cerrar();
        std::remove(ruta_.c_str());
    }
    // Writing mode truncates with "w+b" so the file can also be read back, reading mode uses "rb",
    // and every other mode uses "r+b". Append mode falls back to "w+b" when the file does not
    // exist yet. The ASSERT only ends this function, so a caller goes on after a failed open.
    // Asociar rebinds c to the new stream, and the tests see this as an emptied offset cache.
    void Abrir(uint8_t modo) {
        Cerrar();
        const char* m = modo == KSM_Contenedor::kEscribir ? "w+b" : modo == KSM_Contenedor::kLeer ? "rb" : "r+b";
        f_ = std::fopen(ruta_.c_str(), m);
        if (!f_ && modo == KSM_Contenedor::kAnadir) f_ = std::fopen(ruta_.c_str(), "w+b");
        ASSERT_NE(f_, nullptr) << ruta_;
        c.Asociar(f_, modo);
    }
    // Can be called again after closing, because the pointer is cleared; the destructor and every
    // Abrir rely on that.
    void Cerrar() {
        if (f_) std::fclose(f_);
        f_ = nullptr;
    }
    // Flushes first so that bytes still buffered by the stream reach the disk before the file is
    // read back by its path.
    Bytes Contenido() {
        if (f_) std::fflush(f_);
        return comun::LeerBytes(ruta_);
    }
    // Replaces the file's bytes and reopens it for reading.
    void Reemplazar(const Bytes& b, std::size_t n = std::size_t(-1), uint8_t modo = KSM_Contenedor::kLeer) {
        Cerrar();
        EscribirArchivo(ruta_, b, n);
        // Reopens in `modo`, reading by default, so the container starts again from the new bytes
        // with an empty cache.
        Abrir(modo);
    }
    // With `documento` the container first writes a preamble and a zeroed user-data block, then
    // the record. The return value is the record's offset.
    int32_t Guardar(const KSM_Imagen& img, int compresion, bool documento, int calidad = 90) {
        if (documento) c.EmpezarDocumento();
        return c.GuardarImagenImg(img, compresion, calidad);
    }
    // comp starts at 0xEE, a value no test writes into byte 58, so a test can tell whether
    // LeerFicheroIMG got as far as the compression byte. The value is copied to `compresion` even
    // when the read throws, and the error tests check it.
    std::unique_ptr<KSM_Imagen> Leer(int32_t o, bool gris = false) {
        uint8_t comp = 0xEE;
        try {
            auto img = c.LeerFicheroIMG(o, gris, comp);
            compresion = comp;
            return img;
        } catch (...) {
            compresion = comp;
            throw;
        }
    }
    // Cuts the file to its first n bytes and reopens it for reading.
    void Cortar(std::size_t n) {
        Cerrar();
        // A failed truncate returns before the reopen, leaving the file closed.
        ASSERT_EQ(truncate(ruta_.c_str(), off_t(n)), 0);
        Abrir(KSM_Contenedor::kLeer);
    }
    const std::string& Ruta() const { return ruta_; }

    // The container under test, bound to f_ by each Abrir.
    KSM_Contenedor c;
    // Compression byte seen by the last Leer; it stays 0xEE until a read sets it.
    uint8_t compresion = 0xEE;

private:
    std::string ruta_;
    std::FILE* f_ = nullptr;
};

// Runs f and returns the exception's "method|message", or "" when it ends normally.
std::string Error(const std::function<void()>& f) {
    // Every container error these tests provoke must carry the object name "KSM_Fichero". Other
    // exception types are not caught here and fail the test. Joining method and details lets one
    // EXPECT_EQ compare both, and a call that returns normally compares as "".
    try {
        f();
    } catch (const KSM_Excepcion& e) {
        EXPECT_EQ(e.objeto, "KSM_Fichero");
        return e.metodo + "|" + e.detalles;
    }
    return "";
}

// A 1-bit picture: strokes, a frame and some noise; pixel (x, y) black when
// the function says so.
bool Dibujo(int x, int y, unsigned semilla) {
    // A spatial hash of x, y and semilla for the noise; the large odd multipliers only spread the
    // bits.
    const unsigned h = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u) ^ (semilla * 83492791u);
    // A pixel is black on the first column or first row (the frame), on diagonal bands where x/7 +
    // y/5 + semilla is a multiple of 5, and where the hash is a multiple of 97. Example: with
    // semilla 0, (14, 15) gives 2 + 3 = 5 and is a band pixel.
    return x == 0 || y == 0 || (x / 7 + y / 5 + semilla) % 5 == 0 || (h % 97) == 0;
}

// Fills each pixel from Dibujo. The tests rely on padded rows: 100 pixels take 16 bytes per row,
// 64 pixels take 8.
KSM_Imagen Bilevel(int w, int h, unsigned semilla, int dpi = 200) {
    KSM_Imagen img(w, h, 0, dpi, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.EscribirPixel(x, y, Dibujo(x, y, semilla));
    return img;
}

// Grey ramp (3x + 5y + 40·semilla) mod 256. Neighbouring pixels differ only a little, so JPEG
// keeps them close to the original.
KSM_ImagenGris Gris(int w, int h, unsigned semilla, int dpi = 200) {
    KSM_ImagenGris img(w, h, dpi, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.EscribirPixel(x, y, (x * 3 + y * 5 + int(semilla) * 40) % 256);
    return img;
}

// Only the first `ancho` columns are compared. A Group 4 record reads back at its padded coded
// width, 128 for 100 pixels, and the columns beyond the picture are not checked.
bool MismosPixeles(const KSM_Imagen& a, const KSM_Imagen& b, int ancho) {
    if (a.Alto() != b.Alto()) return false;
    for (int y = 0; y < a.Alto(); ++y)
        for (int x = 0; x < ancho; ++x)
            if (a.LeerPixel(x, y) != b.LeerPixel(x, y)) return false;
    return true;
}

// Pixels of a Group 4 stream as libtiff decodes it (one strip of a
// white-is-zero page).
Bytes DecodificarConLibtiff(const Bytes& g4, int w, int h) {
    // Clearing both handlers keeps libtiff silent; the handlers are process-wide and stay cleared
    // afterwards.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    const std::string ruta = Temporal(".tif");
    TIFF* t = TIFFOpen(ruta.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // With white as zero a set bit is black, the same as a set bit in the image's own rows, so the
    // decoded rows can be compared to img.datos byte for byte.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // One strip holds every row, so the G4 stream written raw is the page's only strip and libtiff
    // decodes exactly what the container wrote.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
    // TIFFWriteRawStrip takes a non-const buffer, hence the copy.
    Bytes copia(g4);
    TIFFWriteRawStrip(t, 0, copia.data(), tmsize_t(copia.size()));
    TIFFClose(t);
    t = TIFFOpen(ruta.c_str(), "r");
    // Rows come back packed to (w + 7) / 8 bytes. With w = 128 that is 16 per row, the same as the
    // image's padded rows.
    Bytes filas(std::size_t((w + 7) / 8) * h);
    for (int y = 0; y < h; ++y) TIFFReadScanline(t, filas.data() + std::size_t(y) * ((w + 7) / 8), uint32_t(y), 0);
    TIFFClose(t);
    std::remove(ruta.c_str());
    return filas;
}

// ----------------------------------------------------------- record bytes

TEST(Contenedor, DocumentoNuevoSinComprimir) {
    Fichero f;
    const KSM_Imagen img = Bilevel(100, 10, 1);
    // The offset skips the 22-byte preamble and the S-byte user-data block written for the new
    // document.
    EXPECT_EQ(f.Guardar(img, KSM_Contenedor::kNoComp, true), 22 + S);
    EXPECT_EQ(f.c.ultimo_offset, 22 + S);
    // Saving the front clears the new-document flag, so a later save without EmpezarDocumento adds
    // a back to this document.
    EXPECT_FALSE(f.c.nuevo_documento);

    const Bytes b = f.Contenido();
    // The whole file is the preamble and block, a 66-byte record header, then 160 raw bytes (16
    // padded bytes times 10 rows).
    ASSERT_EQ(b.size(), std::size_t(22 + S + 66 + 160));
    EXPECT_EQ(std::memcmp(b.data(), "DATOS_USUARIO\0", 14), 0);
    EXPECT_EQ(U32(b, 14), 0u);
    // The preamble's length field counts the block plus 2.
    EXPECT_EQ(I16(b, 18), S + 2);
    EXPECT_EQ(I16(b, 20), 0);
    for (int i = 0; i < S; ++i) ASSERT_EQ(b[22 + i], 0) << i;

    const std::size_t h = std::size_t(22 + S);
    // Layout read by these tests: marker and zero padding up to byte 32, data length at 32,
    // position at 38, width and height at 44 and 46, the same again at 52 and 54, and resolution
    // at 56. Bytes 58 to 60 hold compression, inversion and a further code, and the data start at
    // 66.
    EXPECT_EQ(std::memcmp(&b[h], "KESMO_CABEZA", 12), 0);
    for (int i = 12; i < 32; ++i) EXPECT_EQ(b[h + i], 0) << i;
    EXPECT_EQ(U32(b, h + 32), 160u);
    EXPECT_EQ(U32(b, h + 38), 0u);  // position field: writing began at 0
    EXPECT_EQ(I16(b, h + 44), 100);
    EXPECT_EQ(I16(b, h + 46), 10);
    EXPECT_EQ(I16(b, h + 52), 100);
    EXPECT_EQ(I16(b, h + 54), 10);
    EXPECT_EQ(I16(b, h + 56), 200);
    EXPECT_EQ(b[h + 58], 0);
    EXPECT_EQ(b[h + 59], 0);
    EXPECT_EQ(b[h + 60], 0);
    EXPECT_EQ(b[h + 65], 1);
    // An uncompressed record holds the image's rows byte for byte, padding included.
    EXPECT_EQ(std::memcmp(&b[h + 66], img.datos, 160), 0);

    auto leida = f.Leer(int32_t(h));
    EXPECT_EQ(f.compresion, 0);
    EXPECT_EQ(leida->BitsPorPixel(), 1);
    EXPECT_EQ(leida->Ancho(), 100);
    EXPECT_EQ(leida->DPI(), 200);
    EXPECT_EQ(leida->longitud_datos, 160u);
    EXPECT_EQ(std::memcmp(leida->datos, img.datos, 160), 0);
}

TEST(Contenedor, DocumentoNuevoCcitt4) {
    Fichero f;
    const KSM_Imagen img = Bilevel(100, 10, 2);
    const int32_t o = f.Guardar(img, KSM_Contenedor::kCcitt4, true);
    ASSERT_EQ(o, 22 + S);
    const Bytes b = f.Contenido();
    const std::size_t h = std::size_t(o);
    EXPECT_EQ(I16(b, h + 44), 128);  // 16 bytes per row x 8
    EXPECT_EQ(I16(b, h + 46), 10);
    // Byte 52 keeps the true width, which comes back as ancho_corto while Ancho() gives the coded
    // width.
    EXPECT_EQ(I16(b, h + 52), 100);
    EXPECT_EQ(b[h + 58], 1);
    EXPECT_EQ(b[h + 60], 0);
    EXPECT_EQ(b[h + 65], 1);
    const uint32_t n = U32(b, h + 32);
    // The G4 stream runs from byte 66 to the end of the file, with nothing after it.
    ASSERT_EQ(b.size(), h + 66 + n);
    const Bytes g4(b.begin() + long(h + 66), b.end());

    // Ends with two EOL codes, then zero bits up to the byte.
    uint64_t cola = 0;
    // The last 40 bits hold two 12-bit EOL codes (eleven zeros and a one each) plus up to 7
    // padding zeros. Skipping the trailing zeros and masking 24 bits must leave 0x001001.
    for (int i = 0; i < 5; ++i) cola = cola << 8 | g4[g4.size() - 5 + i];
    int relleno = 0;
    while (relleno < 8 && !((cola >> relleno) & 1)) ++relleno;
    // Some bit of the last byte is set, so the padding never fills a whole byte.
    EXPECT_LT(relleno, 8);
    EXPECT_EQ((cola >> relleno) & 0xFFFFFF, 0x001001u);

    // libtiff sees the image's rows, padding columns included.
    const Bytes filas = DecodificarConLibtiff(g4, 128, 10);
    EXPECT_EQ(std::memcmp(filas.data(), img.datos, filas.size()), 0);

    auto leida = f.Leer(o);
    EXPECT_EQ(f.compresion, 1);
    EXPECT_EQ(leida->Ancho(), 128);
    EXPECT_EQ(leida->Alto(), 10);
    EXPECT_EQ(leida->ancho_corto, 100);
    EXPECT_EQ(leida->longitud_datos, n);
    EXPECT_TRUE(MismosPixeles(*leida, img, 100));
}

TEST(Contenedor, Ccitt4DeUnaPaginaReal) {
    // feyn.tif (2528 x 3300, 300 dpi) through the container and back.
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen((std::string(KESMO_TESTDATA) + "/scans/feyn.tif").c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    KSM_Imagen pagina(int(w), int(h), 0, 300, 0);
    // Each scanline is read straight into the image's own row buffer.
    for (uint32_t y = 0; y < h; ++y) TIFFReadScanline(t, pagina.filas[y], y, 0);
    TIFFClose(t);

    Fichero f;
    const int32_t o = f.Guardar(pagina, KSM_Contenedor::kCcitt4, true);
    auto leida = f.Leer(o);
    EXPECT_EQ(leida->Ancho(), 2528);
    EXPECT_EQ(leida->DPI(), 300);
    EXPECT_EQ(std::memcmp(leida->datos, pagina.datos, std::size_t(pagina.bytes_por_fila) * h), 0);
    // The coded page must take under a fifth of its raw size.
    EXPECT_LT(leida->longitud_datos, std::size_t(pagina.bytes_por_fila) * h / 5);
}

TEST(Contenedor, PrimerRegistroSinDocumento) {
    Fichero f;
    const KSM_Imagen img = Bilevel(40, 8, 3);
    // With no EmpezarDocumento on an empty file, no preamble is written and the record starts at
    // byte 0.
    EXPECT_EQ(f.Guardar(img, KSM_Contenedor::kNoComp, false), 0);
    const Bytes b = f.Contenido();
    EXPECT_EQ(std::memcmp(b.data(), "KESMO_CABEZA\0", 13), 0);
    EXPECT_EQ(f.c.DameOffset(0), 0);
    // A record outside any document counts as position 0 for DamePosItem (see
    // ImagenesAntesDelPrimerDocumento).
    EXPECT_EQ(f.c.DamePosItem(0), 0);
    EXPECT_EQ(f.c.inicia_documento, (std::vector<uint8_t>{0}));
}

TEST(Contenedor, CampoDePosicionYOffsetsDeVariosDocumentos) {
    Fichero f;
    const KSM_Imagen a = Bilevel(64, 20, 4);
    const int32_t o1 = f.Guardar(a, KSM_Contenedor::kNoComp, true);
    const int32_t o2 = f.Guardar(a, KSM_Contenedor::kCcitt4, false);
    // File size before the third save, which is where the third document's preamble starts.
    const int32_t inicio3 = int32_t(f.Contenido().size());
    const int32_t o3 = f.Guardar(a, KSM_Contenedor::kNoComp, true);
    EXPECT_EQ(o1, 22 + S);
    // The G4 back follows the front's 66-byte header and 20 rows of 8 bytes directly, with no user
    // data between them.
    EXPECT_EQ(o2, o1 + 66 + 20 * 8);
    EXPECT_EQ(o3, inicio3 + 22 + S);
    const Bytes b = f.Contenido();
    EXPECT_EQ(I16(b, std::size_t(o2) + 38), 0);
    // Byte 38 holds zero here and byte 40 the low 16 bits. A back records its own offset, while a
    // front that opens a document records where its preamble begins: 0 for the first document,
    // inicio3 for the third.
    EXPECT_EQ(uint16_t(I16(b, std::size_t(o2) + 40)), uint16_t(o2));
    EXPECT_EQ(uint16_t(I16(b, std::size_t(o3) + 40)), uint16_t(inicio3));  // before its user data
}

// --------------------------------------------------------------- walks

// Three documents: (G4 front, raw back), (JPEG grey front), (G4 front, G4 back).
struct Tres {
    Fichero f;
    std::vector<int32_t> o;
    // Offsets are kept in save order. Each `true` opens documents 1, 2 and 3 in turn, and each
    // `false` adds a back to the document just opened.
    Tres() {
        o.push_back(f.Guardar(Bilevel(120, 30, 1), KSM_Contenedor::kCcitt4, true));
        o.push_back(f.Guardar(Bilevel(70, 9, 2), KSM_Contenedor::kNoComp, false));
        o.push_back(f.Guardar(Gris(50, 40, 3), KSM_Contenedor::kJpeg, true));
        o.push_back(f.Guardar(Bilevel(200, 25, 4), KSM_Contenedor::kCcitt4, true));
        o.push_back(f.Guardar(Bilevel(33, 17, 5), KSM_Contenedor::kCcitt4, false));
    }
};

TEST(Recorridos, DameOffsetYCache) {
    Tres t;
    // DameOffset(i) counts images across the whole file from 0, fronts and backs alike.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.f.c.DameOffset(i), t.o[std::size_t(i)]) << i;
    // One flag per cached image, 1 where that image starts a document.
    EXPECT_EQ(t.f.c.inicia_documento, (std::vector<uint8_t>{1, 0, 1, 1, 0}));
    // A snapshot to show that failed lookups leave the cache unchanged.
    const auto cache = t.f.c.offsets;
    // Indexes past the last image, and negative ones, give -1 rather than an error.
    EXPECT_EQ(t.f.c.DameOffset(5), -1);
    EXPECT_EQ(t.f.c.DameOffset(50), -1);
    EXPECT_EQ(t.f.c.DameOffset(-1), -1);
    EXPECT_EQ(t.f.c.offsets, cache);
    EXPECT_EQ(t.f.c.offsets, t.o);

    // From a fresh cache, asking for a late image fills every earlier entry.
    t.f.Abrir(KSM_Contenedor::kLeer);
    EXPECT_TRUE(t.f.c.offsets.empty());
    EXPECT_EQ(t.f.c.DameOffset(3), t.o[3]);
    EXPECT_EQ(t.f.c.offsets, std::vector<int32_t>(t.o.begin(), t.o.begin() + 4));
    // Images appended later are found from the end of the cache.
    t.f.Abrir(KSM_Contenedor::kAnadir);
    EXPECT_EQ(t.f.c.DameOffset(4), t.o[4]);
    // Written after the cache already holds all five earlier images.
    const int32_t nuevo = t.f.Guardar(Bilevel(10, 10, 9), KSM_Contenedor::kNoComp, false);
    EXPECT_EQ(t.f.c.offsets.size(), 5u);  // writing leaves the cache alone
    EXPECT_EQ(t.f.c.DameOffset(5), nuevo);
    // The new back is flagged as not starting a document.
    EXPECT_EQ(t.f.c.inicia_documento.back(), 0);
}

TEST(Recorridos, OffsetSiguienteImagen) {
    Tres t;
    EXPECT_EQ(t.f.c.OffsetSiguienteImagen(t.o[0]), t.o[1]);  // front -> back
    EXPECT_EQ(t.f.c.OffsetSiguienteImagen(t.o[1]), t.o[2]);  // back -> next document, past its user data
    EXPECT_EQ(t.f.c.OffsetSiguienteImagen(t.o[2]), t.o[3]);
    // The last record has no successor, which gives -1 rather than an error.
    EXPECT_EQ(t.f.c.OffsetSiguienteImagen(t.o[4]), -1);
    EXPECT_TRUE(t.f.c.offsets.empty());  // no cache use
    // One byte past a record's start there is no marker to find.
    EXPECT_EQ(Error([&] { t.f.c.OffsetSiguienteImagen(t.o[0] + 1); }),
              "OffsetSiguienteImagen()|Error en offset de la imagen. No encuentro KESMO_CABEZA");
    EXPECT_EQ(Error([&] { t.f.c.OffsetSiguienteImagen(-5); }),
              "OffsetSiguienteImagen()|No se puede hacer fseek a los datos de usuario.");
}

TEST(Recorridos, DamePosItemYDameOffsetItem) {
    Tres t;
    // Documents are numbered from 1 in file order, and a back shares its front's number.
    const int docs[] = {1, 1, 2, 3, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.f.c.DamePosItem(t.o[std::size_t(i)]), docs[i]) << i;
    // An offset inside a record is refused, whether inside a back or inside the last record.
    EXPECT_EQ(Error([&] { t.f.c.DamePosItem(t.o[1] + 3); }),
              "DamePosItem()|el offset proporcionado no se corresponde a ninguna imagen");
    EXPECT_EQ(Error([&] { t.f.c.DamePosItem(t.o[4] + 3); }),
              "DamePosItem()|el offset proporcionado no se corresponde a ninguna imagen");

    // Documents count from 0 here, and the second argument picks the view: 0 for the front, 1 for
    // the back.
    EXPECT_EQ(t.f.c.DameOffsetItem(0, 0), t.o[0]);
    EXPECT_EQ(t.f.c.DameOffsetItem(0, 1), t.o[1]);
    EXPECT_EQ(t.f.c.DameOffsetItem(1, 0), t.o[2]);
    EXPECT_EQ(t.f.c.DameOffsetItem(2, 1), t.o[4]);
    const std::string no_existe = "DameOffsetItem|no existe la imagen para el item indicado";
    EXPECT_EQ(Error([&] { t.f.c.DameOffsetItem(1, 1); }), no_existe);  // one image only
    EXPECT_EQ(Error([&] { t.f.c.DameOffsetItem(2, 2); }), no_existe);  // past the end
    EXPECT_EQ(Error([&] { t.f.c.DameOffsetItem(3, 0); }), no_existe);
    // A negative document in a file that begins with a document does not exist.
    EXPECT_EQ(Error([&] { t.f.c.DameOffsetItem(-1, 0); }), no_existe);
}

TEST(Recorridos, ImagenesAntesDelPrimerDocumento) {
    // Records written before any document count as document -1: DamePosItem
    // gives 0 for them, and the views of that group are reachable.
    Fichero f;
    const int32_t a = f.Guardar(Bilevel(40, 8, 1), KSM_Contenedor::kNoComp, false);
    const int32_t b = f.Guardar(Bilevel(40, 8, 2), KSM_Contenedor::kNoComp, false);
    const int32_t c = f.Guardar(Bilevel(40, 8, 3), KSM_Contenedor::kNoComp, true);
    EXPECT_EQ(f.c.DamePosItem(a), 0);
    // Document -1 holds, in order, the records saved before the first EmpezarDocumento.
    EXPECT_EQ(f.c.DameOffsetItem(-1, 0), a);
    EXPECT_EQ(f.c.DameOffsetItem(-1, 1), b);
    // The first real document is still numbered 0, as in Tres.
    EXPECT_EQ(f.c.DameOffsetItem(0, 0), c);
    EXPECT_EQ(Error([&] { f.c.DameOffsetItem(-1, 2); }), "DameOffsetItem|no existe la imagen para el item indicado");
    EXPECT_EQ(Error([&] { f.c.DameOffsetItem(-2, 0); }), "DameOffsetItem|no existe la imagen para el item indicado");
}

TEST(Recorridos, CalculaOffsetsIMG) {
    Tres t;
    int32_t a = 0, r = 0, u = 0;
    // o[0] is a front, so a gets it back, r gets its back and u its user data.
    t.f.c.CalculaOffsetsIMG(t.o[0], a, r, u);
    EXPECT_EQ(a, t.o[0]);
    EXPECT_EQ(r, t.o[1]);
    const Bytes b = t.f.Contenido();
    // The back starts right after the front's 66-byte header and the data length stored at byte
    // 32.
    EXPECT_EQ(r, t.o[0] + 66 + int32_t(U32(b, std::size_t(t.o[0]) + 32)));
    // The user data sit right before the front.
    EXPECT_EQ(u, t.o[0] - S);
    t.f.c.CalculaOffsetsIMG(t.o[2], a, r, u);  // followed by the next document
    // Document 2 has no back; the next marker found belongs to document 3, and that is not taken
    // as a back.
    EXPECT_EQ(r, -1);
    t.f.c.CalculaOffsetsIMG(t.o[3], a, r, u);
    EXPECT_EQ(r, t.o[4]);
    t.f.c.CalculaOffsetsIMG(t.o[4], a, r, u);  // last image of the file
    EXPECT_EQ(r, -1);
    // Offset S - 1 would put the user data at -1.
    EXPECT_EQ(Error([&] { t.f.c.CalculaOffsetsIMG(S - 1, a, r, u); }),
              "CalculaOffsetsIMG|Error offset negativo. No encuntro Datos Usuario.");
    // A misaligned front is reported under LeerFicheroIMG's name.
    EXPECT_EQ(Error([&] { t.f.c.CalculaOffsetsIMG(t.o[0] + 2, a, r, u); }),
              "LeerFicheroIMG|Error en offset de la imagen. No encuentro KESMO_CABEZA del anverso");
}

TEST(Recorridos, BloquesQueNoSonRegistros) {
    Tres t;
    Bytes b = t.f.Contenido();
    const std::size_t fin = b.size();
    // Garbage after the last record.
    Bytes basura = b;
    basura.insert(basura.end(), 100, 0x5A);
    t.f.Reemplazar(basura);
    // DameOffset stops at bytes with no marker, just as at the end of the file.
    EXPECT_EQ(t.f.c.DameOffset(4), t.o[4]);
    EXPECT_EQ(t.f.c.DameOffset(5), -1);
    // The direct walk, however, reports those same bytes as corruption.
    EXPECT_EQ(Error([&] { t.f.c.OffsetSiguienteImagen(t.o[4]); }),
              "OffsetSiguienteImagen()|Imagen corrupta. Tras la imagen no encuentro otra.");
    int32_t a, r, u;
    EXPECT_EQ(Error([&] { t.f.c.CalculaOffsetsIMG(t.o[4], a, r, u); }),
              "LeerFicheroIMG|Imagen corrupta. Tras anverso no encuentro anverso ni reverso.");
    // From o[3] the next record is a real back, so there is no error.
    EXPECT_EQ(Error([&] { t.f.c.CalculaOffsetsIMG(t.o[3], a, r, u); }), "");
    EXPECT_EQ(r, t.o[4]);
    Bytes basura2 = b;
    std::memset(&basura2[std::size_t(t.o[4])], 0x5A, 12);  // the back's marker spoilt
    t.f.Reemplazar(basura2);
    EXPECT_EQ(Error([&] { t.f.c.CalculaOffsetsIMG(t.o[3], a, r, u); }),
              "LeerFicheroIMG|Imagen corrupta. Tras anverso no encuentro anverso ni reverso.");

    // A user-data preamble whose length would step backwards.
    Bytes malo = b;
    // Start of document 3's preamble, 22 + S bytes before its front.
    const std::size_t p3 = std::size_t(t.o[3]) - 22 - std::size_t(S);
    // The length field at 18 becomes 0xFFF0, which reads as -16.
    malo[p3 + 18] = 0xF0;
    malo[p3 + 19] = 0xFF;
    t.f.Reemplazar(malo);
    EXPECT_EQ(Error([&] { t.f.c.DameOffset(3); }), "DameOffset()|Error imagen corrupta (loncab mal)");
    // The cache keeps the three images found before the broken preamble.
    EXPECT_EQ(t.f.c.offsets.size(), 3u);
    EXPECT_EQ(Error([&] { t.f.c.OffsetSiguienteImagen(t.o[2]); }),
              "OffsetSiguienteImagen()|Error En fseek al pasar a siguiente documento.");

    // A document without images (two user-data blocks in a row) is skipped.
    Bytes vacio(b.begin(), b.begin() + long(p3));
    // Everything before document 3, then a copy of its preamble and empty block, then document 3
    // from its own preamble on.
    vacio.insert(vacio.end(), b.begin() + long(p3), b.begin() + long(p3) + 22 + S);  // empty document
    vacio.insert(vacio.end(), b.begin() + long(p3), b.end());
    t.f.Reemplazar(vacio);
    const int32_t d = 22 + S;
    // Every later offset moves by d, and the empty document is skipped in the count: the front is
    // still image 3 and document 3.
    EXPECT_EQ(t.f.c.DameOffset(3), t.o[3] + d);
    EXPECT_EQ(t.f.c.OffsetSiguienteImagen(t.o[2]), t.o[3] + d);
    EXPECT_EQ(t.f.c.DamePosItem(t.o[4] + d), 3);
    EXPECT_EQ(fin + std::size_t(d), vacio.size());
}

TEST(Recorridos, CortadoEnCadaByteDelUltimoDocumento) {
    // A container cut anywhere inside its last document still gives every
    // earlier image and document, and every walk ends cleanly at the cut.
    Tres t;
    const Bytes entero = t.f.Contenido();
    KSM_Info info;
    info.PonDato("IMPORTE", "1250,00");
    // User data for document 2 are written in place, and the size check below shows nothing was
    // appended.
    t.f.c.EscribirDatosIMG(info, t.o[2] - S);
    const Bytes b = t.f.Contenido();
    ASSERT_EQ(b.size(), entero.size());

    // Reference images from the whole file.
    std::vector<Bytes> esperadas;
    for (int i = 0; i < 3; ++i) {
        auto img = t.f.Leer(t.o[std::size_t(i)]);
        esperadas.emplace_back(img->datos, img->datos + std::size_t(img->bytes_por_fila) * img->Alto());
    }
    // Every cut is tried, from the last byte down to the first byte of document 3's preamble.
    const std::size_t inicio_ultimo = std::size_t(t.o[3]) - 22 - std::size_t(S);
    // corte is unsigned, but inicio_ultimo is far above 0, so the loop ends before it could wrap.
    for (std::size_t corte = b.size() - 1; corte >= inicio_ultimo; --corte) {
        SCOPED_TRACE("corte en " + std::to_string(corte));
        t.f.Cortar(corte);
        // The front o[3] is whole only when every byte before o[4] is kept; only then is it found
        // as a fourth image.
        const bool frente_entero = corte >= std::size_t(t.o[4]);
        const int imagenes = frente_entero ? 4 : 3;
        for (int i = 0; i < imagenes; ++i) ASSERT_EQ(t.f.c.DameOffset(i), t.o[std::size_t(i)]);
        ASSERT_EQ(t.f.c.DameOffset(imagenes), -1);
        ASSERT_EQ(t.f.c.DameOffset(4), -1);
        // Lookups stop at the cut and cache nothing past it.
        ASSERT_EQ(t.f.c.offsets.size(), std::size_t(imagenes));
        ASSERT_EQ(t.f.c.OffsetSiguienteImagen(t.o[std::size_t(imagenes - 1)]), -1);
        ASSERT_EQ(t.f.c.OffsetSiguienteImagen(t.o[1]), t.o[2]);
        int32_t a, r, u;
        t.f.c.CalculaOffsetsIMG(t.o[2], a, r, u);
        // Document 2 has no back, and whatever is left of document 3 is never taken for one.
        ASSERT_EQ(r, -1);
        if (frente_entero) {
            t.f.c.CalculaOffsetsIMG(t.o[3], a, r, u);
            ASSERT_EQ(r, -1);
            ASSERT_EQ(t.f.c.DamePosItem(t.o[3]), 3);
        }
        ASSERT_EQ(t.f.c.DamePosItem(t.o[2]), 2);
        ASSERT_EQ(Error([&] { t.f.c.DameOffsetItem(2, 1); }),
                  "DameOffsetItem|no existe la imagen para el item indicado");
        // Full image reads run on every 97th cut and on the first and last cut tried; the other
        // cuts check only the walks.
        if (corte % 97 == 0 || corte + 1 == b.size() || corte == inicio_ultimo) {
            for (int i = 0; i < 3; ++i) {
                auto img = t.f.Leer(t.o[std::size_t(i)]);
                ASSERT_EQ(Bytes(img->datos, img->datos + esperadas[std::size_t(i)].size()), esperadas[std::size_t(i)]);
            }
            KSM_Info leida;
            // Document 2's user data, written above, survive every cut after them.
            t.f.c.CargarDatosIMG(leida, t.o[2] - S);
            std::string v;
            leida.LeerDato("IMPORTE", v);
            ASSERT_EQ(v, "1250,00");
            // The cut record itself reports an error, never a wrong image.
            if (corte >= std::size_t(t.o[3])) {
                // The test reads the record the cut falls in: the back once the front is whole,
                // otherwise the front.
                const std::string e = Error([&] { t.f.Leer(corte >= std::size_t(t.o[4]) ? t.o[4] : t.o[3]); });
                ASSERT_FALSE(e.empty());
            }
        }
    }
}

// ------------------------------------------------------------- reading

TEST(Lectura, JpegGrisYColor) {
    Fichero f;
    const KSM_ImagenGris gris = Gris(64, 48, 1, 240);
    const int32_t o = f.Guardar(gris, KSM_Contenedor::kJpeg, true, 95);
    Bytes b = f.Contenido();
    const std::size_t h = std::size_t(o);
    // Code 7 is JPEG, and byte 60 holds 8 for this grey picture.
    EXPECT_EQ(b[h + 58], 7);
    EXPECT_EQ(b[h + 60], 8);
    EXPECT_EQ(I16(b, h + 44), 64);
    EXPECT_EQ(I16(b, h + 46), 48);
    const uint32_t n = U32(b, h + 32);
    ASSERT_EQ(b.size(), h + 66 + n);
    // FF D8 at the start of the data and FF D9 at the file's end: the data form a complete JPEG
    // stream.
    EXPECT_EQ(b[h + 66], 0xFF);
    EXPECT_EQ(b[h + 67], 0xD8);
    EXPECT_EQ(b[b.size() - 2], 0xFF);
    EXPECT_EQ(b[b.size() - 1], 0xD9);

    // djpeg reads the record's data as a 64 x 48 grey JFIF.
    const std::string jpg = Temporal(".jpg");
    EscribirArchivo(jpg, Bytes(b.begin() + long(h + 66), b.end()));
    const std::string pgm = Temporal(".pgm");
    ASSERT_EQ(std::system(("djpeg -pnm '" + jpg + "' > '" + pgm + "'").c_str()), 0);
    const Bytes p = comun::LeerBytes(pgm);
    EXPECT_EQ(std::string(p.begin(), p.begin() + 9), "P5\n64 48\n");
    std::remove(jpg.c_str());
    std::remove(pgm.c_str());

    // Resolution from the header even when the JFIF density differs.
    b[h + 56] = 150;
    b[h + 57] = 0;
    f.Reemplazar(b);
    auto leida = f.Leer(o);
    EXPECT_EQ(f.compresion, 7);
    EXPECT_EQ(leida->BitsPorPixel(), 8);
    EXPECT_EQ(leida->DPI(), 150);
    EXPECT_EQ(leida->DPIX(), 150);
    EXPECT_EQ(leida->DPIY(), 150);
    EXPECT_EQ(leida->longitud_datos, n);
    int diferencia = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) diferencia = std::max(diferencia, std::abs(leida->LeerPixel(x, y) - gris.LeerPixel(x, y)));
    // At quality 95 every pixel must come back within 12 grey levels of the original.
    EXPECT_LE(diferencia, 12);

    // Byte 60 other than 8: refused for 1-bit reading, accepted for grey.
    b[h + 60] = 0;
    f.Reemplazar(b);
    EXPECT_EQ(Error([&] { f.Leer(o); }), "LeerFicheroVorn|Jpeg debe estar en grises");
    EXPECT_EQ(f.compresion, 7);
    // The same record read as grey loads, whatever byte 60 holds.
    EXPECT_EQ(f.Leer(o, true)->BitsPorPixel(), 8);

    Fichero c;
    KSM_ImagenColor color(30, 20, 200, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) color.EscribirPixel(x, y, (x * 8) | (y * 12) << 8 | 0x400000);
    const int32_t oc = c.Guardar(color, KSM_Contenedor::kJpeg, true);
    auto lc = c.Leer(oc);
    EXPECT_EQ(lc->BitsPorPixel(), 24);
    EXPECT_EQ(lc->Ancho(), 30);
    // The record's stream is standard RGB, as djpeg sees it (red = x * 8,
    // blue = 0x40), and reads back into blue-green-red.
    const Bytes bc = c.Contenido();
    const std::size_t hc = std::size_t(oc);
    const std::string jc = Temporal(".jpg");
    // The stream is cut out of the file using the length at byte 32.
    EscribirArchivo(jc, Bytes(bc.begin() + long(hc + 66), bc.begin() + long(hc + 66 + U32(bc, hc + 32))));
    comun::Pnm rgb;
    ASSERT_TRUE(comun::LeerPnm(comun::Ejecutar("djpeg -pnm '" + jc + "'"), rgb));
    std::remove(jc.c_str());
    ASSERT_EQ(rgb.canales, 3);
    EXPECT_NEAR(rgb.En(20, 10, 0), 160, 12);
    EXPECT_NEAR(rgb.En(20, 10, 2), 0x40, 12);
    // In the image read back, byte 3x + 2 holds red and byte 3x blue.
    EXPECT_NEAR(lc->filas[10][3 * 20 + 2], 160, 12);
    EXPECT_NEAR(lc->filas[10][3 * 20], 0x40, 12);
}

TEST(Lectura, BitInvertir) {
    Fichero f;
    const KSM_Imagen img = Bilevel(37, 11, 6);
    const int32_t o = f.Guardar(img, KSM_Contenedor::kCcitt4, true);
    Bytes b = f.Contenido();
    // Byte 59 set to 1 turns on inversion, so every pixel must come back flipped.
    b[std::size_t(o) + 59] = 1;
    f.Reemplazar(b);
    auto leida = f.Leer(o);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(leida->LeerPixel(x, y), 1 - img.LeerPixel(x, y));
}

TEST(Lectura, CodigosDeCompresionDesconocidos) {
    Fichero f;
    const int32_t o = f.Guardar(Bilevel(16, 4, 1), KSM_Contenedor::kNoComp, true);
    Bytes b = f.Contenido();
    // None of these is 0, 1 or 7, the codes these tests write. Each is refused, and the code is
    // still reported through `compresion`.
    for (uint8_t codigo : {2, 3, 4, 31}) {
        b[std::size_t(o) + 58] = codigo;
        f.Reemplazar(b);
        EXPECT_EQ(Error([&] { f.Leer(o); }), "LeerFicheroVorn|Modo de compactacion desconocido");
        EXPECT_EQ(f.compresion, codigo);
    }
    // Offsets that do not start a record are refused: one byte in, negative, and 10 bytes before
    // the end.
    EXPECT_EQ(Error([&] { f.Leer(o + 1); }), "LeerFicheroIMG|Error en offset de la imagen");
    EXPECT_EQ(Error([&] { f.Leer(-1); }), "LeerFicheroIMG|No se puede hacer fseek");
    EXPECT_EQ(Error([&] { f.Leer(int32_t(b.size()) - 10); }), "LeerFicheroIMG|Error en offset de la imagen");
}

TEST(Lectura, ComoGris) {
    // Container read as grey (file kind 5): raw data as 8-bit rows, Group 4 as 0 / 255.
    Fichero f;
    const KSM_ImagenGris gris = Gris(21, 13, 2);
    const KSM_Imagen bn = Bilevel(45, 9, 3);
    const int32_t og = f.Guardar(gris, KSM_Contenedor::kNoComp, true);
    const int32_t ob = f.Guardar(bn, KSM_Contenedor::kCcitt4, false);
    // gris = true loads raw grey rows as 8-bit, unchanged.
    auto g = f.Leer(og, true);
    EXPECT_EQ(g->BitsPorPixel(), 8);
    EXPECT_EQ(std::memcmp(g->datos, gris.datos, std::size_t(gris.bytes_por_fila) * 13), 0);
    auto b = f.Leer(ob, true);
    EXPECT_EQ(b->BitsPorPixel(), 8);
    // The G4 record comes back at its coded width: 45 pixels pad to 8 bytes, which makes 64
    // columns.
    EXPECT_EQ(b->Ancho(), 64);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(b->LeerPixel(x, y), bn.LeerPixel(x, y) ? 0 : 255);
    // The grey rows do not fit a 1-bit image of the header's size.
    EXPECT_EQ(Error([&] { f.Leer(og); }), "LeerFicheroIMG|La longitud de los datos no corresponde a la imagen");
}

TEST(Lectura, GiroYEspejoDeRegistrosCcitt4) {
    Fichero f;
    const KSM_Imagen img = Bilevel(40, 13, 7);  // stored 40 (header 64) x 13
    const int32_t o = f.Guardar(img, KSM_Contenedor::kCcitt4, true);
    const Bytes b = f.Contenido();
    for (int tipo = 0; tipo < 8; ++tipo) {
        SCOPED_TRACE(tipo);
        const int rot = tipo & 3;
        const bool espejo = tipo & 4;
        Bytes m = b;
        // Byte 58 holds code 1 in its low bits, the quarter turns in bits 5 and 6 and a mirror
        // flag in bit 7. The eight values cover every turn, with and without the mirror.
        m[std::size_t(o) + 58] = uint8_t(1 | rot << 5 | (espejo ? 0x80 : 0));
        f.Reemplazar(m);
        auto leida = f.Leer(o);
        EXPECT_EQ(f.compresion, 1);
        const int W = 64, H = 13;
        // Odd turns swap width and height.
        ASSERT_EQ(leida->Ancho(), rot & 1 ? H : W);
        ASSERT_EQ(leida->Alto(), rot & 1 ? W : H);
        // The true width stays 40 whatever the turn.
        EXPECT_EQ(leida->ancho_corto, 40);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // mirror the stored row, then turn clockwise
                const int xm = espejo ? W - 1 - x : x;
                int X = xm, Y = y;
                // A clockwise quarter turn: stored (xm, y) lands at (H - 1 - y, xm), so (0, 0)
                // goes to (12, 0).
                if (rot == 1) X = H - 1 - y, Y = xm;
                if (rot == 2) X = W - 1 - xm, Y = H - 1 - y;
                if (rot == 3) X = y, Y = W - 1 - xm;
                const int esperado = x < 40 ? img.LeerPixel(x, y) : img.LeerPixel(x, y);
                ASSERT_EQ(leida->LeerPixel(X, Y), esperado) << x << "," << y;
            }
    }
}

TEST(Lectura, CabecerasYDatosDanados) {
    Fichero f;
    const int32_t o = f.Guardar(Bilevel(100, 50, 8), KSM_Contenedor::kCcitt4, true);
    const Bytes b = f.Contenido();
    const std::size_t h = std::size_t(o);
    // Each change is made to a fresh copy of the good file, so only one field is spoilt at a time.
    auto con = [&](const std::function<void(Bytes&)>& cambio) {
        Bytes m = b;
        cambio(m);
        f.Reemplazar(m);
        return Error([&] { f.Leer(o); });
    };
    // The width's high byte at 45 set to 0x80 makes the width negative.
    EXPECT_EQ(con([&](Bytes& m) { m[h + 45] = 0x80; }), "LeerFicheroIMG|Cabecera de imagen corrupta");
    // The height's high byte set to 0xFF makes the height negative.
    EXPECT_EQ(con([&](Bytes& m) { m[h + 47] = 0xFF; }), "LeerFicheroIMG|Cabecera de imagen corrupta");
    // 32767 lines claimed by a few hundred bytes
    EXPECT_EQ(con([&](Bytes& m) { m[h + 46] = 0xFF, m[h + 47] = 0x7F; }), "LeerFicheroIMG|Datos CCITT4 incompletos");
    // more lines than the data code: the stream runs out
    EXPECT_EQ(con([&](Bytes& m) { m[h + 46] = 60; }), "LeerFicheroIMG|Datos CCITT4 incompletos");
    // a length past the end of the file
    EXPECT_EQ(con([&](Bytes& m) { m[h + 35] = 0x7F; }), "LeerFicheroIMG|La imagen esta incompleta en el fichero");
    // A length one byte longer than the data.
    EXPECT_EQ(con([&](Bytes& m) { m[h + 32] += 1; }), "LeerFicheroIMG|La imagen esta incompleta en el fichero");
    // damaged coded data: an error, never a picture from outside the data
    EXPECT_EQ(con([&](Bytes& m) { std::memset(&m[h + 66], 0, 8); }).substr(0, 21), "LeerFicheroIMG|Datos ");
    // raw data of the wrong length
    Fichero g;
    const int32_t r = g.Guardar(Bilevel(100, 50, 8), KSM_Contenedor::kNoComp, true);
    Bytes m = g.Contenido();
    m[std::size_t(r) + 46] = 51;  // one row more than stored
    g.Reemplazar(m);
    EXPECT_EQ(Error([&] { g.Leer(r); }), "LeerFicheroIMG|La longitud de los datos no corresponde a la imagen");
}

// ------------------------------------------------------------- writing

TEST(Escritura, Rechazos) {
    const KSM_Imagen bn = Bilevel(20, 20, 1);
    // The same refusal comes for a read-only stream, a read-and-append one, and a container never
    // bound to a stream.
    const std::string no_abierto = "GuardarImagenImg()|El fichero no es TIFF o no esta abierto para escribir o añadir";
    {
        Fichero f;
        // A save that works comes first, so the refusals below depend on the mode alone.
        f.Guardar(bn, KSM_Contenedor::kNoComp, true);
        f.Abrir(KSM_Contenedor::kLeer);
        EXPECT_EQ(Error([&] { f.Guardar(bn, KSM_Contenedor::kNoComp, true); }), no_abierto);
        f.Abrir(KSM_Contenedor::kLeerAnadir);
        EXPECT_EQ(Error([&] { f.Guardar(bn, KSM_Contenedor::kNoComp, true); }), no_abierto);
        KSM_Contenedor suelto;
        EXPECT_EQ(Error([&] { suelto.GuardarImagenImg(bn, 0, 0); }), no_abierto);
    }
    Fichero f;
    EXPECT_EQ(Error([&] { f.Guardar(bn, KSM_Contenedor::kJpeg, true); }),
              "GuardarImagenJfif|No se pueden guardar imagenes en blanco y negro");
    EXPECT_EQ(Error([&] { f.Guardar(Gris(8, 8, 1), KSM_Contenedor::kCcitt4, true); }),
              "GuardarImagenImg()|Una imagen en grises o en color no se puede grabar como CCITT4");
    EXPECT_EQ(Error([&] { f.Guardar(KSM_Imagen(), KSM_Contenedor::kNoComp, true); }),
              "GuardarImagenImg()|La imagen no tiene pixeles que guardar");
    // 16-bit header fields: 32737 pixels make 4096 bytes per row, 32768 coded columns.
    const std::string grande = "GuardarImagenImg()|La imagen es demasiado grande para el fichero";
    EXPECT_EQ(Error([&] { f.Guardar(KSM_Imagen(32737, 1, 0, 200, 0), KSM_Contenedor::kCcitt4, true); }), grande);
    // 40000 pixels overflow the 16-bit width even without compression.
    EXPECT_EQ(Error([&] { f.Guardar(KSM_Imagen(40000, 1, 0, 200, 0), KSM_Contenedor::kNoComp, true); }), grande);
    // 32768 rows do not fit the signed 16-bit height at 46.
    EXPECT_EQ(Error([&] { f.Guardar(KSM_Imagen(8, 32768, 0, 200, 0), KSM_Contenedor::kNoComp, true); }), grande);
    EXPECT_TRUE(f.Contenido().empty());  // nothing written by any refusal
    EXPECT_TRUE(f.c.nuevo_documento);    // and the document is still to be started
    // 32736 pixels make 4092 bytes and 32736 columns, which fits. The first save that succeeds
    // still writes the preamble first, so the record sits at 22 + S.
    EXPECT_EQ(f.Guardar(KSM_Imagen(32736, 2, 0, 200, 0), KSM_Contenedor::kCcitt4, true), 22 + S);
    EXPECT_EQ(f.Leer(22 + S)->Ancho(), 32736);
}

TEST(Escritura, NadaPasaDe2GB) {
    // Offsets are 32-bit: a record that would end past 2^31 - 1 is refused
    // before anything is written.
    Fichero f(KSM_Contenedor::kAnadir);
    const KSM_Imagen bn = Bilevel(64, 16, 2);
    f.Guardar(bn, KSM_Contenedor::kNoComp, true);
    f.Cerrar();
    // A raw record of 66 + 128 bytes starting here would end one byte past INT32_MAX.
    const off_t casi = off_t(INT32_MAX) - 66 - 16 * 8 + 1;
    ASSERT_EQ(truncate(f.Ruta().c_str(), casi), 0);  // sparse
    f.Abrir(KSM_Contenedor::kAnadir);
    EXPECT_EQ(Error([&] { f.Guardar(bn, KSM_Contenedor::kNoComp, false); }),
              "GuardarImagenImg()|El fichero pasaria de 2 GB, lo mas que pueden direccionar sus offsets");
    struct stat st {};
    stat(f.Ruta().c_str(), &st);
    // The refusal leaves the size exactly as it was.
    EXPECT_EQ(st.st_size, casi);
    ASSERT_EQ(truncate(f.Ruta().c_str(), casi - 1), 0);
    f.Abrir(KSM_Contenedor::kAnadir);
    // Starting one byte earlier, the record's end falls exactly on INT32_MAX, so it is accepted
    // and its offset still fits an int32.
    EXPECT_EQ(f.Guardar(bn, KSM_Contenedor::kNoComp, false), casi - 1);  // ends exactly at 2^31 - 1
    EXPECT_EQ(f.Leer(int32_t(casi - 1))->Ancho(), 64);
}

// ----------------------------------------------------------- user data

TEST(DatosUsuario, EscribirYCargar) {
    Fichero f(KSM_Contenedor::kAnadir);
    const int32_t o1 = f.Guardar(Bilevel(30, 10, 1), KSM_Contenedor::kCcitt4, true);
    const int32_t o2 = f.Guardar(Bilevel(30, 10, 2), KSM_Contenedor::kCcitt4, true);
    const Bytes antes = f.Contenido();

    KSM_Info vacia;
    f.c.CargarDatosIMG(vacia, o1 - S);  // a new document's data are zeros: no entries
    EXPECT_EQ(vacia.NumeroDatos(), 0);

    KSM_Info info;
    info.PonDato("CMC7", "<0231>4532 0049<");
    // A 12-byte value with non-text bytes, and an empty value, must both come back unchanged.
    info.PonDato("FIRMA", std::string("\x01\x7F\xFF\x80 binario", 12));
    info.PonDato("ZONA", "");
    f.c.EscribirDatosIMG(info, o2 - S);
    const Bytes despues = f.Contenido();
    // Rewriting the block keeps the file's size.
    ASSERT_EQ(despues.size(), antes.size());
    // Only the second document's data changed.
    for (std::size_t i = 0; i < antes.size(); ++i)
        if (i < std::size_t(o2 - S) || i >= std::size_t(o2)) {
            ASSERT_EQ(antes[i], despues[i]) << i;
        }

    // A new stream in read mode shows that the data reached the file.
    f.Abrir(KSM_Contenedor::kLeer);
    KSM_Info leida;
    f.c.CargarDatosIMG(leida, o2 - S);
    EXPECT_EQ(leida.Datos(), info.Datos());
    KSM_Info primera;
    f.c.CargarDatosIMG(primera, o1 - S);
    EXPECT_EQ(primera.NumeroDatos(), 0);
    // Read-only stream: the write fails.
    EXPECT_EQ(Error([&] { f.c.EscribirDatosIMG(info, o1 - S); }), "EscribirDatosIMG|Error en fwrite");
}

TEST(DatosUsuario, SoloDondeHayUnBloque) {
    Fichero f(KSM_Contenedor::kAnadir);
    const int32_t o1 = f.Guardar(Bilevel(30, 10, 1), KSM_Contenedor::kNoComp, true);
    const int32_t o2 = f.Guardar(Bilevel(30, 10, 2), KSM_Contenedor::kNoComp, false);  // a back
    const Bytes antes = f.Contenido();
    KSM_Info info;
    info.PonDato("A", "1");
    const std::string no_hay = "|No hay datos de usuario en el offset indicado";
    // A back has no user-data block before it: o2 - S falls inside the front's data.
    EXPECT_EQ(Error([&] { f.c.EscribirDatosIMG(info, o2 - S); }), "EscribirDatosIMG" + no_hay);
    // One byte off a real block is refused too.
    EXPECT_EQ(Error([&] { f.c.EscribirDatosIMG(info, o1 - S + 1); }), "EscribirDatosIMG" + no_hay);
    EXPECT_EQ(Error([&] { f.c.EscribirDatosIMG(info, 5); }), "EscribirDatosIMG|Error en fseek");
    EXPECT_EQ(Error([&] { f.c.EscribirDatosIMG(info, -40); }), "EscribirDatosIMG|Error en fseek");
    EXPECT_EQ(Error([&] { f.c.CargarDatosIMG(info, o2 - S); }), "CargarDatosIMG" + no_hay);
    // None of the refused calls changed the file.
    EXPECT_EQ(f.Contenido(), antes);

    // Data that do not parse, and data cut by the end of the file.
    Bytes m = antes;
    // Text over the block's first two bytes makes it fail to parse, whereas all zeros read as no
    // entries.
    m[std::size_t(o1 - S)] = 'X';
    m[std::size_t(o1 - S) + 1] = 'Y';
    f.Reemplazar(m);
    EXPECT_EQ(Error([&] { f.c.CargarDatosIMG(info, o1 - S); }), "CargarDatosIMG|Datos de usuario corruptos");
    // The file is cut 10 bytes before the block ends, so reading the block at 22 runs out of
    // bytes.
    f.Reemplazar(antes, std::size_t(22 + S - 10));
    EXPECT_EQ(Error([&] { f.c.CargarDatosIMG(info, 22); }), "CargarDatosIMG|Error en fread");
}

// The raw data of a record: exactly its N bytes, or an error before any
// allocation when N runs past the end of the file or no record is there.
TEST(DatosCrudos, LeerDatosIMG) {
    Fichero f(KSM_Contenedor::kAnadir);
    const int32_t o1 = f.Guardar(Bilevel(90, 30, 1), KSM_Contenedor::kCcitt4, true);
    const int32_t o2 = f.Guardar(Gris(40, 20, 2), KSM_Contenedor::kJpeg, false);
    const Bytes antes = f.Contenido();
    Bytes d;
    for (int32_t o : {o1, o2}) {
        // One G4 front and one JPEG back, each compared with the bytes after its header.
        f.c.LeerDatosIMG(o, d);
        const std::size_t n = U32(antes, std::size_t(o) + 32);
        EXPECT_EQ(d, Bytes(antes.begin() + o + 66, antes.begin() + o + 66 + long(n)));
    }
    const std::string metodo = "LeerDatosIMG|";
    EXPECT_EQ(Error([&] { f.c.LeerDatosIMG(o1 + 1, d); }), metodo + "Error en offset de la imagen");
    // o1 - S is the start of the user-data block, not a record.
    EXPECT_EQ(Error([&] { f.c.LeerDatosIMG(o1 - S, d); }), metodo + "Error en offset de la imagen");
    EXPECT_EQ(Error([&] { f.c.LeerDatosIMG(int32_t(antes.size()), d); }), metodo + "Error en offset de la imagen");
    EXPECT_EQ(Error([&] { f.c.LeerDatosIMG(-1, d); }), metodo + "No se puede hacer fseek");
    // A length of 0xFFFFFFFF and a length equal to the whole file both run past the end.
    for (uint32_t n : {0xFFFFFFFFu, uint32_t(antes.size())}) {
        Bytes m = antes;
        // The length is written little-endian into bytes 32 to 35.
        for (int i = 0; i < 4; ++i) m[std::size_t(o2) + 32 + std::size_t(i)] = uint8_t(n >> (8 * i));
        f.Reemplazar(m);
        EXPECT_EQ(Error([&] { f.c.LeerDatosIMG(o2, d); }), metodo + "La imagen esta incompleta en el fichero");
    }
}

// ActualizarDatosIMG keeps the other fields, and writes nothing when the
// change raises.
TEST(DatosUsuario, Actualizar) {
    Fichero f(KSM_Contenedor::kAnadir);
    const int32_t o = f.Guardar(Bilevel(30, 10, 1), KSM_Contenedor::kNoComp, true);
    KSM_Info info;
    info.PonDato("A", "1");
    f.c.EscribirDatosIMG(info, o - S);
    // The callback gets the loaded data, and what it leaves is written back: A stays and B is
    // added.
    f.c.ActualizarDatosIMG(o - S, [](KSM_Info& i) { i.PonDato("B", "2"); });
    KSM_Info leida;
    f.c.CargarDatosIMG(leida, o - S);
    EXPECT_EQ(leida.Datos(), (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}}));
    const Bytes antes = f.Contenido();
    // The 300-byte value raises, and the file keeps its earlier bytes.
    EXPECT_THROW(f.c.ActualizarDatosIMG(o - S, [](KSM_Info& i) { i.PonDato("C", std::string(300, 'x')); }),
                 KSM_Excepcion);
    EXPECT_EQ(f.Contenido(), antes);
    // The data are loaded first, so a bad offset is reported under CargarDatosIMG's name.
    EXPECT_EQ(Error([&] { f.c.ActualizarDatosIMG(o - S + 1, [](KSM_Info&) {}); }),
              "CargarDatosIMG|No hay datos de usuario en el offset indicado");
}

// ------------------------------------------------------ stream failures

TEST(Flujos, SinPosicionarSinEscribirSinFichero) {
    KSM_Info info;
    int32_t a, r, u;
    uint8_t comp;
    // A pipe cannot be positioned.
    std::FILE* tubo = popen("cat /dev/null", "r");
    ASSERT_NE(tubo, nullptr);
    KSM_Contenedor c;
    c.Asociar(tubo, KSM_Contenedor::kLeer);
    EXPECT_EQ(Error([&] { c.DameOffset(0); }), "DameOffset()|No se puede colocar en una posicion del fichero");
    EXPECT_EQ(Error([&] { c.OffsetSiguienteImagen(0); }),
              "OffsetSiguienteImagen()|No se puede hacer fseek a los datos de usuario.");
    EXPECT_EQ(Error([&] { c.CalculaOffsetsIMG(S, a, r, u); }),
              "CalculaOffsetsIMG|No se puede hacer fseek a los datos de usuario.");
    EXPECT_EQ(Error([&] { c.LeerFicheroIMG(0, false, comp); }), "LeerFicheroIMG|No se puede hacer fseek");
    EXPECT_EQ(Error([&] { c.CargarDatosIMG(info, 22 + 8); }), "CargarDatosIMG|Error en fseek");
    pclose(tubo);

    const KSM_Imagen bn = Bilevel(16, 16, 1);
    // A write pipe: saving has to position the stream and fails there.
    std::FILE* salida = popen("cat > /dev/null", "w");
    ASSERT_NE(salida, nullptr);
    c.Asociar(salida, KSM_Contenedor::kEscribir);
    EXPECT_EQ(Error([&] { c.GuardarImagenImg(bn, 1, 0); }), "GuardarImagenImg()|Error en fseek");
    EXPECT_EQ(Error([&] { c.EscribirDatosIMG(info, 22 + 8); }), "EscribirDatosIMG|Error en fseek");
    pclose(salida);

    // A stream that cannot be written although the mode says it can.
    Fichero f;
    f.Guardar(bn, KSM_Contenedor::kNoComp, true);
    f.Abrir(KSM_Contenedor::kLeer);
    KSM_Contenedor d;
    std::FILE* solo_lectura = std::fopen(f.Ruta().c_str(), "rb");
    // The stream is read-only although the container is told to append, so the write itself fails.
    d.Asociar(solo_lectura, KSM_Contenedor::kAnadir);
    EXPECT_EQ(Error([&] { d.GuardarImagenImg(bn, 0, 0); }), "GuardarImagenImg()|No se pudo grabar en el fichero");
    std::fclose(solo_lectura);

    // No container open.
    KSM_Contenedor nada;
    // An unbound container reports differently per method: unknown type or no file, wrong file
    // type, or a failed seek.
    EXPECT_EQ(Error([&] { nada.DameOffset(0); }), "DameOffset()|Tipo de imagen desconocido o fichero no abierto");
    EXPECT_EQ(Error([&] { nada.OffsetSiguienteImagen(0); }), "OffsetSiguienteImagen()|Tipo de fichero no es tiff ni img.");
    EXPECT_EQ(Error([&] { nada.LeerFicheroIMG(0, false, comp); }), "LeerFicheroIMG|No se puede hacer fseek");
}

}  // namespace
