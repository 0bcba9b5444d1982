// Rotation by an angle against the per-pixel mapping, large pages, the
// region form, the fixed rotations, mirrors and inversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "../comun/escaneos.h"
#include "FILTRO_Rotacion.h"
#include "KSM_GirosFijos.h"
#include "imagenes_prueba.h"
#include "referencias.h"

namespace {

// Index 0 to 4 pick synthetic images with odd widths (203, 37, 65), a single pixel, a two-row
// strip and, in case 1, background 1; any other index gives the 500 x 400 page of lines, so the
// loop over 0 to 5 covers all six.
std::unique_ptr<KSM_Imagen> ImagenDePrueba(int i) {
    switch (i) {
        case 0: return prueba::BNSintetica(203, 157, 1, 0, 12);
        case 1: return prueba::BNSintetica(64, 64, 2, 1, 20);  // background 1, ink 0
        case 2: return prueba::BNSintetica(37, 300, 3, 0, 30);
        case 3: return prueba::BNSintetica(1, 1, 4, 0, 100);
        case 4: return prueba::BNSintetica(65, 2, 5, 0, 50);
        default: return prueba::PaginaDeLineas(500, 400);
    }
}

class RotacionComoLaReferencia : public ::testing::TestWithParam<float> {};

// Each angle runs on all six images about three centres: the image centre, the corner (0, 0) and
// (-50, 1000), which lies outside every test image. Besides the bytes, the filter must keep the
// size, the origin set to (7, 9) just before, and the background value.
TEST_P(RotacionComoLaReferencia, MismosBytes) {
    const float angulo = GetParam();
    for (int i = 0; i < 6; ++i)
        for (int centro = 0; centro < 3; ++centro) {
            SCOPED_TRACE("imagen " + std::to_string(i) + ", centro " + std::to_string(centro));
            auto img = ImagenDePrueba(i);
            int ox = img->Ancho() / 2, oy = img->Alto() / 2;
            if (centro == 1) ox = oy = 0;
            if (centro == 2) ox = -50, oy = 1000;
            img->origen = KSM_Punto(7, 9);
            // The expected bytes are taken before Aplicar because the filter turns the image in
            // place.
            const auto esperado = referencia::Rotar(*img, angulo, ox, oy);
            const int w = img->Ancho(), h = img->Alto(), fondo = img->que_es_fondo;
            FILTRO_Rotacion(angulo, ox, oy).Aplicar(img.get(), nullptr);
            // Bytes compares whole rows, padding bits included, so stray ink past the last column
            // also fails.
            EXPECT_EQ(referencia::Bytes(*img), esperado);
            EXPECT_EQ(img->Ancho(), w);
            EXPECT_EQ(img->Alto(), h);
            EXPECT_EQ(img->origen.x, 7);
            EXPECT_EQ(img->origen.y, 9);
            EXPECT_EQ(img->que_es_fondo, fondo);
        }
}

// Small angles go by bit blocks, the others pixel by pixel.
INSTANTIATE_TEST_SUITE_P(Angulos, RotacionComoLaReferencia,
                         ::testing::Values(0.0f, 0.0001f, -0.0001f, 0.3f, -0.3f, 1.0f, -2.0f, 2.5f, 5.0f, -7.0f,
                                           7.1f, 8.0f, 10.0f, -15.0f, 30.0f, 45.0f, 89.0f, 90.0f, -90.0f, 135.0f,
                                           180.0f, -179.9f, 270.0f, 360.0f));

// At 0 degrees the sine is exactly zero and is left alone, the cosine is 1, and the fixed-point
// offsets come out 0, so every result pixel maps onto itself and the copy must match exactly.
TEST(FILTRO_Rotacion, CeroGradosReproduceLaImagen) {
    auto img = prueba::BNSintetica(150, 70, 8, 0, 20);
    const KSM_Imagen original(*img);
    FILTRO_Rotacion(0.0f, 75, 35).Aplicar(img.get(), nullptr);
    EXPECT_TRUE(prueba::MismosPixeles(*img, original));
}

TEST(FILTRO_Rotacion, NoventaGradosBarraHorizontalAVertical) {
    KSM_Imagen img(101, 101, 0, 300, 0);
    for (int x = 20; x <= 80; ++x) img.EscribirPixel(x, 50, 1);
    FILTRO_Rotacion(90.0f, 50, 50).Aplicar(&img, nullptr);
    // The cosine of 90 degrees is taken as -0.001: the bar leans by that
    // much, so its pixels lie in column 50 or 49.
    for (int y = 22; y <= 78; ++y) EXPECT_EQ(img.LeerPixel(50, y) + img.LeerPixel(49, y), 1) << y;
    // The bar's own row must be empty away from the centre, and the count of 61 (columns 20 to 80)
    // proves no pixel of the bar is lost or doubled.
    EXPECT_EQ(img.LeerPixel(30, 50), 0);
    EXPECT_EQ(img.LeerPixel(70, 50), 0);
    EXPECT_EQ(prueba::ContarTinta(img), 61);
}

TEST(FILTRO_Rotacion, PaginaA4A300ppp) {
    // 2480 x 3508: rows and columns far beyond 2048 from the centre.
    auto img = prueba::PaginaDeLineas(2480, 3508);
    // A solid ten-row band near the bottom edge puts ink in the rows farthest from the centre,
    // where an error in the fixed-point steps would show first.
    for (int y = 3400; y < 3410; ++y)
        for (int x = 100; x < 2400; ++x) img->EscribirPixel(x, y, 1);
    const auto esperado = referencia::Rotar(*img, 3.0f, 1240, 1754);
    FILTRO_Rotacion(3.0f, 1240, 1754).Aplicar(img.get(), nullptr);
    EXPECT_EQ(referencia::Bytes(*img), esperado);
}

// The real 300 dpi page (2528 x 3300) at the small angles a deskew uses,
// about its centre and about a point off the page, ink 1 and ink 0.
TEST(FILTRO_Rotacion, PaginaRealComoLaReferencia) {
    // The scan is read once and copied for each case, since Aplicar works in place.
    const auto feyn = comun::LeerTiffBN(comun::RutaEscaneo("feyn.tif"), 300);
    struct Caso {
        float angulo;
        int ox, oy;
        bool invertida;
    };
    const Caso casos[] = {{1.0f, 1264, 1650, false},  {-1.0f, 1264, 1650, true},  {2.5f, 1264, 1650, false},
                          {-2.5f, 1264, 1650, false}, {5.0f, 1264, 1650, true},   {-5.0f, 1264, 1650, false},
                          {2.5f, -300, 4000, false},  {-5.0f, 3000, -200, false}, {7.25f, 1264, 1650, false}};
    // The off-page centres (-300, 4000) and (3000, -200) make the fixed-point start values large
    // and negative.
    for (const Caso& c : casos) {
        SCOPED_TRACE(::testing::Message() << c.angulo << " grados en (" << c.ox << ", " << c.oy << ")");
        KSM_Imagen img(*feyn);
        // Inverting the pixels and swapping the background and ink values checks the path where
        // ink is written as 0 bits into a background of 1.
        if (c.invertida) {  // the same page as background 1, ink 0
            img.Invertir();
            img.que_es_fondo = 1;
            img.tinta = 0;
        }
        const auto esperado = referencia::Rotar(img, c.angulo, c.ox, c.oy);
        FILTRO_Rotacion(c.angulo, c.ox, c.oy).Aplicar(&img, nullptr);
        EXPECT_EQ(referencia::Bytes(img), esperado);
    }
}

// A tall page turned by blocks of rows: the saved source rows wrap around
// their ring many times, and words run off either side on most rows.
TEST(FILTRO_Rotacion, PaginaAltaPorBloquesComoLaReferencia) {
    const float angulos[] = {0.4f, -1.5f, 3.3f, -6.8f};
    for (float angulo : angulos) {
        SCOPED_TRACE(angulo);
        auto img = prueba::BNSintetica(651, 4500, 11, 0, 9);
        const auto esperado = referencia::Rotar(*img, angulo, 325, 2250);
        FILTRO_Rotacion(angulo, 325, 2250).Aplicar(img.get(), nullptr);
        EXPECT_EQ(referencia::Bytes(*img), esperado);
    }
}

// The bar is 3000 pixels long: source row 4500 is 2000 below the centre, so it lands at column
// 2500 - 2000 = 500. The counts allow ten pixels of slack either way for the slight lean of the
// clamped cosine.
TEST(FILTRO_Rotacion, PaginaGrandeANoventaGrados) {
    // 5000 x 5000 turned a quarter about its centre: a bar near the bottom
    // edge ends near the left edge.
    KSM_Imagen img(5000, 5000, 0, 300, 0);
    for (int x = 1000; x < 4000; ++x) img.EscribirPixel(x, 4500, 1);
    FILTRO_Rotacion(90.0f, 2500, 2500).Aplicar(&img, nullptr);
    // Result (x, y) takes source (2500 + (y - 2500) s', 2500 - (x - 2500) s'):
    // source row 4500 lands on column 500 (give or take the fixed point).
    int en_columna = 0;
    for (int y = 0; y < 5000; ++y)
        for (int x = 495; x <= 505; ++x) en_columna += img.LeerPixel(x, y);
    EXPECT_GE(en_columna, 2990);
    EXPECT_LE(prueba::ContarTinta(img), 3010);
}

// A grey image, a null image, a NaN angle and an infinite angle must all throw; for the grey image
// the exception also names the filter and gives its message.
TEST(FILTRO_Rotacion, Errores) {
    KSM_ImagenGris gris(50, 50, 200, 0);
    KSM_Imagen bn(50, 50, 0, 200, 0);
    try {
        FILTRO_Rotacion(2.0f, 25, 25).Aplicar(&gris, nullptr);
        FAIL();
    } catch (const KSM_Excepcion& e) {
        EXPECT_EQ(e.objeto, "FILTRO_Rotacion");
        EXPECT_EQ(e.detalles, "Se intenta girar una imagen que no está en blanco y negro");
    }
    EXPECT_THROW(FILTRO_Rotacion(2.0f, 0, 0).Aplicar(nullptr, nullptr), KSM_Excepcion);
    EXPECT_THROW(FILTRO_Rotacion(std::numeric_limits<float>::quiet_NaN(), 0, 0).Aplicar(&bn, nullptr),
                 KSM_Excepcion);
    EXPECT_THROW(FILTRO_Rotacion(std::numeric_limits<float>::infinity(), 0, 0).Aplicar(&bn, nullptr),
                 KSM_Excepcion);
    // Centres far away and huge angles stay inside the buffers.
    auto img = prueba::BNSintetica(77, 33, 1);
    // The last case only checks that an absurd angle with centres at the int limits finishes and
    // leaves the width as it was.
    FILTRO_Rotacion(1e30f, std::numeric_limits<int>::max(), std::numeric_limits<int>::min())
        .Aplicar(img.get(), nullptr);
    EXPECT_EQ(img->Ancho(), 77);
}

// With a region, the image becomes a square canvas whose side is the region's diagonal (60 x 45
// gives 75), holding the region at its top-left corner and turned about the canvas centre (37,
// 37), even though the filter was built with centre (0, 0).
TEST(FILTRO_Rotacion, ConRegionGiraUnLienzoCuadrado) {
    auto img = prueba::BNSintetica(120, 90, 6, 0, 15);
    img->origen = KSM_Punto(0, 0);
    KSM_Rect region(10, 20, 69, 64);  // 60 x 45: diagonal 75
    const KSM_Imagen recorte(img.get(), region);
    // Reference: the region on a 75 x 75 canvas, turned about (37, 37).
    KSM_Imagen lienzo(75, 75, 0, img->DPI(), 0);
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 60; ++x) lienzo.EscribirPixel(x, y, recorte.LeerPixel(x, y));
    const auto esperado = referencia::Rotar(lienzo, 12.0f, 37, 37);
    FILTRO_Rotacion f(12.0f, 0, 0);
    f.Aplicar(img.get(), &region);
    EXPECT_EQ(img->Ancho(), 75);
    EXPECT_EQ(img->Alto(), 75);
    // The new image's origin is the region's top-left corner, and the region itself is rewritten
    // to the canvas bounds 0 to 74.
    EXPECT_EQ(img->origen.x, 10);
    EXPECT_EQ(img->origen.y, 20);
    EXPECT_EQ(region.x0, 0);
    EXPECT_EQ(region.y0, 0);
    EXPECT_EQ(region.x1, 74);
    EXPECT_EQ(region.y1, 74);
    EXPECT_EQ(referencia::Bytes(*img), esperado);
}

