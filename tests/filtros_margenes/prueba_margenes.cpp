// Histograms and projections, SaltarMargen, the crop searches (on real pages
// pasted on white and black canvases), Ajustar and Recortar.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../filtros_conexas/imagenes_prueba.h"
#include "KSM_BuscarCorte.h"
#include "KSM_Histograma.h"
#include "KSM_Recortar.h"
#include "KSM_SaltarMargen.h"
#include "UTIL_Ajustar.h"
#include "comun/excepciones.h"

namespace {

using prueba::Bit;
using prueba::PonerBit;

// The rectangle must be non-empty and have exactly these inclusive corners.
void EsperarRect(const KSM_Rect& r, int x0, int y0, int x1, int y1) {
    EXPECT_FALSE(r.vacio);
    EXPECT_EQ(r.x0, x0);
    EXPECT_EQ(r.y0, y0);
    EXPECT_EQ(r.x1, x1);
    EXPECT_EQ(r.y1, y1);
}

// Sets the raw bit v on every pixel of the inclusive rectangle, whatever the image's background
// value is.
void Rellenar(KSM_Imagen& img, int x0, int y0, int x1, int y1, int v) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) PonerBit(img, x, y, v);
}

// --- KSM_Histograma ---------------------------------------------------------

TEST(Histograma, BarrasYTotal) {
    // AnadirBarra appends a bar, adds it to total and clears estadisticas_validas. Setting the
    // flag first shows that the flag is cleared.
    KSM_Histograma h;
    h.estadisticas_validas = true;
    for (int v : {3, 0, 7}) h.AnadirBarra(v);
    EXPECT_EQ(h.num_barras, 3);
    EXPECT_EQ(h.total, 10);
    EXPECT_FALSE(h.estadisticas_validas);
    EXPECT_EQ(h.ObtenerValorBarra(0), 3);
    EXPECT_EQ(h.ObtenerValorBarra(2), 7);
    // Indices past the last bar throw, and so do negative ones.
    for (int i : {3, 4, -1, -1000})
        comun::ExcepcionExacta([&] { h.ObtenerValorBarra(i); }, "KSM_Histograma", "ObtenerValorBarra",
                         "Se solicita una barra que no existe");
    // Limpiar drops every bar and the total, so afterwards even index 0 is out of range.
    h.Limpiar();
    EXPECT_EQ(h.num_barras, 0);
    EXPECT_EQ(h.total, 0);
    EXPECT_THROW(h.ObtenerValorBarra(0), KSM_Excepcion);
}

// valor is the pixel value being counted. que_es_fondo is passed to the random image. When
// con_rect is set, the four corners form the rectangle given to the projections.
struct CasoProyeccion {
    int ancho, alto, valor, que_es_fondo;
    bool con_rect;
    int x0, y0, x1, y1;
};

class Proyeccion1Bit : public testing::TestWithParam<CasoProyeccion> {};

// Each bar is the count of pixels equal to the value in its column (or row)
// of the rectangle clipped to the image.
TEST_P(Proyeccion1Bit, CuentaPixelAPixel) {
    const CasoProyeccion c = GetParam();
    // The seed depends on the width, so each width gets a different random image.
    const auto img = prueba::Aleatoria(c.ancho, c.alto, 0.3, 99u + c.ancho, c.que_es_fondo);
    KSM_Rect rect(c.x0, c.y0, c.x1, c.y1);
    // z is the area the bars must cover: the rectangle clipped to the image, or the whole image
    // when no rectangle is given.
    const KSM_Rect z = c.con_rect ? KSM_Rect::Interseccion(rect, KSM_Rect(0, 0, c.ancho - 1, c.alto - 1))
                                  : KSM_Rect(0, 0, c.ancho - 1, c.alto - 1);
    const KSM_Histograma v = ProyeccionVertical(*img, c.valor, c.con_rect ? &rect : nullptr);
    const KSM_Histograma h = ProyeccionHorizontal(*img, c.valor, c.con_rect ? &rect : nullptr);
    // There is one bar per column of z and one per row. With the clipped-away case both counts
    // follow what AnchoRect and AltoRect give for that rectangle.
    ASSERT_EQ(v.num_barras, z.AnchoRect());
    ASSERT_EQ(h.num_barras, z.AltoRect());
    int64_t total = 0;
    for (int x = 0; x < z.AnchoRect(); ++x) {
        int n = 0;
        // Bar x stands for image column z.x0 + x, so bars are numbered from the clipped left edge,
        // not from image column 0.
        for (int y = z.y0; y <= z.y1; ++y) n += Bit(*img, z.x0 + x, y) == c.valor;
        EXPECT_EQ(v.ObtenerValorBarra(x), n) << "columna " << z.x0 + x;
        total += n;
    }
    EXPECT_EQ(v.total, total);
    for (int y = 0; y < z.AltoRect(); ++y) {
        int n = 0;
        for (int x = z.x0; x <= z.x1; ++x) n += Bit(*img, x, z.y0 + y) == c.valor;
        EXPECT_EQ(h.ObtenerValorBarra(y), n) << "fila " << z.y0 + y;
    }
    // Rows and columns count the same pixels, so both totals must be equal.
    EXPECT_EQ(h.total, total);
}

