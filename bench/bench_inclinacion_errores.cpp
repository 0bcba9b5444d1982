// Skew errors per resolution and line removal through the cleaning, on real
// pages (tests/comun/paginas_inclinacion.h, both sets: the fitting pages and
// the test pages) turned by known angles from -5 to +5 degrees (small turns
// of 0.1 ... 0.6 included) and past the range (6, 7, 8 degrees).
//
// Per resolution (300, 200, 150, 100 dpi) it prints, for the precise
// measurement (KSM_InclinacionPrecisa) and for leptonica's pixFindSkew on
// the same images: the 95th percentile of |answer - truth| over the turns
// within the range (an unsure answer counts as 0), the worst error of an
// answer reported reliable (pixFindSkew: every answer), how many were
// unsure, how many turns past the range were reported reliable, and the
// time ratio pixFindSkew / ours (CPU time of this thread, both on one
// thread, summed over the pages and turns of that resolution, best of
// three); then the same errors by set of pages (fitting, test). For the
// fixed measurement (MedirInclinacionFiable), at 75 ... 300
// dpi, the answers more than 1 degree from the truth.
// Then the line-removal figures: the ruled page of
// tests/comun/pagina_reglada.h turned by 1 degree, cleaned by
// LimpiarDocumento (deskew, crop, line removal), and the same filter on the
// turned page without deskew; rule pixels removed, text pixels kept.
// Benchmark options on the command line are ignored (a table, not a timing
// loop). Pages and turns: --detalle prints every case.
#include <leptonica/allheaders.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FILTRO_QuitaLineasLargas.h"
#include "KSM_Inclinacion.h"
#include "KSM_InclinacionPrecisa.h"
#include "KSM_Limpieza.h"
#include "comun_leptonica.h"
#include "../tests/comun/pagina_reglada.h"
#include "../tests/comun/paginas_inclinacion.h"

namespace {

double Cpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

const float kGiros[] = {-5.0f, -4.5f, -4.0f, -3.5f, -3.0f, -2.5f, -2.0f, -1.5f, -1.0f, -0.6f, -0.5f, -0.4f,
                        -0.3f, -0.2f, -0.1f, 0.0f,  0.1f,  0.2f,  0.3f,  0.4f,  0.5f,  0.6f,  1.0f,  1.5f,
                        2.0f,  2.5f,  3.0f,  3.5f,  4.0f,  4.5f,  5.0f,  -8.0f, -7.0f, -6.0f, 6.0f, 7.0f, 8.0f};

struct Fila {
    std::vector<double> errores, errores_lept;
    double peor_fiable = 0, peor_lept = 0, t_nuestro = 0, t_lept = 0;
    int casos = 0, inseguros = 0, fuera_fiables = 0, fuera = 0;
    int fija_casos = 0, fija_lejos = 0, fija_cero = 0;
    double fija_peor = 0;
};

double Percentil95(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(std::ceil(0.95 * static_cast<double>(v.size()))) - 1];
}

template <typename F>
double Mejor(F f) {
    double mejor = 1e9;
    for (int k = 0; k < 3; ++k) {
        const double t0 = Cpu();
        f();
        mejor = std::min(mejor, Cpu() - t0);
    }
    return mejor;
}

void Lineas() {
    const comun::Reglada r = comun::PaginaReglada();
    const float giro = -1.0f;  // lines rise to the right by 1 degree
    KSM_Imagen girada(*r.pagina);
    FILTRO_Rotacion(giro, girada.Ancho() / 2, girada.Alto() / 2).Aplicar(&girada, nullptr);
    KSM_OpcionesLimpieza opciones;
    const KSM_Limpio limpio = LimpiarDocumento(girada, opciones);
    const float enderezo = limpio.girada ? limpio.inclinacion.angulo : 0.0f;
    const auto c = comun::Cifras(*limpio.imagen, *comun::Transformar(*r.reglas, giro, enderezo, limpio.recorte),
                                 *comun::Transformar(*r.texto, giro, enderezo, limpio.recorte));
    KSM_Imagen sin(girada);
    FILTRO_QuitaLineasLargas(opciones.longitud_linea_mm, opciones.grosor_linea_mm, true).Aplicar(&sin, nullptr);
    const KSM_Rect todo(0, 0, sin.Ancho() - 1, sin.Alto() - 1);
    const auto s = comun::Cifras(sin, *comun::Transformar(*r.reglas, giro, 0, todo),
                                 *comun::Transformar(*r.texto, giro, 0, todo));
    double grosor_con[3], grosor_sin[3];
    for (int k = 0; k < 3; ++k) {
        grosor_con[k] = comun::Cifras(*limpio.imagen,
                                      *comun::Transformar(*r.por_grosor[k], giro, enderezo, limpio.recorte),
                                      *comun::Transformar(*r.texto, giro, enderezo, limpio.recorte))
                            .reglas_quitadas;
        grosor_sin[k] = comun::Cifras(sin, *comun::Transformar(*r.por_grosor[k], giro, 0, todo),
                                      *comun::Transformar(*r.texto, giro, 0, todo))
                            .reglas_quitadas;
    }
    KSM_Imagen recta(*r.pagina);
    FILTRO_QuitaLineasLargas(opciones.longitud_linea_mm, opciones.grosor_linea_mm, true).Aplicar(&recta, nullptr);
    const auto q = comun::Cifras(recta, *r.reglas, *r.texto);
    std::printf("\nline removal, ruled page (rules 1, 2, 3 px; 200 dpi):\n");
    std::printf("  turned 1 deg, whole cleaning (deskew %.2f, then lines): %.1f %% of rule pixels removed, %.1f %% of text kept\n",
                enderezo, 100 * c.reglas_quitadas, 100 * c.texto_conservado);
    std::printf("  turned 1 deg, line filter without deskew:              %.1f %% of rule pixels removed, %.1f %% of text kept\n",
                100 * s.reglas_quitadas, 100 * s.texto_conservado);
    std::printf("  rules removed by thickness, 1 / 2 / 3 px: with deskew %.1f / %.1f / %.1f %%, without %.1f / %.1f / %.1f %%\n",
                100 * grosor_con[0], 100 * grosor_con[1], 100 * grosor_con[2], 100 * grosor_sin[0],
                100 * grosor_sin[1], 100 * grosor_sin[2]);
    std::printf("  straight page, line filter:                            %.1f %% of rule pixels removed, %.1f %% of text kept\n",
                100 * q.reglas_quitadas, 100 * q.texto_conservado);
}

}  // namespace

