// Row runs and FILTRO_QuitaRachas, against plain pixel-by-pixel readings of
// the same rules.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "FILTRO_QuitaRachas.h"
#include "KSM_Intervalo.h"
#include "dibujo.h"

namespace {

// Reference reading of row y: each maximal run of pixels equal to 1 becomes an inclusive interval,
// so a row 0 1 1 0 1 of width 5 gives (1, 2) and (4, 4). inicio stays -1 while no run is open.
std::vector<KSM_Intervalo> RachasLentas(const KSM_Imagen& img, int y) {
    std::vector<KSM_Intervalo> r;
    int inicio = -1;
    for (int x = 0; x < img.Ancho(); ++x) {
        const int v = img.LeerPixel(x, y);
        if (v == 1 && inicio < 0) inicio = x;
        // A run ends at the pixel just before the first background pixel after it.
        if (v == 0 && inicio >= 0) {
            r.emplace_back(inicio, x - 1);
            inicio = -1;
        }
    }
    // A run still open at the last column has no background pixel after it, so it is closed at
    // width - 1 here; the full row drawn in MatchPixelReading depends on this.
    if (inicio >= 0) r.emplace_back(inicio, img.Ancho() - 1);
    return r;
}

// The horizontal and vertical passes as written: counts, background lines
// drawn with DibujarLinea from the start of the run to the pixel ending it.
void QuitaRachasLento(KSM_Imagen& img, KSM_Rect zona, int uh, int uv) {
    // A threshold of 0 or below switches a pass off, so the case {-1, 9} in ThresholdsBothWays
    // runs only the vertical pass.
    if (uh > 0)
        for (int y = zona.y0; y <= zona.y1; ++y) {
            int n = 0;
            for (int x = zona.x0; x <= zona.x1; ++x) {
                if (img.LeerPixel(x, y) == 1) {
                    ++n;
                    continue;
                }
                // Only runs longer than the threshold go: with uh 10 an 11-pixel run is cleared
                // and a 10-pixel run stays.
                if (n > uh) img.DibujarLinea(x - n, y, x, y, 0);
                n = 0;
            }
            // A run that ends on the zone's right edge is cleared over exactly its n pixels, from
            // zona.x1 - n + 1 to zona.x1.
            if (n > uh) img.DibujarLinea(zona.x1 - n + 1, y, zona.x1, y, 0);
        }
    // The vertical pass reads the image as the horizontal pass left it, so ink cleared there no
    // longer lengthens a column run; the filter must follow the same order to match.
    if (uv > 0)
        for (int x = zona.x0; x <= zona.x1; ++x) {
            int n = 0;
            // zona must already lie inside the image; the caller clips it before this call.
            for (int y = zona.y0; y <= zona.y1; ++y) {
                if (img.LeerPixel(x, y) == 1) {
                    ++n;
                    continue;
                }
                if (n > uv) img.DibujarLinea(x, y - n, x, y, 0);
                n = 0;
            }
            if (n > uv) img.DibujarLinea(x, zona.y1 - n + 1, x, zona.y1, 0);
        }
}

// Rows of blocks, lines and noise: long and short runs both ways.
void Pagina(KSM_Imagen& img, unsigned semilla, double densidad) {
    // The same seed always gives the same page, so a failing case can be rerun.
    std::mt19937 gen(semilla);
    std::bernoulli_distribution moneda(densidad);
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x) img.EscribirPixel(x, y, moneda(gen) ? 1 : 0);
    // Each segment spans l + 1 pixels (2 to 61) and is cut at the image edge; odd i draws it
    // across, even i draws it down.
    std::uniform_int_distribution<int> px(0, img.Ancho() - 1), py(0, img.Alto() - 1), largo(1, 60);
    for (int i = 0; i < 40; ++i) {
        const int x = px(gen), y = py(gen), l = largo(gen);
        if (i % 2)
            dibujo::Rect(img, x, y, std::min(img.Ancho() - 1, x + l), y);
        else
            dibujo::Rect(img, x, y, x, std::min(img.Alto() - 1, y + l));
    }
}

}  // namespace

TEST(Rachas, MatchPixelReading) {
    // Widths just below, at and above 8 and 64, plus very small and odd ones.
    for (int ancho : {1, 7, 8, 9, 63, 64, 65, 130, 301}) {
        for (double densidad : {0.0, 0.1, 0.5, 0.9, 1.0}) {
            KSM_Imagen img(ancho, 6, 0, 200, 0);
            // The seed comes from width and density: width 65 at density 0.5 gives 655.
            Pagina(img, static_cast<unsigned>(ancho * 10 + densidad * 10), densidad);
            if (ancho > 20) dibujo::Rect(img, 0, 5, ancho - 1, 5);  // a full row
            std::vector<KSM_Intervalo> r;
            for (int y = 0; y < 6; ++y) {
                KSM_RachasFila(img, y, r);
                EXPECT_EQ(r, RachasLentas(img, y)) << ancho << " " << densidad << " row " << y;
                for (const KSM_Intervalo& i : r) EXPECT_EQ(i.vacio, 0);
            }
        }
    }
    // Row 2 of a two-row image lies outside it, so the call must raise this exact error.
    KSM_Imagen img(10, 2, 0, 200, 0);
    std::vector<KSM_Intervalo> r;
    dibujo::ExpectError([&] { KSM_RachasFila(img, 2, r); }, "KSM_Intervalo", "KSM_RachasFila",
                        "Fila fuera de la imagen");
}

