// Pages past the memory bounds of the conversions that expand depth: a
// 1-bit front of 8,448 x 4,224 (35.7 million pixels, above the 2^24 of the
// contact sheet's straight reduction and the 2^25 samples of optimised JPEG
// tables), written as a Group 4 TIFF and imported. `kesmo ver` draws its
// thumbnail (an exact factor of 32) as the mean of each 32 x 32 block, and
// `exportar -f jpeg` writes a JPEG djpeg decodes to the page's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "KSM_Fichero.h"
#include "KSM_Imagen.h"
#include "comun/shell.h"
#include "kesmo_prueba.h"

namespace {

using comun::Comillas;
using prueba::Kesmo;

constexpr int kAncho = 8448, kAlto = 4224, kFactor = 32;

// Ink: bars whose edges fall inside the 32 x 32 blocks.
bool Tinta(int x, int y) {
    return (x >= 100 && x < 3000 && y >= 50 && y < 1210) || (x >= 4001 && x < 8100 && y >= 2017 && y < 2100) ||
           (x >= 6010 && x < 6030 && y >= 7 && y < 4100);
}

// The mean of each block, ink 0 and background 255, rounded.
std::vector<int> Medias() {
    const int w = kAncho / kFactor, h = kAlto / kFactor;
    std::vector<int> blancos(size_t(w) * h, 0);
    for (int y = 0; y < kAlto; ++y)
        for (int x = 0; x < kAncho; ++x)
            if (!Tinta(x, y)) ++blancos[size_t(y / kFactor) * w + size_t(x / kFactor)];
    std::vector<int> m(blancos.size());
    for (size_t i = 0; i < m.size(); ++i) m[i] = (255 * blancos[i] + kFactor * kFactor / 2) / (kFactor * kFactor);
    return m;
}

// The largest difference between the block means of a grey picture of the
// page's size and `medias`, with the number of blocks not wholly black or white.
int Diferencia(const comun::Pnm& p, const std::vector<int>& medias, int* grises) {
    const int w = p.ancho / kFactor;
    std::vector<int> suma(medias.size(), 0);
    for (int y = 0; y < p.alto; ++y)
        for (int x = 0; x < p.ancho; ++x) suma[size_t(y / kFactor) * w + size_t(x / kFactor)] += p.En(x, y);
    int peor = 0;
    *grises = 0;
    for (size_t i = 0; i < medias.size(); ++i) {
        peor = std::max(peor, std::abs((suma[i] + kFactor * kFactor / 2) / (kFactor * kFactor) - medias[i]));
        *grises += medias[i] != 0 && medias[i] != 255;
    }
    return peor;
}

class Grandes : public ::testing::Test {
protected:
    void SetUp() override {
        tif_ = dir_.Ruta().string() + "/grande.tif";
        c_ = dir_.Ruta().string() + "/c.img";
        KSM_Imagen img(kAncho, kAlto, 0, 200, 200);
        for (int y = 0; y < kAlto; ++y)
            for (int x = 0; x < kAncho; ++x)
                if (Tinta(x, y)) img.EscribirPixel(x, y, 1);
        KSM_Fichero f;
        f.Abrir(tif_, a_escribir, f_tiff);
        f.GuardarImagen(img, mc_ccitt4, 0);
        f.Cerrar();
        ASSERT_EQ(Kesmo("importar " + Comillas(c_) + " " + Comillas(tif_)).estado, 0);
    }
    comun::CarpetaTemporal dir_;
    std::string tif_, c_;
};

TEST_F(Grandes, HojaDeContactos) {
    const std::string hoja = dir_.Ruta().string() + "/hoja.png";
    const prueba::Resultado r = Kesmo("ver --ancho 264 " + Comillas(c_) + " -o " + Comillas(hoja));
    ASSERT_EQ(r.estado, 0) << r.error;
    // The front's box starts at two margins (24, 56: below the title line).
    const comun::Pnm mini = comun::SegunImageMagick(hoja, false, " -crop 264x132+24+56 +repage");
    ASSERT_EQ(mini.ancho, 264);
    ASSERT_EQ(mini.alto, 132);
    const std::vector<int> medias = Medias();
    int peor = 0, grises = 0;
    for (size_t i = 0; i < medias.size(); ++i) {
        peor = std::max(peor, std::abs(int(mini.px[i]) - medias[i]));
        grises += medias[i] != 0 && medias[i] != 255;
    }
    EXPECT_LE(peor, 1);
    EXPECT_GT(grises, 100);  // the edges averaged to grey levels
}

TEST_F(Grandes, ExportarJpeg) {
    const prueba::Resultado r =
        Kesmo("exportar -f jpeg -o " + Comillas(dir_.Ruta().string() + "/x") + " " + Comillas(c_));
    ASSERT_EQ(r.estado, 0) << r.error;
    int rc = 0;
    comun::Pnm p;
    ASSERT_TRUE(comun::LeerPnm(
        comun::Ejecutar("djpeg -pnm " + Comillas(dir_.Ruta().string() + "/x/c_0001_anverso.jpg"), &rc), p));
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(p.ancho, kAncho);
    ASSERT_EQ(p.alto, kAlto);
    ASSERT_EQ(p.canales, 1);
    int grises = 0;
    EXPECT_LE(Diferencia(p, Medias(), &grises), 4);
    EXPECT_GT(grises, 100);
}

}  // namespace
