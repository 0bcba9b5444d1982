// TRANSF_Reescalar, KSM_Pegar, KSM_PegarImagenesGrisOptimo, KSM_PonerAColor.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KSM_Pegar.h"
#include "KSM_PonerAColor.h"
#include "TRANSF_Reescalar.h"
#include "comun/excepciones.h"

namespace {

// Each pixel gets the lowest bit of the generator, so the same seed always gives the same image.
void Aleatoria(KSM_Imagen& img, unsigned semilla) {
    std::mt19937 gen(semilla);
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x) img.EscribirPixel(x, y, static_cast<int>(gen() & 1));
}

// Step by step as the algorithm reads: single-precision positions summed per
// row and column, pixels through LeerPixel.
std::unique_ptr<KSM_Imagen> ReescalarReferencia(const KSM_Imagen& img, int rx, int ry) {
    // The step in source pixels per result pixel is the ratio of resolutions, held in single
    // precision. From 100 to 200 dpi it is 0.5, which gives a width of 100 / 0.5 = 200.
    const float fx = static_cast<float>(static_cast<double>(img.DPIX()) / rx);
    const float fy = static_cast<float>(static_cast<double>(img.DPIY()) / ry);
    const int w = static_cast<int>(img.Ancho() / fx), h = static_cast<int>(img.Alto() / fy);
    // The result is 1-bit, keeps the source's background value and carries the target resolutions.
    auto r = std::make_unique<KSM_Imagen>(w, h, img.que_es_fondo, rx, ry);
    // The positions are summed one step at a time, not computed as y * fy, so rounding builds up
    // the same way as in the algorithm. Truncating picks the source row: with a step of 0.5, the
    // rows read are 0, 0, 1, 1 and so on.
    float sy = 0;
    for (int y = 0; y < h; ++y, sy += fy) {
        float sx = 0;
        for (int x = 0; x < w; ++x, sx += fx)
            r->EscribirPixel(x, y, img.LeerPixel(static_cast<int>(sx), static_cast<int>(sy)));
    }
    return r;
}

}  // namespace

TEST(Reescalar, DoublesEveryPixel) {
    KSM_Imagen img(100, 50, 0, 100, 0);
    Aleatoria(img, 7);
    // A vertical resolution of 0 takes the horizontal one, as the check on resolucion_y shows.
    TRANSF_Reescalar t(200, 0);
    EXPECT_EQ(t.resolucion_y, 200);
    const auto r = t.Aplicar(&img);
    ASSERT_EQ(r->Ancho(), 200);
    ASSERT_EQ(r->Alto(), 100);
    EXPECT_EQ(r->DPIX(), 200);
    EXPECT_EQ(r->DPIY(), 200);
    EXPECT_EQ(r->BitsPorPixel(), 1);
    // At twice the resolution each source pixel becomes a 2 by 2 block, so result (x, y) reads
    // source (x / 2, y / 2).
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) ASSERT_EQ(r->LeerPixel(x, y), img.LeerPixel(x / 2, y / 2)) << x << "," << y;
}

TEST(Reescalar, MatchesStepByStepReading) {
    struct Caso {
        int w, h, dpi, rx, ry;
    };
    // The cases cover a vertical resolution of 0, unequal resolutions, a ratio just above 1 (300
    // to 301) and a large enlargement (72 to 1000).
    const std::vector<Caso> casos = {{100, 50, 100, 300, 150}, {37, 23, 200, 300, 0}, {333, 17, 200, 240, 600},
                                     {1000, 3, 300, 301, 0},   {9, 9, 72, 1000, 50}};
    for (const Caso& c : casos) {
        KSM_Imagen img(c.w, c.h, 0, c.dpi, 0);
        Aleatoria(img, static_cast<unsigned>(c.w));
        TRANSF_Reescalar t(c.rx, c.ry);
        const auto r = t.Aplicar(&img);
        // The reference is given the resolutions the transform settled on, so a 0 passed in is
        // compared with the value that replaced it.
        const auto e = ReescalarReferencia(img, t.resolucion_x, t.resolucion_y);
        ASSERT_EQ(r->Ancho(), e->Ancho());
        ASSERT_EQ(r->Alto(), e->Alto());
        for (int y = 0; y < e->Alto(); ++y)
            for (int x = 0; x < e->Ancho(); ++x) ASSERT_EQ(r->LeerPixel(x, y), e->LeerPixel(x, y));
    }
}

