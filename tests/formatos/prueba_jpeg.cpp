// JFIF reading and writing, checked against libjpeg-turbo's djpeg/cjpeg and
// ImageMagick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "KSM_Jpeg.h"
#include "utiles.h"

namespace {

using namespace prueba;

// Mean absolute difference between the picture an image holds (colour as
// red, green, blue) and a decoded PNM.
double DiferenciaMedia(const KSM_Imagen& img, const Pnm& p) {
    const Pnm q = Imagen(img);
    EXPECT_EQ(q.px.size(), p.px.size());
    // A size mismatch or an empty picture returns 1e9, which fails any EXPECT_LT bound the callers
    // use.
    if (q.px.size() != p.px.size() || p.px.empty()) return 1e9;
    double suma = 0;
    // Bytes are promoted to int before subtracting, so 3 − 250 gives −247 and std::abs yields 247.
    for (size_t i = 0; i < p.px.size(); ++i) suma += std::abs(q.px[i] - p.px[i]);
    return suma / static_cast<double>(p.px.size());
}

// Holds the density unit and the horizontal and vertical densities of a JFIF APP0 segment.
struct Jfif {
    int unidad, x, y;
};

// APP0 JFIF fields of a stream that starts SOI, APP0.
Jfif LeerJfif(const std::vector<uint8_t>& d) {
    EXPECT_GE(d.size(), 18u);
    EXPECT_EQ(d[0], 0xFF);
    EXPECT_EQ(d[1], 0xD8);
    EXPECT_EQ(d[3], 0xE0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[6]), 5), std::string("JFIF\0", 5));
    // Byte layout: SOI at 0–1, the APP0 marker at 2–3, its length at 4–5, "JFIF\0" at 6–10 and the
    // version at 11–12. That puts the unit at byte 13 and the big-endian densities at 14–15 and
    // 16–17, so 300 is stored as 0x01 0x2C.
    return {d[13], d[14] << 8 | d[15], d[16] << 8 | d[17]};
}

// True when the stream holds marker FF m.
bool TieneMarcador(const std::vector<uint8_t>& d, uint8_t m) {
    // The loop stops one byte early so d[i + 1] stays in range. Byte stuffing in entropy-coded
    // data keeps FF followed by these frame codes from appearing outside real markers.
    for (size_t i = 0; i + 1 < d.size(); ++i)
        if (d[i] == 0xFF && d[i + 1] == m) return true;
    return false;
}