int main(int argc, char** argv) {
    setLeptDebugOK(0);
    setMsgSeverity(L_SEVERITY_NONE);
    bool detalle = false;
    for (int i = 1; i < argc; ++i) detalle |= std::strcmp(argv[i], "--detalle") == 0;
    using Tabla = std::map<int, Fila, std::greater<int>>;
    Tabla filas, por_conjunto[2];
    KSM_InclinacionPrecisa medidor;
    for (comun::Conjunto conjunto : {comun::Conjunto::Ajuste, comun::Conjunto::Prueba}) {
        for (const comun::PaginaInclinada& p : comun::Paginas(conjunto)) {
            Fila& f = filas[p.dpi];
            Fila& g = por_conjunto[conjunto == comun::Conjunto::Prueba][p.dpi];
            for (float giro : kGiros) {
                const auto img = comun::Girada(p, giro);
                const double verdad = p.propia - giro;
                KSM_InclinacionPrecisa::Medida m;
                const double t = Mejor([&] { m = medidor.Medir(*img); });
                PIX* pix = comun::ComoPix(*img);
                l_float32 lept = 0, conf = 0;
                const double tl = Mejor([&] { pixFindSkew(pix, &lept, &conf); });
                pixDestroy(&pix);
                const float fija = MedirInclinacionFiable(*img);
                ++f.fija_casos;
                f.fija_cero += fija == 0;
                if (fija != 0) {
                    f.fija_peor = std::max(f.fija_peor, std::fabs(fija - verdad));
                    f.fija_lejos += std::fabs(fija - verdad) > 1.0;
                }
                if (detalle)
                    std::printf("%-20s giro %5.2f verdad %6.2f  precisa %6.2f %s conf %7.2f  lept %6.2f  fija %6.1f\n",
                                p.nombre.c_str(), giro, verdad, m.angulo, m.fiable ? "F" : "-", m.confianza, lept, fija);
                if (std::fabs(verdad) > 5.1) {
                    ++f.fuera;
                    f.fuera_fiables += m.fiable;
                    continue;
                }
                if (std::fabs(verdad) > 4.9) continue;  // the edge itself: either answer
                ++g.casos;
                g.errores.push_back(std::fabs(m.angulo - verdad));
                if (m.fiable) g.peor_fiable = std::max(g.peor_fiable, std::fabs(m.angulo - verdad));
                ++f.casos;
                f.t_nuestro += t;
                f.t_lept += tl;
                f.inseguros += !m.fiable;
                f.errores.push_back(std::fabs(m.angulo - verdad));
                if (m.fiable) f.peor_fiable = std::max(f.peor_fiable, std::fabs(m.angulo - verdad));
                f.errores_lept.push_back(std::fabs(lept - verdad));
                f.peor_lept = std::max(f.peor_lept, std::fabs(lept - verdad));
            }
        }
    }
    std::printf("precise skew measurement against pixFindSkew, real pages turned -5 ... +5 degrees (both on one thread)\n");
    std::printf("  dpi  cases | p95 error  worst reliable  unsure  past range reliable | pixFindSkew p95  worst | "
                "time pixFindSkew / ours\n");
    for (const auto& [dpi, f] : filas)
        std::printf("  %3d  %5d | %8.3f   %8.3f      %4d      %3d of %3d        | %8.3f   %8.3f  | %6.1f\n", dpi,
                    f.casos, Percentil95(f.errores), f.peor_fiable, f.inseguros, f.fuera_fiables, f.fuera,
                    Percentil95(f.errores_lept), f.peor_lept, f.t_nuestro > 0 ? f.t_lept / f.t_nuestro : 0.0);
    const char* nombres[2] = {"fitting pages (feyn, its left column)", "test pages (lucasta, w91frag, cheque)"};
    for (int k = 0; k < 2; ++k) {
        std::printf("  %s: p95 / worst reliable by dpi:", nombres[k]);
        for (const auto& [dpi, g] : por_conjunto[k])
            if (g.casos > 0) std::printf("  %d: %.3f / %.3f", dpi, Percentil95(g.errores), g.peor_fiable);
        std::printf("\n");
    }
    std::printf("fixed measurement (MedirInclinacionFiable), same pages and turns:\n");
    for (const auto& [dpi, f] : filas)
        std::printf("  %3d dpi: %4d cases, %4d answered 0, %3d answers more than 1 deg off, worst answer %.2f deg off\n",
                    dpi, f.fija_casos, f.fija_cero, f.fija_lejos, f.fija_peor);
    Lineas();
    return 0;
}
