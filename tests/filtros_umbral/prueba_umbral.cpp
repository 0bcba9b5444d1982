// Thresholds and colour to grey, against plain reference computations
// written from the definitions (window sums, tone table rule).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KSM_Umbralizado.h"
#include "TRANSF_ColorAGrises.h"
#include "TRANSF_UmbralizadoLocal.h"
#include "TRANSF_UmbralizadoLocalBruto.h"
#include "comun/excepciones.h"
#include "imagenes_prueba.h"

namespace {

using prueba::GrisSintetica;

// ---------- references ----------

// Ink flags, row by row.
using Mapa = std::vector<uint8_t>;

// Marks a pixel as ink when its grey level is strictly below u, one entry per pixel in row order.
Mapa RefGlobal(const KSM_Imagen& g, int u) {
    Mapa m;
    for (int y = 0; y < g.Alto(); ++y)
        for (int x = 0; x < g.Ancho(); ++x) m.push_back(g.LeerPixel(x, y) < u);
    return m;
}

// Window of side n clipped to the image, last column and row left out;
// a clipped window without width (or height) averages its one column (row).
Mapa RefDirecto(const KSM_Imagen& g, const int* tabla, int n) {
    // The radius is n / 2, and the loops stop before x1 and y1. For n = 5 at x = 10, columns 8 to
    // 11 are summed, which is 4 columns. At x = 0 only columns 0 and 1 are summed. With n = 0 or a
    // width of 1 the window widens to the single column x0.
    const int w = g.Ancho(), h = g.Alto(), r = n / 2;
    Mapa m;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int x0 = std::max(x - r, 0), x1 = std::min(x + r, w - 1);
            int y0 = std::max(y - r, 0), y1 = std::min(y + r, h - 1);
            if (x1 == x0) x1 = x0 + 1;
            if (y1 == y0) y1 = y0 + 1;
            int64_t s = 0;
            for (int l = y0; l < y1; ++l)
                for (int k = x0; k < x1; ++k) s += g.LeerPixel(k, l);
            // Integer division truncates the mean before it indexes the tone table.
            m.push_back(g.LeerPixel(x, y) < tabla[s / ((x1 - x0) * (y1 - y0))]);
        }
    return m;
}

// Window of side 2^v, columns x - H ... x + H - 1 and rows y - H ... y + H - 1,
// positions outside the image white; summed with a table of prefix sums
// over the image framed in white.
Mapa RefDeslizante(const KSM_Imagen& g, const int* tabla, int v) {
    // The window's side W is 2^v, so v = 5 gives 32 and H = 16. An image narrower or shorter than
    // W goes to the clipped window of side W instead. The white frame W wide is larger than H, so
    // every window stays inside the framed table.
    const int W = 1 << v, H = W / 2, w = g.Ancho(), h = g.Alto();
    if (w < W || h < W) return RefDirecto(g, tabla, W);
    const int pw = w + 2 * W, ph = h + 2 * W;
    // The prefix table has an extra zero row and column, so the recurrence needs no special cases
    // at the edges.
    std::vector<int64_t> I(static_cast<size_t>(pw + 1) * (ph + 1), 0);
    auto P = [&](int X, int Y) {  // framed pixel
        const int x = X - W, y = Y - W;
        return (x < 0 || y < 0 || x >= w || y >= h) ? 255 : g.LeerPixel(x, y);
    };
    for (int Y = 0; Y < ph; ++Y)
        for (int X = 0; X < pw; ++X)
            I[(Y + 1) * (pw + 1) + X + 1] = P(X, Y) + I[Y * (pw + 1) + X + 1] + I[(Y + 1) * (pw + 1) + X] -
                                            I[Y * (pw + 1) + X];
    auto suma = [&](int X0, int Y0, int X1, int Y1) {  // [X0, X1) x [Y0, Y1), framed
        return I[Y1 * (pw + 1) + X1] - I[Y0 * (pw + 1) + X1] - I[Y1 * (pw + 1) + X0] + I[Y0 * (pw + 1) + X0];
    };
    Mapa m;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The framed coordinates are the image ones plus W. Each window holds W * W pixels, so
            // shifting by 2v divides by 4^v exactly: 1024 when v = 5.
            const int64_t s = suma(x - H + W, y - H + W, x + H + W, y + H + W);
            m.push_back(g.LeerPixel(x, y) < tabla[s >> (2 * v)]);
        }
    return m;
}