INSTANTIATE_TEST_SUITE_P(Tabla, Proyeccion1Bit,
                         testing::Values(CasoProyeccion{1, 1, 1, 0, false, 0, 0, 0, 0},
                                         CasoProyeccion{63, 20, 1, 0, false, 0, 0, 0, 0},
                                         CasoProyeccion{64, 20, 0, 0, false, 0, 0, 0, 0},
                                         CasoProyeccion{65, 20, 1, 1, false, 0, 0, 0, 0},
                                         CasoProyeccion{200, 50, 1, 0, true, 13, 7, 150, 40},
                                         CasoProyeccion{200, 50, 0, 1, true, 190, 45, 250, 80},  // clipped
                                         CasoProyeccion{200, 50, 1, 0, true, -5, -5, 3, 60},
                                         CasoProyeccion{200, 50, 1, 0, true, 300, 0, 400, 10},  // nothing left
                                         CasoProyeccion{100, 30, 2, 0, false, 0, 0, 0, 0}));   // no bit is 2

// Pixels where (x * 7 + y * 3) % 5 == 0 get the marked value, e.g. (0, 0) and (1, 1), since 7 + 3
// = 10. The bars must count exactly these pixels.
TEST(Proyeccion, GrisYColor) {
    KSM_ImagenGris gris(30, 20, 200, 0);
    KSM_ImagenColor color(30, 20, 200, 0);
    color.Limpiar();
    for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 20; ++y)
            if ((x * 7 + y * 3) % 5 == 0) {
                gris.EscribirPixel(x, y, 17);
                color.EscribirPixel(x, y, 0x123456);
            }
    // Both images go through the same base-class projection calls.
    for (const KSM_Imagen* img : {static_cast<const KSM_Imagen*>(&gris), static_cast<const KSM_Imagen*>(&color)}) {
        const int valor = img == &gris ? 17 : 0x123456;
        const KSM_Histograma v = ProyeccionVertical(*img, valor);
        const KSM_Histograma h = ProyeccionHorizontal(*img, valor);
        ASSERT_EQ(v.num_barras, 30);
        ASSERT_EQ(h.num_barras, 20);
        for (int x = 0; x < 30; ++x) {
            int n = 0;
            for (int y = 0; y < 20; ++y) n += (x * 7 + y * 3) % 5 == 0;
            EXPECT_EQ(v.barras[x], n);
        }
        for (int y = 0; y < 20; ++y) {
            int n = 0;
            for (int x = 0; x < 30; ++x) n += (x * 7 + y * 3) % 5 == 0;
            EXPECT_EQ(h.barras[y], n);
        }
    }
    // A default-constructed image yields no bars.
    KSM_Imagen vacia;
    EXPECT_EQ(ProyeccionVertical(vacia, 1).num_barras, 0);
}

// --- SaltarMargen --------------------------------------------------------------

struct CasoMargen {
    // en_blanco leaves the page without ink. salida holds the expected corners, and salida_vacia
    // holds the expected emptiness.
    const char* nombre;
    bool en_blanco;
    int margen;
    KSM_Rect entrada;
    KSM_Rect salida;
    bool salida_vacia;
};

class Margen : public testing::TestWithParam<CasoMargen> {};