TEST(QuitaRachas, ThresholdsBothWays) {
    struct Caso {
        int uh, uv;
        bool quita_h11, quita_h10, quita_v11, quita_v10;
    };
    // Each case lists which of the four bars its pair of thresholds removes. An 11-pixel bar is
    // one pixel longer than 10; a 10-pixel bar is not.
    const std::vector<Caso> casos = {{10, 0, true, false, false, false},
                                     {0, 10, false, false, true, false},
                                     {10, 10, true, false, true, false},
                                     {-1, 9, false, false, true, true}};
    for (const Caso& c : casos) {
        KSM_Imagen img(100, 100, 0, 200, 0);
        dibujo::Rect(img, 5, 5, 15, 5);    // 11 pixels wide
        dibujo::Rect(img, 5, 10, 14, 10);  // 10 pixels wide
        dibujo::Rect(img, 50, 20, 50, 30); // 11 pixels high
        dibujo::Rect(img, 60, 20, 60, 29); // 10 pixels high
        FILTRO_QuitaRachas f(c.uh, c.uv);
        f.Aplicar(&img, nullptr);
        EXPECT_EQ(img.LeerPixel(10, 5), c.quita_h11 ? 0 : 1) << c.uh << "," << c.uv;
        EXPECT_EQ(img.LeerPixel(10, 10), c.quita_h10 ? 0 : 1) << c.uh << "," << c.uv;
        EXPECT_EQ(img.LeerPixel(50, 25), c.quita_v11 ? 0 : 1) << c.uh << "," << c.uv;
        EXPECT_EQ(img.LeerPixel(60, 25), c.quita_v10 ? 0 : 1) << c.uh << "," << c.uv;
    }
}

TEST(QuitaRachas, MatchesPlainReadingOnZones) {
    // Zones that cover the whole image, lie inside it, are one column wide, stick out on three
    // sides, or are a single pixel.
    const std::vector<KSM_Rect> zonas = {KSM_Rect(0, 0, 129, 89), KSM_Rect(7, 3, 100, 80), KSM_Rect(64, 10, 64, 70),
                                         KSM_Rect(-20, -5, 50, 200), KSM_Rect(33, 44, 33, 44)};
    int semilla = 0;
    for (const KSM_Rect& zona : zonas) {
        for (auto [uh, uv] : {std::pair{5, 0}, std::pair{0, 4}, std::pair{8, 12}, std::pair{1, 1}}) {
            KSM_Imagen img(130, 90, 0, 200, 0);
            Pagina(img, static_cast<unsigned>(++semilla), 0.3);
            KSM_Imagen esperada(img);
            // Aplicar gets a copy, so zona stays as given for the reference pass and the failure
            // messages.
            KSM_Rect region = zona;
            // The reference pass uses the zone clipped to the image, so the filter has to clip a
            // protruding region the same way.
            QuitaRachasLento(esperada, KSM_Rect::Interseccion(zona, KSM_Rect(0, 0, 129, 89)), uh, uv);
            FILTRO_QuitaRachas f(uh, uv);
            f.Aplicar(&img, &region);
            EXPECT_EQ(dibujo::Diferencias(img, esperada), 0) << zona.x0 << "," << zona.y0 << " " << uh << "," << uv;
        }
    }
}

TEST(QuitaRachas, EmptyZoneWrongDepthAndDescription) {
    KSM_Imagen img(40, 40, 0, 200, 0);
    dibujo::Rect(img, 0, 0, 39, 0);
    KSM_Rect fuera(100, 100, 120, 120);
    // A zone wholly outside the image leaves all 40 ink pixels of the top row.
    FILTRO_QuitaRachas(5, 5).Aplicar(&img, &fuera);
    EXPECT_EQ(dibujo::Tinta(img), 40);
    KSM_ImagenGris gris(40, 40, 200, 0);
    dibujo::ExpectError([&] { FILTRO_QuitaRachas(5, 5).Aplicar(&gris, nullptr); }, "FILTRO_QuitaRachas", "Aplicar",
                        "Se intenta filtrar una imagen que no está en blanco y negro");
    // A negative threshold is written into the description as it is.
    EXPECT_EQ(FILTRO_QuitaRachas(10, -1).DescripcionXML(),
              "<FILTRO Nombre = \"FILTRO_QuitaRachas\">\n<CONFIGURACION>\n"
              "<UMBRAL_HORIZONTAL Valor = \"10\"/>\n<UMBRAL_VERTICAL Valor = \"-1\"/>\n"
              "</CONFIGURACION>\n</FILTRO>");
}
