// KSM_BuscarObjetos, KSM_FusionarCajas, KSM_ObtenerObjeto on drawn pages.
//
// The search thickens ink with a 5 x 5 mask centred at (1, 1): a filled
// rectangle (x0, y0)-(x1, y1) away from the page's edges becomes
// (x0 - 1, y0 - 1)-(x1 + 3, y1 + 3), which is the box expected for it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KSM_BuscarObjetos.h"
#include "comun/excepciones.h"

namespace {

struct Bloque {
    int x0, y0, x1, y1;
};

KSM_Rect Engordado(const Bloque& b) { return KSM_Rect(b.x0 - 1, b.y0 - 1, b.x1 + 3, b.y1 + 3); }

// A 1-bit page (background 0, ink 1) with filled rectangles.
std::unique_ptr<KSM_Imagen> PaginaBN(int w, int h, const std::vector<Bloque>& bloques) {
    auto img = std::make_unique<KSM_Imagen>(w, h, 0, 200, 0);
    for (const Bloque& b : bloques)
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) img->EscribirPixel(x, y, 1);
    return img;
}

// The same page in grey (ink 0 on 255) or colour (ink black on white).
std::unique_ptr<KSM_Imagen> PaginaProfundidad(const KSM_Imagen& bn, int bits) {
    std::unique_ptr<KSM_Imagen> img;
    if (bits == 8)
        img = std::make_unique<KSM_ImagenGris>(bn.Ancho(), bn.Alto(), 200, 0);
    else
        img = std::make_unique<KSM_ImagenColor>(bn.Ancho(), bn.Alto(), 200, 0);
    for (int y = 0; y < bn.Alto(); ++y)
        for (int x = 0; x < bn.Ancho(); ++x)
            img->EscribirPixel(x, y, bn.LeerPixel(x, y) ? 0 : (bits == 8 ? 255 : 0x00FFFFFF));
    return img;
}

std::string Texto(const std::vector<KSM_Rect>& v) {
    std::string s;
    for (const KSM_Rect& r : v)
        s += "(" + std::to_string(r.x0) + "," + std::to_string(r.y0) + "," + std::to_string(r.x1) + "," +
             std::to_string(r.y1) + ")";
    return s;
}

}  // namespace

TEST(FusionarCajas, Cases) {
    struct Caso {
        std::vector<KSM_Rect> entrada, salida;
    };
    const std::vector<Caso> casos = {
        // Apart, adjacent without sharing a pixel: untouched.
        {{KSM_Rect(0, 0, 9, 9), KSM_Rect(10, 0, 19, 9)}, {KSM_Rect(0, 0, 9, 9), KSM_Rect(10, 0, 19, 9)}},
        // Sharing one column of pixels: merged.
        {{KSM_Rect(0, 0, 9, 9), KSM_Rect(9, 5, 19, 20)}, {KSM_Rect(0, 0, 19, 20)}},
        // A merged box stays at the earlier position; order kept.
        {{KSM_Rect(100, 100, 110, 110), KSM_Rect(0, 0, 9, 9), KSM_Rect(50, 50, 60, 60), KSM_Rect(5, 5, 20, 20)},
         {KSM_Rect(100, 100, 110, 110), KSM_Rect(0, 0, 20, 20), KSM_Rect(50, 50, 60, 60)}},
        // A chain: the grown box takes later boxes it now meets.
        {{KSM_Rect(0, 0, 10, 10), KSM_Rect(10, 10, 20, 20), KSM_Rect(20, 20, 30, 30), KSM_Rect(40, 0, 50, 5)},
         {KSM_Rect(0, 0, 30, 30), KSM_Rect(40, 0, 50, 5)}},
        // Two later boxes whose union meets an earlier one: a second pass.
        {{KSM_Rect(0, 0, 10, 10), KSM_Rect(20, 5, 30, 30), KSM_Rect(5, 20, 25, 30)}, {KSM_Rect(0, 0, 30, 30)}},
        {{}, {}},
    };
    for (const Caso& c : casos) {
        std::vector<KSM_Rect> l = c.entrada;
        KSM_FusionarCajas(l);
        EXPECT_EQ(Texto(l), Texto(c.salida)) << Texto(c.entrada);
    }
}

