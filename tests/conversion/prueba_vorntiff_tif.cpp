// The TIFF/JPEG functions of the conversion library against libtiff,
// tiffinfo, djpeg, ImageMagick and openssl.
#include <tiffio.h>

#include "vt_comun.h"

using namespace vt_prueba;
using comun::Comillas;
using comun::Ejecutar;
using comun::LeerBytes;
using comun::SegunImageMagick;

namespace {

// First in the program (and alone in its process under CTest): no TIFF or
// JPEG file has been opened yet.
TEST(VTTifSinAbrir, NoHacenNada) {
    // With no file open, the header query still returns 0 and clears the header, which the 0x11
    // fill shows at bytes 0 and 53.
    VORNTIFF_Cabecera c;
    std::memset(c.bytes, 0x11, sizeof c.bytes);
    EXPECT_EQ(ConsultarCabecera_TIF(&c), 0);
    EXPECT_EQ(c.bytes[0], 0);
    EXPECT_EQ(c.bytes[53], 0);
    // Width 321, height 123 and dpi 240 go through the record-header offsets 44, 46 and 56.
    // Campo16 and PonerCampo16 subtract 12 from each offset.
    PonerCampo16(c, 44, 321);
    PonerCampo16(c, 46, 123);
    PonerCampo16(c, 56, 240);
    // A write with a null bitmap returns 0, yet it records this header as the last file's
    // information: item 0 gives back the width and item 2 the dpi.
    EXPECT_EQ(GrabarImagen_TIF(c, nullptr), 0);
    int v = 0;
    VORNTIFF_Consultar_Informacion_Ultimo_Fic(0, &v);
    EXPECT_EQ(v, 321);
    VORNTIFF_Consultar_Informacion_Ultimo_Fic(2, &v);
    EXPECT_EQ(v, 240);
}


// Fixture that adds readers going straight through libtiff, so each value the library reports is
// checked against the file itself. It also has a tiffcp helper that makes variant copies of the
// test data.
class VTTif : public PruebaVT {
protected:
    // The raw bytes of every strip of a page, read with libtiff directly.
    static std::vector<uint8_t> TirasCrudas(const std::string& ruta, int pagina = 0) {
        // A null handler keeps libtiff from printing its errors; failures still show through the
        // EXPECTs.
        TIFFSetErrorHandler(nullptr);
        TIFF* t = TIFFOpen(ruta.c_str(), "r");
        EXPECT_NE(t, nullptr);
        std::vector<uint8_t> r;
        if (t == nullptr) return r;
        // Pages are TIFF directories counted from 0.
        EXPECT_EQ(TIFFSetDirectory(t, tdir_t(pagina)), 1);
        for (uint32_t i = 0; i < TIFFNumberOfStrips(t); ++i) {
            const tmsize_t n = TIFFRawStripSize(t, i);
            std::vector<uint8_t> b(static_cast<size_t>(n));
            EXPECT_EQ(TIFFReadRawStrip(t, i, b.data(), n), n);
            // Strips are appended in strip order and are still coded, so the result can be
            // compared with a bitmap the library hands back undecoded.
            r.insert(r.end(), b.begin(), b.end());
        }
        TIFFClose(t);
        return r;
    }
    static uint32_t Etiqueta(const std::string& ruta, ttag_t tag, int pagina = 0) {
        TIFF* t = TIFFOpen(ruta.c_str(), "r");
        uint32_t v32 = 0;
        uint16_t v16 = 0;
        // 0xFFFFFFFF stands both for a file that will not open and for an absent tag, so a test
        // expecting a real value fails either way.
        if (t == nullptr) return 0xFFFFFFFF;
        TIFFSetDirectory(t, tdir_t(pagina));
        uint32_t r = 0xFFFFFFFF;
        // TIFFGetField writes through a pointer of the tag's own type. These three tags are
        // 32-bit; the others read here are 16-bit.
        if (tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH || tag == TIFFTAG_ROWSPERSTRIP) {
            if (TIFFGetField(t, tag, &v32)) r = v32;
        } else if (TIFFGetField(t, tag, &v16)) {
            r = v16;
        }
        TIFFClose(t);
        return r;
    }
    static std::string Descripcion(const std::string& ruta, int pagina = 0) {
        TIFF* t = TIFFOpen(ruta.c_str(), "r");
        if (t == nullptr) return "";
        TIFFSetDirectory(t, tdir_t(pagina));
        char* d = nullptr;
        // A missing tag or a null text gives an empty string.
        std::string r = TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &d) && d != nullptr ? d : "";
        TIFFClose(t);
        return r;
    }
    // Reads the first page of `ruta` through the library.
    static void Leer(const std::string& ruta, VORNTIFF_Cabecera& c, unsigned char*& b) {
        // The library needs this order: open for reading (mode 0), load the page's header, copy it
        // out, then ask for the bitmap. A failing ASSERT ends only this helper, not the calling
        // test.
        ASSERT_EQ(AbrirFichero_TIF(ruta.c_str(), 0), 0);
        ASSERT_EQ(CargarCabecera_TIF(), 0);
        ASSERT_EQ(ConsultarCabecera_TIF(&c), 0);
        ASSERT_EQ(ConsultarBitmap_TIF(&c, &b), 0) << ErrorActual().sitio;
    }
    // Header fields read from a page, and its bitmap equal to `datos`.
    static void ComprobarPagina(const VORNTIFF_Cabecera& c, const unsigned char* b, int ancho, int alto, int tipo,
                                int bits, int orden, const std::vector<uint8_t>& datos) {
        // Width must appear at both 44 and 52, and height at both 46 and 54.
        EXPECT_EQ(Campo16(c, 44), ancho);
        EXPECT_EQ(Campo16(c, 52), ancho);
        EXPECT_EQ(Campo16(c, 46), alto);
        EXPECT_EQ(Campo16(c, 54), alto);
        EXPECT_EQ(Byte(c, 58), tipo);
        EXPECT_EQ(Byte(c, 60), bits);
        EXPECT_EQ(Byte(c, 65), orden);
        // The length at offset 32 is checked first with ASSERT, so the comparison below never
        // reads past the bitmap.
        ASSERT_EQ(Campo32(c, 32), int64_t(datos.size()));
        EXPECT_EQ(std::vector<uint8_t>(b, b + datos.size()), datos);
    }
    std::string Copia(const std::string& testdata, const std::string& nombre, const std::string& opciones = "") {
        const std::string r = Ruta(nombre);
        int rc = 0;
        // stderr is merged into the captured output. Only tiffcp's exit status is checked, and the
        // options are named when it fails.
        Ejecutar("tiffcp " + opciones + " " + Comillas(Datos(testdata)) + " " + Comillas(r) + " 2>&1", &rc);
        EXPECT_EQ(rc, 0) << opciones;
        return r;
    }
};

