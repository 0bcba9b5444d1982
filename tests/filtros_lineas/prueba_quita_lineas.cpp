// FILTRO_QuitaLineas: the line test, erasure, clean-up and reconnection on
// drawn images, a drawn form page with handwriting-like strokes, and a real
// scanned form.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FILTRO_QuitaLineas.h"
#include "KSM_Intervalo.h"
#include "dibujo.h"

namespace {

// A stroke of the given width whose left edge goes from (x0, y0) down to (x1, y1).
void Trazo(KSM_Imagen& img, int x0, int y0, int x1, int y1, int grosor) {
    for (int y = y0; y <= y1; ++y) {
        const int x = x0 + static_cast<int>(std::lround(double(x1 - x0) * (y - y0) / std::max(1, y1 - y0)));
        dibujo::Rect(img, x, y, x + grosor - 1, y);
    }
}

// Longest horizontal run of ink in the image.
int RachaMasLarga(const KSM_Imagen& img) {
    int mayor = 0;
    std::vector<KSM_Intervalo> r;
    for (int y = 0; y < img.Alto(); ++y) {
        KSM_RachasFila(img, y, r);
        for (const KSM_Intervalo& i : r) mayor = std::max(mayor, i.Longitud());
    }
    return mayor;
}

}  // namespace

TEST(QuitaLineas, LineTestByResolution) {
    struct Caso {
        int umbral, dpi, w, h;
        bool linea;
    };
    const std::vector<Caso> casos = {
        {0, 200, 60, 10, true},  {0, 200, 60, 12, false}, {0, 200, 6, 1, true},   {0, 200, 5, 1, false},
        {20, 200, 39, 3, false}, {20, 200, 40, 3, true},  {20, 200, 39, 4, true},  {20, 200, 35, 6, false},
        {0, 240, 80, 10, true},  {0, 240, 79, 10, false}, {0, 300, 100, 10, true}, {0, 300, 99, 10, false},
        {50, 300, 99, 5, false}, {50, 300, 100, 5, true}, {50, 300, 60, 6, true},  {0, 0, 1, 100, true}};
    for (const Caso& c : casos) {
        FILTRO_QuitaLineas f(true, c.umbral);
        EXPECT_EQ(f.EsLinea(c.w, c.h, c.dpi), c.linea) << c.umbral << " " << c.dpi << " " << c.w << "x" << c.h;
    }
}

TEST(QuitaLineas, StrokeAcrossLineIsRedrawn) {
    KSM_Imagen img(500, 200, 0, 200, 0);
    dibujo::Rect(img, 200, 60, 202, 140);  // the stroke
    KSM_Imagen solo_trazo(img);
    dibujo::Rect(img, 50, 100, 449, 100);  // the line
    FILTRO_QuitaLineas f(true, 20);
    f.Aplicar(&img, nullptr);
    EXPECT_EQ(f.num_lineas, 1);
    ASSERT_EQ(f.lineas.size(), 1u);
    EXPECT_EQ(f.lineas[0], KSM_Rect(50, 100, 449, 100));
    EXPECT_EQ(dibujo::Diferencias(img, solo_trazo), 0);

    // Without reconnection the stroke keeps the gap the line left.
    KSM_Imagen sin(solo_trazo);
    dibujo::Rect(sin, 50, 100, 449, 100);
    FILTRO_QuitaLineas(false, 20).Aplicar(&sin, nullptr);
    EXPECT_EQ(dibujo::Diferencias(sin, solo_trazo), 3);
    EXPECT_EQ(sin.LeerPixel(201, 100), 0);
}

