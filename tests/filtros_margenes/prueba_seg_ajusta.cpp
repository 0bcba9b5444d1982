// SEG_Ajusta: content box of a region of 1-, 8- and 24-bit images, specks
// ignored; its description; region copies through the segmenter base.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../filtros_conexas/imagenes_prueba.h"
#include "SEG_Ajusta.h"

namespace {

// A 400 x 300 page: a 20 x 20 block at (150, 100) and 3 x 3 specks
// (9 pixels, below the 100 of the despeckling) around it.
struct Pagina {
    int ancho = 400, alto = 300;
    KSM_Rect bloque{150, 100, 169, 119};
    std::vector<std::pair<int, int>> motas{{10, 10}, {380, 20}, {200, 250}, {30, 280}, {300, 150}};

    bool Tinta(int x, int y) const {
        if (x >= bloque.x0 && x <= bloque.x1 && y >= bloque.y0 && y <= bloque.y1) return true;
        for (auto [mx, my] : motas)
            if (x >= mx && x < mx + 3 && y >= my && y < my + 3) return true;
        return false;
    }
    std::unique_ptr<KSM_Imagen> BN() const {
        auto img = std::make_unique<KSM_Imagen>(ancho, alto, 0, 200, 0);
        for (int y = 0; y < alto; ++y)
            for (int x = 0; x < ancho; ++x)
                if (Tinta(x, y)) prueba::PonerBit(*img, x, y, 1);
        return img;
    }
    std::unique_ptr<KSM_Imagen> Gris() const {
        auto img = std::make_unique<KSM_ImagenGris>(ancho, alto, 200, 0);
        for (int y = 0; y < alto; ++y)
            for (int x = 0; x < ancho; ++x) img->EscribirPixel(x, y, Tinta(x, y) ? 20 : 235);
        return img;
    }
    std::unique_ptr<KSM_Imagen> Color() const {
        auto img = std::make_unique<KSM_ImagenColor>(ancho, alto, 200, 0);
        for (int y = 0; y < alto; ++y)
            for (int x = 0; x < ancho; ++x) img->EscribirPixel(x, y, Tinta(x, y) ? 0x102030 : 0xF0E8E0);
        return img;
    }
};

struct CasoSeg {
    const char* nombre;
    int bits;
    bool con_region;
    KSM_Rect region;
    bool encuentra;
    KSM_Rect esperado;
};

class SegAjusta : public testing::TestWithParam<CasoSeg> {};

TEST_P(SegAjusta, Tabla) {
    const CasoSeg& c = GetParam();
    const Pagina p;
    const auto img = c.bits == 1 ? p.BN() : c.bits == 8 ? p.Gris() : p.Color();
    std::vector<KSM_Rect> lista(3);  // emptied by the call
    SEG_Ajusta seg;
    KSM_Rect region = c.region;
    const int n = seg.Segmentar(img.get(), lista, c.con_region ? &region : nullptr);
    ASSERT_EQ(n, c.encuentra ? 1 : 0) << c.nombre;
    ASSERT_EQ(lista.size(), static_cast<size_t>(n));
    if (n == 1) {
        EXPECT_FALSE(lista[0].vacio);
        EXPECT_TRUE(lista[0] == c.esperado)
            << c.nombre << ": " << lista[0].x0 << "," << lista[0].y0 << "," << lista[0].x1 << "," << lista[0].y1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tabla, SegAjusta,
    testing::Values(CasoSeg{"bn_todo", 1, false, KSM_Rect(), true, KSM_Rect(150, 100, 169, 119)},
                    CasoSeg{"gris_todo", 8, false, KSM_Rect(), true, KSM_Rect(150, 100, 169, 119)},
                    CasoSeg{"color_todo", 24, false, KSM_Rect(), true, KSM_Rect(150, 100, 169, 119)},
                    // Only specks in the region: nothing (the component then writes zeros).
                    CasoSeg{"bn_motas", 1, true, KSM_Rect(0, 0, 120, 299), false, KSM_Rect()},
                    CasoSeg{"gris_motas", 8, true, KSM_Rect(250, 0, 399, 299), false, KSM_Rect()},
                    // A region cutting the block: 10 x 20 = 200 pixels inside, kept.
                    CasoSeg{"bn_cortado", 1, true, KSM_Rect(160, 0, 399, 299), true, KSM_Rect(160, 100, 169, 119)},
                    // Cut to 4 x 20 = 80 pixels: a speck now.
                    CasoSeg{"bn_cortado_mota", 1, true, KSM_Rect(166, 0, 399, 299), false, KSM_Rect()},
                    // A region sticking out of the image is clipped first.
                    CasoSeg{"gris_fuera", 8, true, KSM_Rect(100, 50, 900, 900), true, KSM_Rect(150, 100, 169, 119)},
                    CasoSeg{"color_region", 24, true, KSM_Rect(140, 90, 260, 200), true,
                            KSM_Rect(150, 100, 169, 119)}),
    [](const testing::TestParamInfo<CasoSeg>& i) { return std::string(i.param.nombre); });

// Segmentar answers in the page coordinates of the image's origin (the
// thresholded version's placement origin); the base's SegmentarEnImagenes
// takes that origin off again, so the copy is the block whatever the origin.
TEST(SegAjusta, EnImagenesDaLaRegionDelContenido) {
    const Pagina p;
    for (const KSM_Punto& origen : {KSM_Punto(0, 0), KSM_Punto(7, 9)}) {
        const auto img = p.BN();
        img->origen = origen;
        SEG_Ajusta seg;
        std::vector<KSM_Rect> rects;
        std::vector<std::unique_ptr<KSM_Imagen>> imagenes;
        KSM_Rect region(100, 50, 399, 299);
        ASSERT_EQ(seg.SegmentarEnImagenes(img.get(), rects, imagenes, &region), 1);
        EXPECT_TRUE(rects[0] == KSM_Rect(150 + origen.x, 100 + origen.y, 169 + origen.x, 119 + origen.y));
        ASSERT_EQ(imagenes.size(), 1u);
        EXPECT_EQ(imagenes[0]->Ancho(), 20);
        EXPECT_EQ(imagenes[0]->Alto(), 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) EXPECT_EQ(prueba::Bit(*imagenes[0], x, y), 1);
    }
}

TEST(SegAjusta, ErroresYDescripcion) {
    SEG_Ajusta seg;
    std::vector<KSM_Rect> lista;
    try {
        seg.Segmentar(nullptr, lista, nullptr);
        FAIL();
    } catch (const KSM_Excepcion& e) {
        EXPECT_EQ(e.objeto, "SEG_Ajusta");
        EXPECT_EQ(e.metodo, "Aplicar");
        EXPECT_EQ(e.detalles, "La imagen esta a Null");
    }
    const Pagina p;
    const auto img = p.BN();
    KSM_Rect fuera(500, 500, 600, 600);
    EXPECT_THROW(seg.Segmentar(img.get(), lista, &fuera), KSM_Excepcion);  // region copy refuses
    KSM_Imagen vacia;
    EXPECT_THROW(seg.Segmentar(&vacia, lista, nullptr), KSM_Excepcion);
    EXPECT_EQ(seg.DescripcionXML(), "<SEGMENTADOR Nombre = \"SEG_Ajusta\">\n<CONFIGURACION>\n</CONFIGURACION>\n</SEGMENTADOR>\n");
    EXPECT_EQ(seg.nombre, "SEG_Ajusta");
}

}  // namespace