TEST_F(VTTif, SoloTifYJpgSonExtensionesValidas) {
    // The test-data file ends in ".tiff" and is refused, while the same bytes named "a.TiF" open,
    // so the extension match ignores case. The site number tells which check refused it.
    EXPECT_EQ(AbrirFichero_TIF(Datos("formats/miniswhite-1c-1b.tiff").c_str(), 0), -101);
    EXPECT_EQ(ErrorActual().sitio, 369);
    const std::string tif = Copia("formats/miniswhite-1c-1b.tiff", "a.TiF");
    EXPECT_EQ(AbrirFichero_TIF(tif.c_str(), 0), 0);
    // Mode 2 is refused even for a file that opens in mode 0.
    EXPECT_EQ(AbrirFichero_TIF(tif.c_str(), 2), -101);
    EXPECT_EQ(ErrorActual().sitio, 359);
    // A missing .jpg file fails at a site of its own.
    EXPECT_EQ(AbrirFichero_TIF(Ruta("no.jpg").c_str(), 0), -101);
    EXPECT_EQ(ErrorActual().sitio, 324);
}

// A Group 4 page: code 1, the strip's bytes; written back: Compression 4,
// Photometric 0, the same strip, the digest an independent MD5 gives.
TEST_F(VTTif, PaginaG4IdaYVueltaConservaLaTira) {
    const std::string origen = Datos("scans/feyn.tif");
    VORNTIFF_Cabecera c;
    unsigned char* b = nullptr;
    // The bitmap equals the raw strip, so a G4 page comes back undecoded: 2528x3300, code 1, 1
    // bit, fill order 1, 300 dpi.
    Leer(origen, c, b);
    const std::vector<uint8_t> tira = TirasCrudas(origen);
    ComprobarPagina(c, b, 2528, 3300, 1, 1, 1, tira);
    EXPECT_EQ(Campo16(c, 56), 300);
    EXPECT_EQ(CerrarFichero_TIF(), 0);

    const std::string destino = Ruta("g4.tif");
    // Mode 1 opens for writing; the header just read is passed back unchanged with the bitmap.
    ASSERT_EQ(AbrirFichero_TIF(destino.c_str(), 1), 0);
    ASSERT_EQ(GrabarImagen_TIF(c, b), 0) << ErrorActual().sitio;
    EXPECT_EQ(CerrarFichero_TIF(), 0);
    EXPECT_TRUE(TiffInfoLimpio(destino));
    EXPECT_EQ(Etiqueta(destino, TIFFTAG_COMPRESSION), 4u);
    EXPECT_EQ(Etiqueta(destino, TIFFTAG_PHOTOMETRIC), 0u);
    // RowsPerStrip equal to the height means the page is written as a single strip.
    EXPECT_EQ(Etiqueta(destino, TIFFTAG_ROWSPERSTRIP), 3300u);
    EXPECT_EQ(TirasCrudas(destino), tira);
    // ImageDescription holds byte 1 followed by the strip's MD5 digest, cut at its first zero
    // byte, as Md5Firma builds it.
    EXPECT_EQ(Descripcion(destino), Md5Firma(tira, carpeta_.Ruta()));
    // ImageMagick decodes both files; equal pixels show that the picture survived the round trip.
    EXPECT_EQ(SegunImageMagick(destino, false).px, SegunImageMagick(origen, false).px);
    int v = 0;
    // After this write, information item 4 of the last file reads 1.
    VORNTIFF_Consultar_Informacion_Ultimo_Fic(4, &v);
    EXPECT_EQ(v, 1);
}

