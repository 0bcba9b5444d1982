// Bad input never reads as success, through the file class: real JPEG and
// Group 4 TIFF files cut at many lengths, frames that claim more pixels than
// their data holds, refusals that name what the page has, blank pages that
// still read, and colour JPEGs in standard RGB checked with djpeg and
// ImageMagick.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <cmath>

#include "KSM_Fichero.h"
#include "apoyo_fichero.h"

using namespace apoyo;

namespace {

// The image of position 0 of a file, opened with detection.
std::unique_ptr<KSM_Imagen> Leer(const fs::path& ruta) {
    KSM_Fichero f;
    f.Abrir(ruta.string(), a_leer, f_null);
    auto img = f.LeerImagen(0);
    f.Cerrar();
    return img;
}

bool Iguales(const KSM_Imagen& a, const KSM_Imagen& b) {
    return a.Ancho() == b.Ancho() && a.Alto() == b.Alto() && a.BitsPorPixel() == b.BitsPorPixel() &&
           a.DPI() == b.DPI() && a.DPIY() == b.DPIY() &&
           std::equal(a.datos, a.datos + size_t(a.bytes_por_fila) * a.Alto(), b.datos);
}

// Every cut of `bytes` at the lengths given either raises KSM_Excepcion or
// (only from `desde_valido` on) reads the same image as the whole file.
void ProbarCortes(const std::vector<uint8_t>& bytes, const std::vector<size_t>& longitudes, size_t desde_valido,
                  const char* extension) {
    Carpeta dir;
    const fs::path entero = dir / (std::string("entero") + extension);
    EscribirBytes(entero, bytes);
    const auto referencia = Leer(entero);
    int fallos = 0, buenas = 0;
    for (size_t n : longitudes) {
        SCOPED_TRACE(n);
        const fs::path cortado = dir / (std::string("cortado") + extension);
        EscribirBytes(cortado, std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(n)));
        try {
            const auto img = Leer(cortado);
            EXPECT_GE(n, desde_valido) << "a cut inside the image data read as success";
            EXPECT_TRUE(Iguales(*img, *referencia));
            ++buenas;
        } catch (const KSM_Excepcion& e) {
            EXPECT_EQ(e.objeto, "KSM_Fichero");
            EXPECT_FALSE(e.detalles.empty());
            ++fallos;
        }
    }
    EXPECT_GT(fallos, 0);
    EXPECT_GT(buenas, 0);
}

// Lengths 1 … n − 1: all of the first 600 and last 40, then every paso-th.
std::vector<size_t> Longitudes(size_t n, size_t paso) {
    std::vector<size_t> r;
    for (size_t i = 1; i < n; ++i)
        if (i < 600 || i + 40 >= n || i % paso == 0) r.push_back(i);
    r.push_back(n);
    return r;
}

TEST(LecturaDanada, JpegRealCortadoFallaOLeeIgual) {
    const auto bytes = LeerBytes(Datos("scans/w91frag.jpg"));
    ASSERT_EQ(bytes.end()[-2], 0xFF);
    ASSERT_EQ(bytes.end()[-1], 0xD9);
    // Only the whole file (up to its EOI) reads: the scan data runs to the end.
    ProbarCortes(bytes, Longitudes(bytes.size(), 1499), bytes.size(), ".jpg");
}

TEST(LecturaDanada, JpegCortadoALaMitadNombraLaCausa) {
    // What djpeg reports as "Premature end of JPEG file" fails the read.
    Carpeta dir;
    auto bytes = LeerBytes(Datos("scans/lucasta.047.jpg"));
    bytes.resize(bytes.size() / 2);
    EscribirBytes(dir / "mitad.jpg", bytes);
    int rc = 0;
    const std::string djpeg = Ejecutar("djpeg -pnm " + Comillas(dir / "mitad.jpg") + " 2>&1 >/dev/null", &rc);
    EXPECT_NE(djpeg.find("Premature end of JPEG file"), std::string::npos) << djpeg;
    EsperaExcepcion([&] { Leer(dir / "mitad.jpg"); }, "LeerFicheroJPEG()",
                    "JPEG incompleto o dañado: Premature end of JPEG file");
    // Corrupt entropy data fails too, with libjpeg's cause.
    auto alterado = LeerBytes(Datos("scans/lucasta.047.jpg"));
    for (size_t i = alterado.size() / 3; i < alterado.size() / 3 + 64; ++i) alterado[i] = 0xFF;
    EscribirBytes(dir / "alterado.jpg", alterado);
    try {
        Leer(dir / "alterado.jpg");
        ADD_FAILURE() << "corrupt data read as success";
    } catch (const KSM_Excepcion& e) {
        EXPECT_EQ(e.detalles.rfind("JPEG incompleto o dañado: Corrupt JPEG data", 0), 0u) << e.detalles;
    }
}

