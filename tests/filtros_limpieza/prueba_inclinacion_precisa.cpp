// Precise skew measurement: every real scan and synthetic cheques on white
// and black surrounds, turned by -5 ... +5 degrees in half degrees; within
// 0.2 degree of the truth (of leptonica's measure for real pages), or a
// low-confidence 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "FILTRO_Rotacion.h"
#include "KSM_InclinacionPrecisa.h"
#include "apoyo_limpieza.h"
#include "comun/excepciones.h"

namespace {

constexpr float kTolerancia = 0.2f;

// Prints one row of the error table: the largest error and how many
// answers were a low-confidence 0.
void Fila(const std::string& caso, float peor, int sin_confianza, int total) {
    std::printf("[ errores ] %-22s peor error %.3f grados, %d de %d sin confianza\n", caso.c_str(), peor,
                sin_confianza, total);
}

TEST(InclinacionPrecisa, PaginasRealesComoLeptonica) {
    KSM_InclinacionPrecisa medidor;
    for (const auto& [nombre, pagina] : limpieza::PaginasReales()) {
        float peor = 0;
        int sin_confianza = 0, total = 0;
        for (int medios = -10; medios <= 10; ++medios) {
            const float giro = medios * 0.5f;
            KSM_Imagen girada(*pagina);
            FILTRO_Rotacion(giro, girada.Ancho() / 2, girada.Alto() / 2).Aplicar(&girada, nullptr);
            const auto medida = medidor.Medir(girada);
            const float referencia = limpieza::SesgoLeptonica(girada);
            ++total;
            if (!medida.fiable) {
                EXPECT_EQ(medida.angulo, 0.0f);
                ++sin_confianza;
                // Only pages turned past the range, or to its very edge
                // (where the two measures may fall either side), may go
                // unmeasured.
                EXPECT_GT(std::fabs(referencia), KSM_InclinacionPrecisa::kRango - 0.1f) << nombre << " giro " << giro;
                continue;
            }
            EXPECT_NEAR(medida.angulo, referencia, kTolerancia) << nombre << " giro " << giro;
            peor = std::max(peor, std::fabs(medida.angulo - referencia));
        }
        Fila(nombre, peor, sin_confianza, total);
    }
}

TEST(InclinacionPrecisa, ChequesSobreFondoBlancoYNegro) {
    KSM_InclinacionPrecisa medidor;
    for (bool negro : {false, true}) {
        float peor = 0;
        int sin_confianza = 0, total = 0;
        for (unsigned semilla : {1u, 2u}) {
            const auto cheque = limpieza::Cheque(semilla);
            for (int medios = -10; medios <= 10; ++medios) {
                const float verdad = medios * 0.5f;
                const auto escaneo = limpieza::SobreFondo(*cheque, 1700, 800, verdad, negro);
                const auto medida = medidor.Medir(*escaneo);
                ++total;
                if (!medida.fiable) {
                    EXPECT_EQ(medida.angulo, 0.0f);
                    ++sin_confianza;
                    continue;
                }
                EXPECT_NEAR(medida.angulo, verdad, kTolerancia) << (negro ? "negro " : "blanco ") << verdad;
                peor = std::max(peor, std::fabs(medida.angulo - verdad));
            }
        }
        EXPECT_EQ(sin_confianza, 0);
        Fila(negro ? "cheques fondo negro" : "cheques fondo blanco", peor, sin_confianza, total);
    }
}

TEST(InclinacionPrecisa, NegroArribaNoDecide) {
    // A black band across the top and black wedges: the fixed measure's
    // troubles. The cheque turned by -2 degrees on black, cropped to the
    // box of the document, measures -2.
    const auto cheque = limpieza::Cheque(3);
    const auto escaneo = limpieza::SobreFondo(*cheque, 1700, 800, -2.0, true);
    KSM_Imagen recorte(escaneo.get(), KSM_Rect(150, 80, 1549, 719));
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < recorte.Ancho(); ++x) recorte.EscribirPixel(x, y, 1);
    const auto medida = KSM_InclinacionPrecisa().Medir(recorte);
    EXPECT_TRUE(medida.fiable);
    EXPECT_NEAR(medida.angulo, -2.0f, kTolerancia);
}