// Multi-strip and LSB-first bilevel pages are re-stripped into one strip of
// the same coding, most significant bit first; the picture is unchanged.
TEST_F(VTTif, VariantesBilevelSeReenvasanEnUnaTira) {
    // Each case gives the copy's name, the tiffcp options that make the variant, and the code that
    // byte 58 must hold once the copy is read.
    struct Caso {
        const char* nombre;
        const char* opciones;
        int codigo;
    };
    const Caso casos[] = {
        {"tiras.tif", "-r 16", 3},
        {"tiras_g4.tif", "-r 8 -c g4", 1},
        {"lsb_g4.tif", "-c g4 -f lsb2msb", 1},
        {"lsb.tif", "-f lsb2msb", 3},
        {"packbits.tif", "-c packbits -r 10", 2},
        {"g3.tif", "-c g3:2d", 1},  // Group 3 is carried as Group 4
        {"lzw.tif", "-c lzw", 1},   // so is any coding a record cannot carry
    };
    const std::string original = Datos("formats/miniswhite-1c-1b.tiff");
    unsigned char* b = nullptr;  // given back on every read
    for (const Caso& k : casos) {
        // Every variant is made from the same 1-bit original. Each output is therefore compared
        // with that original's pixels, not with the variant's.
        const std::string fuente = Copia("formats/miniswhite-1c-1b.tiff", k.nombre, k.opciones);
        VORNTIFF_Cabecera c;
        Leer(fuente, c, b);
        EXPECT_EQ(Byte(c, 58), k.codigo) << k.nombre;
        // Fill order reads 1 after reading, even for the lsb2msb copies.
        EXPECT_EQ(Byte(c, 65), 1) << k.nombre;
        const std::string destino = Ruta(std::string("salida_") + k.nombre);
        ASSERT_EQ(AbrirFichero_TIF(destino.c_str(), 1), 0);
        ASSERT_EQ(GrabarImagen_TIF(c, b), 0) << k.nombre << " " << ErrorActual().sitio;
        CerrarFichero_TIF();
        EXPECT_TRUE(TiffInfoLimpio(destino)) << k.nombre;
        EXPECT_EQ(SegunImageMagick(destino, false).px, SegunImageMagick(original, false).px) << k.nombre;
    }
}