// Large objects of known places, in every depth: the thresholds of grey and
// colour pages drawn in pure black and white give back the 1-bit page.
TEST(BuscarObjetos, KnownObjectsInEveryDepth) {
    // Blocks 300 pixels and more apart (no growth between them), each
    // above 5000 pixels once thickened; specks below 200 pixels.
    const std::vector<Bloque> grandes = {{100, 100, 299, 179}, {700, 120, 760, 400}, {150, 700, 900, 760}};
    std::vector<Bloque> todo = grandes;
    todo.push_back({500, 500, 505, 505});   // speck
    todo.push_back({1000, 300, 1003, 302}); // speck
    const auto bn = PaginaBN(1200, 1000, todo);
    std::vector<KSM_Rect> esperado;
    for (const Bloque& b : grandes) esperado.push_back(Engordado(b));
    for (int bits : {1, 8, 24}) {
        const std::unique_ptr<KSM_Imagen> img = bits == 1 ? std::make_unique<KSM_Imagen>(*bn) : PaginaProfundidad(*bn, bits);
        std::vector<KSM_Rect> objetos;
        const int n = KSM_BuscarObjetos(*img, 0, 0, 1199, 999, objetos);
        EXPECT_EQ(n, 3) << bits;
        EXPECT_EQ(Texto(objetos), Texto(esperado)) << bits;
        for (int i = 0; i < n; ++i) EXPECT_EQ(KSM_ObtenerObjeto(objetos, i), esperado[static_cast<size_t>(i)]);
    }
}

TEST(BuscarObjetos, SpecksOnlyAndIndexErrors) {
    const auto img = PaginaBN(400, 300, {{10, 10, 40, 40}, {100, 100, 150, 110}, {200, 200, 290, 270}});
    std::vector<KSM_Rect> objetos = {KSM_Rect(1, 1, 2, 2)};
    // 35 x 35, 55 x 15 and 95 x 75 once thickened: only the last reaches 5000 pixels.
    EXPECT_EQ(KSM_BuscarObjetos(*img, 0, 0, 150, 150, objetos), 0);
    EXPECT_TRUE(objetos.empty());
    for (long i : {0L, -1L, 1L})
        comun::ExcepcionExacta([&] { KSM_ObtenerObjeto(objetos, i); }, "KSM_Filtros_COM", "ObjetenerObjeto",
                    "indice mayor que el número de objetos");
    EXPECT_EQ(KSM_BuscarObjetos(*img, 0, 0, 399, 299, objetos), 1);
    comun::ExcepcionExacta([&] { KSM_ObtenerObjeto(objetos, 1); }, "KSM_Filtros_COM", "ObjetenerObjeto",
                "indice mayor que el número de objetos");
    comun::ExcepcionExacta([&] { KSM_ObtenerObjeto(objetos, -1); }, "KSM_Filtros_COM", "ObjetenerObjeto",
                "indice mayor que el número de objetos");
}

// An L-shaped object and a block inside its box: separate objects whose
// boxes share one row are reported as one box.
TEST(BuscarObjetos, OverlappingBoxesMerge) {
    struct Caso {
        int fila_bloque;
        int num;
    };
    for (const Caso& c : std::vector<Caso>{{403, 1}, {404, 2}}) {
        // The L: box (99, 99)-(402, 402) once thickened. The block is
        // 120 x 100 (box area above 10000, so it never draws growth).
        const Bloque l1{100, 100, 399, 139}, l2{100, 100, 139, 399};
        const Bloque b{250, c.fila_bloque, 369, c.fila_bloque + 99};
        const auto img = PaginaBN(800, 700, {l1, l2, b});
        std::vector<KSM_Rect> objetos;
        EXPECT_EQ(KSM_BuscarObjetos(*img, 0, 0, 799, 699, objetos), c.num);
        if (c.num == 1)
            EXPECT_EQ(Texto(objetos), Texto({KSM_Rect(99, 99, 402, c.fila_bloque + 99 + 3)}));
        else
            EXPECT_EQ(Texto(objetos), Texto({KSM_Rect(99, 99, 402, 402), Engordado(b)}));
    }
}