Mapa Leido(const KSM_Imagen& r) {
    Mapa m;
    for (int y = 0; y < r.Alto(); ++y)
        for (int x = 0; x < r.Ancho(); ++x) m.push_back(r.LeerPixel(x, y) == 1);
    return m;
}

// 1-bit, background 0, ink 1, the source's size and DPI, padding bits 0.
void ComprobarResultado(const KSM_Imagen& r, const KSM_Imagen& g) {
    ASSERT_EQ(r.BitsPorPixel(), 1);
    EXPECT_EQ(r.Ancho(), g.Ancho());
    EXPECT_EQ(r.Alto(), g.Alto());
    EXPECT_EQ(r.que_es_fondo, 0);
    EXPECT_EQ(r.tinta, 1);
    EXPECT_EQ(r.DPIX(), g.DPI());
    EXPECT_EQ(r.DPIY(), g.DPI());
    const int w = r.Ancho();
    for (int y = 0; y < r.Alto(); ++y)
        for (int b = w / 8; b < r.bytes_por_fila; ++b) {
            // The first partial byte keeps its top w % 8 bits as pixels and checks the rest. For w
            // = 33 that is byte 4 with mask 0x7F. When w is a multiple of 8, that whole byte is
            // padding.
            const uint8_t mascara = b == w / 8 ? static_cast<uint8_t>(0xFF >> (w % 8)) : 0xFF;
            ASSERT_EQ(r.filas[y][b] & mascara, 0) << "fila " << y << " byte " << b;
        }
}

std::unique_ptr<KSM_ImagenGris> Uniforme(int w, int h, int v) {
    auto g = std::make_unique<KSM_ImagenGris>(w, h, 200, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) g->EscribirPixel(x, y, v);
    return g;
}

// ---------- tone table ----------

TEST(TablaDeTonos, ReglaDelCuartoDeTono) {
    // Below 40 the value is held at 40, and above 214 it is held at 180. The sum of 28083 checks
    // the whole table at once.
    const auto t = TablaDeTonos();
    // floor(0.8 m + 8) = floor((4m + 40) / 5), one less at the multiples of
    // 5 from 45 to 75, where the single-precision sum falls just short.
    int suma = 0;
    for (int m = 0; m < 256; ++m) {
        int esperado = m < 40 ? 40 : m > 214 ? 180 : (4 * m + 40) / 5;
        if (m >= 45 && m <= 75 && m % 5 == 0) --esperado;
        EXPECT_EQ(t[m], esperado) << m;
        suma += t[m];
    }
    EXPECT_EQ(suma, 28083);
    // For example, m = 100 gives (400 + 40) / 5 = 88. m = 45 gives 44 by the formula, one less at
    // 43.
    const std::pair<int, int> valores[] = {{41, 40}, {44, 43}, {45, 43}, {46, 44}, {75, 67}, {100, 88},
                                           {128, 110}, {150, 128}, {214, 179}, {215, 180}};
    for (auto [m, v] : valores) EXPECT_EQ(t[m], v) << m;
}

// ---------- global threshold ----------

struct CasoGlobal {
    int ancho, alto, umbral;
};

class Global : public ::testing::TestWithParam<CasoGlobal> {};

TEST_P(Global, IgualQueLaComparacionPixelAPixel) {
    const auto c = GetParam();
    // The seed depends on the size, so each case gets its own image.
    auto g = GrisSintetica(c.ancho, c.alto, c.ancho * 31 + c.alto);
    KSM_Imagen r;
    UmbralizadoGlobal(*g, r, c.umbral);
    ComprobarResultado(r, *g);
    EXPECT_EQ(Leido(r), RefGlobal(*g, c.umbral));
    EXPECT_EQ(r.origen.x, 0);
    EXPECT_EQ(r.origen.y, 0);
}