// 8-bit grey, palette and RGB pages become JPEG data (code 7) that djpeg
// decodes to the page's picture.
TEST_F(VTTif, PaginasDeOchoYVeinticuatroBitsSeCodificanEnJpeg) {
    struct Caso {
        const char* fichero;
        // The colour flag chooses ImageMagick's colour or grey samples, and the error limit below.
        bool color;
    };
    unsigned char* b = nullptr;
    for (const Caso& k : {Caso{"formats/minisblack-1c-8b.tiff", false}, Caso{"formats/palette-1c-8b.tiff", true},
                          Caso{"formats/rgb-3c-8b.tiff", true}}) {
        const std::string fuente = Ruta("p.tif");
        // Each source overwrites p.tif, so one name serves all three cases.
        fs::copy_file(Datos(k.fichero), fuente, fs::copy_options::overwrite_existing);
        VORNTIFF_Cabecera c;
        Leer(fuente, c, b);
        EXPECT_EQ(Byte(c, 58), 7) << k.fichero;
        const std::string jpg = Ruta("p.jpg");
        // For code 7 the bitmap is a whole JPEG stream, with its length at offset 32, so it can be
        // written as a file on its own.
        comun::EscribirBytes(jpg, std::vector<uint8_t>(b, b + Campo32(c, 32)));
        int rc = 0;
        // Redirects apply left to right: stderr goes to the captured pipe, then stdout to
        // /dev/null. salida therefore holds only djpeg's complaints and must be empty.
        const std::string salida = Ejecutar("djpeg " + Comillas(jpg) + " 2>&1 >/dev/null", &rc);
        EXPECT_EQ(rc, 0) << salida;
        EXPECT_EQ(salida, "");
        const comun::Pnm a = SegunImageMagick(jpg, k.color), e = SegunImageMagick(fuente, k.color);
        ASSERT_EQ(a.px.size(), e.px.size());
        double diferencia = 0;
        // Mean absolute difference per sample, since JPEG is lossy. For example, 30000 samples
        // with a total difference of 150000 give 5: within the colour limit of 8 but over the grey
        // limit of 4.
        for (size_t i = 0; i < a.px.size(); ++i) diferencia += std::abs(int(a.px[i]) - int(e.px[i]));
        EXPECT_LT(diferencia / double(a.px.size()), k.color ? 8.0 : 4.0) << k.fichero;
        CerrarFichero_TIF();
    }
    // 16 bits per sample: refused.
    VORNTIFF_Cabecera c;
    const std::string diez = Ruta("dieciseis.tif");
    fs::copy_file(Datos("formats/minisblack-1c-16b.tiff"), diez);
    // With a 16-bit grey page, the open, the load and the header query all succeed; only the
    // bitmap request fails, with -107 at site 3418.
    ASSERT_EQ(AbrirFichero_TIF(diez.c_str(), 0), 0);
    ASSERT_EQ(CargarCabecera_TIF(), 0);
    ASSERT_EQ(ConsultarCabecera_TIF(&c), 0);
    EXPECT_EQ(ConsultarBitmap_TIF(&c, &b), -107);
    EXPECT_EQ(ErrorActual().sitio, 3418);
}

TEST_F(VTTif, TablaDeOrientacionEnAmbosSentidos) {
    // Expected top three bits of byte 58 for Orientation values 1 to 8; entry 0 is never used.
    const uint8_t bits[9] = {0, 0x00, 0x80, 0x40, 0xC0, 0xE0, 0x20, 0xA0, 0x60};
    unsigned char* b = nullptr;
    for (int o = 1; o <= 8; ++o) {
        const std::string fuente = Copia("formats/miniswhite-1c-1b.tiff", "o.tif");
        // Tag 274 is Orientation. tiffset's result is not checked here; the read below checks it.
        Ejecutar("tiffset -s 274 " + std::to_string(o) + " " + Comillas(fuente));
        VORNTIFF_Cabecera c;
        Leer(fuente, c, b);
        // Only bits 5 to 7 take part in the check.
        EXPECT_EQ(Byte(c, 58) & 0xE0, bits[o]) << o;
        CerrarFichero_TIF();
        const std::string destino = Ruta("o_" + std::to_string(o) + ".tif");
        ASSERT_EQ(AbrirFichero_TIF(destino.c_str(), 1), 0);
        ASSERT_EQ(GrabarImagen_TIF(c, b), 0);
        CerrarFichero_TIF();
        // Writing the header back must restore the same Orientation, so the mapping is checked in
        // both directions.
        EXPECT_EQ(Etiqueta(destino, TIFFTAG_ORIENTATION), uint32_t(o));
    }
}