// A 300 x 100 page whose first 120 columns hold at most 5 ink pixels each
// (column 50 exactly 5) and whose column 120 holds 6, column 121 holds 30.
TEST_P(Margen, Tabla) {
    const CasoMargen& c = GetParam();
    // Both bit polarities are tried; ink is always the opposite of the background.
    for (int fondo : {0, 1}) {
        KSM_Imagen img(300, 100, fondo, 200, 0);
        if (!c.en_blanco) {
            for (int y = 0; y < 5; ++y) PonerBit(img, 50, y * 7, 1 - fondo);
            for (int y = 0; y < 3; ++y) PonerBit(img, 100, y * 9, 1 - fondo);
            for (int y = 0; y < 6; ++y) PonerBit(img, 120, y * 11, 1 - fondo);
            for (int y = 0; y < 30; ++y) PonerBit(img, 121, y * 2, 1 - fondo);
        }
        KSM_Rect r = c.entrada;
        SaltarMargen(img, r, c.margen);
        EXPECT_EQ(r.vacio, c.salida_vacia) << c.nombre;
        EXPECT_EQ(r.x0, c.salida.x0) << c.nombre;
        EXPECT_EQ(r.y0, c.salida.y0) << c.nombre;
        EXPECT_EQ(r.x1, c.salida.x1) << c.nombre;
        EXPECT_EQ(r.y1, c.salida.y1) << c.nombre;
    }
}

// Only the corners of salida are compared; emptiness is checked separately through salida_vacia.
KSM_Rect Vacio(int x0, int y0, int x1, int y1) {
    KSM_Rect r;
    r.x0 = x0, r.y0 = y0, r.x1 = x1, r.y1 = y1;
    return r;
}

// When a column passes, the moved rectangle is clipped to the page (recorte_abajo ends at 299,
// 99). When none passes, it is left exactly as given, even with y1 500 or x0 -4. In sin_columna,
// column 121 holds 30, which is not more than 30.
INSTANTIATE_TEST_SUITE_P(
    Tabla, Margen,
    testing::Values(CasoMargen{"documentado", false, 5, KSM_Rect(10, 20, 60, 80), KSM_Rect(130, 20, 180, 80), false},
                    CasoMargen{"margen_6", false, 6, KSM_Rect(10, 20, 60, 80), KSM_Rect(131, 20, 181, 80), false},
                    CasoMargen{"margen_4", false, 4, KSM_Rect(10, 20, 60, 80), KSM_Rect(60, 20, 110, 80), false},
                    CasoMargen{"recorte_abajo", false, 5, KSM_Rect(10, 20, 200, 500), KSM_Rect(130, 20, 299, 99),
                               false},
                    // Pushed wholly past the right edge: the empty intersection,
                    // left edge past the right one.
                    CasoMargen{"fuera", false, 5, KSM_Rect(250, 20, 290, 80), Vacio(370, 20, 299, 80), true},
                    CasoMargen{"en_blanco", true, 5, KSM_Rect(10, 20, 60, 500), KSM_Rect(10, 20, 60, 500), false},
                    CasoMargen{"sin_columna", false, 30, KSM_Rect(-4, 20, 60, 500), KSM_Rect(-4, 20, 60, 500),
                               false}),
    [](const testing::TestParamInfo<CasoMargen>& i) { return std::string(i.param.nombre); });

// Only 1-bit images are accepted; a gray one raises the named error.
TEST(Margen, ErroresYBordes) {
    KSM_ImagenGris gris(30, 20, 200, 0);
    KSM_Rect r(0, 0, 5, 5);
    comun::ExcepcionExacta([&] { SaltarMargen(gris, r, 5); }, "KSM_Imagen", "SaltarMargen",
                     "La imagen no está en blanco y negro");
    // An image without pixels leaves the rectangle unchanged and non-empty.
    KSM_Imagen vacia;
    SaltarMargen(vacia, r, 5);
    EsperarRect(r, 0, 0, 5, 5);
    // Edges near the int range saturate instead of wrapping.
    KSM_Imagen img(300, 10, 0, 200, 0);
    Rellenar(img, 100, 0, 100, 9, 1);
    // Column 100 is the first with more than 5 ink pixels, so the shift of 100 would carry x0 53
    // past the int maximum. Instead x0 stops at 2147483647 and the rectangle comes back empty.
    KSM_Rect grande(2147483600, 0, 2147483647, 5);
    SaltarMargen(img, grande, 5);
    EXPECT_TRUE(grande.vacio);
    EXPECT_EQ(grande.x0, 2147483647);
}

// --- Crop searches ------------------------------------------------------------

std::unique_ptr<KSM_Imagen> Pagina(const std::string& fichero) {
    // TIFF pages are read as 1-bit. JPEG pages are read as gray and thresholded at 128.
    if (fichero.ends_with(".tif")) return prueba::LeerTiffBN(prueba::RutaScan(fichero));
    return prueba::Umbral(*prueba::LeerJpegGris(prueba::RutaScan(fichero)), 128);
}

