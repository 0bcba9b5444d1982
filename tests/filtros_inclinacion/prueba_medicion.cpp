// Skew measurement: tables, agreement with the per-pixel reference, real
// pages turned by known angles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FILTRO_Rotacion.h"
#include "KSM_Inclinacion.h"
#include "KSM_Umbralizado.h"
#include "imagenes_prueba.h"
#include "referencias.h"

namespace {

TEST(TablasDeInclinacion, ValoresConocidos) {
    const auto& t = TablasDeInclinacion();
    EXPECT_EQ(t.seno[1], 9150);
    EXPECT_EQ(t.coseno[1], 1048536);
    EXPECT_EQ(t.seno[180], 1048575);
    EXPECT_EQ(t.coseno[180], 1);
    EXPECT_EQ(t.coseno[181], -9149);
    EXPECT_EQ(t.seno[0], 0);
    EXPECT_EQ(t.coseno[0], 1048576);
    // First generator output: s = 22695478, r = 346, count 346 % 64 + 1.
    EXPECT_EQ(t.cuentas[0], 27);
    const referencia::Tablas r;
    for (int i = 0; i < 360; ++i) {
        ASSERT_EQ(t.seno[i], r.seno[i]) << i;
        ASSERT_EQ(t.coseno[i], r.coseno[i]) << i;
    }
    for (int k = 0; k < 3000; ++k) {
        ASSERT_EQ(t.cuentas[k], r.cuentas[k]) << k;
        ASSERT_GE(t.cuentas[k], 1);
        ASSERT_LE(t.cuentas[k], 64);
    }
}

TEST(TablasDeInclinacion, PrimerUsoDesdeVariosHilos) {
    // Each test runs in a process of its own under ctest, so this is the
    // first use of the tables in it.
    std::vector<const KSM_TablasInclinacion*> vistas(8, nullptr);
    std::vector<std::thread> hilos;
    for (size_t i = 0; i < vistas.size(); ++i)
        hilos.emplace_back([&vistas, i] { vistas[i] = &TablasDeInclinacion(); });
    for (auto& h : hilos) h.join();
    for (auto* v : vistas) {
        ASSERT_EQ(v, vistas[0]);
        EXPECT_EQ(v->coseno[181], -9149);
        EXPECT_EQ(v->cuentas[0], 27);
    }
}

struct CasoMedida {
    const char* nombre;
    int ancho, alto, fondo, densidad;
    float giro;  // turn a page of lines by this much first (0: random specks)
};

class MedidaComoLaReferencia : public ::testing::TestWithParam<CasoMedida> {};

TEST_P(MedidaComoLaReferencia, MismoIndice) {
    const auto c = GetParam();
    std::unique_ptr<KSM_Imagen> img;
    if (c.giro != 0) {
        img = prueba::PaginaDeLineas(c.ancho, c.alto);
        FILTRO_Rotacion(c.giro, c.ancho / 2, c.alto / 2).Aplicar(img.get(), nullptr);
    } else {
        img = prueba::BNSintetica(c.ancho, c.alto, c.ancho + c.alto, c.fondo, c.densidad);
    }
    const int esperado = referencia::IndiceInclinacion(*img);
    EXPECT_EQ(IndiceDeInclinacion(*img), esperado);
    EXPECT_EQ(MedirInclinacion(*img), esperado * 0.5f - 90.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, MedidaComoLaReferencia,
    ::testing::Values(CasoMedida{"estrecha_31", 31, 200, 0, 30, 0}, CasoMedida{"justa_32", 32, 200, 0, 30, 0},
                      CasoMedida{"motas", 203, 157, 0, 8, 0}, CasoMedida{"fondo_uno", 203, 157, 1, 8, 0},
                      CasoMedida{"sin_tinta", 300, 100, 0, 0, 0}, CasoMedida{"pocas_motas", 500, 300, 0, 1, 0},
                      CasoMedida{"ancho_no_multiplo", 1000, 700, 0, 3, 0},
                      CasoMedida{"lineas_mas2", 800, 600, 0, 0, 2.0f},
                      CasoMedida{"lineas_menos3", 800, 600, 0, 0, -3.0f},
                      CasoMedida{"lineas_menos20", 900, 900, 0, 0, -20.0f},
                      CasoMedida{"diagonal_mayor_4096", 3000, 3000, 0, 0, 1.5f},
                      CasoMedida{"lineas_mas30", 600, 600, 0, 0, 30.0f},
                      CasoMedida{"mas_de_65534_de_ancho", 70000, 40, 0, 2, 0}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(MedirInclinacion, CasosSencillos) {
    KSM_Imagen blanca(400, 300, 0, 300, 0);
    EXPECT_EQ(MedirInclinacion(blanca), 0.0f);
    auto estrecha = prueba::BNSintetica(31, 500, 2, 0, 50);
    EXPECT_EQ(MedirInclinacion(*estrecha), 0.0f);
    auto lineas = prueba::PaginaDeLineas(1200, 900);
    EXPECT_EQ(MedirInclinacion(*lineas), 0.0f);
    // Turned counter-clockwise (as displayed) by 2 degrees: lines rise to the right.
    FILTRO_Rotacion(-2.0f, 600, 450).Aplicar(lineas.get(), nullptr);
    EXPECT_EQ(MedirInclinacion(*lineas), 2.0f);
}

TEST(MedirInclinacion, ProfundidadDistintaDeUnBitEsError) {
    KSM_ImagenGris gris(100, 100, 200, 0);
    KSM_Imagen vacia;
    EXPECT_THROW(MedirInclinacion(gris), KSM_Excepcion);
    EXPECT_THROW(MedirInclinacion(vacia), KSM_Excepcion);
    try {
        MedirInclinacion(gris);
    } catch (const KSM_Excepcion& e) {
        EXPECT_EQ(e.detalles, "Se intenta medir la inclinación de una imagen que no está en blanco y negro");
    }
}

// The real page, read once.
const KSM_Imagen& Feyn() {
    static const std::unique_ptr<KSM_Imagen> img = prueba::LeerTiffBN(prueba::RutaEscaneo("feyn.tif"));
    return *img;
}

// Its two columns of body text, without the title band, the rule at the
// top and the scanner's dark edge on the right.
const KSM_Imagen& CuerpoDeFeyn() {
    static const KSM_Imagen img(&Feyn(), KSM_Rect(0, 900, 2400, 3299));
    return img;
}

// A book page: the grey scan thresholded.
const KSM_Imagen& Lucasta() {
    static const std::unique_ptr<KSM_Imagen> img = [] {
        auto gris = prueba::LeerJpegGris(prueba::RutaEscaneo("lucasta.047.jpg"));
        const auto t = TablaDeTonos();
        auto bn = std::make_unique<KSM_Imagen>();
        UmbralizadoLocal(*gris, *bn, t.data(), 5);
        return bn;
    }();
    return *img;
}

float MedidaGirada(const KSM_Imagen& original, float giro) {
    KSM_Imagen pagina(original);
    FILTRO_Rotacion(giro, pagina.Ancho() / 2, pagina.Alto() / 2).Aplicar(&pagina, nullptr);
    return MedirInclinacion(pagina);
}

class PaginaRealGirada : public ::testing::TestWithParam<float> {};

TEST_P(PaginaRealGirada, VuelveLaInclinacionConMedioGrado) {
    const float giro = GetParam();
    // Turning clockwise by `giro` lowers the skew of the lines by `giro`.
    const float base = MedirInclinacion(CuerpoDeFeyn());
    EXPECT_NEAR(MedidaGirada(CuerpoDeFeyn(), giro), base - giro, 0.5f) << "feyn, base " << base;
    const float base_libro = MedirInclinacion(Lucasta());
    EXPECT_NEAR(MedidaGirada(Lucasta(), giro), base_libro - giro, 0.5f) << "lucasta, base " << base_libro;
}

INSTANTIATE_TEST_SUITE_P(DeMenos3AMas3, PaginaRealGirada,
                         ::testing::Values(-3.0f, -2.5f, -2.0f, -1.5f, -1.0f, -0.7f, -0.5f, 0.0f, 0.5f, 0.6f,
                                           1.0f, 1.5f, 2.0f, 2.5f, 3.0f));

TEST(MedirInclinacion, InclinacionPropiaDeLasPaginas) {
    // leptonica's pixFindSkew finds this page's lines 0.95 degrees off the
    // horizontal; the book page is straight.
    EXPECT_NEAR(std::fabs(MedirInclinacion(CuerpoDeFeyn())), 0.95f, 0.5f);
    EXPECT_NEAR(MedirInclinacion(Lucasta()), 0.0f, 0.5f);
}

TEST(MedirInclinacion, PaginaEnteraHastaDosGrados) {
    // On the whole page the sample (taken from the top) is the title band,
    // the rule and the dark edge: turned by up to 2 degrees it still comes
    // back within half a degree of the unturned measure.
    const float base = MedirInclinacion(Feyn());
    for (float giro : {-2.0f, -1.0f, 1.0f, 2.0f}) EXPECT_NEAR(MedidaGirada(Feyn(), giro), base - giro, 0.5f) << giro;
}

TEST(MedirInclinacion, PaginaRealComoLaReferencia) {
    // 2528 x 3300: diagonal above 4096, samples beyond 2048 pixels from the centre.
    EXPECT_EQ(IndiceDeInclinacion(Feyn()), referencia::IndiceInclinacion(Feyn()));
    KSM_Imagen pagina(Feyn());
    FILTRO_Rotacion(-2.5f, 1264, 1650).Aplicar(&pagina, nullptr);
    EXPECT_EQ(IndiceDeInclinacion(pagina), referencia::IndiceInclinacion(pagina));
    EXPECT_EQ(IndiceDeInclinacion(Lucasta()), referencia::IndiceInclinacion(Lucasta()));
}

TEST(MedirInclinacion, PaginaGiradaPorImageMagick) {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "sin ImageMagick";
    const float base = MedirInclinacion(CuerpoDeFeyn());
    const auto dir = std::filesystem::temp_directory_path() / ("kesmo_incl_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const float giro = -2.5f;
    const auto salida = dir / "girada.tif";
    // ImageMagick turns clockwise for positive angles; nearest pixel, white outside.
    const std::string orden = "convert '" + prueba::RutaEscaneo("feyn.tif") +
                              "' -crop 2401x2400+0+900 +repage -virtual-pixel white -interpolate Nearest"
                              " -filter point -distort SRT " + std::to_string(giro) +
                              " -threshold 50% -type bilevel -compress Group4 '" + salida.string() + "'";
    ASSERT_EQ(std::system(orden.c_str()), 0) << orden;
    auto girada = prueba::LeerTiffBN(salida.string());
    EXPECT_NEAR(MedirInclinacion(*girada), base - giro, 0.5f);
    std::filesystem::remove_all(dir);
}

TEST(CorregirInclinacion, EnderezaLaPagina) {
    const float base = MedirInclinacion(CuerpoDeFeyn());
    KSM_Imagen pagina(CuerpoDeFeyn());
    FILTRO_Rotacion(-2.0f, pagina.Ancho() / 2, pagina.Alto() / 2).Aplicar(&pagina, nullptr);
    const float medido = CorregirInclinacion(pagina);
    EXPECT_NEAR(medido, base + 2.0f, 0.5f);
    EXPECT_EQ(pagina.Ancho(), CuerpoDeFeyn().Ancho());
    EXPECT_EQ(pagina.Alto(), CuerpoDeFeyn().Alto());
    // Straightened: the lines are horizontal now, whatever the page's own skew was.
    EXPECT_NEAR(MedirInclinacion(pagina), 0.0f, 0.5f);
}

TEST(CorregirInclinacion, MedioGradoNoGira) {
    // A page of lines turned by -0.5 degrees measures exactly +0.5.
    auto lineas = prueba::PaginaDeLineas(1200, 900);
    FILTRO_Rotacion(-0.5f, 600, 450).Aplicar(lineas.get(), nullptr);
    ASSERT_EQ(MedirInclinacion(*lineas), 0.5f);
    const auto antes = referencia::Bytes(*lineas);
    EXPECT_EQ(CorregirInclinacion(*lineas), 0.5f);
    EXPECT_EQ(referencia::Bytes(*lineas), antes);
    // At -1 it turns.
    FILTRO_Rotacion(1.5f, 600, 450).Aplicar(lineas.get(), nullptr);
    ASSERT_EQ(MedirInclinacion(*lineas), -1.0f);
    const auto antes2 = referencia::Bytes(*lineas);
    EXPECT_EQ(CorregirInclinacion(*lineas), -1.0f);
    EXPECT_NE(referencia::Bytes(*lineas), antes2);
    EXPECT_EQ(MedirInclinacion(*lineas), 0.0f);
}

}  // namespace