// A TIFF whose Compression is 6 (old-style JPEG) is refused.
TEST_F(VTTif, Compresion6SeRechaza) {
    const std::string fuente = Copia("formats/miniswhite-1c-1b.tiff", "seis.tif");
    // Tag 259 is Compression.
    Ejecutar("tiffset -s 259 6 " + Comillas(fuente));
    ASSERT_EQ(Etiqueta(fuente, TIFFTAG_COMPRESSION), 6u);
    ASSERT_EQ(AbrirFichero_TIF(fuente.c_str(), 0), 0);
    ASSERT_EQ(CargarCabecera_TIF(), 0);
    VORNTIFF_Cabecera c;
    // Opening and loading succeed; the refusal comes at the header query.
    EXPECT_EQ(ConsultarCabecera_TIF(&c), -106);
    EXPECT_EQ(ErrorActual().sitio, 745);
    EXPECT_EQ(ErrorActual().mensaje, "Error al Consultar la Cabecera de TIFF");
    // A null header pointer is refused at another site with the same code.
    EXPECT_EQ(ConsultarCabecera_TIF(nullptr), -106);
    EXPECT_EQ(ErrorActual().sitio, 560);
}

TEST_F(VTTif, PaginasSucesivasYFinDelFichero) {
    const std::string dos = Ruta("dos.tif");
    // tiffcp with two inputs writes a two-page file: form1.tif first, then the 1-bit page.
    Ejecutar("tiffcp " + Comillas(Datos("scans/form1.tif")) + " " + Comillas(Datos("formats/miniswhite-1c-1b.tiff")) +
             " " + Comillas(dos));
    ASSERT_EQ(AbrirFichero_TIF(dos.c_str(), 0), 0);
    VORNTIFF_Cabecera c;
    for (int ancho : {390, 157}) {
        // Each CargarCabecera_TIF moves on to the next page; widths 390 and then 157 confirm the
        // order.
        ASSERT_EQ(CargarCabecera_TIF(), 0);
        ASSERT_EQ(ConsultarCabecera_TIF(&c), 0);
        EXPECT_EQ(Campo16(c, 44), ancho);
    }
    // A third load, past the last page, fails with -103.
    EXPECT_EQ(CargarCabecera_TIF(), -103);
    EXPECT_EQ(ErrorActual().sitio, 502);
}

TEST_F(VTTif, FicheroJpegCabeceraYBitmap) {
    const std::string jpg = Ruta("w.jpg");
    fs::copy_file(Datos("scans/w91frag.jpg"), jpg);
    VORNTIFF_Cabecera c;
    unsigned char* b = nullptr;
    Leer(jpg, c, b);
    const std::vector<uint8_t> bytes = LeerBytes(jpg);
    // For a JPEG file the bitmap is the file's entire byte content: code 7, 8 bits, fill order 0.
    ComprobarPagina(c, b, 844, 628, 7, 8, 0, bytes);
    EXPECT_EQ(CargarCabecera_TIF(), -103);  // only the first call succeeds
    EXPECT_EQ(ErrorActual().sitio, 474);

    // Not a JPEG, and an empty file: refused, the process goes on.
    const std::string malo = Ruta("malo.jpg"), vacio = Ruta("vacio.jpg");
    // Starts like a JPEG (SOI, then an APP0 marker) but holds no image.
    comun::EscribirBytes(malo, {0xFF, 0xD8, 0xFF, 0xE0, 0, 3, 1, 2, 3, 4});
    comun::EscribirBytes(vacio, {});
    // Both files open; the refusal comes at the header load, at a different site for each.
    ASSERT_EQ(AbrirFichero_TIF(malo.c_str(), 0), 0);
    EXPECT_EQ(CargarCabecera_TIF(), -103);
    EXPECT_EQ(ErrorActual().sitio, 465);
    ASSERT_EQ(AbrirFichero_TIF(vacio.c_str(), 0), 0);
    EXPECT_EQ(CargarCabecera_TIF(), -103);
    EXPECT_EQ(ErrorActual().sitio, 482);
}

