// TIFF pages: written pages checked with libtiff's own rendering, ImageMagick,
// tiffinfo and openssl; pages made by ImageMagick and libtiff's tools, and the
// real test images, read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "KSM_Tiff.h"
#include "utiles.h"

namespace {

using namespace prueba;

// Compression codes for KSM_TiffGuardarPagina. As the tests show, kFirmado writes a Group 4 page
// whose description digests its coded strip, while the other modes digest the pixel block held in
// memory.
enum { kNoComp = 0, kCcitt4 = 1, kJpeg = 2, kPackbits = 3, kFirmado = 4 };

// Deleter that lets a Tiff handle close its file with TIFFClose when it leaves scope, so written
// pages reach the file before they are read back.
struct CerrarTiff {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, CerrarTiff>;

// The picture of page `pagina` as libtiff renders it (TIFFReadRGBAImage), in
// grey (red channel) or RGB.
Pnm SegunLibtiff(const fs::path& p, int pagina, bool color) {
    Pnm r;
    Tiff t(TIFFOpen(p.c_str(), "r"));
    // On a failed open or a missing page the EXPECT records it, but only a null handle returns
    // early, with an empty picture.
    EXPECT_TRUE(t && TIFFSetDirectory(t.get(), pagina));
    if (!t) return r;
    uint32_t w = 0, h = 0;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
    // The pixel count is computed in size_t, so width × height is not formed in 32 bits.
    std::vector<uint32_t> rgba(static_cast<size_t>(w) * h);
    // Asking for top-left orientation gives row 0 first whatever the file's Orientation tag; the
    // final 0 makes libtiff stop at the first error.
    EXPECT_TRUE(TIFFReadRGBAImageOriented(t.get(), w, h, rgba.data(), ORIENTATION_TOPLEFT, 0));
    r.ancho = static_cast<int>(w);
    r.alto = static_cast<int>(h);
    r.canales = color ? 3 : 1;
    for (uint32_t v : rgba) {
        // Grey takes only the red channel, since libtiff renders grey and bilevel pages with equal
        // red, green and blue; colour adds green and blue.
        r.px.push_back(static_cast<uint8_t>(TIFFGetR(v)));
        if (color) r.px.insert(r.px.end(), {static_cast<uint8_t>(TIFFGetG(v)), static_cast<uint8_t>(TIFFGetB(v))});
    }
    return r;
}

double DiferenciaMedia(const Pnm& a, const Pnm& b) {
    // Returns 1e9 on a size mismatch or empty input, which makes any tolerance check fail.
    if (a.px.size() != b.px.size() || a.px.empty()) return 1e9;
    double s = 0;
    for (size_t i = 0; i < a.px.size(); ++i) s += std::abs(a.px[i] - b.px[i]);
    return s / a.px.size();
}

int DiferenciaMaxima(const Pnm& a, const Pnm& b) {
    // Returns 1000, more than any real 8-bit difference of at most 255, so a size mismatch fails
    // an EXPECT_LE bound.
    if (a.px.size() != b.px.size() || a.px.empty()) return 1000;
    int m = 0;
    for (size_t i = 0; i < a.px.size(); ++i) m = std::max(m, std::abs(a.px[i] - b.px[i]));
    return m;
}

std::string Descripcion(const fs::path& p, int pagina) {
    Tiff t(TIFFOpen(p.c_str(), "r"));
    char* d = nullptr;
    // Returns empty text when the file, the page or the ImageDescription tag is missing.
    if (!t || !TIFFSetDirectory(t.get(), pagina) || !TIFFGetField(t.get(), TIFFTAG_IMAGEDESCRIPTION, &d)) return "";
    // The std::string is built from libtiff's buffer before t closes the file, because the return
    // value is initialised before locals are destroyed.
    return d;
}

// Returns the still-coded bytes of every strip of the page, concatenated.
std::vector<uint8_t> TiraCruda(const fs::path& p, int pagina) {
    Tiff t(TIFFOpen(p.c_str(), "r"));
    std::vector<uint8_t> d;
    if (!t || !TIFFSetDirectory(t.get(), pagina)) return d;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t.get()); ++s) {
        // TIFFRawStripSize64 gives the coded size of strip s. The vector grows by that much, and
        // the strip is read into the new tail.
        const size_t n = TIFFRawStripSize64(t.get(), s), antes = d.size();
        d.resize(antes + n);
        TIFFReadRawStrip(t.get(), s, d.data() + antes, static_cast<tmsize_t>(n));
    }
    return d;
}