TEST(Jpeg, EscritoSeDescodificaConDjpeg) {
    CarpetaTemporal tmp;
    const struct {
        const char* nombre;
        std::unique_ptr<KSM_Imagen> img;
    } casos[] = {
        {"gris", Gris(157, 93, 300, 240)},
        {"color", Color(61, 47, 200, 0)},
        {"gris de una fila", Gris(5, 1, 100, 0)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Quality 95 keeps the decoded picture within a mean of 3 levels of the source.
        const auto datos = KSM_JpegComprimir(*c.img, 95);
        const auto fichero = tmp / "a.jpg";
        EscribirFichero(fichero, datos);
        int rc = 0;
        Pnm p;
        ASSERT_TRUE(LeerPnm(Ejecutar("djpeg -pnm " + Comillas(fichero), &rc), p));
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(p.ancho, c.img->Ancho());
        EXPECT_EQ(p.alto, c.img->Alto());
        // One channel is expected for 8-bit grey and three for 24-bit colour.
        EXPECT_EQ(p.canales, c.img->BitsPorPixel() / 8);
        // The decoded picture is the image's (colour as standard RGB).
        EXPECT_LT(DiferenciaMedia(*c.img, p), 3.0);
        const Jfif j = LeerJfif(datos);
        EXPECT_EQ(j.unidad, 1);
        EXPECT_EQ(j.x, c.img->DPI());
        EXPECT_EQ(j.y, c.img->DPIY());
        // SOF0 (FF C0) marks a baseline frame and SOF9 (FF C9) an arithmetic one. The stream must
        // end with EOI, FF D9.
        EXPECT_TRUE(TieneMarcador(datos, 0xC0));   // baseline Huffman frame
        EXPECT_FALSE(TieneMarcador(datos, 0xC9));  // no arithmetic coding
        EXPECT_EQ(datos[datos.size() - 2], 0xFF);
        EXPECT_EQ(datos.back(), 0xD9);
    }
}

TEST(Jpeg, ColorSeEscribeComoRgbEstandar) {
    // A pixel stored blue=250, green=10, red=20 comes out of djpeg and
    // ImageMagick as R=20, G=10, B=250, and reads back in the stored order.
    KSM_ImagenColor img(16, 16, 200, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) img.EscribirPixel(x, y, 250 << 16 | 10 << 8 | 20);
    // Pixel x = 8 starts at byte 3·8 = 24 of its row.
    ASSERT_EQ(img.filas[8][24], 250);  // blue first in memory
    CarpetaTemporal tmp;
    EscribirFichero(tmp / "c.jpg", KSM_JpegComprimir(img, 100));
    Pnm p;
    ASSERT_TRUE(LeerPnm(Ejecutar("djpeg -pnm " + Comillas(tmp / "c.jpg")), p));
    Pnm im = SegunImageMagick(tmp / "c.jpg", true);
    // djpeg and ImageMagick must both put 20 in red and 250 in blue, within 3 levels of JPEG loss.
    for (const Pnm* q : {&p, &im}) {
        EXPECT_NEAR(q->En(8, 8, 0), 20, 3);
        EXPECT_NEAR(q->En(8, 8, 1), 10, 3);
        EXPECT_NEAR(q->En(8, 8, 2), 250, 3);
    }
    const auto d = LeerFichero(tmp / "c.jpg");
    const auto leida = KSM_JpegDescomprimir(d.data(), d.size());
    auto* color = dynamic_cast<KSM_ImagenColor*>(leida.get());
    ASSERT_NE(color, nullptr);
    // LeerColor returns the same packing EscribirPixel took, so 250 reappears in bits 16–23.
    const int v = color->LeerColor(8, 8);
    EXPECT_NEAR((v >> 16) & 0xFF, 250, 3);
    EXPECT_NEAR((v >> 8) & 0xFF, 10, 3);
    EXPECT_NEAR(v & 0xFF, 20, 3);
    EXPECT_NEAR(leida->filas[8][24], 250, 3);
}

TEST(Jpeg, CalidadFueraDeRangoSeAcota) {
    const auto img = Gris(64, 64);
    // Qualities above 100 give the same bytes as 100, and those below 1 the same as 1. A lower
    // quality must give a smaller stream.
    EXPECT_EQ(KSM_JpegComprimir(*img, 150), KSM_JpegComprimir(*img, 100));
    EXPECT_EQ(KSM_JpegComprimir(*img, -5), KSM_JpegComprimir(*img, 1));
    EXPECT_LT(KSM_JpegComprimir(*img, 10).size(), KSM_JpegComprimir(*img, 90).size());
}

TEST(Jpeg, FicherosRealesIgualQueDjpeg) {
    for (const char* nombre : {"lucasta.047.jpg", "w91frag.jpg"}) {
        SCOPED_TRACE(nombre);
        const auto ruta = DatosDePrueba() / "scans" / nombre;
        FILE* f = std::fopen(ruta.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        const auto img = KSM_JpegLeer(f);
        std::fclose(f);
        ASSERT_EQ(img->BitsPorPixel(), 8);
        ASSERT_NE(dynamic_cast<KSM_ImagenGris*>(img.get()), nullptr);
        Pnm p;
        ASSERT_TRUE(LeerPnm(Ejecutar("djpeg -pnm " + Comillas(ruta)), p));
        ASSERT_EQ(p.ancho, img->Ancho());
        ASSERT_EQ(p.alto, img->Alto());
        // A mean difference of 0.0 means every sample equals djpeg's output exactly.
        EXPECT_EQ(DiferenciaMedia(*img, p), 0.0);
        // Both files carry no resolution (JFIF unit 0, ImageMagick: "Undefined"),
        // so they load at 200 dpi.
        const std::string res = Ejecutar("identify -format '%U' " + Comillas(ruta));
        EXPECT_EQ(res, "Undefined");
        EXPECT_EQ(img->DPI(), 200);
        EXPECT_EQ(img->DPIY(), 200);
    }
}

TEST(Jpeg, DensidadDelJfif) {
    CarpetaTemporal tmp;
    const auto pgm = tmp / "g.pgm";
    {
        const auto g = Gris(40, 30);
        std::string s = "P5\n40 30\n255\n";
        // Each row is copied as 40 bytes from filas, so any padding past the width stays out of
        // the PGM.
        for (int y = 0; y < 30; ++y) s.append(reinterpret_cast<const char*>(g->filas[y]), 40);
        EscribirFichero(pgm, std::vector<uint8_t>(s.begin(), s.end()));
    }
    int rc = 0;
    Ejecutar("cjpeg -quality 90 -outfile " + Comillas(tmp / "g.jpg") + " " + Comillas(pgm), &rc);
    ASSERT_EQ(rc, 0);
    const auto base = LeerFichero(tmp / "g.jpg");
    // Checks that cjpeg's stream starts SOI, APP0 JFIF, so bytes 13–17 patched below are the unit
    // and density fields.
    LeerJfif(base);
    const struct {
        int unidad, x, y, dpi, dpi_y;
    } casos[] = {
        {2, 80, 80, 203, 203},    // dots per cm: x 2.54, truncated
        {2, 118, 40, 299, 101},
        {1, 300, 150, 300, 150},
        {0, 1, 1, 200, 200},      // aspect ratio only: no resolution, 200
        {0, 300, 300, 200, 200},
        {1, 0, 0, 200, 200},      // no resolution: 200
    };
    // For unit 2 (dots per cm), 118 becomes 118 × 2.54 = 299.72, read as 299, and 40 becomes
    // 101.6, read as 101.
    for (const auto& c : casos) {
        // Trace label is unit·100000 + x, so unit 2 with x 118 shows as 200118.
        SCOPED_TRACE(c.unidad * 100000 + c.x);
        auto d = base;
        d[13] = static_cast<uint8_t>(c.unidad);
        d[14] = static_cast<uint8_t>(c.x >> 8);
        d[15] = static_cast<uint8_t>(c.x);
        d[16] = static_cast<uint8_t>(c.y >> 8);
        d[17] = static_cast<uint8_t>(c.y);
        const auto img = KSM_JpegDescomprimir(d.data(), d.size());
        EXPECT_EQ(img->DPI(), c.dpi);
        EXPECT_EQ(img->DPIX(), c.dpi);
        EXPECT_EQ(img->DPIY(), c.dpi_y);
        EXPECT_EQ(img->Ancho(), 40);
        EXPECT_EQ(img->Alto(), 30);
    }
}

// The writer and the reader both work at the stream's current position. Two streams follow an
// 8-byte prefix, and each is read back after a seek to its start, the second one first.
TEST(Jpeg, EnUnFlujoEnLaPosicionActual) {
    CarpetaTemporal tmp;
    const auto g = Gris(33, 21, 300, 0);
    const auto c = Color(12, 9, 150, 0);
    FILE* f = std::fopen((tmp / "flujo").c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    std::fwrite("cabecera", 1, 8, f);
    KSM_JpegEscribir(f, *g, 90);
    const long fin1 = std::ftell(f);
    KSM_JpegEscribir(f, *c, 90);
    const long fin2 = std::ftell(f);
    std::fflush(f);
    const auto todo = LeerFichero(tmp / "flujo");
    // The position after the second write equals the file length, so the writer leaves the stream
    // just past what it wrote.
    EXPECT_EQ(static_cast<long>(todo.size()), fin2);
    EXPECT_EQ(todo[8], 0xFF);
    EXPECT_EQ(todo[9], 0xD8);
    // fin1 − 1 is the last byte of the first stream, the second byte of its EOI.
    EXPECT_EQ(todo[fin1 - 1], 0xD9);
    std::fseek(f, fin1, SEEK_SET);
    const auto segunda = KSM_JpegLeer(f);
    // Reading the second stream before the first shows that a read depends only on the seek, not
    // on earlier reads.
    std::fseek(f, 8, SEEK_SET);
    const auto primera = KSM_JpegLeer(f);
    std::fclose(f);
    EXPECT_EQ(primera->BitsPorPixel(), 8);
    EXPECT_EQ(primera->Ancho(), 33);
    EXPECT_EQ(primera->DPI(), 300);
    EXPECT_EQ(segunda->BitsPorPixel(), 24);
    EXPECT_EQ(segunda->Ancho(), 12);
    EXPECT_EQ(segunda->DPI(), 150);
}

TEST(Jpeg, Errores) {
    const auto b = Bitonal(20, 20);
    // A 1-bit image must be refused for JPEG.
    EsperaExcepcion([&] { KSM_JpegComprimir(*b, 90); }, "GuardarImagenJfif",
                    "No se pueden guardar imagenes en blanco y negro");
    KSM_ImagenGris vacia;
    EsperaExcepcion([&] { KSM_JpegComprimir(vacia, 90); }, "GuardarImagenJfif", "");
    const std::vector<uint8_t> basura = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    EsperaExcepcion([&] { KSM_JpegDescomprimir(basura.data(), basura.size()); }, "LeerFicheroJPEG()", "");
    try {
        KSM_JpegDescomprimir(basura.data(), basura.size());
    } catch (const KSM_Excepcion& e) {
        // rfind from position 0 matches only at the start, so this is a prefix test on the detail
        // text.
        EXPECT_EQ(e.detalles.rfind("Error en la libreria JPEG: ", 0), 0u) << e.detalles;
    }
    // Empty file through the stream reader.
    CarpetaTemporal tmp;
    // w+b creates the file empty and also opens it for reading.
    FILE* f = std::fopen((tmp / "vacio").c_str(), "w+b");
    EsperaExcepcion([&] { KSM_JpegLeer(f); }, "LeerFicheroJPEG()", "");
    std::fclose(f);
}

TEST(Jpeg, CmykSeRechaza) {
    CarpetaTemporal tmp;
    int rc = 0;
    Ejecutar("convert -size 16x16 xc:red -colorspace CMYK " + Comillas(tmp / "k.jpg"), &rc);
    ASSERT_EQ(rc, 0);
    const auto d = LeerFichero(tmp / "k.jpg");
    // A 4-component (CMYK) file must be refused, with its component count in the detail.
    EsperaExcepcion([&] { KSM_JpegDescomprimir(d.data(), d.size()); }, "LeerFicheroJPEG()",
                    "Solo se pueden cargar JPEG en grises o en color (el fichero tiene 4 componentes)");
}

TEST(Jpeg, StreamsCortadosOAlteradosNoRompenNada) {
    const auto d = KSM_JpegComprimir(*Color(64, 48), 80);
    // Cut at every 7th length, and flip bytes in the entropy data: each read
    // either gives a whole image or raises KSM_Excepcion; libjpeg's warnings
    // are not printed.
    const std::string mensajes = CapturarStderr([&] {
        // Cuts run from 1 byte upward in steps of 7. A read that succeeds must still give the full
        // 64-pixel width.
        for (size_t n = 1; n < d.size(); n += 7) {
            try {
                const auto img = KSM_JpegDescomprimir(d.data(), n);
                EXPECT_EQ(img->Ancho(), 64);
            } catch (const KSM_Excepcion&) {
            }
        }
        // Flipping starts at byte 2 so the SOI marker stays intact; XOR with 0x5A changes every
        // chosen byte.
        for (size_t i = 2; i < d.size(); i += 13) {
            auto m = d;
            m[i] ^= 0x5A;
            try {
                KSM_JpegDescomprimir(m.data(), m.size());
            } catch (const KSM_Excepcion&) {
            }
        }
    });
    // CapturarStderr returns what was printed to stderr during the calls, and that must be
    // nothing.
    EXPECT_EQ(mensajes, "");
}

}  // namespace