// libjpeg's and libtiff's errors come back as codes; nothing is printed and
// the process is not ended.
TEST_F(VTTif, ErroresDeLasLibreriasDevuelvenElCodigo) {
    // stderr is captured from here to the end of the test and must stay empty.
    testing::internal::CaptureStderr();
    // A JPEG record whose stream is damaged, written as new JPEG-in-TIFF.
    const std::string jpg = Ruta("w.jpg");
    fs::copy_file(Datos("scans/w91frag.jpg"), jpg);
    VORNTIFF_Cabecera c;
    unsigned char* b = nullptr;
    Leer(jpg, c, b);
    const int64_t n = Campo32(c, 32);
    // From offset 600 on, every 7th byte becomes b*31+5 mod 256. Since 30*b is even, it can never
    // equal 251 mod 256, so every touched byte changes; for example, 0x10 becomes 0xF5.
    for (int64_t i = 600; i < n; i += 7) b[i] = uint8_t(b[i] * 31 + 5);
    CerrarFichero_TIF();
    const std::string destino = Ruta("roto.tif");
    ASSERT_EQ(AbrirFichero_TIF(destino.c_str(), 1), 0);
    // The damaged stream makes the write fail with -110 at site 1373, and the process goes on.
    EXPECT_EQ(GrabarImagen_TIF(c, b), -110);
    EXPECT_EQ(ErrorActual().sitio, 1373);
    CerrarFichero_TIF();
    // A TIFF that is not one.
    const std::string basura = Ruta("basura.tif");
    // A little-endian TIFF header ("II", 42) whose first-directory offset, 200, lies past the end
    // of the 11-byte file.
    comun::EscribirBytes(basura, {'I', 'I', 42, 0, 200, 0, 0, 0, 1, 2, 3});
    EXPECT_EQ(AbrirFichero_TIF(basura.c_str(), 0), -101);
    EXPECT_EQ(ErrorActual().sitio, 359);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(VTTif, ReabrirCierraElFicheroAnterior) {
    const std::string tif = Copia("formats/miniswhite-1c-1b.tiff", "r.tif");
    ASSERT_EQ(AbrirFichero_TIF(tif.c_str(), 0), 0);
    int antes = 0;
    // Counts every entry in /proc/self/fd, since both branches add 1. The iterator's own
    // descriptor appears in both counts, so they compare.
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) antes += e.exists() ? 1 : 1;
    // Forty opens without a close leave the count unchanged only if each open closes the file
    // before it.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(AbrirFichero_TIF(tif.c_str(), 0), 0);
    int despues = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) despues += e.exists() ? 1 : 1;
    EXPECT_EQ(despues, antes);
}

TEST_F(VTTif, InvertirComplementaCadaPagina) {
    const std::string fuente = Copia("formats/miniswhite-1c-1b.tiff", "i.tif");
    // Tags 282 and 283 are XResolution and YResolution, both set to 300.
    Ejecutar("tiffset -s 282 300 " + Comillas(fuente) + " && tiffset -s 283 300 " + Comillas(fuente));
    const std::string destino = Ruta("invertido.tif");
    // After a JPEG-kind open: no file, 0, information cleared.
    const std::string jpg = Ruta("w.jpg");
    fs::copy_file(Datos("scans/w91frag.jpg"), jpg);
    ASSERT_EQ(AbrirFichero_TIF(jpg.c_str(), 0), 0);
    CerrarFichero_TIF();
    EXPECT_EQ(Invertir_TIF(fuente.c_str(), destino.c_str()), 0);
    EXPECT_FALSE(fs::exists(destino));
    // Starts at 5, so a value the call left untouched would show.
    int v = 5;
    VORNTIFF_Consultar_Informacion_Ultimo_Fic(0, &v);
    EXPECT_EQ(v, 0);

    // After a TIFF open and close, Invertir_TIF writes the destination.
    ASSERT_EQ(AbrirFichero_TIF(fuente.c_str(), 0), 0);
    CerrarFichero_TIF();
    ASSERT_EQ(Invertir_TIF(fuente.c_str(), destino.c_str()), 0) << ErrorActual().sitio;
    EXPECT_TRUE(TiffInfoLimpio(destino));
    const comun::Pnm a = SegunImageMagick(fuente, false), d = SegunImageMagick(destino, false);
    ASSERT_EQ(a.px.size(), d.px.size());
    // Photometric 1 with every bit complemented shows the same picture.
    EXPECT_EQ(Etiqueta(destino, TIFFTAG_PHOTOMETRIC), 1u);
    EXPECT_EQ(a.px, d.px);
    char nombre[VORNTIFF_TEXTO];
    // The name of the last converted file is the destination path.
    VORNTIFF_Consultar_Ultimo_Fic_Convertido(nombre);
    EXPECT_EQ(std::string(nombre), destino);
    VORNTIFF_Consultar_Informacion_Ultimo_Fic(0, &v);
    // Item 0 now holds the inverted page's width, 157.
    EXPECT_EQ(v, 157);
}

}  // namespace
