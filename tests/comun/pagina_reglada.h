// pagina_reglada.h: a page of real text with ruled lines drawn on it, for
// measuring line removal through the cleaning (tests and benchmarks link
// libjpeg, libtiff and the filter library).
//
// - PaginaReglada(): the book page lucasta.047.jpg at 200 dpi, thresholded,
//   its text kept as `texto`, with horizontal rules 1, 2 and 3 pixels thick
//   (12 of them, 900 pixels long, between the text lines' bodies and
//   through them) and 3 vertical rules (1, 2 and 3 pixels wide) as `reglas`,
//   and as `por_grosor[k]` those k + 1 pixels thick; `pagina` is the union.
// - Cifras(limpia, reglas, texto): the share of rule pixels gone and of
//   text pixels kept (pixels in both masks count for neither; `reglas` may
//   be the rules of one thickness, the others then count for neither).
// - Transformar(img, giro, enderezo, recorte): what the cleaning does to
//   a page's geometry, for the masks: turned by `giro` (the test's turn),
//   then by `enderezo` (the deskew, 0 for none), then cropped.
#pragma once

#include <cstdint>
#include <memory>

#include "FILTRO_Rotacion.h"
#include "KSM_Reducir.h"
#include "KSM_Umbralizado.h"
#include "escaneos.h"

namespace comun {

struct Reglada {
    std::unique_ptr<KSM_Imagen> pagina, reglas, texto, por_grosor[3];
};

inline Reglada PaginaReglada() {
    const auto gris = LeerJpegGris(RutaEscaneo("lucasta.047.jpg"), 200);
    const auto tonos = TablaDeTonos();
    Reglada r;
    r.texto = std::make_unique<KSM_Imagen>();
    UmbralizadoLocal(*gris, *r.texto, tonos.data(), 5);
    r.texto->PonerDPI(200);
    r.texto->PonerDPIY(200);
    const int w = r.texto->Ancho(), h = r.texto->Alto();
    r.reglas = std::make_unique<KSM_Imagen>(w, h, 0, 200, 200);
    for (auto& g : r.por_grosor) g = std::make_unique<KSM_Imagen>(w, h, 0, 200, 200);
    auto rect = [&](int x0, int y0, int x1, int y1, int grosor) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                r.reglas->EscribirPixel(x, y, 1);
                r.por_grosor[grosor - 1]->EscribirPixel(x, y, 1);
            }
    };
    for (int k = 0; k < 12; ++k) {
        const int grosor = 1 + k % 3, y = 150 + k * 137;
        rect(80, y, 980, y + grosor - 1, grosor);
    }
    for (int k = 0; k < 3; ++k) rect(120 + 400 * k, 200, 120 + 400 * k + k, 1700, k + 1);
    r.pagina = std::make_unique<KSM_Imagen>(*r.texto);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (r.reglas->LeerPixel(x, y) == 1) r.pagina->EscribirPixel(x, y, 1);
    return r;
}

inline std::unique_ptr<KSM_Imagen> Transformar(const KSM_Imagen& img, float giro, float enderezo,
                                               const KSM_Rect& recorte) {
    KSM_Imagen t(img);
    FILTRO_Rotacion(giro, t.Ancho() / 2, t.Alto() / 2).Aplicar(&t, nullptr);
    if (enderezo != 0) FILTRO_Rotacion(enderezo, t.Ancho() / 2, t.Alto() / 2).Aplicar(&t, nullptr);
    return std::make_unique<KSM_Imagen>(&t, recorte);
}

struct CifrasLineas {
    double reglas_quitadas = 0, texto_conservado = 0;
};

inline CifrasLineas Cifras(const KSM_Imagen& limpia, const KSM_Imagen& reglas, const KSM_Imagen& texto) {
    int64_t reglas_total = 0, reglas_quitadas = 0, texto_total = 0, texto_queda = 0;
    for (int y = 0; y < limpia.Alto(); ++y)
        for (int x = 0; x < limpia.Ancho(); ++x) {
            const bool r = reglas.LeerPixel(x, y) == reglas.tinta, t = texto.LeerPixel(x, y) == texto.tinta;
            if (r == t) continue;
            const bool queda = limpia.LeerPixel(x, y) == limpia.tinta;
            if (r) {
                ++reglas_total;
                reglas_quitadas += !queda;
            } else {
                ++texto_total;
                texto_queda += queda;
            }
        }
    CifrasLineas c;
    if (reglas_total > 0) c.reglas_quitadas = static_cast<double>(reglas_quitadas) / reglas_total;
    if (texto_total > 0) c.texto_conservado = static_cast<double>(texto_queda) / texto_total;
    return c;
}

}  // namespace comun