// The thresholds include 0, -5, 256 and 1000, outside 0 to 255. Because the test is a strict
// less-than, 0 and -5 give no ink, while 256 and 1000 mark every pixel.
INSTANTIATE_TEST_SUITE_P(Casos, Global,
                         ::testing::Values(CasoGlobal{1, 1, 128}, CasoGlobal{31, 7, 128}, CasoGlobal{32, 5, 100},
                                           CasoGlobal{33, 9, 150}, CasoGlobal{95, 40, 128},
                                           CasoGlobal{257, 13, 200}, CasoGlobal{64, 3, 0},
                                           CasoGlobal{64, 3, 256}, CasoGlobal{70, 3, -5},
                                           CasoGlobal{70, 3, 1000}));

TEST(Global, LimitesDelUmbral) {
    auto blanco = Uniforme(45, 6, 255);
    auto negro = Uniforme(45, 6, 0);
    KSM_Imagen r;
    // Level 255 is not below 255, so white never becomes ink even at the largest level.
    UmbralizadoGlobal(*blanco, r, 255);
    EXPECT_EQ(prueba::ContarTinta(r), 0);
    UmbralizadoGlobal(*negro, r, 0);
    EXPECT_EQ(prueba::ContarTinta(r), 0);
    UmbralizadoGlobal(*blanco, r, 256);
    EXPECT_EQ(prueba::ContarTinta(r), 45 * 6);
}

TEST(Global, ResultadoSobreLaPropiaImagen) {
    auto g = GrisSintetica(77, 20, 5);
    // The expected map is taken before the call, because the call overwrites the source image in
    // place.
    const Mapa esperado = RefGlobal(*g, 140);
    UmbralizadoGlobal(*g, *g, 140);
    ASSERT_EQ(g->BitsPorPixel(), 1);
    // The object keeps its grey class; its pixels are read as 1-bit ones.
    const KSM_Imagen bn(static_cast<const KSM_Imagen*>(g.get()));
    EXPECT_EQ(Leido(bn), esperado);
}

// ---------- local threshold ----------

struct CasoLocal {
    int ancho, alto, ventana;
};

class Local : public ::testing::TestWithParam<CasoLocal> {};

TEST_P(Local, IgualQueLaSumaDeLaVentana) {
    const auto c = GetParam();
    const auto t = TablaDeTonos();
    auto g = GrisSintetica(c.ancho, c.alto, c.ancho * 7 + c.alto * 3 + c.ventana);
    KSM_Imagen r;
    // Here ventana is the exponent v, so 5 means a window 32 pixels on a side.
    UmbralizadoLocal(*g, r, t.data(), c.ventana);
    ComprobarResultado(r, *g);
    EXPECT_EQ(Leido(r), RefDeslizante(*g, t.data(), c.ventana));
}

// The sizes sit on both sides of 2^v. With v = 5, 31 by 31 uses the clipped window and 32 by 32
// the sliding one. With v = 6, 70 by 60 is clipped because 60 < 64, and 70 by 80 slides.
INSTANTIATE_TEST_SUITE_P(
    Casos, Local,
    ::testing::Values(CasoLocal{32, 32, 5}, CasoLocal{33, 40, 5}, CasoLocal{100, 37, 5}, CasoLocal{64, 64, 5},
                      CasoLocal{95, 33, 5}, CasoLocal{203, 150, 5}, CasoLocal{20, 1000, 5},
                      CasoLocal{1000, 20, 5}, CasoLocal{31, 31, 5}, CasoLocal{1, 1, 5}, CasoLocal{1, 50, 5},
                      CasoLocal{50, 1, 5}, CasoLocal{2, 2, 5}, CasoLocal{9, 9, 1}, CasoLocal{41, 17, 3},
                      CasoLocal{70, 80, 6}, CasoLocal{70, 60, 6}, CasoLocal{2, 2, 1}, CasoLocal{3, 7, 1},
                      CasoLocal{5, 4, 2}, CasoLocal{35, 33, 5}, CasoLocal{1030, 40, 5}));