// ---------- fixed rotations, mirrors, inversion ----------

std::unique_ptr<KSM_Imagen> DeProfundidad(int bits, int w, int h) {
    // Depths 1, 8 and 24 pick KSM_Imagen, KSM_ImagenGris and KSM_ImagenColor.
    std::unique_ptr<KSM_Imagen> img;
    if (bits == 1) img = std::make_unique<KSM_Imagen>(w, h, 0, 200, 0);
    if (bits == 8) img = std::make_unique<KSM_ImagenGris>(w, h, 200, 0);
    if (bits == 24) img = std::make_unique<KSM_ImagenColor>(w, h, 200, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The patterns change with both x and y, so a copy that puts pixels in the wrong place
            // reads a different value: at 1 bit, ink falls where (5x + 3y) mod 7 is 0, e.g. (0, 0)
            // and (7, 0) but not (1, 0).
            const int v = bits == 1 ? (x * 5 + y * 3) % 7 == 0 : bits == 8 ? (x * 11 + y * 29) & 0xFF
                                                                           : (x * 0x10101 + y * 0x30201) & 0xFFFFFF;
            img->EscribirPixel(x, y, v);
        }
    // A non-zero origin lets the test see that the copies carry it over.
    img->origen = KSM_Punto(3, 4);
    return img;
}