TEST(Reescalar, ErrorsAndDescription) {
    const std::string objeto = "TRANSF_Reescalar", metodo = "Aplicar(KSM_Imagen* img)";
    KSM_Imagen img(100, 50, 0, 100, 0);
    // The target resolution must be strictly greater; an equal one is refused.
    comun::ExcepcionExacta([&] { TRANSF_Reescalar(100, 0).Aplicar(&img); }, objeto, metodo,
                "la resolucion resultado debe ser mayor que la de la imagen proporcionada");
    // A negative vertical resolution is refused, and so is a source whose own resolution is 0.
    comun::ExcepcionExacta([&] { TRANSF_Reescalar(200, -5).Aplicar(&img); }, objeto, metodo, "resolucion no valida");
    KSM_ImagenGris gris(10, 10, 100, 0);
    comun::ExcepcionExacta([&] { TRANSF_Reescalar(200, 0).Aplicar(&gris); }, objeto, metodo,
                "la imagen debe ser de 1 bit por pixel");
    // A null image gets the same message as a grey one.
    comun::ExcepcionExacta([&] { TRANSF_Reescalar(200, 0).Aplicar(nullptr); }, objeto, metodo,
                "la imagen debe ser de 1 bit por pixel");
    KSM_Imagen sin_dpi(10, 10, 0, 0, 0);
    comun::ExcepcionExacta([&] { TRANSF_Reescalar(200, 0).Aplicar(&sin_dpi); }, objeto, metodo, "resolucion no valida");
    // The description is an exact string with no parameters in it.
    EXPECT_EQ(TRANSF_Reescalar(200, 0).DescripcionXML(),
              "<TRANSFORMACION Nombre = \"TRANSFORMACION_Reescalar\">\n</TRANSFORMACION>");
}

// A 10 by 10 piece pasted at (95, 95) on a 100 by 100 base reaches 104, so the base grows to 105
// by 105. The base keeps its origin, and the piece's origin becomes the paste position.
TEST(Pegar, GrowsToCoverBoth) {
    for (int bits : {1, 8}) {
        std::unique_ptr<KSM_Imagen> base, trozo;
        if (bits == 1) {
            base = std::make_unique<KSM_Imagen>(100, 100, 0, 200, 0);
            trozo = std::make_unique<KSM_Imagen>(10, 10, 0, 200, 0);
            base->EscribirPixel(0, 0, 1);
            base->EscribirPixel(96, 96, 1);
            trozo->EscribirPixel(9, 9, 1);
            trozo->EscribirPixel(0, 0, 1);
        } else {
            base = std::make_unique<KSM_ImagenGris>(100, 100, 200, 0);
            trozo = std::make_unique<KSM_ImagenGris>(10, 10, 200, 0);
            std::memset(trozo->datos, 100, static_cast<size_t>(trozo->bytes_por_fila) * 10);
            base->EscribirPixel(0, 0, 30);
            base->EscribirPixel(96, 96, 50);  // under the pasted image: the base wins
        }
        base->origen = KSM_Punto(7, 8);
        KSM_Pegar(*trozo, *base, 95, 95);
        ASSERT_EQ(base->Ancho(), 105) << bits;
        ASSERT_EQ(base->Alto(), 105) << bits;
        EXPECT_EQ(base->origen.x, 7);
        EXPECT_EQ(base->origen.y, 8);
        EXPECT_EQ(trozo->origen.x, 95);
        EXPECT_EQ(trozo->origen.y, 95);
        if (bits == 1) {
            EXPECT_EQ(base->LeerPixel(0, 0), 1);
            EXPECT_EQ(base->LeerPixel(96, 96), 1);
            // Base (95, 95) holds piece (0, 0) and base (104, 104) holds piece (9, 9). Pixel (100,
            // 100) was set in neither image.
            EXPECT_EQ(base->LeerPixel(95, 95), 1);
            EXPECT_EQ(base->LeerPixel(104, 104), 1);
            EXPECT_EQ(base->LeerPixel(100, 100), 0);
        } else {
            EXPECT_EQ(base->LeerPixel(0, 0), 30);
            EXPECT_EQ(base->LeerPixel(96, 96), 50);
            EXPECT_EQ(base->LeerPixel(95, 95), 100);
            EXPECT_EQ(base->LeerPixel(104, 104), 100);
            // Pixel (104, 94) is in the grown area and outside both images, so it holds white 255.
            EXPECT_EQ(base->LeerPixel(104, 94), 255);
        }
    }
}