// A classic little-endian Group 4 TIFF whose directory comes before its strips,
// so that cuts fall in the coded data: the strips of `fuente`, as stored.
std::vector<uint8_t> G4ConDirectorioDelante(const fs::path& fuente) {
    TIFF* t = TIFFOpen(fuente.c_str(), "r");
    EXPECT_NE(t, nullptr);
    uint32_t w = 0, h = 0, rps = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rps);
    std::vector<std::vector<uint8_t>> tiras;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
        std::vector<uint8_t> b(TIFFRawStripSize64(t, s));
        TIFFReadRawStrip(t, s, b.data(), tmsize_t(b.size()));
        tiras.push_back(std::move(b));
    }
    TIFFClose(t);
    const uint32_t n = uint32_t(tiras.size()), entradas = 8;
    const uint32_t ifd = 8, tablas = ifd + 2 + 12 * entradas + 4, datos = tablas + 8 * n;
    std::vector<uint8_t> d;
    auto p16 = [&](uint32_t v) { d.insert(d.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto p32 = [&](uint32_t v) { d.insert(d.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
    auto entrada = [&](uint16_t tag, uint16_t tipo, uint32_t cuenta, uint32_t valor) {
        p16(tag), p16(tipo), p32(cuenta), p32(valor);
    };
    d.insert(d.end(), {'I', 'I', 42, 0});
    p32(ifd);
    p16(entradas);
    entrada(256, 4, 1, w);
    entrada(257, 4, 1, h);
    entrada(258, 3, 1, 1);
    entrada(259, 3, 1, 4);
    entrada(262, 3, 1, 0);
    entrada(273, 4, n, n == 1 ? datos : tablas);
    entrada(278, 4, 1, rps);
    entrada(279, 4, n, n == 1 ? uint32_t(tiras[0].size()) : tablas + 4 * n);
    p32(0);
    uint32_t o = datos;
    std::vector<uint32_t> offsets, cuentas;
    for (const auto& b : tiras) offsets.push_back(o), cuentas.push_back(uint32_t(b.size())), o += uint32_t(b.size());
    if (n > 1) {
        for (uint32_t v : offsets) p32(v);
        for (uint32_t v : cuentas) p32(v);
    }
    d.resize(datos);
    for (const auto& b : tiras) d.insert(d.end(), b.begin(), b.end());
    return d;
}

TEST(LecturaDanada, TiffG4RealCortadoFallaOLeeIgual) {
    // feyn.tif keeps its directory at the end: every cut loses it.
    const auto feyn = LeerBytes(Datos("scans/feyn.tif"));
    ProbarCortes(feyn, Longitudes(feyn.size(), 4999), feyn.size(), ".tif");

    // The same coded data with the directory in front, in one strip and in
    // strips of 128 rows: a cut anywhere in the data fails before the page is
    // allocated; only the whole file reads.
    Carpeta dir;
    const auto tiras = dir / "tiras.tif";
    int rc = 0;
    Ejecutar("tiffcp -c g4 -r 128 " + Comillas(Datos("scans/feyn.tif")) + " " + Comillas(tiras), &rc);
    ASSERT_EQ(rc, 0);
    for (const fs::path& fuente : {Datos("scans/feyn.tif"), tiras}) {
        SCOPED_TRACE(fuente);
        const auto delante = G4ConDirectorioDelante(fuente);
        EscribirBytes(dir / "delante.tif", delante);
        const auto img = Leer(dir / "delante.tif");
        EXPECT_EQ(Pixeles(*img).px, Pixeles(*Leer(Datos("scans/feyn.tif"))).px);
        ProbarCortes(delante, Longitudes(delante.size(), 997), delante.size(), ".tif");
    }
}

// Peak resident memory of this process so far, in MiB.
long PicoMegas() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss / 1024;
}

TEST(LecturaDanada, CabecerasQuePidenUnGigabyteSeRechazanAntesDeReservar) {
    const long pico_antes = PicoMegas();
    Carpeta dir;
    // A real JPEG whose frame header is patched to 32000 x 32000.
    auto jpeg = LeerBytes(Datos("scans/w91frag.jpg"));
    jpeg.resize(1000);
    size_t sof = 2;
    while (!(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
    jpeg[sof + 5] = jpeg[sof + 7] = 32000 >> 8;
    jpeg[sof + 6] = jpeg[sof + 8] = 32000 & 0xFF;
    EscribirBytes(dir / "grande.jpg", jpeg);
    try {
        Leer(dir / "grande.jpg");
        ADD_FAILURE() << "a 1000-byte JPEG read as 32000 x 32000";
    } catch (const KSM_Excepcion& e) {
        EXPECT_EQ(e.metodo, "LeerFicheroJPEG()");
        EXPECT_EQ(e.detalles.rfind("JPEG incompleto o dañado: declara 32000x32000 pixeles y trae ", 0), 0u)
            << e.detalles;
    }

    // An uncompressed 8-bit TIFF of 32000 x 32000 in 208 bytes, whose strip
    // is declared far past the end of the file or far too short (libtiff cuts
    // a single uncompressed strip into strips of the expected size, which
    // then lie past the end).
    for (uint32_t cuenta : {1024000000u, 100u}) {
        std::vector<uint8_t> d = {'I', 'I', 42, 0, 8, 0, 0, 0, 7, 0};
        auto entrada = [&](uint16_t tag, uint16_t tipo, uint32_t valor) {
            d.insert(d.end(), {uint8_t(tag), uint8_t(tag >> 8), uint8_t(tipo), 0, 1, 0, 0, 0, uint8_t(valor),
                               uint8_t(valor >> 8), uint8_t(valor >> 16), uint8_t(valor >> 24)});
        };
        entrada(256, 4, 32000);
        entrada(257, 4, 32000);
        entrada(258, 3, 8);
        entrada(259, 3, 1);
        entrada(262, 3, 1);
        entrada(273, 4, 8);
        entrada(279, 4, cuenta);
        d.insert(d.end(), {0, 0, 0, 0});
        d.resize(d.size() + 110, 0x80);
        EscribirBytes(dir / "grande.tif", d);
        SCOPED_TRACE(cuenta);
        EsperaExcepcion([&] { Leer(dir / "grande.tif"); }, "long KSM_Fichero::LeerFicheroTiff(KSM_Imagen &, long)",
                        "La pagina TIFF esta incompleta en el fichero (la tira 0 pasa del final del fichero)");
    }
    // Real Group 4 data whose page is made far larger than it can code: a
    // bit per row at least, and at most 65536 pixels per byte.
    auto alto = G4ConDirectorioDelante(Datos("scans/feyn.tif"));
    for (size_t valor : {30, 90})  // ImageLength and RowsPerStrip
        alto[valor] = 900000 & 0xFF, alto[valor + 1] = (900000 >> 8) & 0xFF, alto[valor + 2] = 900000 >> 16;
    EscribirBytes(dir / "alto.tif", alto);
    EsperaExcepcion([&] { Leer(dir / "alto.tif"); }, "long KSM_Fichero::LeerFicheroTiff(KSM_Imagen &, long)",
                    "La pagina TIFF esta incompleta en el fichero (la tira 0 trae 104598 bytes para 900000 filas, "
                    "compresion 4 (CCITT Group 4))");
    auto ancho = G4ConDirectorioDelante(Datos("scans/form1.tif"));
    ancho[18] = 1000000 & 0xFF, ancho[19] = (1000000 >> 8) & 0xFF, ancho[20] = 1000000 >> 16;
    EscribirBytes(dir / "ancho.tif", ancho);
    try {
        Leer(dir / "ancho.tif");
        ADD_FAILURE() << "6 KB of Group 4 read as 1000000 x 516";
    } catch (const KSM_Excepcion& e) {
        EXPECT_NE(e.detalles.find("bytes para 516 filas, compresion 4 (CCITT Group 4))"), std::string::npos)
            << e.detalles;
    }
    // Nothing near the gigabyte was ever committed: the peak grew by far less.
    EXPECT_LT(PicoMegas(), pico_antes + 200);
}

TEST(LecturaDanada, RechazosQueNombranLoQueTieneLaPagina) {
    Carpeta dir;
    const auto gris = dir / "gris.tif";
    int rc = 0;
    Ejecutar("convert -size 40x40 gradient: -depth 8 -compress None " + Comillas(gris), &rc);
    ASSERT_EQ(rc, 0);
    const std::string m = "long KSM_Fichero::LeerFicheroTiff(KSM_Imagen &, long)";
    const struct {
        const char* caso;
        std::string orden, detalle;
    } casos[] = {
        {"mosaico", "tiffcp -t -w 16 -l 16", "No se pueden leer paginas TIFF en mosaico (tiles), solo en tiras"},
        {"16 bits", "", "solo se pueden cargar imagenes con profundidad 1,8 o 24 (la pagina tiene 1 muestras de 16 bits)"},
        {"planos", "tiffcp -p separate",
         "solo se pueden cargar imagenes con profundidad 1,8 o 24 (la pagina tiene 3 muestras de 8 bits en planos "
         "separados)"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const auto destino = dir / "d.tif";
        if (std::string(c.caso) == "16 bits")
            fs::copy_file(Datos("formats/minisblack-1c-16b.tiff"), destino, fs::copy_options::overwrite_existing);
        else if (std::string(c.caso) == "planos")
            Ejecutar(c.orden + " " + Comillas(Datos("formats/rgb-3c-8b.tiff")) + " " + Comillas(destino), &rc);
        else
            Ejecutar(c.orden + " " + Comillas(gris) + " " + Comillas(destino), &rc);
        ASSERT_EQ(rc, 0);
        EsperaExcepcion([&] { Leer(destino); }, m, c.detalle);
        fs::remove(destino);
    }
    // A compression this libtiff does not decode (JPEG 2000, 34712), named.
    auto d = LeerBytes(gris);
    const uint32_t ifd = L32(d, 4);
    const int n = L16(d, ifd);
    for (int i = 0; i < n; ++i) {
        const size_t e = ifd + 2 + 12 * size_t(i);
        if (L16(d, e) == 259) d[e + 8] = 34712 & 0xFF, d[e + 9] = 34712 >> 8;
    }
    EscribirBytes(dir / "j2k.tif", d);
    EsperaExcepcion([&] { Leer(dir / "j2k.tif"); }, m, "Compresion TIFF no soportada: 34712");
}

TEST(LecturaDanada, PaginasEnBlancoSeLeen) {
    // The most compressible pages a scanner makes still read, at 200 and 300 dpi,
    // as the encoders of libjpeg and ImageMagick write them.
    Carpeta dir;
    for (int dpi : {200, 300}) {
        const int w = dpi * 85 / 10, h = dpi * 11;
        const std::string tam = std::to_string(w) + "x" + std::to_string(h);
        int rc = 0;
        Ejecutar("convert -size " + tam + " xc:white -depth 8 " + Comillas(dir / "b.pgm") + " && convert -size " +
                     tam + " xc:white -depth 8 " + Comillas(dir / "b.ppm"),
                 &rc);
        ASSERT_EQ(rc, 0);
        for (const std::string orden :
             {"cjpeg -optimize -quality 90 b.pgm", "cjpeg -progressive -quality 90 b.pgm", "cjpeg -optimize -quality 50 b.ppm",
              "cjpeg -progressive -sample 1x1 b.ppm", "convert b.pgm jpg:-"}) {
            SCOPED_TRACE(std::to_string(dpi) + ": " + orden);
            Ejecutar("cd " + Comillas(dir.Ruta()) + " && " + orden + " > blanco.jpg", &rc);
            ASSERT_EQ(rc, 0);
            const auto img = Leer(dir / "blanco.jpg");
            ASSERT_EQ(img->Ancho(), w);
            ASSERT_EQ(img->Alto(), h);
            const Pnm p = Pixeles(*img);
            EXPECT_EQ(*std::min_element(p.px.begin(), p.px.end()), 255);
        }
    }
}

std::vector<uint8_t> ComoPpm(const Pnm& p) {
    const std::string cab = "P6\n" + std::to_string(p.ancho) + " " + std::to_string(p.alto) + "\n255\n";
    std::vector<uint8_t> d(cab.begin(), cab.end());
    d.insert(d.end(), p.px.begin(), p.px.end());
    return d;
}

double ErrorMedio(const Pnm& a, const Pnm& b) {
    EXPECT_EQ(a.px.size(), b.px.size());
    if (a.px.size() != b.px.size() || a.px.empty()) return 1e9;
    double s = 0;
    for (size_t i = 0; i < a.px.size(); ++i) s += std::abs(int(a.px[i]) - int(b.px[i]));
    return s / double(a.px.size());
}

// The file class turns a colour TIFF into a JPEG and back.
void TiffAJpegYVuelta(const fs::path& tiff, const fs::path& jpg, std::unique_ptr<KSM_Imagen>& original,
                      std::unique_ptr<KSM_Imagen>& vuelta) {
    original = Leer(tiff);
    ASSERT_EQ(original->BitsPorPixel(), 24);
    KSM_Fichero f;
    f.Abrir(jpg.string(), a_escribir, f_jfif);
    f.GuardarImagen(*original, mc_jpeg, 95);
    f.Cerrar();
    vuelta = Leer(jpg);
}

TEST(LecturaDanada, JpegEnColorEsRgbEstandar) {
    Carpeta dir;
    int rc = 0;
    Ejecutar("convert logo: -type TrueColor -compress None " + Comillas(dir / "logo.tif"), &rc);
    ASSERT_EQ(rc, 0);
    for (const fs::path& tiff : {Datos("formats/rgb-3c-8b.tiff"), dir / "logo.tif"}) {
        SCOPED_TRACE(tiff);
        std::unique_ptr<KSM_Imagen> original, vuelta;
        TiffAJpegYVuelta(tiff, dir / "c.jpg", original, vuelta);
        const Pnm rgb = SegunImageMagick(tiff.string(), true);
        ASSERT_EQ(ErrorMedio(Pixeles(*original), rgb), 0.0);
        // JPEG error: what libjpeg's own cjpeg makes of the RGB picture at the
        // same quality.
        EscribirBytes(dir / "o.ppm", ComoPpm(rgb));
        Pnm referencia;
        ASSERT_TRUE(LeerPnm(Ejecutar("cjpeg -quality 95 -optimize " + Comillas(dir / "o.ppm") + " | djpeg -pnm"),
                            referencia));
        const double error_jpeg = ErrorMedio(referencia, rgb);
        EXPECT_LT(error_jpeg, 5.0);
        // Outside programs see the original colours, within that error...
        Pnm djpeg;
        ASSERT_TRUE(LeerPnm(Ejecutar("djpeg -pnm " + Comillas(dir / "c.jpg")), djpeg));
        EXPECT_LE(ErrorMedio(djpeg, rgb), error_jpeg + 0.1);
        EXPECT_LE(ErrorMedio(SegunImageMagick((dir / "c.jpg").string(), true), rgb), error_jpeg + 0.5);
        // ... and so does the file class when it reads the JPEG back.
        EXPECT_LE(ErrorMedio(Pixeles(*vuelta), rgb), error_jpeg + 0.1);
        EXPECT_EQ(Pixeles(*vuelta).px, djpeg.px);
        // Swapped red and blue would be far off on these pictures.
        Pnm cambiado = rgb;
        for (size_t i = 0; i + 2 < cambiado.px.size(); i += 3) std::swap(cambiado.px[i], cambiado.px[i + 2]);
        EXPECT_GT(ErrorMedio(djpeg, cambiado), 4 * error_jpeg);
    }
    // A colour JPEG written by ImageMagick reads as djpeg decodes it.
    Ejecutar("convert rose: -resize 400% -quality 90 " + Comillas(dir / "rosa.jpg"), &rc);
    ASSERT_EQ(rc, 0);
    Pnm djpeg;
    ASSERT_TRUE(LeerPnm(Ejecutar("djpeg -pnm " + Comillas(dir / "rosa.jpg")), djpeg));
    EXPECT_EQ(Pixeles(*Leer(dir / "rosa.jpg")).px, djpeg.px);
}

}  // namespace
