// Skew on real pages that no threshold was fitted on (the test set of
// comun/paginas_inclinacion.h: a book page, a newspaper fragment whose
// columns are out of step, a ruled cheque; 200, 150, 100 and 75 dpi),
// turned by known angles: the small ones, the range's edges and past them.
// Line removal through the whole cleaning on a ruled page turned 1 degree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "FILTRO_QuitaLineasLargas.h"
#include "KSM_Inclinacion.h"
#include "KSM_InclinacionPrecisa.h"
#include "KSM_Limpieza.h"
#include "apoyo_limpieza.h"
#include "comun/pagina_reglada.h"
#include "comun/paginas_inclinacion.h"

namespace {

// Turns; the true skew is the page's own minus the turn. Within the range
// (|truth| < 4.9) the answer must be reliable and close; past it (6 and 7
// degrees) unsure.
const float kGiros[] = {-4.8f, -3.0f, -1.0f, -0.3f, -0.2f, 0.0f, 0.2f, 0.3f, 1.0f, 2.5f, 4.8f, -7.0f, -6.0f, 6.0f, 7.0f};

TEST(InclinacionReal, PrecisaYFijaEnPaginasDePrueba) {
    KSM_InclinacionPrecisa medidor;
    for (const comun::PaginaInclinada& p : comun::Paginas(comun::Conjunto::Prueba)) {
        std::vector<double> errores;
        double peor = 0;
        float confianza_minima = 1e9f;
        for (float giro : kGiros) {
            const auto img = comun::Girada(p, giro);
            const double verdad = p.propia - giro;
            const auto m = medidor.Medir(*img);
            // The fixed measurement: a 0.5-degree answer within 1 degree, or 0.
            const float fija = MedirInclinacionFiable(*img);
            if (fija != 0) {
                EXPECT_LE(std::fabs(fija - verdad), 1.0) << p.nombre << " giro " << giro;
            }
            if (std::fabs(verdad) > 5.1) {
                EXPECT_FALSE(m.fiable) << p.nombre << " giro " << giro << " midio " << m.angulo;
                EXPECT_EQ(m.angulo, 0.0f);
                continue;
            }
            if (p.dpi < 100) continue;  // 75 dpi: the fixed measurement only
            // Confidence separates: every answer within the range is
            // reliable, and every reliable answer is right.
            EXPECT_TRUE(m.fiable) << p.nombre << " giro " << giro << " confianza " << m.confianza;
            EXPECT_LE(std::fabs(m.angulo - verdad), 0.3) << p.nombre << " giro " << giro;
            errores.push_back(std::fabs(m.angulo - verdad));
            peor = std::max(peor, std::fabs(m.angulo - verdad));
            confianza_minima = std::min(confianza_minima, m.confianza);
        }
        if (errores.empty()) continue;
        std::sort(errores.begin(), errores.end());
        const double p95 = errores[static_cast<size_t>(std::ceil(0.95 * static_cast<double>(errores.size()))) - 1];
        std::printf("[ errores ] %-14s p95 %.3f  peor %.3f  confianza minima %.1f\n", p.nombre.c_str(), p95, peor,
                    confianza_minima);
        EXPECT_LE(p95, p.dpi >= 150 ? 0.1 : 0.2) << p.nombre;
    }
}

// Rules 1, 2 and 3 pixels thick on a real page, the page turned 1 degree:
// the whole cleaning (deskew, crop, lines) and the line filter alone on the
// turned page each take at least 95 % of the rule pixels (and, through the
// cleaning, of those of each thickness) and keep at least 97 % of the text.
TEST(InclinacionReal, LineasTrasEnderezar) {
    const comun::Reglada r = comun::PaginaReglada();
    const float giro = -1.0f;
    KSM_Imagen girada(*r.pagina);
    FILTRO_Rotacion(giro, girada.Ancho() / 2, girada.Alto() / 2).Aplicar(&girada, nullptr);
    const KSM_OpcionesLimpieza opciones;
    const KSM_Limpio limpio = LimpiarDocumento(girada, opciones);
    ASSERT_TRUE(limpio.girada);
    EXPECT_NEAR(limpio.inclinacion.angulo, 1.0f, 0.1f);
    limpieza::GuardarPbm(*limpio.imagen, "kesmo_reglada_limpia.pbm");
    const auto c = comun::Cifras(*limpio.imagen,
                                 *comun::Transformar(*r.reglas, giro, limpio.inclinacion.angulo, limpio.recorte),
                                 *comun::Transformar(*r.texto, giro, limpio.inclinacion.angulo, limpio.recorte));
    std::printf("[ cifras  ] con enderezo: %.1f %% de reglas quitadas, %.1f %% de texto conservado\n",
                100 * c.reglas_quitadas, 100 * c.texto_conservado);
    EXPECT_GE(c.reglas_quitadas, 0.95);
    EXPECT_GE(c.texto_conservado, 0.97);
    for (int k = 0; k < 3; ++k)
        EXPECT_GE(comun::Cifras(*limpio.imagen,
                                *comun::Transformar(*r.por_grosor[k], giro, limpio.inclinacion.angulo, limpio.recorte),
                                *comun::Transformar(*r.texto, giro, limpio.inclinacion.angulo, limpio.recorte))
                      .reglas_quitadas,
                  0.95)
            << "reglas de " << k + 1 << " px";

    KSM_Imagen sin(girada);
    FILTRO_QuitaLineasLargas(opciones.longitud_linea_mm, opciones.grosor_linea_mm, true).Aplicar(&sin, nullptr);
    const KSM_Rect todo(0, 0, sin.Ancho() - 1, sin.Alto() - 1);
    const auto s = comun::Cifras(sin, *comun::Transformar(*r.reglas, giro, 0, todo),
                                 *comun::Transformar(*r.texto, giro, 0, todo));
    std::printf("[ cifras  ] sin enderezo: %.1f %% de reglas quitadas, %.1f %% de texto conservado\n",
                100 * s.reglas_quitadas, 100 * s.texto_conservado);
    EXPECT_GE(s.reglas_quitadas, 0.95);
    EXPECT_GE(s.texto_conservado, 0.97);
}

}  // namespace
