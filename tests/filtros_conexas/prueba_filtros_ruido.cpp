// The four noise filters on drawn 1-bit images (expected pictures written by
// hand from each filter's rule), their descriptions byte by byte, and their
// failures.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FILTRO_Dilatacion.h"
#include "FILTRO_EliminaMenorQueCaja.h"
#include "FILTRO_EliminaPorArea.h"
#include "FILTRO_EliminaPorEstructura.h"
#include "imagenes_prueba.h"
#include "comun/excepciones.h"

namespace {

using prueba::Bit;
using prueba::DeDibujo;

std::vector<std::string> Dibujo(const KSM_Imagen& img) {
    std::vector<std::string> d;
    for (int y = 0; y < img.Alto(); ++y) {
        std::string f;
        for (int x = 0; x < img.Ancho(); ++x) f += Bit(img, x, y) == img.tinta ? '#' : '.';
        d.push_back(f);
    }
    return d;
}

const KSM_Mascara kUnos3{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
const KSM_Mascara kUnos5(5, std::vector<int>(5, 1));

// A filter applied to a drawing (with either bit value as ink) gives the
// expected drawing.
struct CasoFiltro {
    const char* nombre;
    std::function<void(KSM_Imagen*, KSM_Rect*)> aplicar;
    std::vector<std::string> antes, despues;
    KSM_Rect region;  // empty: whole image (null region)
};

class Filtro : public testing::TestWithParam<CasoFiltro> {};

TEST_P(Filtro, DibujoEsperado) {
    const CasoFiltro& c = GetParam();
    for (int fondo : {0, 1}) {
        auto img = DeDibujo(c.antes, fondo);
        KSM_Rect region = c.region;
        c.aplicar(img.get(), region.vacio ? nullptr : &region);
        EXPECT_EQ(Dibujo(*img), c.despues) << c.nombre << " fondo " << fondo;
    }
}

auto PorArea(int u) {
    return [u](KSM_Imagen* i, KSM_Rect* r) { FILTRO_EliminaPorArea(u).Aplicar(i, r); };
}
auto MenorQueCaja(int a, int h) {
    return [a, h](KSM_Imagen* i, KSM_Rect* r) { FILTRO_EliminaMenorQueCaja(a, h).Aplicar(i, r); };
}
auto Estructura(const KSM_Mascara& m, KSM_Punto c) {
    return [m, c](KSM_Imagen* i, KSM_Rect* r) { FILTRO_EliminaPorEstructura(m, c).Aplicar(i, r); };
}
auto Dilatacion(const KSM_Mascara& m, KSM_Punto c) {
    return [m, c](KSM_Imagen* i, KSM_Rect* r) { FILTRO_Dilatacion(m, c).Aplicar(i, r); };
}

INSTANTIATE_TEST_SUITE_P(
    Tabla, Filtro,
    testing::Values(
        // A 4-pixel speck goes, a 5-pixel one (8-connected) stays.
        CasoFiltro{"area_5",
                   PorArea(5),
                   {"##......#.", "##.......#", "........#.", ".........#", "........#."},
                   {"........#.", ".........#", "........#.", ".........#", "........#."},
                   KSM_Rect()},
        CasoFiltro{"area_6", PorArea(6), {"##...#", "##..#.", "...#..", "..#...", ".#...."},
                   {"......", "......", "......", "......", "......"}, KSM_Rect()},
        CasoFiltro{"area_1_nada", PorArea(1), {"#..", "..#"}, {"#..", "..#"}, KSM_Rect()},
        // Measured inside the region only: 3 of the 10 pixels of the line
        // are in it and go; the rest of the line stays.
        CasoFiltro{"area_recortada",
                   PorArea(5),
                   {"..........", "##########", ".........."},
                   {"..........", "...#######", ".........."},
                   KSM_Rect(0, 0, 2, 2)},
        CasoFiltro{"area_region_fuera", PorArea(50), {"#.", ".#"}, {"#.", ".#"}, KSM_Rect(5, 5, 9, 9)},
        // A 12 x 3 stroke stays (wide enough); a 5 x 5 blob goes; a speck
        // inside a kept frame's box comes back with it, one outside goes.
        CasoFiltro{"caja_10",
                   MenorQueCaja(10, 10),
                   {"#####..............", "#####..............", "#####..............", "#####..............",
                    "#####..............", "...................", "......############.", "......#..........#.",
                    "#.....#...#......#.", "......#..........#.", "......############.", "...................",
                    "############.......", "############.......", "############......."},
                   {"...................", "...................", "...................", "...................",
                    "...................", "...................", "......############.", "......#..........#.",
                    "......#...#......#.", "......#..........#.", "......############.", "...................",
                    "############.......", "############.......", "############......."},
                   KSM_Rect()},
        CasoFiltro{"caja_alto", MenorQueCaja(10, 3), {"#...#", "#....", "#...#"}, {"#....", "#....", "#...."},
                   KSM_Rect()},
        // With a region: its right column and bottom row are not cleared,
        // so the specks there stay; outside the region nothing changes.
        CasoFiltro{"caja_region",
                   MenorQueCaja(4, 4),
                   {"#.....#", ".#..#..", "....#..", "#...#.#"},
                   {"#.....#", "....#..", "....#..", "#...#.#"},
                   KSM_Rect(1, 1, 4, 3)},
        // 3 x 3 of ones: the thin line goes; the thick bar stays with its
        // 4-connected tail; a pixel touching the bar only at a corner goes.
        CasoFiltro{"estructura",
                   Estructura(kUnos3, KSM_Punto(1, 1)),
                   {"............", ".##########.", "............", ".####.......", ".#####......", ".####.#.....",
                    "....#.......", "....#......#", "...........#", "............", "............"},
                   {"............", "............", "............", ".####.......", ".#####......", ".####.......",
                    "....#.......", "....#.......", "............", "............", "............"},
                   KSM_Rect()},
        // The last two placements are not tried: a 3 x 3 block whose top row
        // is at h - 5 is found, one at h - 4 is not; likewise for columns.
        CasoFiltro{"estructura_borde_inferior",
                   Estructura(kUnos3, KSM_Punto(1, 1)),
                   {".........", ".........", ".........", ".........", ".........", ".........", "###......",
                    "###.###..", "###.###..", "....###..", "........."},
                   {".........", ".........", ".........", ".........", ".........", ".........", "###......",
                    "###......", "###......", ".........", "........."},
                   KSM_Rect()},
        CasoFiltro{"estructura_borde_derecho",
                   Estructura(kUnos3, KSM_Punto(1, 1)),
                   {"......###..", "......###..", "......###..", "...........", ".......###.", ".......###.",
                    ".......###.", "...........", "..........."},
                   {"......###..", "......###..", "......###..", "...........", "...........", "...........",
                    "...........", "...........", "..........."},
                   KSM_Rect()},
        // Zeros in the mask must lie on background: only isolated pixels fit.
        CasoFiltro{"estructura_aislados",
                   Estructura({{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, KSM_Punto(1, 1)),
                   {"..........", ".#.##.....", "..........", "..#.......", "......#...", "..........", "..........",
                    ".........."},
                   {"..........", ".#........", "..........", "..#.......", "......#...", "..........", "..........",
                    ".........."},
                   KSM_Rect()},
        // Cells other than 0 and 1 accept anything; a short row reads as 0,
        // so the pixel below-right of the centre must be background.
        CasoFiltro{"estructura_comodin",
                   Estructura({{2, 2, 2}, {2, 1, 0}, {2}}, KSM_Punto(1, 1)),
                   {"........", ".##.#...", "..#.....", "...#....", "........", "........"},
                   {"........", "....#...", "........", "........", "........", "........"},
                   KSM_Rect()},
        // 5 x 5 of ones centred at (1, 1): one pixel up and left, three down
        // and right, clipped to the image; ink in the zone's last column or
        // row does not spread.
        CasoFiltro{"dilatacion",
                   Dilatacion(kUnos5, KSM_Punto(1, 1)),
                   {"..........", "..#.......", ".........#", "..........", "..........", "..........",
                    "......#...", "#........."},
                   {".#####....", ".#####....", ".#####...#", ".#####....", ".#####....", ".....#####",
                    ".....#####", "#....#####"},
                   KSM_Rect()},
        CasoFiltro{"dilatacion_region",
                   Dilatacion({{1, 1}}, KSM_Punto(1, 0)),
                   {"...#....#", "...#....#", "...#....#"},
                   {"...#....#", "..##....#", "...#....#"},
                   KSM_Rect(0, 1, 8, 2)},
        // A centre on a 0 cell leaves the ink where it was and adds the
        // shifted copy.
        CasoFiltro{"dilatacion_desplazada", Dilatacion({{1, 0}}, KSM_Punto(1, 0)), {".#...", ".....", "....."},
                   {"##...", ".....", "....."}, KSM_Rect()}),
    [](const testing::TestParamInfo<CasoFiltro>& i) { return std::string(i.param.nombre); });

TEST(Filtros, EstructuraCentroInvalido) {
    for (const auto& [m, c] : std::vector<std::pair<KSM_Mascara, KSM_Punto>>{
             {{{1, 0, 1}}, KSM_Punto(1, 0)},
             {kUnos3, KSM_Punto(3, 1)},
             {kUnos3, KSM_Punto(1, -1)},
             {{{2, 2}}, KSM_Punto(0, 0)},
             {{}, KSM_Punto(0, 0)},
             {{{1, 1, 1}, {1}}, KSM_Punto(2, 1)}}) {
        comun::ExcepcionExacta([&] { FILTRO_EliminaPorEstructura f(m, c); }, "FILTRO_EliminaPorEstructura",
                         "FILTRO_EliminaPorEstructura", "El centro debe coincidir con un pixel activo de la mascara");
    }
}

TEST(Filtros, ImagenesQueNoSonBN) {
    KSM_ImagenGris gris(40, 20, 200, 0);
    KSM_ImagenColor color(40, 20, 200, 0);
    for (KSM_Imagen* img : {static_cast<KSM_Imagen*>(&gris), static_cast<KSM_Imagen*>(&color)}) {
        comun::ExcepcionExacta([&] { FILTRO_EliminaPorArea(5).Aplicar(img, nullptr); }, "FILTRO_EliminaPorArea", "Aplicar",
                         "Se intenta filtrar una imagen que no está en blanco y negro");
        comun::ExcepcionExacta([&] { FILTRO_Dilatacion(kUnos5, KSM_Punto(1, 1)).Aplicar(img, nullptr); }, "FILTRO_Dilatacion",
                         "Aplicar", "Se intenta dilatar una imagen que no esta en BN");
        comun::ExcepcionExacta([&] { FILTRO_EliminaMenorQueCaja(3, 3).Aplicar(img, nullptr); },
                         "FILTRO_EliminaMenorQueCaja", "Aplicar",
                         "Se intenta filtrar una imagen que no está en blanco y negro");
        comun::ExcepcionExacta([&] { FILTRO_EliminaPorEstructura(kUnos3, KSM_Punto(1, 1)).Aplicar(img, nullptr); },
                         "FILTRO_EliminaPorEstructura", "Aplicar",
                         "Se intenta filtrar una imagen que no está en blanco y negro");
    }
    comun::ExcepcionExacta([&] { FILTRO_EliminaPorArea(5).Aplicar(nullptr, nullptr); }, "FILTRO_EliminaPorArea", "Aplicar",
                     "La imagen esta a Null");
    KSM_Imagen vacia;
    EXPECT_THROW(FILTRO_Dilatacion(kUnos5, KSM_Punto(1, 1)).Aplicar(&vacia, nullptr), KSM_Excepcion);
    // Regions that miss the image: nothing for the area filter, the region
    // copy's refusal for the others.
    KSM_Imagen bn(10, 10, 0, 200, 0);
    KSM_Rect fuera(20, 20, 30, 30);
    FILTRO_EliminaPorArea(5).Aplicar(&bn, &fuera);
    EXPECT_THROW(FILTRO_EliminaMenorQueCaja(3, 3).Aplicar(&bn, &fuera), KSM_Excepcion);
    EXPECT_THROW(FILTRO_EliminaPorEstructura(kUnos3, KSM_Punto(1, 1)).Aplicar(&bn, &fuera), KSM_Excepcion);
    EXPECT_THROW(FILTRO_Dilatacion(kUnos3, KSM_Punto(1, 1)).Aplicar(&bn, &fuera), KSM_Excepcion);
}

struct CasoDescripcion {
    std::function<std::string()> describir;
    std::string esperado;
};

class Descripcion : public testing::TestWithParam<CasoDescripcion> {};

TEST_P(Descripcion, ByteAByte) { EXPECT_EQ(GetParam().describir(), GetParam().esperado); }

INSTANTIATE_TEST_SUITE_P(
    Tabla, Descripcion,
    testing::Values(
        CasoDescripcion{[] { return FILTRO_EliminaPorArea(5).DescripcionXML(); },
                        "<FILTRO Nombre = \"FILTRO_EliminaPorArea\">\n<CONFIGURACION>\n"
                        "<UMBRAL_AREA Valor = \"5\"/>\n</CONFIGURACION>\n</FILTRO>"},
        CasoDescripcion{[] { return FILTRO_EliminaPorArea(-300).DescripcionXML(); },
                        "<FILTRO Nombre = \"FILTRO_EliminaPorArea\">\n<CONFIGURACION>\n"
                        "<UMBRAL_AREA Valor = \"-300\"/>\n</CONFIGURACION>\n</FILTRO>"},
        CasoDescripcion{[] { return FILTRO_EliminaMenorQueCaja(10, 2).DescripcionXML(); },
                        "<FILTRO Nombre = \"FILTRO_EliminaMenorQueCaja\">\n<CONFIGURACION>\n"
                        "<ANCHO_CAJA Valor = \"10.00\"/>\n<ALTO_CAJA Valor = \"2.00\"/>\n</CONFIGURACION>\n</FILTRO>"},
        CasoDescripcion{[] { return FILTRO_EliminaMenorQueCaja(0, -1).Configuracion(); },
                        "<ANCHO_CAJA Valor = \"0.00\"/>\n<ALTO_CAJA Valor = \"-1.00\"/>\n"},
        CasoDescripcion{[] { return FILTRO_EliminaPorEstructura(kUnos3, KSM_Punto(1, 1)).DescripcionXML(); },
                        "<FILTRO Nombre = \"FILTRO_EliminaPorEstructura\">\n<CONFIGURACION>\n"
                        "<MASCARA Valor = \"3,3,1,1,1,1,1,1,1,1,1\"/>\n</CONFIGURACION>\n</FILTRO>"},
        // Column by column: all rows of column 0, then column 1, ...
        CasoDescripcion{[] { return FILTRO_Dilatacion({{1, 2, 3}, {4, 5, 6}}, KSM_Punto(0, 0)).DescripcionXML(); },
                        "<FILTRO Nombre = \"FILTRO_Dilatacion\">\n<CONFIGURACION>\n"
                        "<MASCARA Valor = \"2,3,1,4,2,5,3,6\"/>\n</CONFIGURACION>\n</FILTRO>"},
        CasoDescripcion{[] { return FILTRO_Morfologico(kUnos3, KSM_Punto(1, 1)).DescripcionXML(); },
                        "<FILTRO Nombre = \"FILTRO_Morfologico\">\n<CONFIGURACION>\n</CONFIGURACION>\n</FILTRO>"}));

}  // namespace