// With threshold 0 every run is a candidate: line and stroke are one object,
// removed as a whole when its box is at least 6 times wider than high.
TEST(QuitaLineas, ThresholdZeroTakesStrokeAndLineTogether) {
    struct Caso {
        int y0, y1;  // stroke rows
        bool quitado;
    };
    for (const Caso& c : std::vector<Caso>{{67, 132, true}, {67, 133, false}, {60, 140, false}}) {
        KSM_Imagen img(500, 200, 0, 200, 0);
        dibujo::Rect(img, 200, c.y0, 202, c.y1);
        dibujo::Rect(img, 50, 100, 449, 100);
        const KSM_Imagen antes(img);
        FILTRO_QuitaLineas f(true, 0);
        f.Aplicar(&img, nullptr);
        if (c.quitado) {
            EXPECT_EQ(dibujo::Tinta(img), 0) << c.y1 - c.y0 + 1;
            EXPECT_EQ(f.num_lineas, 1);
        } else {
            EXPECT_EQ(dibujo::Diferencias(img, antes), 0) << c.y1 - c.y0 + 1;
            EXPECT_EQ(f.num_lineas, 0);
        }
    }
}

TEST(QuitaLineas, BlocksByRatio) {
    for (auto [alto, quitado] : {std::pair{12, false}, std::pair{10, true}}) {
        KSM_Imagen img(200, 100, 0, 200, 0);
        dibujo::Rect(img, 40, 30, 99, 30 + alto - 1);
        FILTRO_QuitaLineas(true, 0).Aplicar(&img, nullptr);
        EXPECT_EQ(dibujo::Tinta(img), quitado ? 0 : 60 * alto) << alto;
    }
}

// Reconnection needs a row above the line of index at least 1.
TEST(QuitaLineas, LinesAtTheTopAreNotReconnected) {
    struct Caso {
        int fila_linea;
        bool reconectada;
    };
    for (const Caso& c : std::vector<Caso>{{1, false}, {2, true}, {3, true}}) {
        KSM_Imagen img(400, 60, 0, 200, 0);
        dibujo::Rect(img, 100, 0, 102, 30);
        dibujo::Rect(img, 10, c.fila_linea, 300, c.fila_linea);
        FILTRO_QuitaLineas(true, 20).Aplicar(&img, nullptr);
        EXPECT_EQ(img.LeerPixel(50, c.fila_linea), 0);
        EXPECT_EQ(img.LeerPixel(101, c.fila_linea), c.reconectada ? 1 : 0) << c.fila_linea;
        EXPECT_EQ(img.LeerPixel(101, c.fila_linea + 5), 1);
    }
}

// A region limits the candidates: a line crossing the region's edge is only
// taken inside it, and nothing outside the region changes.
TEST(QuitaLineas, Region) {
    KSM_Imagen img(300, 100, 0, 200, 0);
    dibujo::Rect(img, 0, 20, 299, 20);
    dibujo::Rect(img, 0, 70, 299, 70);
    KSM_Rect region(100, 0, 199, 50);
    FILTRO_QuitaLineas f(true, 20);
    f.Aplicar(&img, &region);
    EXPECT_EQ(f.num_lineas, 1);
    for (int x = 0; x < 300; ++x) {
        EXPECT_EQ(img.LeerPixel(x, 20), x >= 100 && x <= 199 ? 0 : 1) << x;
        EXPECT_EQ(img.LeerPixel(x, 70), 1) << x;
    }
    KSM_Rect fuera(400, 400, 500, 500);
    FILTRO_QuitaLineas g(true, 20);
    g.Aplicar(&img, &fuera);
    EXPECT_EQ(g.num_lineas, 0);
    EXPECT_EQ(img.LeerPixel(10, 70), 1);
}