// Grey images held as plain images (as Invertir makes them) paste the same.
TEST(Pegar, GreyBuffersInAnyClass) {
    KSM_ImagenGris g1(10, 10, 200, 0), g2(20, 20, 200, 0);
    std::memset(g1.datos, 10, static_cast<size_t>(g1.bytes_por_fila) * 10);
    // Pasting at (15, -5) gives a union from x 0 to 24 and from y -5 to 19, which is 25 by 25 in
    // both cases.
    KSM_Imagen a(&g1), b(&g2);
    KSM_Pegar(a, b, 15, -5);
    ASSERT_EQ(b.BitsPorPixel(), 8);
    ASSERT_EQ(b.Ancho(), 25);
    ASSERT_EQ(b.Alto(), 25);
    // The union starts at row -5: the base's rows moved down by 5.
    EXPECT_EQ(b.filas[0][15], 10);
    // Row 9, column 24 is the piece's last pixel, (9, 9).
    EXPECT_EQ(b.filas[9][24], 10);
    // Row 10 is the piece's row 15, which is past its 10 rows. So the pixel comes from base row 5,
    // still 255.
    EXPECT_EQ(b.filas[10][15], 255);
    EXPECT_EQ(b.filas[24][0], 255);
}

TEST(Pegar, Errors) {
    KSM_Imagen bn(10, 10, 0, 200, 0);
    KSM_ImagenGris gris(10, 10, 200, 0);
    KSM_ImagenColor c1(10, 10, 200, 0), c2(10, 10, 200, 0);
    KSM_Imagen vacia;
    comun::ExcepcionExacta([&] { KSM_Pegar(bn, gris, 0, 0); }, "KSM_Filtros_Com", "Pegar",
                "Las dos imagenes deben tener la misma profundidad de color");
    comun::ExcepcionExacta([&] { KSM_Pegar(c1, c2, 0, 0); }, "KSM_Filtros_Com", "Pegar",
                "Las dos imagenes deben ser o bien b/n o bien niveles de gris");
    // The depths are checked first: an image without pixels has none.
    comun::ExcepcionExacta([&] { KSM_Pegar(vacia, gris, 0, 0); }, "KSM_Filtros_Com", "Pegar",
                "Las dos imagenes deben tener la misma profundidad de color");
    // A grey image of width 0 passes the depth checks and fails later inside the union, with the
    // message from KSM_Imagen's operator+().
    KSM_ImagenGris estrecha(0, 10, 200, 0);
    comun::ExcepcionExacta([&] { KSM_Pegar(estrecha, gris, 0, 0); }, "KSM_Imagen", "operator+()",
                "Una de las imagenes en una union esta vacia o tiene tamaño 0");
    KSM_Imagen bn2(10, 10, 0, 200, 0);
    // Adding the piece's width of 10 to INT32_MAX - 5 overflows int, and the call reports this as
    // a result that is too large.
    comun::ExcepcionExacta([&] { KSM_Pegar(bn, bn2, INT32_MAX - 5, 0); }, "KSM_Filtros_Com", "Pegar",
                "La imagen resultado es demasiado grande");
    comun::ExcepcionExacta([&] { KSM_Pegar(bn, bn2, 0, INT32_MIN); }, "KSM_Filtros_Com", "Pegar",
                "La imagen resultado es demasiado grande");
    // The failed pastes leave the base at its original width.
    EXPECT_EQ(bn2.Ancho(), 10);
}

// The result spans 80 + 50 = 130 columns and the base's 100 rows, and keeps the base's 150 dpi,
// not the copy's 300. Unlike KSM_Pegar, the copy's pixels replace the base's where they overlap.
TEST(PegarImagenesGrisOptimo, RowCopy) {
    KSM_ImagenGris base(100, 100, 150, 0), copia(50, 50, 300, 0);
    std::memset(base.datos, 20, static_cast<size_t>(base.bytes_por_fila) * 100);
    std::memset(copia.datos, 90, static_cast<size_t>(copia.bytes_por_fila) * 50);
    const auto r = KSM_PegarImagenesGrisOptimo(copia, base, 80, 0);
    ASSERT_EQ(r->Ancho(), 130);
    ASSERT_EQ(r->Alto(), 100);
    EXPECT_EQ(r->DPI(), 150);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 130; ++x) {
            // For example, (90, 10) is in the copy and gives 90. (90, 60) is only in the base and
            // gives 20. (120, 60) is in neither and gives white 255.
            const int esperado = (x >= 80 && y < 50) ? 90 : (x < 100 ? 20 : 255);
            ASSERT_EQ(r->LeerPixel(x, y), esperado) << x << "," << y;
        }
}