// Ink inside the frame of pixels at least 16 from every edge.
int TintaInterior(const KSM_Imagen& r) {
    // Leaves out the 16-pixel border where a v = 5 window reaches past the image into white.
    int n = 0;
    for (int y = 16; y < r.Alto() - 16; ++y)
        for (int x = 16; x < r.Ancho() - 16; ++x) n += r.LeerPixel(x, y);
    return n;
}

TEST(Local, CasosDeLosTonos) {
    const auto t = TablaDeTonos();
    KSM_Imagen r;
    UmbralizadoLocal(*Uniforme(100, 80, 255), r, t.data(), 5);
    EXPECT_EQ(prueba::ContarTinta(r), 0);  // mean 255, threshold 180
    UmbralizadoLocal(*Uniforme(100, 80, 0), r, t.data(), 5);
    EXPECT_EQ(prueba::ContarTinta(r), 100 * 80);  // threshold 40 inside, more near the edges
    auto g = Uniforme(100, 80, 100);
    UmbralizadoLocal(*g, r, t.data(), 5);
    EXPECT_EQ(TintaInterior(r), 0);  // threshold t[100] = 88
    // Near the edges the window takes in white: at column 0 half of it is
    // outside, mean (100 + 255) / 2 = 177, threshold t[177] = 149 > 100.
    EXPECT_EQ(t[177], 149);
    EXPECT_EQ(r.LeerPixel(0, 40), 1);
    EXPECT_EQ(r.LeerPixel(16, 40), 0);  // mean 100 exactly there
    // A row of 60 in a window of 32 rows barely lowers the mean. So exactly the 60 stroke pixels
    // turn to ink and none of their neighbours do.
    for (int x = 20; x < 80; ++x) g->EscribirPixel(x, 40, 60);  // a dark stroke
    UmbralizadoLocal(*g, r, t.data(), 5);
    EXPECT_EQ(TintaInterior(r), 60);
    for (int x = 20; x < 80; ++x) EXPECT_EQ(r.LeerPixel(x, 40), 1);
}

TEST(Local, ImagenEstrechaNoQuedaEnBlanco) {
    const auto t = TablaDeTonos();
    // With a width of 20, under 32, the image goes to the clipped window of side 32, not 5.
    auto g = GrisSintetica(20, 1000, 3);
    KSM_Imagen r;
    UmbralizadoLocal(*g, r, t.data(), 5);
    EXPECT_GT(prueba::ContarTinta(r), 0);
    EXPECT_EQ(Leido(r), RefDirecto(*g, t.data(), 32));
}

TEST(Local, ImagenesRealesEscaneadas) {
    const auto t = TablaDeTonos();
    for (const char* nombre : {"w91frag.jpg", "lucasta.047.jpg"}) {
        auto g = prueba::LeerJpegGris(prueba::RutaEscaneo(nombre));
        KSM_Imagen r;
        UmbralizadoLocal(*g, r, t.data(), 5);
        ComprobarResultado(r, *g);
        const Mapa ref = RefDeslizante(*g, t.data(), 5);
        EXPECT_EQ(Leido(r), ref) << nombre;
        // A printed page: some ink, mostly paper.
        const int tinta = prueba::ContarTinta(r);
        // Between 1% and 50% of the pixels is taken as the ink of a printed page.
        EXPECT_GT(tinta, g->Ancho() * g->Alto() / 100) << nombre;
        EXPECT_LT(tinta, g->Ancho() * g->Alto() / 2) << nombre;
    }
}