// A large block grows down to a 30 x 20 object whose thickened bottom edge
// lies less than 150 rows below its own; not when 150 or more.
TEST(BuscarObjetos, GrowthTowardsSmallerObject) {
    struct Caso {
        int distancia;  // thickened bottom of the object minus that of the block
        bool crece;
    };
    const Bloque grande{100, 100, 199, 179};  // thickened bottom edge 182
    for (const Caso& c : std::vector<Caso>{{40, true}, {149, true}, {150, false}, {0, false}}) {
        const int abajo = 182 + c.distancia;         // thickened bottom of the small object
        const Bloque pequeno{400, abajo - 3 - 19, 429, abajo - 3};
        const auto img = PaginaBN(800, 600, {grande, pequeno});
        std::vector<KSM_Rect> objetos;
        ASSERT_EQ(KSM_BuscarObjetos(*img, 0, 0, 799, 599, objetos), 1) << c.distancia;
        KSM_Rect esperado = Engordado(grande);
        if (c.crece) esperado.y1 = abajo;
        EXPECT_EQ(Texto(objetos), Texto({esperado})) << c.distancia;
    }
}

// The first side that succeeds is kept, and every box then grows on that
// side only.
TEST(BuscarObjetos, GrowthSideAppliesToEveryBox) {
    // Two large blocks; a small object to the upper-left of the first
    // (above test succeeds: its top lies 100 rows higher), and small objects
    // above the second and below it.
    const Bloque a{300, 300, 399, 379}, b{900, 300, 999, 379};
    const Bloque sobre_a{200, 199, 229, 218};  // thickened top 198, first box top 299
    const Bloque sobre_b{950, 230, 979, 249};  // thickened top 229
    const Bloque bajo_b{950, 450, 979, 469};   // below: not taken (side is above)
    const auto img = PaginaBN(1200, 800, {a, b, sobre_a, sobre_b, bajo_b});
    std::vector<KSM_Rect> objetos;
    ASSERT_EQ(KSM_BuscarObjetos(*img, 0, 0, 1199, 799, objetos), 2);
    KSM_Rect ea = Engordado(a), eb = Engordado(b);
    ea.y0 = 198;
    eb.y0 = 198;  // b too: the object above a lies 101 rows above b as well
    EXPECT_EQ(Texto(objetos), Texto({ea, eb}));
}

// Boxes are given in the image's coordinates, offset by the region's corner.
TEST(BuscarObjetos, RegionOffsetAndRepeatedCalls) {
    const auto img = PaginaBN(1000, 900, {{300, 400, 499, 479}, {700, 100, 799, 199}});
    std::vector<KSM_Rect> objetos;
    EXPECT_EQ(KSM_BuscarObjetos(*img, 999, 899, 200, 300, objetos), 1);  // corners in any order
    EXPECT_EQ(Texto(objetos), Texto({Engordado({300, 400, 499, 479})}));
    EXPECT_EQ(KSM_BuscarObjetos(*img, 600, 0, 999, 299, objetos), 1);
    EXPECT_EQ(Texto(objetos), Texto({Engordado({700, 100, 799, 199})}));
    // A region outside the image fails before the list is touched.
    EXPECT_THROW(KSM_BuscarObjetos(*img, 500, 500, 1000, 600, objetos), KSM_Excepcion);
    EXPECT_EQ(objetos.size(), 1u);
}

TEST(BuscarObjetos, DepthError) {
    KSM_Imagen vacia;
    std::vector<KSM_Rect> objetos = {KSM_Rect(0, 0, 1, 1)};
    comun::ExcepcionExacta([&] { KSM_BuscarObjetos(vacia, 0, 0, 10, 10, objetos); }, "KSM_Filtros_COM", "BuscarObjetos",
                "la imagen debe tener 1,8 o 24 bits por pixel");
    EXPECT_EQ(objetos.size(), 1u);
}
