// RellenarRegion and Copiar4Objeto on generated 1-bit images, checked pixel
// by pixel against the rule they state.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "KSM_Copiar4Objeto.h"
#include "KSM_RellenarRegion.h"
#include "imagenes_prueba.h"
#include "comun/excepciones.h"

namespace {

using prueba::Bit;
using prueba::DeDibujo;

struct CasoRelleno {
    int x0, y0, x1, y1, valor;
};

class Relleno : public testing::TestWithParam<CasoRelleno> {};

// Pixels x0 <= x < x1, y0 <= y < y1 take the value; every other pixel keeps
// its random value.
TEST_P(Relleno, SoloElInteriorSemiabierto) {
    // Every case starts from the same generated 100 x 40 image; img is filled, and original stays
    // as the reference for pixels outside the rectangle.
    const CasoRelleno c = GetParam();
    const auto original = prueba::Aleatoria(100, 40, 0.5, 77);
    KSM_Imagen img(*original);
    RellenarRegion(img, KSM_Rect(c.x0, c.y0, c.x1, c.y1), c.valor);
    const KSM_Rect r(c.x0, c.y0, c.x1, c.y1);
    // Corners (0, 0) and (99, 39) are the image's last pixels, and only then do column x1 and row
    // y1 count: {0, 0, 99, 39} fills all 4000 pixels, while {0, 0, 98, 39} leaves columns 98 and
    // 99 and row 39 alone.
    const bool todo = r.x0 == 0 && r.y0 == 0 && r.x1 == 99 && r.y1 == 39;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) {
            // The bounds come from a KSM_Rect built like the one passed in, so reversed corners
            // are judged after whatever ordering KSM_Rect applies; equal corners such as {7, 7, 7,
            // 7} give an empty range.
            const bool dentro = todo || (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1);
            ASSERT_EQ(Bit(img, x, y), dentro ? (c.valor != 0) : Bit(*original, x, y)) << x << "," << y;
        }
}

// With x1 excluded, {8, 0, 72, 39} covers columns 8 to 71, eight whole bytes from byte 1, while
// {10, 10, 50, 12} starts and ends inside a byte.
INSTANTIATE_TEST_SUITE_P(Tabla, Relleno,
                         testing::Values(CasoRelleno{10, 10, 50, 12, 0},   // the documented case: 40 x 2
                                         CasoRelleno{10, 10, 50, 12, 1},   // wide, unaligned
                                         CasoRelleno{8, 0, 72, 39, 1},     // wide, byte aligned
                                         CasoRelleno{3, 5, 33, 9, 0},      // 31 wide: pixel path
                                         CasoRelleno{3, 5, 34, 9, 1},      // 32 wide: byte path
                                         CasoRelleno{50, 20, 40, 10, 0},   // corners given reversed
                                         CasoRelleno{7, 7, 7, 7, 1},       // one pixel: nothing
                                         CasoRelleno{0, 0, 99, 39, 1},     // the whole image
                                         CasoRelleno{0, 0, 99, 39, 0},
                                         CasoRelleno{0, 0, 98, 39, 0},     // not the whole image
                                         CasoRelleno{60, 1, 99, 2, 5}));  // any non-zero value is 1

TEST(Relleno, FueraDeLaImagenSeRechaza) {
    KSM_Imagen img(100, 40, 0, 200, 0);
    const KSM_Imagen antes(img);
    // (95, 0, 100, 5) and (0, 30, 10, 40) are rejected although a half-open fill would stop at
    // column 99 and row 39, so each corner must itself be a pixel of the image.
    for (const KSM_Rect& r : {KSM_Rect(80, 0, 120, 5), KSM_Rect(95, 0, 100, 5), KSM_Rect(-1, 0, 5, 5),
                              KSM_Rect(0, 30, 10, 40)}) {
        comun::ExcepcionExacta([&] { RellenarRegion(img, r, 1); }, "KSM_Imagen", "RellenarRegion",
                         "Destino menor que zona a rellenar");
    }
    // The rejected calls must have written nothing, so the bounds check comes before any pixel is
    // touched.
    EXPECT_EQ(0, std::memcmp(img.datos, antes.datos, static_cast<size_t>(img.bytes_por_fila) * 40));
    RellenarRegion(img, KSM_Rect(), 1);  // empty: nothing
    EXPECT_EQ(0, std::memcmp(img.datos, antes.datos, static_cast<size_t>(img.bytes_por_fila) * 40));
    // A grey image and a default-constructed KSM_Imagen both throw; only the exception type is
    // checked.
    KSM_ImagenGris gris(100, 40, 200, 0);
    EXPECT_THROW(RellenarRegion(gris, KSM_Rect(0, 0, 10, 10), 1), KSM_Excepcion);
    KSM_Imagen vacia;
    EXPECT_THROW(RellenarRegion(vacia, KSM_Rect(0, 0, 1, 1), 1), KSM_Excepcion);
}