// Positions must not be negative, the result must fit in int, and both images must be grey.
TEST(PegarImagenesGrisOptimo, RefusesWhatWouldWriteOutside) {
    const std::string objeto = "KSM_Filtros_COM", metodo = "PegarImagenesGrisOptimo";
    KSM_ImagenGris base(10, 10, 200, 0), copia(5, 5, 200, 0);
    KSM_Imagen bn(10, 10, 0, 200, 0);
    comun::ExcepcionExacta([&] { KSM_PegarImagenesGrisOptimo(copia, base, -1, 0); }, objeto, metodo,
                "La posicion de pegado no puede ser negativa");
    comun::ExcepcionExacta([&] { KSM_PegarImagenesGrisOptimo(copia, base, 0, -1); }, objeto, metodo,
                "La posicion de pegado no puede ser negativa");
    comun::ExcepcionExacta([&] { KSM_PegarImagenesGrisOptimo(copia, base, INT32_MAX - 2, 0); }, objeto, metodo,
                "La imagen resultado es demasiado grande");
    comun::ExcepcionExacta([&] { KSM_PegarImagenesGrisOptimo(bn, base, 0, 0); }, objeto, metodo,
                "Las dos imagenes deben ser de niveles de gris");
    comun::ExcepcionExacta([&] { KSM_PegarImagenesGrisOptimo(copia, bn, 0, 0); }, objeto, metodo,
                "Las dos imagenes deben ser de niveles de gris");
}

TEST(PonerAColor, PaintsByDepth) {
    KSM_Imagen bn(20, 10, 0, 200, 0);
    KSM_ImagenGris gris(20, 10, 200, 0);
    KSM_ImagenColor color(20, 10, 200, 0);
    // The rectangle is half-open: columns 3 to 12 and rows 2 to 4. A 1-bit image takes ink from
    // the lowest byte (01). A grey image takes the lowest byte as its level (0x56). A colour image
    // stores 0x11, 0x22, 0x33 in byte order, and LeerColor reads the value back.
    KSM_PonerAColor(bn, 3, 2, 13, 5, 0x00FFFF01);
    KSM_PonerAColor(gris, 3, 2, 13, 5, 0x00123456);
    KSM_PonerAColor(color, 3, 2, 13, 5, 0x00112233);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool dentro = x >= 3 && x < 13 && y >= 2 && y < 5;
            EXPECT_EQ(bn.LeerPixel(x, y), dentro ? 1 : 0);
            EXPECT_EQ(gris.LeerPixel(x, y), dentro ? 0x56 : 255);
            if (dentro) {
                EXPECT_EQ(color.filas[y][3 * x], 0x11);
                EXPECT_EQ(color.filas[y][3 * x + 1], 0x22);
                EXPECT_EQ(color.filas[y][3 * x + 2], 0x33);
                EXPECT_EQ(color.LeerColor(x, y), 0x00112233);
            }
        }
    KSM_PonerAColor(bn, 3, 2, 13, 5, 0x00000100);  // lowest byte 0: background
    EXPECT_EQ(bn.LeerPixel(5, 3), 0);
}

TEST(PonerAColor, EmptyAndOutside) {
    KSM_ImagenGris gris(20, 10, 200, 0);
    // An empty rectangle, or one with its corners reversed, paints nothing and is not an error.
    KSM_PonerAColor(gris, 5, 0, 5, 10, 0);   // x0 = x1
    KSM_PonerAColor(gris, 0, 7, 20, 3, 0);   // y0 > y1
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(gris.LeerPixel(x, y), 255);
    // An x1 equal to the width and a y1 equal to the height are in range, because the ends are
    // exclusive.
    KSM_PonerAColor(gris, 0, 0, 20, 10, 1);  // the whole image
    EXPECT_EQ(gris.LeerPixel(19, 9), 1);
    struct Caso {
        int x0, y0, x1, y1;
    };
    // Each of these goes one past an edge or starts below 0. The pixel check that follows shows
    // that a refused call paints nothing.
    for (const Caso& c : std::vector<Caso>{{-1, 0, 5, 5}, {0, -1, 5, 5}, {0, 0, 21, 5}, {0, 0, 5, 11}}) {
        comun::ExcepcionExacta([&] { KSM_PonerAColor(gris, c.x0, c.y0, c.x1, c.y1, 0); }, "KSM_Filtros_COM", "PonerAColor",
                    "El rectangulo sale de la imagen");
    }
    EXPECT_EQ(gris.LeerPixel(0, 0), 1);
    KSM_Imagen vacia;
    comun::ExcepcionExacta([&] { KSM_PonerAColor(vacia, 0, 0, 1, 1, 0); }, "KSM_Filtros_COM", "PonerAColor",
                "Imagen sin bitmap");
}