TEST(Local, DirectoConVentanasPequenas) {
    const auto t = TablaDeTonos();
    auto g = GrisSintetica(53, 29, 11);
    // In the direct version n is a side in pixels. A negative n acts as 0, and 200 is larger than
    // the image, so every window is clipped to the whole image.
    for (int n : {-4, 0, 1, 2, 3, 5, 32, 200}) {
        KSM_Imagen r;
        UmbralizadoLocalDirecto(*g, r, t.data(), n);
        ComprobarResultado(r, *g);
        EXPECT_EQ(Leido(r), RefDirecto(*g, t.data(), std::max(n, 0))) << n;
    }
}

// ---------- transformations ----------

TEST(TRANSF_UmbralizadoLocal, MismoResultadoConElOrigenDeLaFuente) {
    const auto t = TablaDeTonos();
    auto g = GrisSintetica(150, 90, 17);
    g->origen = KSM_Punto(30, 40);
    TRANSF_UmbralizadoLocal u(t.data(), 5);
    // The transform records the source width in ancho and copies the source origin to the result.
    auto r = u.Aplicar(g.get());
    ComprobarResultado(*r, *g);
    EXPECT_EQ(u.ancho, 150);
    EXPECT_EQ(Leido(*r), RefDeslizante(*g, t.data(), 5));
    EXPECT_EQ(r->origen.x, 30);
    EXPECT_EQ(r->origen.y, 40);
}

TEST(TRANSF_UmbralizadoLocal, ImagenPequenaVaAlDirectoConLadoVentana) {
    // Below the 32-pixel window the number 5 is taken as a side in pixels.
    const auto t = TablaDeTonos();
    auto g = GrisSintetica(40, 25, 23);
    g->origen = KSM_Punto(1, 2);
    auto r = TRANSF_UmbralizadoLocal(t.data(), 5).Aplicar(g.get());
    ComprobarResultado(*r, *g);
    EXPECT_EQ(Leido(*r), RefDirecto(*g, t.data(), 5));
    EXPECT_EQ(r->origen.x, 1);
    // For this small image the raw transform gives the same map and also keeps the origin.
    auto b = TRANSF_UmbralizadoLocalBruto(t.data(), 5).Aplicar(g.get());
    EXPECT_EQ(Leido(*b), Leido(*r));
    EXPECT_EQ(b->origen.y, 2);
}

// ---------- colour to grey ----------

TEST(TRANSF_ColorAGrises, ColoresPuros) {
    struct Caso {
        int r, g, b, gris;
    };
    // The grey level is (76 r + 150 g + 28 b) / 254. The weights sum to 254, so white stays 255.
    // Pure red gives 255 * 76 / 254, which truncates to 76.
    const Caso casos[] = {{255, 0, 0, 76}, {0, 255, 0, 150}, {0, 0, 255, 28}, {255, 255, 255, 255},
                          {0, 0, 0, 0},    {100, 50, 200, (100 * 76 + 50 * 150 + 200 * 28) / 254}};
    KSM_ImagenColor c(6, 1, 300, 0);
    // Red goes in the lowest byte, green in the next, blue in the third.
    for (int i = 0; i < 6; ++i) c.EscribirPixel(i, 0, casos[i].r | (casos[i].g << 8) | (casos[i].b << 16));
    c.origen = KSM_Punto(4, 5);
    auto g = TRANSF_ColorAGrises(76, 150, 28).Aplicar(&c);
    ASSERT_EQ(g->BitsPorPixel(), 8);
    EXPECT_NE(dynamic_cast<KSM_ImagenGris*>(g.get()), nullptr);
    EXPECT_EQ(g->DPI(), 300);
    EXPECT_EQ(g->origen.x, 4);
    EXPECT_EQ(g->origen.y, 5);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g->LeerPixel(i, 0), casos[i].gris) << i;
}

