// FILTRO_EliminaBloques: side strips and stacks of all-ink 32-pixel words.
#include <gtest/gtest.h>

#include <vector>

#include "FILTRO_EliminaBloques.h"
#include "dibujo.h"

namespace {

int64_t TintaEn(const KSM_Imagen& img, int x0, int y0, int x1, int y1) {
    int64_t n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += img.LeerPixel(x, y);
    return n;
}

}  // namespace

// At 200 dpi with height 5 a stack of at least 5 full words goes, with the
// word just below it.
TEST(EliminaBloques, StacksOfFullWords) {
    struct Caso {
        int x0, x1, y0, filas;
        int64_t queda;  // ink left of the block
    };
    const std::vector<Caso> casos = {
        {64, 127, 100, 10, 0},         // aligned, 10 rows
        {64, 127, 100, 4, 64 * 4},     // aligned, 4 rows: kept
        {64, 127, 100, 5, 0},          // exactly the minimum
        {16, 79, 100, 10, 32 * 10},    // only the word 32 ... 63 is full
        {64, 95, 0, 6, 0},             // from the first row
    };
    for (const Caso& c : casos) {
        KSM_Imagen img(640, 400, 0, 200, 0);
        dibujo::Rect(img, c.x0, c.y0, c.x1, c.y0 + c.filas - 1);
        FILTRO_EliminaBloques(5).Aplicar(&img, nullptr);
        EXPECT_EQ(TintaEn(img, c.x0, c.y0, c.x1, c.y0 + c.filas - 1), c.queda) << c.x0 << " " << c.filas;
    }
}

TEST(EliminaBloques, WordBelowAndBottomEdge) {
    // The word just below a stack is cleared with it, whatever it holds.
    KSM_Imagen img(640, 400, 0, 200, 0);
    dibujo::Rect(img, 64, 100, 95, 109);
    img.EscribirPixel(70, 110, 1);
    img.EscribirPixel(70, 111, 1);
    FILTRO_EliminaBloques(5).Aplicar(&img, nullptr);
    EXPECT_EQ(img.LeerPixel(70, 110), 0);
    EXPECT_EQ(img.LeerPixel(70, 111), 1);

    // A stack reaching the last row must be longer than the minimum.
    for (auto [filas, quitado] : {std::pair{5, false}, std::pair{6, true}}) {
        KSM_Imagen b(640, 400, 0, 200, 0);
        dibujo::Rect(b, 256, 400 - filas, 287, 399);
        FILTRO_EliminaBloques(5).Aplicar(&b, nullptr);
        EXPECT_EQ(TintaEn(b, 256, 400 - filas, 287, 399), quitado ? 0 : 32 * filas) << filas;
    }
}

// Vertical runs longer than 4 cm (314 rows at 200 dpi, 472 at 300) go in the
// left and right fifths of the page only.
TEST(EliminaBloques, SideBorders) {
    struct Caso {
        int dpi, alto_borde;
        bool quitado;
    };
    for (const Caso& c : std::vector<Caso>{{200, 315, true}, {200, 314, false}, {300, 473, true}, {300, 472, false}}) {
        KSM_Imagen img(1000, 1400, 0, c.dpi, 0);
        dibujo::Rect(img, 0, 10, 2, 10 + c.alto_borde - 1);        // left edge
        dibujo::Rect(img, 990, 10, 991, 10 + c.alto_borde - 1);    // right fifth
        dibujo::Rect(img, 500, 10, 500, 10 + c.alto_borde - 1);    // middle: kept
        FILTRO_EliminaBloques(5).Aplicar(&img, nullptr);
        const int64_t borde = 3 * c.alto_borde, derecho = 2 * c.alto_borde;
        EXPECT_EQ(TintaEn(img, 0, 0, 2, 1399), c.quitado ? 0 : borde) << c.dpi << " " << c.alto_borde;
        EXPECT_EQ(TintaEn(img, 990, 0, 991, 1399), c.quitado ? 0 : derecho);
        EXPECT_EQ(TintaEn(img, 500, 0, 500, 1399), c.alto_borde);
    }
    // The full height of a page.
    KSM_Imagen pagina(1700, 2200, 0, 200, 0);
    dibujo::Rect(pagina, 0, 0, 5, 2199);
    dibujo::Rect(pagina, 400, 500, 410, 520);
    FILTRO_EliminaBloques(5).Aplicar(&pagina, nullptr);
    EXPECT_EQ(TintaEn(pagina, 0, 0, 5, 2199), 0);
    EXPECT_EQ(TintaEn(pagina, 400, 500, 410, 520), 11 * 21);
}

TEST(EliminaBloques, RegionIgnoredWrongDepthDescription) {
    KSM_Imagen img(640, 400, 0, 200, 0);
    dibujo::Rect(img, 320, 200, 383, 219);
    KSM_Rect region(0, 0, 10, 10);
    FILTRO_EliminaBloques(5).Aplicar(&img, &region);
    EXPECT_EQ(dibujo::Tinta(img), 0);
    KSM_ImagenGris gris(64, 64, 200, 0);
    dibujo::ExpectError([&] { FILTRO_EliminaBloques(5).Aplicar(&gris, nullptr); }, "FILTRO_EliminaBloques",
                        "Aplicar", "Se intenta filtrar una imagen que no está en blanco y negro");
    EXPECT_EQ(FILTRO_EliminaBloques(5).DescripcionXML(),
              "<FILTRO Nombre = \"FILTRO_EliminaBloques\">\n<CONFIGURACION>\n<ALTO_BLOQUE Valor = \"5.00\"/>\n"
              "</CONFIGURACION>\n</FILTRO>");
    // An absurd resolution asks for blocks taller than any image.
    KSM_Imagen enorme(64, 64, 0, 1 << 30, 0);
    dibujo::Rect(enorme, 0, 0, 63, 63);
    FILTRO_EliminaBloques(5).Aplicar(&enorme, nullptr);
    EXPECT_EQ(dibujo::Tinta(enorme), 64 * 64);
    // A block height of 0 still needs one full word.
    KSM_Imagen uno(64, 10, 0, 200, 0);
    dibujo::Rect(uno, 0, 3, 31, 3);
    FILTRO_EliminaBloques(0).Aplicar(&uno, nullptr);
    EXPECT_EQ(dibujo::Tinta(uno), 0);
}
