// Filter, transformation and segmenter bases: working rectangle,
// description texts, owned filters, segmentation into region copies.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FILTRO_Rotacion.h"
#include "KSM_Filtro.h"
#include "KSM_Segmentador.h"
#include "KSM_Transformacion.h"
#include "TRANSF_ColorAGrises.h"
#include "TRANSF_UmbralizadoLocal.h"
#include "TRANSF_UmbralizadoLocalBruto.h"

namespace {

// ---------- KSM_Filtro ----------

struct CasoZona {
    // Each case gives a test-name suffix, whether a rectangle is passed at all, the rectangle,
    // whether the clipped zone must come out empty, and the corners it must have otherwise.
    const char* nombre;
    bool con_region;
    KSM_Rect region;
    bool vacia;
    int x0, y0, x1, y1;
};

class ZonaDelFiltro : public ::testing::TestWithParam<CasoZona> {};

// The 40 x 30 image has columns 0 to 39 and rows 0 to 29; after Aplicar, zona holds the region
// clipped to those bounds, or the whole image when no region is passed.
TEST_P(ZonaDelFiltro, RegionRecortadaALaImagen) {
    const CasoZona& c = GetParam();
    KSM_Imagen img(40, 30, 0, 200, 0);
    KSM_Filtro f;
    KSM_Rect region = c.region;
    f.Aplicar(&img, c.con_region ? &region : nullptr);
    EXPECT_EQ(f.zona.vacio, c.vacia);
    // Corners are checked only for a non-empty zone, so the cases that expect an empty zone give
    // zeros that are never compared.
    if (!c.vacia) {
        EXPECT_EQ(f.zona.x0, c.x0);
        EXPECT_EQ(f.zona.y0, c.y0);
        EXPECT_EQ(f.zona.x1, c.x1);
        EXPECT_EQ(f.zona.y1, c.y1);
    }
}

// Traced cases: "invertida" (10,12,5,6) comes back as 5,6,10,12, so corners are reordered;
// "sobresale" (-5,20,100,50) clips to 0,20,39,29; "fuera" starts at x = 40, one past the last
// column, so it is empty; a default KSM_Rect is empty; "esquina" keeps the single last pixel.
INSTANTIATE_TEST_SUITE_P(
    Casos, ZonaDelFiltro,
    ::testing::Values(CasoZona{"sin_region", false, KSM_Rect(), false, 0, 0, 39, 29},
                      CasoZona{"dentro", true, KSM_Rect(5, 6, 10, 12), false, 5, 6, 10, 12},
                      CasoZona{"invertida", true, KSM_Rect(10, 12, 5, 6), false, 5, 6, 10, 12},
                      CasoZona{"sobresale", true, KSM_Rect(-5, 20, 100, 50), false, 0, 20, 39, 29},
                      CasoZona{"fuera", true, KSM_Rect(40, 0, 60, 10), true, 0, 0, 0, 0},
                      CasoZona{"region_vacia", true, KSM_Rect(), true, 0, 0, 0, 0},
                      CasoZona{"esquina", true, KSM_Rect(39, 29, 39, 29), false, 39, 29, 39, 29}),
    [](const auto& info) { return std::string(info.param.nombre); });

// FAIL() after each call makes a call that returns without throwing fail the test; a
// default-constructed image has no bitmap and gets its own message.
TEST(KSM_Filtro, ImagenNulaOSinBitmapEsError) {
    KSM_Filtro f;
    try {
        f.Aplicar(nullptr, nullptr);
        FAIL();
    } catch (const KSM_Excepcion& e) {
        EXPECT_EQ(e.objeto, "FILTRO_GENERICO");
        EXPECT_EQ(e.metodo, "Aplicar");
        EXPECT_EQ(e.detalles, "La imagen esta a Null");
    }
    KSM_Imagen vacia;
    try {
        f.Aplicar(&vacia, nullptr);
        FAIL();
    } catch (const KSM_Excepcion& e) {
        EXPECT_EQ(e.detalles, "Imagen sin bitmap");
    }
}

// A zero-width image is not an error: Aplicar gives an empty zone.
TEST(KSM_Filtro, ImagenDeTamanoCeroDaZonaVacia) {
    KSM_Imagen img(0, 5, 0, 200, 0);
    KSM_Filtro f;
    f.Aplicar(&img, nullptr);
    EXPECT_TRUE(f.zona.vacio);
}

// The base filter has no parameters, so the CONFIGURACION block is empty and the text has no final
// line feed.
TEST(KSM_Filtro, DescripcionDelFiltroGenerico) {
    KSM_Filtro f;
    EXPECT_EQ(f.nombre, "FILTRO_GENERICO");
    EXPECT_EQ(f.Configuracion(), "");
    EXPECT_EQ(f.DescripcionXML(),
              "<FILTRO Nombre = \"FILTRO_GENERICO\">\n<CONFIGURACION>\n</CONFIGURACION>\n</FILTRO>");
}

// The angle is written with two decimals; the origins are written as integers, with their sign
// kept.
TEST(KSM_Filtro, DescripcionDeLaRotacion) {
    FILTRO_Rotacion r(2.5f, 10, -3);
    EXPECT_EQ(r.DescripcionXML(),
              "<FILTRO Nombre = \"FILTRO_Rotacion\">\n"
              "<CONFIGURACION>\n"
              "<ANGULO_GIRO Valor = \"2.50\"/>\n"
              "<ORIGEN_X Valor = \"10\"/>\n"
              "<ORIGEN_Y Valor = \"-3\"/>\n"
              "</CONFIGURACION>\n"
              "</FILTRO>");
}

TEST(KSM_Filtro, FormatoRealComoPrintf) {
    // "%4.2f" of the C library in the C locale is the reference.
    std::setlocale(LC_NUMERIC, "C");
    // The values mix exact binary halves (0.125, -33.5, 29.5), a decimal with no exact binary form
    // (2.675), a large value and tiny negatives, so any rounding that differs from the C library's
    // fails.
    const double valores[] = {0.0, 5.0, -0.5, 0.125, 0.375, 2.675, -33.5, 29.5, 1234.567, 1e9, -0.001, 0.004999};
    for (double v : valores) {
        char esperado[64];
        std::snprintf(esperado, sizeof esperado, "%4.2f", v);
        EXPECT_EQ(KSM_Filtro::FormatoReal(v), esperado) << v;
    }
    // Integer and float arguments give the same two-decimal text.
    EXPECT_EQ(KSM_Filtro::FormatoReal(5), "5.00");
    EXPECT_EQ(KSM_Filtro::FormatoReal(static_cast<float>(0.1f)), "0.10");
}

// A locale with a comma as decimal separator is set; FormatoReal must still write a point. If
// neither locale exists, both setlocale calls fail, the locale is left unchanged and the test is
// skipped.
TEST(KSM_Filtro, FormatoRealNoDependeDelLocale) {
    if (std::setlocale(LC_NUMERIC, "es_ES.UTF-8") == nullptr &&
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no hay un locale con coma decimal";
    EXPECT_EQ(KSM_Filtro::FormatoReal(2.5), "2.50");
    std::setlocale(LC_NUMERIC, "C");
}

TEST(KSM_Filtro, FormatosDeEnteroBooleanoYMascara) {
    EXPECT_EQ(KSM_Filtro::FormatoEntero(-17), "-17");
    EXPECT_EQ(KSM_Filtro::FormatoBooleano(true), "SI");
    EXPECT_EQ(KSM_Filtro::FormatoBooleano(false), "NO");
    // 2 rows x 3 columns, written column by column.
    EXPECT_EQ(KSM_Filtro::FormatoMascara({{1, 2, 3}, {4, 5, 6}}), "2,3,1,4,2,5,3,6");
    // First the row count, then the column count, then the values.
    EXPECT_EQ(KSM_Filtro::FormatoMascara({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}), "3,3,1,1,1,1,1,1,1,1,1");
    // An empty mask writes zero rows and zero columns and no values.
    EXPECT_EQ(KSM_Filtro::FormatoMascara({}), "0,0");
    // Each parameter is one self-closing element with a quoted value and a line feed.
    EXPECT_EQ(KSM_Filtro::Parametro("UMBRAL_HORIZONTAL", "7"), "<UMBRAL_HORIZONTAL Valor = \"7\"/>\n");
}

// A filter with parameters of every kind, as the subclasses write them.
class FiltroDePrueba : public KSM_Filtro {
public:
    // The name passed here becomes the Nombre attribute of the XML.
    FiltroDePrueba() : KSM_Filtro("FILTRO_Prueba") {}
    // Parameters follow the base configuration in call order; the 3-row, 2-column mask writes
    // column 0 as 0,1,1 and column 1 as 1,0,1, hence "3,2,0,1,1,1,0,1".
    std::string Configuracion() const override {
        return KSM_Filtro::Configuracion() + Parametro("ALTO_BLOQUE", FormatoReal(5)) +
               Parametro("RECONSTRUIR", FormatoBooleano(true)) +
               Parametro("MASCARA", FormatoMascara({{0, 1}, {1, 0}, {1, 1}}));
    }
};

TEST(KSM_Filtro, DescripcionDeUnaSubclase) {
    FiltroDePrueba f;
    EXPECT_EQ(f.DescripcionXML(),
              "<FILTRO Nombre = \"FILTRO_Prueba\">\n<CONFIGURACION>\n"
              "<ALTO_BLOQUE Valor = \"5.00\"/>\n<RECONSTRUIR Valor = \"SI\"/>\n"
              "<MASCARA Valor = \"3,2,0,1,1,1,0,1\"/>\n</CONFIGURACION>\n</FILTRO>");
}

// ---------- KSM_Transformacion ----------

class TransformacionGenerica : public KSM_Transformacion {
public:
    // The copy is built from the source image, then CopiarOrigen gives it the source's origin, as
    // the test of that method checks.
    std::unique_ptr<KSM_Imagen> Aplicar(const KSM_Imagen* imagen) override {
        auto r = std::make_unique<KSM_Imagen>(imagen);
        CopiarOrigen(*imagen, *r);
        return r;
    }
};

// The base transformation writes no CONFIGURACION block at all.
TEST(KSM_Transformacion, DescripcionDeLaBase) {
    TransformacionGenerica t;
    EXPECT_EQ(t.nombre, "TRANSFORMACION_GENERICA");
    EXPECT_EQ(t.DescripcionXML(), "<TRANSFORMACION Nombre = \"TRANSFORMACION_GENERICA\">\n</TRANSFORMACION>");
}

// Transformations indent inner lines by two spaces and write values unquoted after "Valor =",
// unlike filters; the zeroed table does not appear in the text, and ColorAGrises is named
// TRANSFORMACION_ColorAGrises.
TEST(KSM_Transformacion, DescripcionesDeLasTransformaciones) {
    int tabla[256] = {};
    EXPECT_EQ(TRANSF_UmbralizadoLocal(tabla, 5).DescripcionXML(),
              "<TRANSFORMACION Nombre = \"TRANSF_UmbralizadoLocal\">\n"
              "  <CONFIGURACION>\n"
              "  <TAMAGNO_VENTANA Valor =5/>\n"
              "  </CONFIGURACION>\n"
              "</TRANSFORMACION>");
    EXPECT_EQ(TRANSF_UmbralizadoLocalBruto(tabla, 32).DescripcionXML(),
              "<TRANSFORMACION Nombre = \"TRANSF_UmbralizadoLocalBruto\">\n"
              "  <CONFIGURACION>\n"
              "  <TAMAGNO_VENTANA Valor =32/>\n"
              "  </CONFIGURACION>\n"
              "</TRANSFORMACION>");
    EXPECT_EQ(TRANSF_ColorAGrises(76, 150, 28).DescripcionXML(),
              "<TRANSFORMACION Nombre = \"TRANSFORMACION_ColorAGrises\">\n"
              "  <CONFIGURACION>\n"
              "  <FACTOR_R Valor =76/>\n"
              "  <FACTOR_G Valor =150/>\n"
              "  <FACTOR_B Valor =28/>\n"
              "  </CONFIGURACION>\n"
              "</TRANSFORMACION>");
}

// Two spaces go before every line, empty lines included; a trailing line feed gets nothing after
// it, and empty text stays empty.
TEST(KSM_Transformacion, Indentar) {
    EXPECT_EQ(KSM_Transformacion::Indentar(""), "");
    EXPECT_EQ(KSM_Transformacion::Indentar("a\nb\n"), "  a\n  b\n");
    EXPECT_EQ(KSM_Transformacion::Indentar("a\nb"), "  a\n  b");
    EXPECT_EQ(KSM_Transformacion::Indentar("\n\n"), "  \n  \n");
}

// Setting the origin to (12, -7) marks it as not null; the copy must keep both coordinates and
// that mark.
TEST(KSM_Transformacion, CopiarOrigenDaElOrigenDeLaFuente) {
    KSM_Imagen img(8, 8, 0, 200, 0);
    img.origen = KSM_Punto(12, -7);
    TransformacionGenerica t;
    auto r = t.Aplicar(&img);
    EXPECT_EQ(r->origen.x, 12);
    EXPECT_EQ(r->origen.y, -7);
    EXPECT_FALSE(r->origen.nulo);
}

// ---------- KSM_Segmentador ----------

int destruidos = 0;

// Each destruction bumps the global counter, which tests reset first, so the segmenter's ownership
// of its filters can be seen.
class FiltroContado : public KSM_Filtro {
public:
    FiltroContado() : KSM_Filtro("FILTRO_Contado") {}
    ~FiltroContado() override { ++destruidos; }
};

// Unlike a filter's description, a segmenter's ends with a line feed.
TEST(KSM_Segmentador, DescripcionSinFiltros) {
    KSM_Segmentador s;
    EXPECT_EQ(s.nombre, "Generico");
    EXPECT_EQ(s.DescripcionXML(),
              "<SEGMENTADOR Nombre = \"Generico\">\n<CONFIGURACION>\n</CONFIGURACION>\n</SEGMENTADOR>\n");
}

// The FILTROS block lists the filters in the order they were added, each of their lines indented
// by two spaces.
TEST(KSM_Segmentador, DescripcionConFiltrosIndentados) {
    KSM_Segmentador s;
    s.AnadirFiltro(std::make_unique<FILTRO_Rotacion>(1.0f, 0, 0));
    s.AnadirFiltro(std::make_unique<KSM_Filtro>());
    // Each filter description ends in "</FILTRO>" without a line feed; the
    // next text follows it directly.
    EXPECT_EQ(s.DescripcionXML(),
              "<SEGMENTADOR Nombre = \"Generico\">\n"
              "<FILTROS>\n"
              "  <FILTRO Nombre = \"FILTRO_Rotacion\">\n"
              "  <CONFIGURACION>\n"
              "  <ANGULO_GIRO Valor = \"1.00\"/>\n"
              "  <ORIGEN_X Valor = \"0\"/>\n"
              "  <ORIGEN_Y Valor = \"0\"/>\n"
              "  </CONFIGURACION>\n"
              "  </FILTRO>"
              "  <FILTRO Nombre = \"FILTRO_GENERICO\">\n"
              "  <CONFIGURACION>\n"
              "  </CONFIGURACION>\n"
              "  </FILTRO>"
              "</FILTROS>\n"
              "<CONFIGURACION>\n"
              "</CONFIGURACION>\n"
              "</SEGMENTADOR>\n");
}

// Nothing is destroyed while the segmenter lives; both filters are destroyed when it leaves scope.
TEST(KSM_Segmentador, BorraSusFiltros) {
    destruidos = 0;
    {
        KSM_Segmentador s;
        s.AnadirFiltro(std::make_unique<FiltroContado>());
        s.AnadirFiltro(std::make_unique<FiltroContado>());
        EXPECT_EQ(destruidos, 0);
    }
    EXPECT_EQ(destruidos, 2);
}

// The base segmenter finds no regions: both forms return 0 and leave their lists empty.
TEST(KSM_Segmentador, LaBaseNoEncuentraNada) {
    KSM_Segmentador s;
    KSM_Imagen img(10, 10, 0, 200, 0);
    std::vector<KSM_Rect> rects;
    std::vector<std::unique_ptr<KSM_Imagen>> imgs;
    EXPECT_EQ(s.Segmentar(&img, rects, nullptr), 0);
    EXPECT_EQ(s.SegmentarEnImagenes(&img, imgs, nullptr), 0);
    EXPECT_TRUE(rects.empty());
    EXPECT_TRUE(imgs.empty());
}

// Returns fixed rectangles in page coordinates (image position + origin).
class SegmentadorFijo : public KSM_Segmentador {
public:
    // fijos holds rectangles in image coordinates.
    explicit SegmentadorFijo(std::vector<KSM_Rect> r) : KSM_Segmentador("SEG_Fijo"), fijos(std::move(r)) {}
    // The list is cleared first, so a stale entry passed in is dropped; the region argument is
    // ignored.
    int Segmentar(const KSM_Imagen* imagen, std::vector<KSM_Rect>& lista, const KSM_Rect*) override {
        lista.clear();
        for (KSM_Rect r : fijos) {
            if (!imagen->origen.nulo) {
                r.x0 += imagen->origen.x;
                r.x1 += imagen->origen.x;
                r.y0 += imagen->origen.y;
                r.y1 += imagen->origen.y;
            }
            lista.push_back(r);
        }
        return static_cast<int>(lista.size());
    }
    std::vector<KSM_Rect> fijos;
};

class SegmentarEnImagenes : public ::testing::TestWithParam<int> {};

// Pixel value (x, y) of a test image, as each depth reads it.
int Valor(int bits, int x, int y) {
    if (bits == 1) return (x * 3 + y) % 5 == 0;
    if (bits == 8) return (x * 7 + y * 13) & 0xFF;
    return ((x * 5) & 0xFF) | (((y * 9) & 0xFF) << 8) | (((x + y) & 0xFF) << 16);
}

// 24-bit images are read through LeerColor so the packed value can be compared with Valor.
int Leer(const KSM_Imagen& img, int x, int y) {
    if (img.BitsPorPixel() == 24) return static_cast<const KSM_ImagenColor&>(img).LeerColor(x, y);
    return img.LeerPixel(x, y);
}

// With origin (100, 30), the listed rectangles are in page coordinates (x0 = 3 + 100 = 103), yet
// each copy must hold the pixels of the image-coordinate rectangle, so SegmentarEnImagenes takes
// the origin back off; the second rectangle reaches the last column and row.
TEST_P(SegmentarEnImagenes, CopiasDeRegionEnOrdenYEnCoordenadasDeLaImagen) {
    const int bits = GetParam();
    std::unique_ptr<KSM_Imagen> img;
    if (bits == 1) img = std::make_unique<KSM_Imagen>(50, 40, 0, 200, 0);
    if (bits == 8) img = std::make_unique<KSM_ImagenGris>(50, 40, 200, 0);
    if (bits == 24) img = std::make_unique<KSM_ImagenColor>(50, 40, 200, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) img->EscribirPixel(x, y, Valor(bits, x, y));
    img->origen = KSM_Punto(100, 30);
    SegmentadorFijo s({KSM_Rect(3, 4, 20, 9), KSM_Rect(40, 30, 49, 39)});
    std::vector<KSM_Rect> rects{KSM_Rect(1, 1, 1, 1)};
    std::vector<std::unique_ptr<KSM_Imagen>> imgs;
    ASSERT_EQ(s.SegmentarEnImagenes(img.get(), rects, imgs, nullptr), 2);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].x0, 103);  // the segmenter's own output
    ASSERT_EQ(imgs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const KSM_Rect& r = s.fijos[i];
        const KSM_Imagen& c = *imgs[i];
        EXPECT_EQ(c.BitsPorPixel(), bits);
        // Each copy is exactly the size of its rectangle, as AnchoRect and AltoRect give it.
        ASSERT_EQ(c.Ancho(), r.AnchoRect());
        ASSERT_EQ(c.Alto(), r.AltoRect());
        for (int y = 0; y < c.Alto(); ++y)
            for (int x = 0; x < c.Ancho(); ++x) ASSERT_EQ(Leer(c, x, y), Valor(bits, x + r.x0, y + r.y0));
    }
    // Copies keep the image's class, not only its depth.
    if (bits == 8) {
        EXPECT_NE(dynamic_cast<const KSM_ImagenGris*>(imgs[0].get()), nullptr);
    }
    if (bits == 24) {
        EXPECT_NE(dynamic_cast<const KSM_ImagenColor*>(imgs[0].get()), nullptr);
    }
    // The form without a rectangle list appends to what is there.
    EXPECT_EQ(s.SegmentarEnImagenes(img.get(), imgs, nullptr), 2);
    // The two new copies follow the two from the first call, giving four.
    EXPECT_EQ(imgs.size(), 4u);
}

// The test runs for 1-bit, 8-bit grey and 24-bit colour images.
INSTANTIATE_TEST_SUITE_P(Profundidades, SegmentarEnImagenes, ::testing::Values(1, 8, 24));

// With no origin, the rectangle reaches x = 25 on a 20-pixel-wide image; the call throws, and the
// list of copies stays empty.
TEST(KSM_Segmentador, RectanguloFueraDeLaImagenLoRechazaElModelo) {
    KSM_Imagen img(20, 20, 0, 200, 0);
    SegmentadorFijo s({KSM_Rect(10, 10, 25, 12)});
    std::vector<std::unique_ptr<KSM_Imagen>> imgs;
    EXPECT_THROW(s.SegmentarEnImagenes(&img, imgs, nullptr), KSM_Excepcion);
    EXPECT_TRUE(imgs.empty());
}

}  // namespace
