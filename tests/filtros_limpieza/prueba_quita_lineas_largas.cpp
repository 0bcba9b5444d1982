// Ruled-line removal by physical length on the real form: the ruled lines
// are found by the test itself with long morphological openings
// (horizontal and vertical), and the filter must take them and keep the
// rest of the ink.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FILTRO_QuitaLineas.h"
#include "FILTRO_QuitaLineasLargas.h"
#include "apoyo_limpieza.h"
#include "comun/escaneos.h"
#include "comun/excepciones.h"

namespace {

using Mascara = std::vector<uint8_t>;

Mascara Tinta(const KSM_Imagen& img) {
    Mascara m(static_cast<size_t>(img.Ancho()) * img.Alto());
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x) m[static_cast<size_t>(y) * img.Ancho() + x] = img.LeerPixel(x, y) == img.tinta;
    return m;
}

// Opening by a line of n pixels (horizontal when dx = 1, vertical when
// dy = 1): the pixels covered by a run of at least n ink pixels.
Mascara Apertura(const Mascara& m, int w, int h, int n, bool horizontal) {
    Mascara r(m.size(), 0);
    const int largo = horizontal ? w : h, lineas = horizontal ? h : w;
    auto at = [&](int i, int j) { return horizontal ? static_cast<size_t>(j) * w + i : static_cast<size_t>(i) * w + j; };
    for (int j = 0; j < lineas; ++j) {
        int i = 0;
        while (i < largo) {
            if (!m[at(i, j)]) {
                ++i;
                continue;
            }
            int fin = i;
            while (fin < largo && m[at(fin, j)]) ++fin;
            if (fin - i >= n)
                for (int k = i; k < fin; ++k) r[at(k, j)] = 1;
            i = fin;
        }
    }
    return r;
}

struct Cifras {
    double lineas_quitadas, resto_conservado;
};

// Pixels of `ignorar` that are not rule count for neither.
Cifras Medir(const Mascara& antes, const Mascara& despues, const Mascara& reglas, const Mascara& ignorar) {
    long reglas_total = 0, reglas_quitadas = 0, resto_total = 0, resto_queda = 0;
    for (size_t i = 0; i < antes.size(); ++i) {
        if (!antes[i] || (ignorar[i] && !reglas[i])) continue;
        if (reglas[i]) {
            ++reglas_total;
            reglas_quitadas += !despues[i];
        } else {
            ++resto_total;
            resto_queda += despues[i];
        }
    }
    return {static_cast<double>(reglas_quitadas) / reglas_total, static_cast<double>(resto_queda) / resto_total};
}

TEST(QuitaLineasLargas, FormularioReal) {
    const auto form = comun::LeerTiffBN(comun::RutaEscaneo("form1.tif"), 300);
    const int w = form->Ancho(), h = form->Alto();
    const Mascara antes = Tinta(*form);
    // Ruled lines: runs of at least 60 pixels (5.1 mm at the file's 300 dpi)
    // either way.
    Mascara reglas = Apertura(antes, w, h, 60, true);
    const Mascara verticales = Apertura(antes, w, h, 60, false);
    for (size_t i = 0; i < reglas.size(); ++i) reglas[i] |= verticales[i];
    // The scan is a little askew: where a rule steps by a row its pieces
    // are shorter than 60 pixels. Runs of 20 pixels or more outside the
    // rules are such pieces (or bars): neither rule nor rest.
    Mascara piezas = Apertura(antes, w, h, 20, true);
    const Mascara piezas_verticales = Apertura(antes, w, h, 20, false);
    for (size_t i = 0; i < piezas.size(); ++i) piezas[i] |= piezas_verticales[i];

    KSM_Imagen limpia(*form);
    FILTRO_QuitaLineasLargas filtro(5.0f, 1.5f, true);
    filtro.Aplicar(&limpia, nullptr);
    limpieza::GuardarPbm(limpia, "kesmo_form1_sin_lineas.pbm");
    const Cifras c = Medir(antes, Tinta(limpia), reglas, piezas);
    std::printf("[ cifras  ] QuitaLineasLargas: %.1f %% de las lineas quitadas, %.1f %% del resto conservado\n",
                100 * c.lineas_quitadas, 100 * c.resto_conservado);
    EXPECT_GE(c.lineas_quitadas, 0.95);
    EXPECT_GE(c.resto_conservado, 0.98);

    // The component's fixed operation, for the record.
    KSM_Imagen fija(*form);
    FILTRO_QuitaLineas(true, 0).Aplicar(&fija, nullptr);
    const Cifras f = Medir(antes, Tinta(fija), reglas, piezas);
    std::printf("[ cifras  ] QuitarLineas fija: %.1f %% de las lineas quitadas, %.1f %% del resto conservado\n",
                100 * f.lineas_quitadas, 100 * f.resto_conservado);
}