TEST(InclinacionPrecisa, SinLineasNoHayConfianza) {
    KSM_InclinacionPrecisa medidor;
    // Random specks.
    KSM_Imagen motas(1200, 900, 0, 200, 0);
    std::mt19937 r(7);
    for (int i = 0; i < 20000; ++i) motas.EscribirPixel(static_cast<int>(r() % 1200), static_cast<int>(r() % 900), 1);
    auto m = medidor.Medir(motas);
    EXPECT_FALSE(m.fiable) << m.confianza;
    EXPECT_EQ(m.angulo, 0.0f);
    // A blank page, an all-black page, an image without pixels.
    KSM_Imagen blanca(800, 600, 0, 200, 0);
    m = medidor.Medir(blanca);
    EXPECT_FALSE(m.fiable);
    EXPECT_EQ(m.angulo, 0.0f);
    KSM_Imagen negra(800, 600, 0, 200, 0);
    negra.Invertir();
    m = medidor.Medir(negra);
    EXPECT_FALSE(m.fiable);
    KSM_Imagen vacia;
    m = medidor.Medir(vacia);
    EXPECT_FALSE(m.fiable);
    EXPECT_EQ(m.angulo, 0.0f);
}

TEST(InclinacionPrecisa, TintaCeroYAnchosPequenos) {
    // Ink stored as 0 bits measures the same; pages 8 ... 100 pixels wide
    // and one row high do not fail.
    const auto cheque = limpieza::Cheque(4);
    const auto escaneo = limpieza::SobreFondo(*cheque, 1700, 800, 1.5, false);
    KSM_Imagen invertida(*escaneo);
    invertida.Invertir();
    invertida.tinta = 0;
    invertida.que_es_fondo = 1;
    KSM_InclinacionPrecisa medidor;
    const auto a = medidor.Medir(*escaneo), b = medidor.Medir(invertida);
    EXPECT_EQ(a.angulo, b.angulo);
    EXPECT_NEAR(a.angulo, 1.5f, kTolerancia);
    for (int ancho : {1, 7, 8, 9, 63, 64, 65, 100})
        for (int alto : {1, 2, 50}) {
            KSM_Imagen chica(ancho, alto, 0, 200, 0);
            for (int x = 0; x < ancho; x += 2) chica.EscribirPixel(x, alto / 2, 1);
            const auto m = medidor.Medir(chica);
            EXPECT_FALSE(m.fiable && std::fabs(m.angulo) > KSM_InclinacionPrecisa::kRango + 1) << ancho << "x" << alto;
        }
}

TEST(InclinacionPrecisa, GrisEsError) {
    KSM_ImagenGris gris(100, 100, 200, 0);
    comun::ExcepcionExacta([&] { KSM_InclinacionPrecisa().Medir(gris); }, "KSM_InclinacionPrecisa", "Medir",
                           "Se intenta medir la inclinación de una imagen que no está en blanco y negro");
}

}  // namespace

// The thread's own object, its buffers left by larger and smaller pages
// before, measures exactly as a fresh object does, on this thread and on
// another.
TEST(InclinacionPrecisa, EnEsteHiloComoUnoNuevo) {
    auto comparar = [] {
        for (int vuelta = 0; vuelta < 2; ++vuelta)
            for (const auto& [nombre, pagina] : limpieza::PaginasReales())
                for (float giro : {-2.5f, 1.0f}) {
                    KSM_Imagen girada(*pagina);
                    FILTRO_Rotacion(giro, girada.Ancho() / 2, girada.Alto() / 2).Aplicar(&girada, nullptr);
                    const auto hilo = KSM_InclinacionPrecisa::MedirEnEsteHilo(girada);
                    const auto nuevo = KSM_InclinacionPrecisa().Medir(girada);
                    EXPECT_EQ(hilo.angulo, nuevo.angulo) << nombre << " giro " << giro;
                    EXPECT_EQ(hilo.confianza, nuevo.confianza) << nombre << " giro " << giro;
                    EXPECT_EQ(hilo.fiable, nuevo.fiable) << nombre << " giro " << giro;
                }
    };
    comparar();
    std::thread otro(comparar);
    otro.join();
}