TEST(Copiar4Objeto, SoloElObjeto4ConexoDeLaSemilla) {
    // From the seed (0, 0) the edge neighbours lead to (1, 0) and then (1, 1); (2, 2) touches the
    // object only by a corner, and (3, 3), (4, 3) and (0, 4) not at all.
    auto copia = DeDibujo({"##...", ".#...", "..#..", "...##", "#...."});
    KSM_Imagen destino(20, 10, 0, 200, 0);
    Copiar4Objeto(destino, *copia, KSM_Punto(0, 0), KSM_Punto(5, 3));
    // (0,0),(1,0),(1,1) arrive at +(5,3); the diagonal neighbours stay behind.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool esperado = (y == 3 && (x == 5 || x == 6)) || (y == 4 && x == 6);
            EXPECT_EQ(Bit(destino, x, y), esperado ? 1 : 0) << x << "," << y;
        }
    // Copied pixels are cleared from the source; all its other pixels stay as drawn.
    const auto quedan = DeDibujo({".....", ".....", "..#..", "...##", "#...."});
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Bit(*copia, x, y), Bit(*quedan, x, y)) << x << "," << y;
    // A seed on background or outside the copy restores nothing.
    const KSM_Imagen antes(destino);
    Copiar4Objeto(destino, *copia, KSM_Punto(4, 0), KSM_Punto(0, 0));
    Copiar4Objeto(destino, *copia, KSM_Punto(-1, 2), KSM_Punto(0, 0));
    // (5, 3) is the earlier offset used as a seed; it lies past the 5 x 5 source.
    Copiar4Objeto(destino, *copia, KSM_Punto(5, 3), KSM_Punto(0, 0));
    EXPECT_EQ(0, std::memcmp(destino.datos, antes.datos, static_cast<size_t>(destino.bytes_por_fila) * 10));
}

TEST(Copiar4Objeto, ObjetoConHuecosYTintaCero) {
    // A ring around a hole with a speck inside it; the destination's ink is
    // the 0 bit.
    auto copia = DeDibujo({"#####", "#...#", "#.#.#", "#...#", "#####"});
    KSM_Imagen destino(5, 5, 1, 200, 0);
    Copiar4Objeto(destino, *copia, KSM_Punto(4, 4), KSM_Punto(0, 0));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // The speck at (2, 2) has no edge neighbour on the ring, so the hole and the speck
            // keep the destination's starting value 1.
            const bool anillo = x == 0 || y == 0 || x == 4 || y == 4;
            EXPECT_EQ(Bit(destino, x, y), anillo ? 0 : 1) << x << "," << y;
        }
    // The speck is not reached from the seed, so it stays in the source.
    EXPECT_EQ(Bit(*copia, 2, 2), 1);
}

TEST(Copiar4Objeto, FueraDelDestinoSeRechaza) {
    auto copia = DeDibujo({"##", "##"});
    KSM_Imagen destino(10, 10, 0, 200, 0);
    // The 2 x 2 object at (9, 0) or (0, 9) would reach column or row 10 of the 10 x 10
    // destination; one pixel outside is enough to throw.
    for (const KSM_Punto& p : {KSM_Punto(9, 0), KSM_Punto(0, 9), KSM_Punto(-1, 0), KSM_Punto(3, -2)})
        comun::ExcepcionExacta([&] { Copiar4Objeto(destino, *copia, KSM_Punto(0, 0), p); }, "KSM_Imagen", "Copiar4Objeto",
                         "Se intenta copiar fuera de la region destino");
    KSM_ImagenGris gris(10, 10, 200, 0);
    EXPECT_THROW(Copiar4Objeto(gris, *copia, KSM_Punto(0, 0), KSM_Punto(0, 0)), KSM_Excepcion);
    EXPECT_THROW(Copiar4Objeto(destino, gris, KSM_Punto(0, 0), KSM_Punto(0, 0)), KSM_Excepcion);
}

TEST(Copiar4Objeto, ObjetoEnormeSinRecursion) {
    // A page-sized comb: one object whose fill would recurse millions deep.
    const int w = 1200, h = 1200;
    KSM_Imagen copia(w, h, 0, 200, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (y == 0 || x % 2 == 0) prueba::PonerBit(copia, x, y, 1);
    KSM_Imagen destino(w + 3, h + 2, 0, 200, 0);
    // The seed (1198, 1199) is the bottom of the last tooth; the destination is exactly w + 3 by h
    // + 2, so offset (3, 2) puts the copy's last column and row on the destination's last ones.
    Copiar4Objeto(destino, copia, KSM_Punto(w - 2, h - 1), KSM_Punto(3, 2));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(Bit(destino, x + 3, y + 2), (y == 0 || x % 2 == 0) ? 1 : 0);
    // The comb was the only ink, so every source byte must end at zero.
    for (int y = 0; y < h; ++y)
        for (int b = 0; b < copia.bytes_por_fila; ++b) ASSERT_EQ(copia.filas[y][b] & 0xFF, 0) << "fila " << y;
}

}  // namespace