// A page at 200 dpi: a horizontal line 2 px thick crossed by a vertical
// stroke 3 px wide, a vertical line, a solid block and a short dash.
TEST(QuitaLineasLargas, CrucesMasasYTrazosCortos) {
    KSM_Imagen img(600, 400, 0, 200, 0);
    auto rect = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) img.EscribirPixel(x, y, 1);
    };
    rect(20, 100, 500, 101);   // line, 481 px (61 mm)
    rect(200, 85, 202, 116);   // stroke crossing it, 32 px (4 mm)
    rect(550, 20, 551, 380);   // vertical line
    rect(300, 250, 420, 330);  // block 121 x 81
    rect(40, 300, 70, 300);    // dash of 31 px (3.9 mm)
    FILTRO_QuitaLineasLargas filtro(5.0f, 1.5f, true);
    EXPECT_EQ(filtro.LongitudEnPixeles(200), 39);
    EXPECT_EQ(filtro.GrosorEnPixeles(200), 12);
    filtro.Aplicar(&img, nullptr);
    EXPECT_EQ(img.LeerPixel(20, 100), 0);
    EXPECT_EQ(img.LeerPixel(500, 101), 0);
    EXPECT_EQ(img.LeerPixel(199, 100), 0);
    for (int y = 85; y <= 116; ++y)  // the stroke keeps its crossing
        for (int x = 200; x <= 202; ++x) EXPECT_EQ(img.LeerPixel(x, y), 1) << x << "," << y;
    EXPECT_EQ(img.LeerPixel(550, 200), 0);
    EXPECT_EQ(img.LeerPixel(551, 20), 0);
    EXPECT_EQ(img.LeerPixel(300, 250), 1);  // a mass, not a line
    EXPECT_EQ(img.LeerPixel(360, 290), 1);
    EXPECT_EQ(img.LeerPixel(40, 300), 1);   // shorter than 5 mm
    EXPECT_NE(filtro.DescripcionXML().find("<LONGITUD_MM Valor = \"5.00\"/>"), std::string::npos);

    // Without reconstruction the crossing goes with the line; with a region
    // only the region is touched.
    KSM_Imagen otra(600, 400, 0, 200, 0);
    for (int x = 20; x <= 500; ++x) otra.EscribirPixel(x, 100, 1);
    for (int y = 85; y <= 116; ++y) otra.EscribirPixel(200, y, 1);
    KSM_Imagen sin(otra);
    FILTRO_QuitaLineasLargas(5.0f, 1.5f, false).Aplicar(&sin, nullptr);
    EXPECT_EQ(sin.LeerPixel(200, 100), 0);
    EXPECT_EQ(sin.LeerPixel(200, 99), 1);
    KSM_Rect mitad(0, 0, 299, 399);
    FILTRO_QuitaLineasLargas(5.0f, 1.5f, false).Aplicar(&otra, &mitad);
    EXPECT_EQ(otra.LeerPixel(100, 100), 0);
    EXPECT_EQ(otra.LeerPixel(400, 100), 1);
}

TEST(QuitaLineasLargas, GrisEsError) {
    KSM_ImagenGris gris(50, 50, 200, 0);
    comun::ExcepcionExacta([&] { FILTRO_QuitaLineasLargas(5.0f, 1.5f, true).Aplicar(&gris, nullptr); },
                           "FILTRO_QuitaLineasLargas", "Aplicar",
                           "Se intenta filtrar una imagen que no está en blanco y negro");
}

}  // namespace