// First and last index whose count passes, counted pixel by pixel.
void Extremos(const std::vector<int>& c, const std::function<bool(int)>& pasa, int& a, int& b) {
    // Both indices stay -1 when no count passes.
    a = -1, b = -1;
    for (int i = 0; i < static_cast<int>(c.size()); ++i)
        if (pasa(c[i])) {
            if (a < 0) a = i;
            b = i;
        }
}

struct CasoCorte {
    const char* fichero;
    // The page sits 7 pixels right of centre and 5 above it, so the search can't succeed by
    // assuming a centred page.
    int margen_x, margen_y;  // canvas = page + 2 * margins; page at (margen_x + 7, margen_y - 5)
};

class CortePagina : public testing::TestWithParam<CasoCorte> {};

// A real page pasted on a white canvas: the white search finds the page's
// content (columns and rows with at least 10 ink pixels, counted here pixel
// by pixel) at the pasted place.
TEST_P(CortePagina, FondoBlanco) {
    const CasoCorte c = GetParam();
    const auto pagina = Pagina(c.fichero);
    const int px = c.margen_x + 7, py = c.margen_y - 5;
    // The canvas has background 0 and is 300 dpi.
    KSM_Imagen lienzo(pagina->Ancho() + 2 * c.margen_x, pagina->Alto() + 2 * c.margen_y, 0, 300, 0);
    prueba::Pegar(*pagina, lienzo, px, py);
    // Ink pixels (bit 1) of the page, counted per column and per row.
    std::vector<int> col(pagina->Ancho(), 0), fil(pagina->Alto(), 0);
    for (int y = 0; y < pagina->Alto(); ++y)
        for (int x = 0; x < pagina->Ancho(); ++x)
            if (Bit(*pagina, x, y)) ++col[x], ++fil[y];
    int x0, x1, y0, y1;
    Extremos(col, [](int n) { return n >= 10; }, x0, x1);
    Extremos(fil, [](int n) { return n >= 10; }, y0, y1);
    // The page must hold content that reaches the threshold.
    ASSERT_GE(x0, 0);
    // With threshold 10 the search must return the first and last passing page column and row,
    // moved by the paste offset.
    const KSM_Rect r = BuscarCorteBlanco(lienzo, 10);
    EsperarRect(r, px + x0, py + y0, px + x1, py + y1);
}

// The same page on a black canvas: the surround is all ink, so only columns
// and rows through the page can be at most 90 % ink; among them, those whose
// ink (surround part plus the page's own, counted here pixel by pixel) stays
// within 90 %. A page without nearly black edges is found whole.
TEST_P(CortePagina, FondoNegro) {
    const CasoCorte c = GetParam();
    const auto pagina = Pagina(c.fichero);
    const int px = c.margen_x + 7, py = c.margen_y - 5;
    const int pw = pagina->Ancho(), ph = pagina->Alto();
    KSM_Imagen lienzo(pw + 2 * c.margen_x, ph + 2 * c.margen_y, 1, 300, 0);
    lienzo.Invertir();  // background bit 1, ink bit 0: every pixel now ink
    // Give the page the canvas's bit values before pasting it.
    auto pagina_lienzo = std::make_unique<KSM_Imagen>(*pagina);
    pagina_lienzo->Invertir();
    prueba::Pegar(*pagina_lienzo, lienzo, px, py);

    // The column limit depends on the canvas height, since that is how long a column is. The row
    // limit depends on the canvas width.
    const int uc = UmbralNegro(0.9, lienzo.Alto()), uf = UmbralNegro(0.9, lienzo.Ancho());
    // Every canvas pixel outside the page is ink, so each column through the page starts with
    // canvas height minus page height ink pixels, and each row with canvas width minus page width.
    // Columns and rows outside the page are all ink and can never pass.
    std::vector<int> col(pw, lienzo.Alto() - ph), fil(ph, lienzo.Ancho() - pw);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
            if (Bit(*pagina, x, y)) ++col[x], ++fil[y];
    int x0, x1, y0, y1;
    // Black search keeps counts at or below the limit, the opposite of the white search.
    Extremos(col, [uc](int n) { return n <= uc; }, x0, x1);
    Extremos(fil, [uf](int n) { return n <= uf; }, y0, y1);
    ASSERT_GE(x0, 0);
    ASSERT_GE(y0, 0);
    const KSM_Rect r = BuscarCorteNegro(lienzo, uc, uf);
    EsperarRect(r, px + x0, py + y0, px + x1, py + y1);
    const bool bordes_negros = std::string(c.fichero) == "feyn.tif";  // its right edge is scanned black
    if (!bordes_negros) EsperarRect(r, px, py, px + pw - 1, py + ph - 1);

    // Cutting there gives that part of the page back, pixel for pixel.
    const auto corte = Recortar(lienzo, r.x0, r.y0, r.x1, r.y1);
    ASSERT_EQ(corte->Ancho(), x1 - x0 + 1);
    ASSERT_EQ(corte->Alto(), y1 - y0 + 1);
    for (int y = 0; y < corte->Alto(); ++y)
        for (int x = 0; x < corte->Ancho(); ++x)
            ASSERT_EQ(Bit(*corte, x, y) == corte->tinta, Bit(*pagina, x0 + x, y0 + y) == pagina->tinta) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Tabla, CortePagina,
                         testing::Values(CasoCorte{"feyn.tif", 180, 250}, CasoCorte{"form1.tif", 40, 60},
                                         CasoCorte{"lucasta.047.jpg", 120, 90}, CasoCorte{"w91frag.jpg", 60, 70}));