// Marker, then the MD5 of the file's bytes as openssl computes it, up to its
// first zero byte.
std::string FirmaSegunOpenssl(const fs::path& datos, char marca) {
    int rc = 0;
    // -binary makes openssl print the 16 raw digest bytes instead of hex text.
    const std::string md = Ejecutar("openssl dgst -md5 -binary " + Comillas(datos), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(md.size(), 16u);
    std::string t(1, marca);
    for (char c : md) {
        // The copy stops at the first zero byte, so a digest whose first byte is zero leaves the
        // marker alone.
        if (c == 0) break;
        t.push_back(c);
    }
    return t;
}

std::unique_ptr<KSM_Imagen> Leer(const fs::path& p, long pagina, uint8_t* compresion = nullptr) {
    Tiff t(KSM_TiffAbrir(p.string(), "r"));
    EXPECT_TRUE(t) << p;
    // Starts at 77 so a reader that leaves the value untouched shows up; the case tables expect 77
    // for JPEG pages.
    uint8_t c = 77;
    auto img = KSM_TiffLeerPagina(t.get(), pagina, c);
    if (compresion) *compresion = c;
    return img;
}

// Rows of a 1-bit image with a bit or byte set past the width. A page read
// has none, whatever memory the decoder was given and whatever the file's
// photometric: stored Group 4 rows carry them.
int FilasConRelleno(const KSM_Imagen& img) {
    const int ancho = img.Ancho();
    int sucias = 0;
    for (int y = 0; y < img.Alto(); ++y) {
        const uint8_t* fila = img.filas[y];
        // Bits are stored most significant first, so 0xFF >> (ancho % 8) selects the unused low
        // bits of the last partial byte. For ancho 157 that is byte 19 with mask 0x07, covering
        // pixels 157–159.
        bool sucia = ancho % 8 != 0 && (fila[ancho / 8] & (0xFF >> (ancho % 8))) != 0;
        // Every whole byte from (ancho + 7) / 8 up to bytes_por_fila must then be zero; for 157
        // that starts at byte 20.
        for (int b = (ancho + 7) / 8; b < img.bytes_por_fila; ++b) sucia = sucia || fila[b] != 0;
        sucias += sucia;
    }
    return sucias;
}

class Tiffs : public ::testing::Test {
protected:
    // Points TMPDIR at a fresh folder for each test, keeping the previous value so TearDown can
    // put it back.
    void SetUp() override {
        const char* previo = std::getenv("TMPDIR");
        if (previo) tmpdir_previo_ = previo;
        auxiliares_ = std::make_unique<CarpetaTemporal>();
        setenv("TMPDIR", auxiliares_->Ruta().c_str(), 1);
    }
    void TearDown() override {
        // Every auxiliary file of the signed mode was removed.
        EXPECT_TRUE(fs::is_empty(auxiliares_->Ruta()));
        // A TMPDIR that was unset before the test is unset again rather than set to empty.
        if (tmpdir_previo_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", tmpdir_previo_.c_str(), 1);
    }
    // Folder for the test's own files, separate from the one TMPDIR points at.
    CarpetaTemporal tmp_;
    std::unique_ptr<CarpetaTemporal> auxiliares_;
    std::string tmpdir_previo_;
};

// All ten pages go into one file in a single session. Each page is then checked by index against
// libtiff's and ImageMagick's rendering, against its tags and its description digest, and against
// the program's own reading.
TEST_F(Tiffs, PaginasEscritasSeVenIgualEnLibtiffEImageMagick) {
    const struct {
        const char* nombre;
        std::unique_ptr<KSM_Imagen> img;
        int compresion;
        int calidad;
        uint16_t tiff_compresion;
        uint16_t fotometrica;
        char marca;
        double tolerancia;
        // tolerancia 0 asks for an exact match, and leida 77 marks pages whose compression the
        // reader leaves as it was. The last case shows that the unknown code 17 writes an
        // uncompressed page.
        uint8_t leida;  // compression read back
    } casos[] = {
        {"1 bit sin comprimir", Bitonal(157, 61, 300, 0), kNoComp, 0, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 2, 0, 0},
        {"1 bit CCITT4", Bitonal(200, 90, 200, 100), kCcitt4, 0, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 2, 0, 1},
        {"1 bit PackBits", Bitonal(33, 17), kPackbits, 0, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE, 2, 0, 3},
        {"1 bit firmado", Bitonal(97, 45, 240, 0), kFirmado, 0, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1, 0, 1},
        {"8 bits sin comprimir", Gris(101, 37, 150, 0), kNoComp, 0, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 2, 0, 0},
        {"8 bits PackBits", Gris(64, 20), kPackbits, 0, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISBLACK, 2, 0, 3},
        {"8 bits JPEG", Gris(120, 64), kJpeg, 95, COMPRESSION_JPEG, PHOTOMETRIC_MINISBLACK, 2, 3, 77},
        {"24 bits sin comprimir", Color(51, 29, 300, 0), kNoComp, 0, COMPRESSION_NONE, PHOTOMETRIC_RGB, 2, 0, 0},
        {"24 bits PackBits", Color(40, 11), kPackbits, 0, COMPRESSION_PACKBITS, PHOTOMETRIC_RGB, 2, 0, 3},
        {"valor de compresion desconocido", Gris(9, 9), 17, 0, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 2, 0, 0},
    };
    // Only the 1-bit PackBits page gets a non-default origin, which must come back through
    // XPosition and YPosition.
    casos[2].img->origen = KSM_Punto(12, 34);
    const auto ruta = tmp_ / "paginas.tif";
    {
        Tiff t(KSM_TiffAbrir(ruta.string(), "w"));
        ASSERT_TRUE(t);
        // The inner scope closes the file, so every page is on disk before any page is read.
        for (const auto& c : casos) KSM_TiffGuardarPagina(t.get(), *c.img, c.compresion, c.calidad);
    }
    for (int i = 0; i < static_cast<int>(std::size(casos)); ++i) {
        const auto& c = casos[i];
        SCOPED_TRACE(c.nombre);
        const bool color = c.img->BitsPorPixel() == 24;
        const Pnm esperada = Imagen(*c.img);
        // The "[i]" suffix makes ImageMagick read page i only.
        const Pnm im = SegunImageMagick(ruta, color, "[" + std::to_string(i) + "]");
        const Pnm lt = SegunLibtiff(ruta, i, color);
        if (c.tolerancia == 0) {
            EXPECT_EQ(Diferencias(im, esperada), 0u);
            EXPECT_EQ(Diferencias(lt, esperada), 0u);
        } else {
            EXPECT_LT(DiferenciaMedia(im, esperada), c.tolerancia);
            EXPECT_LT(DiferenciaMedia(lt, esperada), c.tolerancia);
        }
        {
            Tiff t(TIFFOpen(ruta.c_str(), "r"));
            ASSERT_TRUE(TIFFSetDirectory(t.get(), i));
            uint16_t comp = 0, foto = 0, orient = 0, rps_ok = 0;
            // TIFFGetField leaves a variable untouched when its tag is absent, so these starting
            // values are what the checks see in that case.
            float xr = 0, yr = 0, xp = -1, yp = -1;
            uint32_t rps = 0;
            TIFFGetField(t.get(), TIFFTAG_COMPRESSION, &comp);
            TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &foto);
            TIFFGetField(t.get(), TIFFTAG_ORIENTATION, &orient);
            TIFFGetField(t.get(), TIFFTAG_XRESOLUTION, &xr);
            TIFFGetField(t.get(), TIFFTAG_YRESOLUTION, &yr);
            TIFFGetField(t.get(), TIFFTAG_XPOSITION, &xp);
            TIFFGetField(t.get(), TIFFTAG_YPOSITION, &yp);
            // rps_ok records whether RowsPerStrip is present at all, apart from its value.
            rps_ok = TIFFGetField(t.get(), TIFFTAG_ROWSPERSTRIP, &rps);
            EXPECT_EQ(comp, c.tiff_compresion);
            EXPECT_EQ(foto, c.fotometrica);
            EXPECT_EQ(orient, ORIENTATION_TOPLEFT);
            EXPECT_EQ(xr, c.img->DPI());
            EXPECT_EQ(yr, c.img->DPIY());
            EXPECT_EQ(xp, c.img->origen.x);
            EXPECT_EQ(yp, c.img->origen.y);
            EXPECT_TRUE(rps_ok);
            // Each page is a single strip, so RowsPerStrip equals the height.
            EXPECT_EQ(rps, static_cast<uint32_t>(c.img->Alto()));
            EXPECT_EQ(TIFFNumberOfStrips(t.get()), 1u);
        }
        // Page digest: the pixel block as held in memory, or the coded strip.
        const auto digerido = tmp_ / "digerido";
        // Marker 2 pages digest Alto × bytes_por_fila bytes of datos, the pixels as held in
        // memory. The signed page (marker 1) digests its coded strip.
        if (c.marca == 2)
            EscribirFichero(digerido, std::vector<uint8_t>(c.img->datos, c.img->datos + c.img->Alto() * c.img->bytes_por_fila));
        else
            EscribirFichero(digerido, TiraCruda(ruta, i));
        EXPECT_EQ(Descripcion(ruta, i), FirmaSegunOpenssl(digerido, c.marca));

        uint8_t compresion = 0;
        const auto leida = Leer(ruta, i, &compresion);
        EXPECT_EQ(compresion, c.leida);
        EXPECT_EQ(leida->BitsPorPixel(), c.img->BitsPorPixel());
        EXPECT_EQ(leida->DPI(), c.img->DPI());
        EXPECT_EQ(leida->DPIY(), c.img->DPIY());
        EXPECT_EQ(leida->origen.x, c.img->origen.x);
        EXPECT_EQ(leida->origen.y, c.img->origen.y);
        if (c.tolerancia == 0)
            EXPECT_EQ(Diferencias(Imagen(*leida), esperada), 0u);
        else
            EXPECT_LT(DiferenciaMedia(Imagen(*leida), esperada), c.tolerancia);
        // longitud_datos of a read page equals the size of its coded strip.
        EXPECT_EQ(leida->longitud_datos, TiraCruda(ruta, i).size());
    }
    // The signed page's strip is the same Group 4 coding as an ordinary one.
    Tiff t(KSM_TiffAbrir((tmp_ / "g4.tif").string(), "w"));
    KSM_TiffGuardarPagina(t.get(), *casos[3].img, kCcitt4, 0);
    // reset closes the file so its strip can be read back.
    t.reset();
    EXPECT_EQ(TiraCruda(tmp_ / "g4.tif", 0), TiraCruda(ruta, 3));
}

// Mode "a" opens the existing file and adds a page after the first. identify must report width and
// depth per page: 50 and 1 for the bitonal page, then 30 and 8 for the grey one.
TEST_F(Tiffs, AnadirPaginasAUnFicheroExistente) {
    const auto ruta = tmp_ / "a.tif";
    const auto a = Bitonal(50, 20), b = Gris(30, 10);
    {
        Tiff t(KSM_TiffAbrir(ruta.string(), "w"));
        KSM_TiffGuardarPagina(t.get(), *a, kCcitt4, 0);
    }
    {
        Tiff t(KSM_TiffAbrir(ruta.string(), "a"));
        ASSERT_TRUE(t);
        KSM_TiffGuardarPagina(t.get(), *b, kNoComp, 0);
    }
    EXPECT_EQ(Ejecutar("identify -format '%w %z;' " + Comillas(ruta)), "50 1;30 8;");
    EXPECT_EQ(Diferencias(Imagen(*Leer(ruta, 1)), Imagen(*b)), 0u);
}

TEST_F(Tiffs, CalidadJpegAcotada) {
    const auto g = Gris(64, 64);
    const auto ruta = tmp_ / "q.tif";
    {
        Tiff t(KSM_TiffAbrir(ruta.string(), "w"));
        // Pages 0–4 hold qualities 150, 100, −5, 0 and 50, in that order.
        for (int q : {150, 100, -5, 0, 50}) KSM_TiffGuardarPagina(t.get(), *g, kJpeg, q);
    }
    // 150 must give the same strip as 100, and −5 the same as 0, while 50 differs from both
    // bounds.
    EXPECT_EQ(TiraCruda(ruta, 0), TiraCruda(ruta, 1));
    EXPECT_EQ(TiraCruda(ruta, 2), TiraCruda(ruta, 3));
    EXPECT_NE(TiraCruda(ruta, 1), TiraCruda(ruta, 4));
    EXPECT_NE(TiraCruda(ruta, 3), TiraCruda(ruta, 4));
}

TEST_F(Tiffs, ErroresAlEscribir) {
    const auto ruta = tmp_ / "e.tif";
    Tiff t(KSM_TiffAbrir(ruta.string(), "w"));
    const auto b = Bitonal(20, 20);
    const auto g = Gris(20, 20);
    const auto c = Color(20, 20);
    const std::string m = "GuardarImagenTiff()";
    const std::string ccitt = "Una imagen en grises o en color no se puede grabar como CCITT4";
    const std::string jpeg = "Una imagen bitonal no se puede grabar como JPEG";
    const std::string no_tiff = "El fichero no es TIFF o no esta abierto para escribir o añadir";
    // detalle is a reference to the strings declared above, which live as long as the array.
    const struct {
        TIFF* tif;
        const KSM_Imagen* img;
        int compresion;
        const std::string& detalle;
    } casos[] = {
        {t.get(), b.get(), kJpeg, jpeg},     {t.get(), c.get(), kJpeg, jpeg},
        {t.get(), g.get(), kCcitt4, ccitt},  {t.get(), c.get(), kCcitt4, ccitt},
        {t.get(), g.get(), kFirmado, ccitt}, {nullptr, g.get(), kFirmado, ccitt},
        {nullptr, b.get(), kFirmado, no_tiff}, {nullptr, g.get(), kNoComp, no_tiff},
    };
    // The rows fix the order of checks for kFirmado: a grey page is refused for its depth even
    // with a null file, while a bitonal page with a null file is refused as not TIFF. kNoComp with
    // a null file is also refused as not TIFF.
    for (const auto& k : casos) EsperaExcepcion([&] { KSM_TiffGuardarPagina(k.tif, *k.img, k.compresion, 90); }, m, k.detalle);
    EsperaExcepcion([&] { KSM_TiffEscribirFirma(nullptr, b->datos, 10, 2); }, "AnadirImagen()",
                    "El fichero no es TIFF o no esta abierto para añadir", "EscribirTAGFirma");
    // Text of the digest: marker, then the MD5 up to its first zero byte.
    EXPECT_EQ(KSM_TiffTextoFirma(reinterpret_cast<const uint8_t*>("abc"), 3, 2),
              "\x02\x90\x01\x50\x98\x3c\xd2\x4f\xb0\xd6\x96\x3f\x7d\x28\xe1\x7f\x72");
    // MD5("65") = fc490ca45c00b124…: the text stops before the zero byte.
    EXPECT_EQ(KSM_TiffTextoFirma(reinterpret_cast<const uint8_t*>("65"), 2, 1), "\x01\xfc\x49\x0c\xa4\x5c");
    // MD5("168") = 006f52e9…: the marker alone.
    EXPECT_EQ(KSM_TiffTextoFirma(reinterpret_cast<const uint8_t*>("168"), 3, 2), "\x02");
}

// Pictures written as PGM, PPM and raw grey bytes are turned into x.tif by ImageMagick or
// libtiff's tools. Each x.tif is then read by the program and compared with ImageMagick's reading.
TEST_F(Tiffs, FicherosDeImageMagickYTiffcp) {
    const auto b = Bitonal(83, 41);
    const auto g = Gris(97, 43);
    const auto c = Color(67, 23);
    EscribirFichero(tmp_ / "b.pgm", ComoFichero(Imagen(*b)));
    EscribirFichero(tmp_ / "g.pgm", ComoFichero(Imagen(*g)));
    EscribirFichero(tmp_ / "c.ppm", ComoFichero(Imagen(*c)));
    // Raw 8-bit samples with no header, for raw2tiff, which is told width 97 and length 43.
    EscribirFichero(tmp_ / "g.raw", Imagen(*g).px);
    const struct {
        const char* nombre;
        const char* orden;  // makes x.tif from the pictures above
        int bits;
        int dpi, dpi_y;
        uint8_t compresion;  // read back (77: left as it was)
        bool girada;         // ImageMagick's view needs -auto-orient
        double tolerancia;
    } casos[] = {
        {"IM G4", "convert b.pgm -type Bilevel -depth 1 -compress Group4 -density 300 -units PixelsPerInch x.tif", 1, 300, 300, 1, false, 0},
        {"raw2tiff sin resolucion", "raw2tiff -w 97 -l 43 g.raw x.tif", 8, 200, 200, 3, false, 0},
        {"IM 1 bit min-is-black", "convert b.pgm -type Bilevel -depth 1 -compress None -define tiff:photometric=min-is-black x.tif", 1, 200, 200, 0, false, 0},
        {"IM gris LZW", "convert g.pgm -compress LZW -density 150x75 -units PixelsPerInch x.tif", 8, 150, 75, 77, false, 0},
        {"IM gris cm", "convert g.pgm -compress None -density 118 -units PixelsPerCentimeter x.tif", 8, 299, 299, 0, false, 0},
        {"IM paleta", "convert c.ppm -type Palette -compress None x.tif", 8, 200, 200, 0, false, 0},
        {"IM color", "convert c.ppm -type TrueColor -compress None x.tif", 24, 200, 200, 0, false, 0},
        {"tiffcp G4", "convert b.pgm -type Bilevel -depth 1 -compress None y.tif && tiffcp -c g4 y.tif x.tif", 1, 200, 200, 1, false, 0},
        {"tiffcp PackBits 1 bit", "convert b.pgm -type Bilevel -depth 1 -compress None y.tif && tiffcp -c packbits y.tif x.tif", 1, 200, 200, 3, false, 0},
        {"tiffcp PackBits color", "convert c.ppm -type TrueColor -compress None y.tif && tiffcp -c packbits y.tif x.tif", 24, 200, 200, 3, false, 0},
        {"tiffcp sin comprimir", "convert g.pgm -compress LZW y.tif && tiffcp -c none y.tif x.tif", 8, 200, 200, 0, false, 0},
        {"tiffcp JPEG gris", "convert g.pgm -compress None y.tif && tiffcp -c jpeg:90 y.tif x.tif", 8, 200, 200, 77, false, 3},
        {"tiffcp JPEG color", "convert c.ppm -type TrueColor -compress None y.tif && tiffcp -c jpeg:90 y.tif x.tif", 24, 200, 200, 77, false, 4},
        {"tiffcp paleta", "convert c.ppm -type Palette -compress None y.tif && tiffcp -c none y.tif x.tif", 8, 200, 200, 0, false, 0},
        {"orientacion 3 G4", "convert b.pgm -type Bilevel -depth 1 -compress Group4 x.tif && tiffset -s 274 3 x.tif", 1, 200, 200, 1, true, 0},
        {"orientacion 3 color", "convert c.ppm -type TrueColor -compress None x.tif && tiffset -s 274 3 x.tif", 24, 200, 200, 0, true, 0},
        {"orientacion 6", "convert g.pgm -compress None x.tif && tiffset -s 274 6 x.tif", 8, 200, 200, 0, false, 0},
    };
    // Resolutions expected: 118 per cm gives 118 × 2.54 = 299.72, read as 299, and a file without
    // resolution reads as 200. Tag 274 is Orientation, set to 3 (rotated 180°) or 6.
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nombre);
        // The old file is removed first, so a failed command cannot leave an earlier case's file
        // behind.
        fs::remove(tmp_ / "x.tif");
        int rc = 0;
        // Each command runs in tmp_, so the bare file names in orden refer to the files written
        // above; 2>&1 sends tool messages to standard output with the rest.
        Ejecutar("cd " + Comillas(tmp_.Ruta()) + " && " + k.orden + " 2>&1", &rc);
        ASSERT_EQ(rc, 0);
        const auto ruta = tmp_ / "x.tif";
        uint8_t compresion = 0;
        const auto img = Leer(ruta, 0, &compresion);
        ASSERT_EQ(img->BitsPorPixel(), k.bits);
        EXPECT_EQ(img->DPI(), k.dpi);
        EXPECT_EQ(img->DPIY(), k.dpi_y);
        EXPECT_EQ(compresion, k.compresion);
        if (k.bits == 1) {
            EXPECT_EQ(FilasConRelleno(*img), 0);
        }
        Pnm vista = Imagen(*img);
        // A page counts as palette when tiffinfo's text mentions "palette"; only 8-bit pages are
        // asked.
        const bool paleta = k.bits == 8 && Ejecutar("tiffinfo " + Comillas(ruta) + " 2>/dev/null").find("palette") != std::string::npos;
        if (paleta) {
            Pnm rgb = vista;
            rgb.canales = 3;
            rgb.px.clear();
            // Each index v picks colour-table entry v after the 40-byte header. Its bytes run
            // blue, green, red, so they are pushed reversed to get RGB.
            for (uint8_t v : vista.px) rgb.px.insert(rgb.px.end(), {img->bmi[40 + 4 * v + 2], img->bmi[40 + 4 * v + 1], img->bmi[40 + 4 * v]});
            vista = rgb;
        }
        // -auto-orient makes ImageMagick apply the Orientation tag for the cases marked girada.
        const Pnm im = SegunImageMagick(ruta, vista.canales == 3, k.girada ? " -auto-orient" : "");
        if (paleta)
            EXPECT_LE(DiferenciaMaxima(vista, im), 1);  // 16-bit map: high byte vs rounding
        else if (k.tolerancia == 0)
            EXPECT_EQ(Diferencias(vista, im), 0u);
        else
            EXPECT_LT(DiferenciaMedia(vista, im), k.tolerancia);
    }
}