TEST(TRANSF_ColorAGrises, ImagenAleatoriaYFactoresExtremos) {
    KSM_ImagenColor c(37, 11, 200, 0);
    std::mt19937 rng(9);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x) c.EscribirPixel(x, y, static_cast<int>(rng() & 0xFFFFFF));
    // The last factors overflow 32 bits. The reference wraps the same way, divides as signed so
    // the result truncates toward zero, and keeps the low byte.
    const int factores[][3] = {{76, 150, 28}, {1, 1, 1}, {-76, 300, 0}, {2000000000, 2000000000, 7}};
    for (auto& f : factores) {
        auto g = TRANSF_ColorAGrises(f[0], f[1], f[2]).Aplicar(&c);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 37; ++x) {
                const uint32_t v = static_cast<uint32_t>(c.LeerColor(x, y));
                // 32-bit arithmetic as the machine wraps it.
                const uint32_t s = (v & 0xFF) * static_cast<uint32_t>(f[0]) +
                                   ((v >> 8) & 0xFF) * static_cast<uint32_t>(f[1]) +
                                   ((v >> 16) & 0xFF) * static_cast<uint32_t>(f[2]);
                ASSERT_EQ(g->LeerPixel(x, y), static_cast<uint8_t>(static_cast<int32_t>(s) / 254));
            }
    }
}

// ---------- preconditions ----------

// Any method: these failures are checked by object and message.
void EsperarError(const std::function<void()>& f, const std::string& objeto, const std::string& detalle) {
    // The method name is left empty, so only the object and the detail are compared.
    comun::ExcepcionConTextos(f, objeto, "", detalle);
}

TEST(Precondiciones, ProfundidadesYArgumentos) {
    const auto t = TablaDeTonos();
    KSM_Imagen bn(40, 40, 0, 200, 0);
    KSM_ImagenColor color(40, 40, 200, 0);
    KSM_ImagenGris gris(40, 40, 200, 0);
    KSM_Imagen vacia, r;
    EsperarError([&] { UmbralizadoGlobal(bn, r, 100); }, "KSM_ImagenGris", "La imagen no es de niveles de gris");
    EsperarError([&] { UmbralizadoLocal(color, r, t.data(), 5); }, "KSM_ImagenGris",
                 "La imagen no es de niveles de gris");
    EsperarError([&] { UmbralizadoLocalDirecto(vacia, r, t.data(), 5); }, "KSM_ImagenGris", "Imagen sin bitmap");
    // Free functions report under the object KSM_ImagenGris. A window of 0 or 16 is refused, while
    // 5 is accepted.
    EsperarError([&] { UmbralizadoLocal(gris, r, nullptr, 5); }, "KSM_ImagenGris", "La tabla de tonos esta a Null");
    EsperarError([&] { UmbralizadoLocal(gris, r, t.data(), 0); }, "KSM_ImagenGris", "Tamaño de ventana no valido");
    EsperarError([&] { UmbralizadoLocal(gris, r, t.data(), 16); }, "KSM_ImagenGris", "Tamaño de ventana no valido");
    EsperarError([&] { TRANSF_UmbralizadoLocal(t.data(), 5).Aplicar(&bn); }, "TRANSF_UmbralizadoLocal",
                 "La imagen no es de niveles de gris");
    // A null image gets its own message here, unlike in TRANSF_Reescalar.
    EsperarError([&] { TRANSF_UmbralizadoLocal(t.data(), 5).Aplicar(nullptr); }, "TRANSF_UmbralizadoLocal",
                 "La imagen esta a Null");
    EsperarError([&] { TRANSF_UmbralizadoLocalBruto(t.data(), 5).Aplicar(&color); },
                 "TRANSF_UmbralizadoLocalBruto", "La imagen no es de niveles de gris");
    EsperarError([&] { TRANSF_ColorAGrises(76, 150, 28).Aplicar(&gris); }, "TRANSF_ColorAGrises",
                 "La imagen no es de color");
    EsperarError([&] { TRANSF_ColorAGrises(76, 150, 28).Aplicar(&vacia); }, "TRANSF_ColorAGrises",
                 "Imagen sin bitmap");
}

}  // namespace