// A drawn form page at 200 dpi: ruled lines two pixels thick, crossed by
// vertical and steep slanted strokes three pixels wide; blocks of writing
// between the lines.
TEST(QuitaLineas, FormPageWithHandwriting) {
    const int W = 1700, H = 1100;
    KSM_Imagen trazos(W, H, 0, 200, 0);
    const std::vector<int> filas_linea = {150, 400, 650, 900};
    struct T {
        int x0, y0, x1, y1;
    };
    std::vector<T> lista;
    for (size_t i = 0; i < filas_linea.size(); ++i) {
        const int y = filas_linea[i];
        for (int k = 0; k < 6; ++k) {
            const int x = 200 + 230 * k + 17 * static_cast<int>(i);
            lista.push_back({x, y - 45, x, y + 30});                                    // vertical
            lista.push_back({x + 60, y - 50, x + 60 + (k % 3) - 1 + 12, y + 25});      // slanted
        }
    }
    for (const T& t : lista) Trazo(trazos, t.x0, t.y0, t.x1, t.y1, 3);
    // Writing between the lines, away from them.
    for (int b = 0; b < 10; ++b) dibujo::Rect(trazos, 100 + 150 * b, 250, 110 + 150 * b + (b % 4) * 3, 290);
    KSM_Imagen pagina(trazos);
    for (int y : filas_linea) dibujo::Rect(pagina, 80, y, W - 81, y + 1);

    FILTRO_QuitaLineas f(true, 20);
    f.Aplicar(&pagina, nullptr);
    EXPECT_EQ(f.num_lineas, static_cast<int>(filas_linea.size()));

    auto en_linea = [&](int y) {
        for (int l : filas_linea)
            if (y == l || y == l + 1) return true;
        return false;
    };
    // Off the ruled rows the page is exactly the strokes and the writing.
    int64_t fuera = 0;
    for (int y = 0; y < H; ++y)
        if (!en_linea(y))
            for (int x = 0; x < W; ++x) fuera += pagina.LeerPixel(x, y) != trazos.LeerPixel(x, y);
    EXPECT_EQ(fuera, 0);
    // On the ruled rows: the line is gone, and every stroke crosses them
    // unbroken again (each ruled row holds ink at the stroke's position).
    for (int l : filas_linea) {
        for (int y : {l, l + 1}) {
            for (int x = 0; x < W; ++x) {
                if (pagina.LeerPixel(x, y) == 0) continue;
                bool cerca = false;
                for (int dx = -4; dx <= 4 && !cerca; ++dx)
                    if (x + dx >= 0 && x + dx < W)
                        cerca = trazos.LeerPixel(x + dx, l - 1) || trazos.LeerPixel(x + dx, l + 2);
                EXPECT_TRUE(cerca) << "ink left of a line at " << x << "," << y;
            }
        }
    }
    for (const T& t : lista) {
        for (int y : filas_linea) {
            if (y < t.y0 || y > t.y1) continue;
            int tinta = 0;
            for (int x = std::min(t.x0, t.x1) - 1; x <= std::max(t.x0, t.x1) + 3; ++x)
                tinta += pagina.LeerPixel(x, y) + pagina.LeerPixel(x, y + 1);
            EXPECT_GE(tinta, 4) << "stroke at " << t.x0 << " not reconnected across row " << y;
        }
    }

    // The component's own setting (threshold 0) takes each line with the
    // strokes crossing it as one long object and removes all of it.
    KSM_Imagen pagina0(trazos);
    for (int y : filas_linea) dibujo::Rect(pagina0, 80, y, W - 81, y + 1);
    FILTRO_QuitaLineas f0(true, 0);
    f0.Aplicar(&pagina0, nullptr);
    EXPECT_EQ(f0.num_lineas, static_cast<int>(filas_linea.size()));
    for (int y : filas_linea)
        for (int x = 0; x < W; ++x) ASSERT_EQ(pagina0.LeerPixel(x, y), 0);
    for (int b = 0; b < 10; ++b) EXPECT_EQ(pagina0.LeerPixel(105 + 150 * b, 270), 1);
}

