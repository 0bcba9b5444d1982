// Deskew on pages whose text lines are closer than the measurement's bins:
// real pages reduced to 75, 100 and 150 dpi and turned by -3 ... +3 degrees.
// The winner of a flat score curve is often the edge of the range (a page
// turned by 34 degrees); the measurement the deskew uses answers 0 then.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "FILTRO_Rotacion.h"
#include "KSM_Inclinacion.h"
#include "KSM_Reducir.h"
#include "imagenes_prueba.h"
#include "referencias.h"

namespace {

struct Pagina {
    const char* fichero;
    float inclinacion;  // the page's own skew, by leptonica's pixFindSkew on the 300 dpi file
};

constexpr Pagina kPaginas[] = {{"feyn.tif", -0.953f}, {"form1.tif", -0.141f}};

std::unique_ptr<KSM_Imagen> Reducida(const char* fichero, int dpi) {
    const auto original = prueba::LeerTiffBN(prueba::RutaEscaneo(fichero));
    return KSM_Reducir(*original, original->Ancho() * dpi / 300, original->Alto() * dpi / 300);
}

class PaginaReducida : public ::testing::TestWithParam<int> {};

TEST_P(PaginaReducida, NuncaMasDeUnGradoDeError) {
    const int dpi = GetParam();
    int confiables = 0;
    for (const Pagina& p : kPaginas) {
        const auto reducida = Reducida(p.fichero, dpi);
        for (int giro_medios = -6; giro_medios <= 6; ++giro_medios) {
            if (giro_medios > -2 && giro_medios < 2) continue;
            const float giro = giro_medios * 0.5f;
            KSM_Imagen pagina(*reducida);
            FILTRO_Rotacion(giro, pagina.Ancho() / 2, pagina.Alto() / 2).Aplicar(&pagina, nullptr);
            const float verdad = p.inclinacion - giro;
            const float medida = MedirInclinacionFiable(pagina);
            if (medida != 0.0f) {
                ++confiables;
                EXPECT_NEAR(medida, verdad, 1.0f) << p.fichero << " " << dpi << " dpi, giro " << giro;
                EXPECT_EQ(medida, MedirInclinacion(pagina));
            }
            // The deskew turns by what the measurement answers, never more.
            const float corregido = CorregirInclinacion(pagina);
            EXPECT_EQ(corregido, medida);
        }
    }
    // At 150 dpi the magazine page's lines stand out (at -1 degree the
    // winner is 0 itself).
    if (dpi == 150) {
        EXPECT_GE(confiables, 9);
    }
}

INSTANTIATE_TEST_SUITE_P(Resoluciones, PaginaReducida, ::testing::Values(75, 100, 150),
                         [](const auto& info) { return std::to_string(info.param) + "dpi"; });

TEST(MedirInclinacionFiable, LaCurvaPlanaDaCeroYNoGira) {
    // The ruled form at 100 dpi turned by +2 degrees: the fixed measure's
    // winner is 15 degrees off; the deskew leaves the page alone.
    const auto reducida = Reducida("form1.tif", 100);
    KSM_Imagen pagina(*reducida);
    FILTRO_Rotacion(2.0f, pagina.Ancho() / 2, pagina.Alto() / 2).Aplicar(&pagina, nullptr);
    const float fija = MedirInclinacion(pagina);
    EXPECT_GT(std::fabs(fija - (-0.141f - 2.0f)), 5.0f) << fija;
    const KSM_CurvaInclinacion curva = CurvaDeInclinacion(pagina);
    EXPECT_FALSE(CurvaConfiable(curva, IndiceDeMayorPuntuacion(curva)));
    EXPECT_EQ(MedirInclinacionFiable(pagina), 0.0f);
    const auto antes = referencia::Bytes(pagina);
    EXPECT_EQ(CorregirInclinacion(pagina), 0.0f);
    EXPECT_EQ(referencia::Bytes(pagina), antes);
}

TEST(MedirInclinacionFiable, UnPicoClaroSeMantieneExacto) {
    // A page of lines: the winner stands out and is the fixed measure's, to the bit.
    for (float giro : {-3.0f, -1.0f, 2.0f, 4.5f}) {
        auto lineas = prueba::PaginaDeLineas(1200, 900);
        FILTRO_Rotacion(giro, 600, 450).Aplicar(lineas.get(), nullptr);
        const KSM_CurvaInclinacion curva = CurvaDeInclinacion(*lineas);
        const int indice = IndiceDeMayorPuntuacion(curva);
        EXPECT_EQ(indice, referencia::IndiceInclinacion(*lineas)) << giro;
        EXPECT_TRUE(CurvaConfiable(curva, indice)) << giro;
        EXPECT_EQ(MedirInclinacionFiable(*lineas), -giro);
    }
    // Without samples, or with 0 the winner, the answer is 0.
    KSM_Imagen blanca(400, 300, 0, 300, 0);
    const KSM_CurvaInclinacion vacia = CurvaDeInclinacion(blanca);
    EXPECT_EQ(vacia.muestras, 0);
    EXPECT_EQ(IndiceDeMayorPuntuacion(vacia), 180);
    EXPECT_TRUE(CurvaConfiable(vacia, 180));
    EXPECT_EQ(MedirInclinacionFiable(blanca), 0.0f);
}

}  // namespace