// Sample files with known size, depth, resolution and compression are compared with ImageMagick,
// and then a 16-bit grey page must be refused.
TEST_F(Tiffs, FicherosReales) {
    const struct {
        const char* ruta;
        int bits, ancho, alto, dpi;
        uint8_t compresion;
    } casos[] = {
        {"formats/miniswhite-1c-1b.tiff", 1, 157, 151, 200, 0},
        {"formats/minisblack-1c-8b.tiff", 8, 157, 151, 200, 0},
        {"formats/palette-1c-8b.tiff", 8, 157, 151, 200, 0},
        {"formats/rgb-3c-8b.tiff", 24, 157, 151, 200, 0},
        {"scans/feyn.tif", 1, 2528, 3300, 300, 1},
        {"scans/form1.tif", 1, 390, 516, 300, 1},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.ruta);
        const auto ruta = DatosDePrueba() / k.ruta;
        uint8_t compresion = 0;
        const auto img = Leer(ruta, 0, &compresion);
        ASSERT_EQ(img->BitsPorPixel(), k.bits);
        EXPECT_EQ(img->Ancho(), k.ancho);
        EXPECT_EQ(img->Alto(), k.alto);
        EXPECT_EQ(img->DPI(), k.dpi);
        EXPECT_EQ(compresion, k.compresion);
        if (k.bits == 1) {
            EXPECT_EQ(FilasConRelleno(*img), 0);
        }
        Pnm vista = Imagen(*img);
        // Palette files are recognised here by their file name rather than through tiffinfo.
        const bool paleta = std::string(k.ruta).find("palette") != std::string::npos;
        if (paleta) {
            Pnm rgb = vista;
            rgb.canales = 3;
            rgb.px.clear();
            for (uint8_t v : vista.px) rgb.px.insert(rgb.px.end(), {img->bmi[40 + 4 * v + 2], img->bmi[40 + 4 * v + 1], img->bmi[40 + 4 * v]});
            vista = rgb;
        }
        if (paleta)
            EXPECT_LE(DiferenciaMaxima(vista, SegunImageMagick(ruta, true)), 1);  // high byte vs rounding
        else
            EXPECT_EQ(Diferencias(vista, SegunImageMagick(ruta, vista.canales == 3)), 0u);
    }
    Tiff t(KSM_TiffAbrir((DatosDePrueba() / "formats/minisblack-1c-16b.tiff").string(), "r"));
    uint8_t c = 0;
    EsperaExcepcion([&] { KSM_TiffLeerPagina(t.get(), 0, c); }, "long KSM_Fichero::LeerFicheroTiff(KSM_Imagen &, long)",
                    "solo se pueden cargar imagenes con profundidad 1,8 o 24 (la pagina tiene 1 muestras de 16 bits)");
}