struct CasoUmbral {
    const char* nombre;
    int ink_columna, umbral;  // a 9-pixel-high bar at columns 20 ... 40 with this much ink
    bool vacio;
};

class UmbralBlanco : public testing::TestWithParam<CasoUmbral> {};

// The bar covers columns 20 to 40 and rows 10 to 10 + ink_columna - 1. Each column holds
// ink_columna ink pixels and each row holds 21. A column passes when it holds at least umbral
// pixels: 10 against 10 is found, 9 is not. The result must also have distinct first and last rows
// and columns.
TEST_P(UmbralBlanco, ColumnasYFilasQueLleganAlUmbral) {
    const CasoUmbral& c = GetParam();
    KSM_Imagen img(100, 60, 0, 200, 0);
    Rellenar(img, 20, 10, 40, 10 + c.ink_columna - 1, 1);
    const KSM_Rect r = BuscarCorteBlanco(img, c.umbral);
    if (c.vacio) {
        EXPECT_TRUE(r.vacio) << c.nombre;
    } else {
        EsperarRect(r, 20, 10, 40, 10 + c.ink_columna - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Tabla, UmbralBlanco,
                         testing::Values(CasoUmbral{"igual", 10, 10, false}, CasoUmbral{"menos", 9, 10, true},
                                         CasoUmbral{"mas", 25, 10, false}, CasoUmbral{"uno", 2, 1, false},
                                         // One row of content: y0 == y1, not a rectangle.
                                         CasoUmbral{"una_fila", 1, 1, true}),
                         [](const testing::TestParamInfo<CasoUmbral>& i) { return std::string(i.param.nombre); });

TEST(Corte, PaginaEnBlancoYColumnaSola) {
    KSM_Imagen img(100, 60, 0, 200, 0);
    // An all-white page has no content, so the result is empty.
    EXPECT_TRUE(BuscarCorteBlanco(img, 10).vacio);
    // One full column passes in every row, but x0 equals x1, so the result is still empty.
    Rellenar(img, 30, 0, 30, 59, 1);  // one column of content: x0 == x1
    EXPECT_TRUE(BuscarCorteBlanco(img, 10).vacio);
    KSM_Imagen vacia;
    EXPECT_TRUE(BuscarCorteBlanco(vacia, 10).vacio);
    EXPECT_TRUE(BuscarCorteNegro(vacia, 1, 1).vacio);
    KSM_ImagenGris gris(30, 20, 200, 0);
    comun::ExcepcionExacta([&] { BuscarCorteBlanco(gris, 10); }, "KSM_Imagen", "BuscarCorteBlanco",
                     "La imagen no está en blanco y negro");
    comun::ExcepcionExacta([&] { BuscarCorteNegro(gris, 10, 10); }, "KSM_Imagen", "BuscarCorteNegro",
                     "La imagen no está en blanco y negro");
    KSM_Rect a, b;
    // The double search rejects a gray front too.
    EXPECT_THROW(BuscarCorteDoble(gris, a, nullptr, b, 10, false), KSM_Excepcion);
}

TEST(Corte, UmbralNegroTruncado) {
    // The limit is fraction times length, truncated: 0.9 × 11 = 9.9 gives 9, and 0.8 × 7 = 5.6
    // gives 5.
    EXPECT_EQ(UmbralNegro(0.9, 3300), 2970);
    EXPECT_EQ(UmbralNegro(0.9, 11), 9);
    EXPECT_EQ(UmbralNegro(0.8, 7), 5);
    EXPECT_EQ(UmbralNegro(0.9, 0), 0);
    EXPECT_EQ(UmbralNegro(0.8, 5), 4);    // 0.8 as a double is a hair above 0.8
    EXPECT_EQ(UmbralNegro(0.9, 10), 9);
    EXPECT_EQ(UmbralNegro(0.8, 2500), 2000);
}

// Black search: rows and columns of at most 90 % ink are kept.
TEST(Corte, NegroNoventaPorCiento) {
    // The column limit is 45 and the row limit is 90. Rows 5 and 45 pass with 90 and 89 ink
    // pixels, while other rows outside the page hold 100. Column 90 passes with 45. Columns 0 to
    // 10 fail with 48 or 49 ink pixels; columns 20 to 79 pass with 20. The result spans the first
    // and last passing column, 20 and 90, even though columns 80 to 89 fail in between.
    KSM_Imagen img(100, 50, 0, 200, 0);
    Rellenar(img, 0, 0, 99, 49, 1);
    Rellenar(img, 20, 10, 79, 39, 0);        // white page 60 x 30
    Rellenar(img, 0, 5, 9, 5, 0);            // row 5: 90 ink pixels of 100
    Rellenar(img, 0, 45, 10, 45, 0);         // row 45: 89
    Rellenar(img, 90, 0, 90, 4, 0);          // column 90: 45 of 50
    const KSM_Rect r = BuscarCorteNegro(img, UmbralNegro(0.9, 50), UmbralNegro(0.9, 100));
    EsperarRect(r, 20, 5, 90, 45);
}

struct CasoDoble {
    const char* nombre;
    bool con_reverso;
    KSM_Rect contenido_anverso, contenido_reverso;  // empty: blank side
    int ancho_reverso, alto_reverso;
    KSM_Rect esperado_anverso, esperado_reverso;
};

class Doble : public testing::TestWithParam<CasoDoble> {};

TEST_P(Doble, BlancoTabla) {
    // The expected box is the union of both content boxes, clipped to each side. In comun, the
    // union of (100, 50, 900, 400) and (80, 60, 880, 420) is (80, 50, 900, 420). A blank side
    // takes the other's box, two blank sides each take their whole image, and without a rear only
    // the front is searched.
    const CasoDoble& c = GetParam();
    KSM_Imagen anverso(1000, 500, 0, 200, 0), reverso(c.ancho_reverso, c.alto_reverso, 0, 200, 0);
    const KSM_Rect& a = c.contenido_anverso;
    const KSM_Rect& b = c.contenido_reverso;
    if (!a.vacio) Rellenar(anverso, a.x0, a.y0, a.x1, a.y1, 1);
    if (!b.vacio) Rellenar(reverso, b.x0, b.y0, b.x1, b.y1, 1);
    // Both results start as a non-empty dummy, so leftover values can be told apart from what the
    // search writes.
    KSM_Rect rf(1, 1, 1, 1), rr(1, 1, 1, 1);
    // Threshold 10 and false select the white search.
    BuscarCorteDoble(anverso, rf, c.con_reverso ? &reverso : nullptr, rr, 10, false);
    EXPECT_EQ(rf.vacio, c.esperado_anverso.vacio) << c.nombre;
    EXPECT_EQ(rr.vacio, c.esperado_reverso.vacio) << c.nombre;
    if (!rf.vacio) {
        EXPECT_TRUE(rf == c.esperado_anverso) << c.nombre << " " << rf.x0 << "," << rf.y0 << "," << rf.x1 << "," << rf.y1;
    }
    if (!rr.vacio) {
        EXPECT_TRUE(rr == c.esperado_reverso) << c.nombre << " " << rr.x0 << "," << rr.y0 << "," << rr.x1 << "," << rr.y1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tabla, Doble,
    testing::Values(
        // The documented pair: both sides cut to the common box.
        CasoDoble{"comun", true, KSM_Rect(100, 50, 900, 400), KSM_Rect(80, 60, 880, 420), 1000, 500,
                  KSM_Rect(80, 50, 900, 420), KSM_Rect(80, 50, 900, 420)},
        CasoDoble{"nada", true, KSM_Rect(), KSM_Rect(), 900, 450, KSM_Rect(0, 0, 999, 499), KSM_Rect(0, 0, 899, 449)},
        CasoDoble{"solo_reverso", true, KSM_Rect(), KSM_Rect(80, 60, 880, 420), 1000, 500,
                  KSM_Rect(80, 60, 880, 420), KSM_Rect(80, 60, 880, 420)},
        // A smaller rear: the common box is clipped to each side.
        CasoDoble{"reverso_menor", true, KSM_Rect(100, 50, 900, 400), KSM_Rect(20, 20, 500, 250), 600, 300,
                  KSM_Rect(20, 20, 900, 400), KSM_Rect(20, 20, 599, 299)},
        CasoDoble{"sin_reverso", false, KSM_Rect(100, 50, 900, 400), KSM_Rect(), 10, 10,
                  KSM_Rect(100, 50, 900, 400), KSM_Rect()},
        CasoDoble{"sin_nada", false, KSM_Rect(), KSM_Rect(), 10, 10, KSM_Rect(0, 0, 999, 499), KSM_Rect()}),
    [](const testing::TestParamInfo<CasoDoble>& i) { return std::string(i.param.nombre); });

// Black surround: 90 % for the front, 80 % for the rear. The rear's rows
// above its page are 85 % ink: out with 80 %, they would be in with 90 %.
TEST(Doble, NegroConUmbralesDeCadaCara) {
    // The front's page rows hold 200 ink pixels and pass at 90 %, giving (100, 50, 899, 449). The
    // rear's rows 0 to 39 hold 850 ink pixels, which is above 800, so its box is (120, 40, 879,
    // 469). The union, (100, 40, 899, 469), goes to both sides.
    KSM_Imagen anverso(1000, 600, 0, 200, 0), reverso(1000, 600, 0, 200, 0);
    Rellenar(anverso, 0, 0, 999, 599, 1);
    Rellenar(anverso, 100, 50, 899, 449, 0);
    Rellenar(reverso, 0, 0, 999, 599, 1);
    Rellenar(reverso, 120, 40, 879, 469, 0);
    Rellenar(reverso, 0, 0, 149, 39, 0);
    KSM_Rect rf, rr;
    // true selects the black search with each side's own fraction.
    BuscarCorteDoble(anverso, rf, &reverso, rr, 10, true);
    EsperarRect(rf, 100, 40, 899, 469);
    EsperarRect(rr, 100, 40, 899, 469);
    // With 90 % on the rear alone, rows 0 to 39 (850 of 1000, under 900) pass, so the top becomes
    // 0.
    EsperarRect(BuscarCorteNegro(reverso, UmbralNegro(0.9, 600), UmbralNegro(0.9, 1000)), 120, 0, 879, 469);
}

// --- Ajustar -----------------------------------------------------------------

struct CasoAjustar {
    int ancho, alto;
    // Ink pixel positions; an empty list means a blank image.
    std::vector<std::pair<int, int>> tinta;
};

class AjustarTabla : public testing::TestWithParam<CasoAjustar> {};

TEST_P(AjustarTabla, CajaExacta) {
    const CasoAjustar& c = GetParam();
    for (int fondo : {0, 1}) {
        // Both polarities; ink is always the opposite of the background.
        KSM_Imagen img(c.ancho, c.alto, fondo, 200, 0);
        // Padding bits past the width set to the ink value: they are not pixels.
        for (int y = 0; y < c.alto; ++y)
            for (int x = c.ancho; x < img.bytes_por_fila * 8; ++x) PonerBit(img, x, y, 1 - fondo);
        // The start values are outside the image, so the first ink pixel sets all four bounds.
        int x0 = c.ancho, y0 = c.alto, x1 = -1, y1 = -1;
        for (auto [x, y] : c.tinta) {
            PonerBit(img, x, y, 1 - fondo);
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
        // Ajustar must return the tight box of the ink pixels and ignore padding bits.
        const KSM_Rect r = Ajustar(img);
        if (c.tinta.empty()) {
            EXPECT_TRUE(r.vacio);
        } else {
            EsperarRect(r, x0, y0, x1, y1);
        }
    }
}

// Single pixels sit at the edges of 32- and 64-pixel spans and at the last pixel of a row. Several
// pixels check that the box spans all of them.
INSTANTIATE_TEST_SUITE_P(Tabla, AjustarTabla,
                         testing::Values(CasoAjustar{1, 1, {{0, 0}}}, CasoAjustar{33, 3, {{32, 1}}},
                                         CasoAjustar{100, 5, {{99, 4}}},            // last pixel of a row
                                         CasoAjustar{100, 5, {{32, 2}}},            // right after 32 empty
                                         CasoAjustar{100, 5, {{64, 0}, {31, 4}}},
                                         CasoAjustar{95, 7, {{94, 0}, {0, 6}}}, CasoAjustar{64, 9, {{63, 8}}},
                                         CasoAjustar{70, 4, {}}, CasoAjustar{40, 40, {{5, 10}, {30, 20}, {17, 39}}}));

TEST(Ajustar, AleatoriasContraFuerzaBruta) {
    for (uint32_t s = 1; s <= 20; ++s) {
        // The very sparse random images grow with s, so some may hold no ink and check the empty
        // result.
        const auto img = prueba::Aleatoria(50 + static_cast<int>(s * 13), 20 + static_cast<int>(s * 3), 0.0005 * s, s);
        int x0 = img->Ancho(), y0 = img->Alto(), x1 = -1, y1 = -1;
        for (int y = 0; y < img->Alto(); ++y)
            for (int x = 0; x < img->Ancho(); ++x)
                if (Bit(*img, x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        const KSM_Rect r = Ajustar(*img);
        if (x1 < 0) {
            EXPECT_TRUE(r.vacio) << s;
        } else {
            EsperarRect(r, x0, y0, x1, y1);
        }
    }
}

TEST(Ajustar, SoloBlancoYNegro) {
    KSM_ImagenGris gris(30, 20, 200, 0);
    // Only 1-bit images can be fitted; gray raises the exact error and color raises one of the
    // same type.
    comun::ExcepcionExacta([&] { Ajustar(gris); }, "UTIL_Imagen", "Ajustar",
                     "Se intenta ajustar una imagen que no está en blanco y negro");
    KSM_ImagenColor color(30, 20, 200, 0);
    EXPECT_THROW(Ajustar(color), KSM_Excepcion);
    KSM_Imagen vacia;
    // An image without pixels gives an empty box.
    EXPECT_TRUE(Ajustar(vacia).vacio);
}

// --- Recortar ----------------------------------------------------------------

TEST(Recortar, MismaProfundidadNormalizadoYRecortado) {
    auto bn = prueba::Aleatoria(90, 40, 0.5, 5);
    KSM_ImagenGris gris(90, 40, 200, 0);
    KSM_ImagenColor color(90, 40, 200, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 90; ++x) {
            // Gray values cycle through 0 to 255. The color value packs x, y and (x + y) & 0xFF
            // into three bytes, so every pixel can be told apart.
            gris.EscribirPixel(x, y, (x * 3 + y) & 0xFF);
            color.EscribirPixel(x, y, x * 65536 + y * 256 + ((x + y) & 0xFF));
        }
    // Corners reversed and sticking out: (70, 30)-(120, -10) is (70, 0)-(89, 30).
    for (const KSM_Imagen* img : {static_cast<const KSM_Imagen*>(bn.get()), static_cast<const KSM_Imagen*>(&gris),
                                  static_cast<const KSM_Imagen*>(&color)}) {
        // The result is x 70 to 89 and y 0 to 30 of the source, as the corners are put in order
        // and clipped.
        const auto r = Recortar(*img, 120, -10, 70, 30);
        ASSERT_EQ(r->BitsPorPixel(), img->BitsPorPixel());
        ASSERT_EQ(r->Ancho(), 20);
        ASSERT_EQ(r->Alto(), 31);
        for (int y = 0; y < 31; ++y)
            for (int x = 0; x < 20; ++x) {
                // 24-bit images are compared through LeerColor; the others through LeerPixel.
                if (img->BitsPorPixel() == 24)
                    ASSERT_EQ(static_cast<const KSM_ImagenColor*>(r.get())->LeerColor(x, y),
                              static_cast<const KSM_ImagenColor*>(img)->LeerColor(70 + x, y));
                else
                    ASSERT_EQ(r->LeerPixel(x, y), img->LeerPixel(70 + x, y));
            }
        // origen records where the crop's top-left corner lies in the source.
        EXPECT_EQ(r->origen.x, 70);
        EXPECT_EQ(r->origen.y, 0);
        // A rectangle that starts at the width, or lies wholly above and left of the image, leaves
        // nothing to crop and throws.
        EXPECT_THROW(Recortar(*img, 90, 0, 100, 10), KSM_Excepcion);
        EXPECT_THROW(Recortar(*img, -20, -20, -1, -1), KSM_Excepcion);
    }
    // The crop keeps the source's dynamic type, not just its depth.
    EXPECT_NE(dynamic_cast<KSM_ImagenGris*>(Recortar(gris, 0, 0, 5, 5).get()), nullptr);
    EXPECT_NE(dynamic_cast<KSM_ImagenColor*>(Recortar(color, 0, 0, 5, 5).get()), nullptr);
    KSM_Imagen vacia;
    // An image without pixels can't be cropped.
    EXPECT_THROW(Recortar(vacia, 0, 0, 5, 5), KSM_Excepcion);
}

}  // namespace