// A real scanned form (300 dpi as its file says): the ruled lines go, the
// text and the vertical rules stay.
TEST(QuitaLineas, ScannedForm) {
    const auto original = dibujo::LeerTiffBN(std::string(KESMO_TESTDATA) + "/scans/form1.tif", 300);
    ASSERT_GT(RachaMasLarga(*original), 150);
    // Pixels of long horizontal runs (ruled lines) and of long vertical runs (vertical rules).
    const int W = original->Ancho(), H = original->Alto();
    std::vector<uint8_t> horizontal(static_cast<size_t>(W) * H), vertical(static_cast<size_t>(W) * H);
    std::vector<uint8_t> candidata(static_cast<size_t>(W) * H);
    std::vector<KSM_Intervalo> r;
    for (int y = 0; y < H; ++y) {
        KSM_RachasFila(*original, y, r);
        for (const KSM_Intervalo& i : r)
            for (int x = i.inicio; x <= i.fin; ++x) {
                if (i.Longitud() >= 60) horizontal[static_cast<size_t>(y) * W + x] = 1;
                if (i.Longitud() >= 20) candidata[static_cast<size_t>(y) * W + x] = 1;
            }
    }
    for (int x = 0; x < W; ++x) {
        int n = 0;
        for (int y = 0; y <= H; ++y) {
            if (y < H && original->LeerPixel(x, y)) {
                ++n;
                continue;
            }
            if (n >= 40)
                for (int k = y - n; k < y; ++k) vertical[static_cast<size_t>(k) * W + x] = 1;
            n = 0;
        }
    }
    // Ink within two rows of a run of 20 or more (the candidates: the scan's
    // lines are up to three rows thick and broken into pieces) may belong to
    // a line; the rest is writing, which only the clean-up of one-row specks
    // may touch.
    std::vector<uint8_t> cerca_linea(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int dy = -2; dy <= 2; ++dy)
                if (y + dy >= 0 && y + dy < H && candidata[static_cast<size_t>(y + dy) * W + x])
                    cerca_linea[static_cast<size_t>(y) * W + x] = 1;
    KSM_Imagen img(*original);
    FILTRO_QuitaLineas f(true, 20);
    f.Aplicar(&img, nullptr);
    EXPECT_GT(f.num_lineas, 20);
    int64_t h_total = 0, h_queda = 0, v_total = 0, v_queda = 0, otros_total = 0, otros_queda = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = static_cast<size_t>(y) * W + x;
            const int antes = original->LeerPixel(x, y), ahora = img.LeerPixel(x, y);
            if (horizontal[i] && !vertical[i]) {
                ++h_total;
                h_queda += ahora;
            } else if (vertical[i]) {
                ++v_total;
                v_queda += ahora;
            } else if (antes && !cerca_linea[i]) {
                ++otros_total;
                otros_queda += ahora;
            }
        }
    // Lines joined to writing or to other lines in a box less than 10 times
    // wider than high (at 300 dpi) are not lines: a few stay.
    EXPECT_LT(h_queda, h_total / 20) << h_queda << " of " << h_total;
    EXPECT_GT(v_queda, v_total * 97 / 100) << v_queda << " of " << v_total;
    EXPECT_GT(otros_queda, otros_total * 97 / 100) << otros_queda << " of " << otros_total;
    EXPECT_LT(RachaMasLarga(img), 60);
}

TEST(QuitaLineas, WrongDepthAndDescription) {
    KSM_ImagenGris gris(40, 40, 200, 0);
    dibujo::ExpectError([&] { FILTRO_QuitaLineas(true, 0).Aplicar(&gris, nullptr); }, "FILTRO_QuitaLineas",
                        "Aplicar", "Se intenta filtrar una imagen que no está en blanco y negro");
    EXPECT_EQ(FILTRO_QuitaLineas(true, 0).DescripcionXML(),
              "<FILTRO Nombre = \"FILTRO_QuitaLineas\">\n<CONFIGURACION>\n<RECONSTRUIR Valor = \"SI\"/>\n"
              "<UMBRAL_LINEA Valor = \"0\"/>\n</CONFIGURACION>\n</FILTRO>");
    EXPECT_EQ(FILTRO_QuitaLineas(false, 25).Configuracion(),
              "<RECONSTRUIR Valor = \"NO\"/>\n<UMBRAL_LINEA Valor = \"25\"/>\n");
}