TEST_F(Tiffs, ErroresAlLeer) {
    const auto ruta = tmp_ / "l.tif";
    {
        Tiff t(KSM_TiffAbrir(ruta.string(), "w"));
        KSM_TiffGuardarPagina(t.get(), *Gris(40, 30), kNoComp, 0);
        KSM_TiffGuardarPagina(t.get(), *Bitonal(40, 30), kCcitt4, 0);
    }
    const std::string m = "long KSM_Fichero::LeerFicheroTiff(KSM_Imagen &, long)";
    Tiff t(KSM_TiffAbrir(ruta.string(), "r"));
    uint8_t c = 0;
    // Page 2 is past the two written pages, and −1 and 2^40 are out of range in both directions.
    for (long p : {2L, -1L, 1L << 40})
        EsperaExcepcion([&] { KSM_TiffLeerPagina(t.get(), p, c); }, m, "No puedo leer en la posicion especificada");
    // A null handle raises the same error.
    EsperaExcepcion([&] { KSM_TiffLeerPagina(nullptr, 0, c); }, m, "No puedo leer en la posicion especificada");
    // Page 1, the Group 4 page, must still load at its width of 40.
    EXPECT_EQ(Leer(ruta, 1)->Ancho(), 40);

    // A palette page without ColorMap: libtiff itself takes an 8-bit one as
    // BlackIsZero grey, so it loads with the grey ramp.
    int rc = 0;
    // Tag 262 is Photometric: the value 3 marks page 0 of l.tif as palette without adding a
    // ColorMap. p.tif is a separate palette file used by the damage loop below.
    Ejecutar("cd " + Comillas(tmp_.Ruta()) + " && convert -size 8x8 gradient: -type Palette -compress None p.tif && tiffset -s 262 3 l.tif", &rc);
    ASSERT_EQ(rc, 0);
    const auto sin_paleta = Leer(ruta, 0);
    EXPECT_EQ(sin_paleta->BitsPorPixel(), 8);
    // Entry 200 starts with the value 200, as in a grey ramp.
    EXPECT_EQ(sin_paleta->bmi[40 + 4 * 200], 200);

    // Cut and damaged files: a page, or an exception, and nothing on stderr.
    const auto entero = LeerFichero(tmp_ / "p.tif");
    const auto g4 = LeerFichero(ruta);
    const std::string mensajes = CapturarStderr([&] {
        for (const auto* d : {&entero, &g4}) {
            // Cut points start past the 8-byte TIFF header and step by about a fortieth of the
            // file, but by at least 1 byte.
            for (size_t n = 8; n < d->size(); n += std::max<size_t>(1, d->size() / 40)) {
                // dano 0 truncates the file to n bytes; dano 1 keeps the length and flips byte n
                // with 0xA5.
                for (int dano = 0; dano < 2; ++dano) {
                    auto v = *d;
                    if (dano)
                        v[n] ^= 0xA5;
                    else
                        v.resize(n);
                    EscribirFichero(tmp_ / "d.tif", v);
                    Tiff td(KSM_TiffAbrir((tmp_ / "d.tif").string(), "r"));
                    // A file too damaged to open is skipped; only page reads are checked.
                    if (!td) continue;
                    // Both pages are tried on each damaged file, and any KSM_Excepcion is
                    // accepted.
                    for (long p : {0L, 1L}) {
                        try {
                            KSM_TiffLeerPagina(td.get(), p, c);
                        } catch (const KSM_Excepcion&) {
                        }
                    }
                }
            }
        }
    });
    EXPECT_EQ(mensajes, "");
}

}  // namespace