// 24-bit pixels are read whole through LeerColor; the other depths read through LeerPixel.
int Valor(const KSM_Imagen& img, int x, int y) {
    if (img.BitsPorPixel() == 24) return static_cast<const KSM_ImagenColor&>(img).LeerColor(x, y);
    return img.LeerPixel(x, y);
}

class GirosFijos : public ::testing::TestWithParam<int> {};

// The source's bytes are saved first to show that the four copies leave it untouched.
TEST_P(GirosFijos, CopiasConLaCorrespondenciaDePixeles) {
    const int bits = GetParam();
    auto img = DeProfundidad(bits, 13, 7);
    const auto bytes = referencia::Bytes(*img);
    const int W = 13, H = 7;
    auto g90 = CopiaGirada90(*img);
    auto g180 = CopiaGirada180(*img);
    auto rh = CopiaReflejoHorizontal(*img);
    auto rv = CopiaReflejoVertical(*img);
    EXPECT_EQ(referencia::Bytes(*img), bytes);  // source unchanged
    ASSERT_EQ(g90->Ancho(), H);
    ASSERT_EQ(g90->Alto(), W);
    for (auto* r : {g90.get(), g180.get(), rh.get(), rv.get()}) {
        EXPECT_EQ(r->BitsPorPixel(), bits);
        EXPECT_EQ(typeid(*r), typeid(*img));
        EXPECT_EQ(r->origen.x, 3);
    }
    for (int y = 0; y < W; ++y)
        for (int x = 0; x < H; ++x) ASSERT_EQ(Valor(*g90, x, y), Valor(*img, y, H - 1 - x));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            ASSERT_EQ(Valor(*g180, W - 1 - x, H - 1 - y), Valor(*img, x, y));
            // CopiaReflejoHorizontal reverses the order of the rows and CopiaReflejoVertical the
            // order of the columns.
            ASSERT_EQ(Valor(*rh, x, y), Valor(*img, x, H - 1 - y));
            ASSERT_EQ(Valor(*rv, x, y), Valor(*img, W - 1 - x, y));
        }
    auto inv = CopiaInvertida(*img);
    // The inverted copy is a plain KSM_Imagen at every depth, yet it keeps the depth. Each byte,
    // padding included, is the complement of the source's, and the background value is not
    // swapped.
    EXPECT_EQ(typeid(*inv), typeid(KSM_Imagen));
    EXPECT_EQ(inv->BitsPorPixel(), bits);
    const auto bi = referencia::Bytes(*inv);
    ASSERT_EQ(bi.size(), bytes.size());
    for (size_t k = 0; k < bytes.size(); ++k) ASSERT_EQ(bi[k], static_cast<uint8_t>(~bytes[k]));
    EXPECT_EQ(inv->que_es_fondo, img->que_es_fondo);
}

INSTANTIATE_TEST_SUITE_P(Profundidades, GirosFijos, ::testing::Values(1, 8, 24));

// Both the turning and the inverting copies throw on an image built with no bitmap.
TEST(GirosFijos, ImagenSinBitmapEsError) {
    KSM_Imagen vacia;
    EXPECT_THROW(CopiaGirada90(vacia), KSM_Excepcion);
    EXPECT_THROW(CopiaInvertida(vacia), KSM_Excepcion);
}

}  // namespace
