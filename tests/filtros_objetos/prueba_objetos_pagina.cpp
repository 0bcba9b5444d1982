// KSM_BuscarObjetos on a real 300 dpi page (feyn.tif) against the search done
// step by step with the filters it is made of: region copy, dilation, a copy
// filtered with FILTRO_EliminaPorArea(5000) and labelled, merged boxes,
// another copy filtered with FILTRO_EliminaPorArea(200) and labelled, then
// the growth written out as the rules read.
#include <gtest/gtest.h>

#include <vector>

#include "../filtros_lineas/dibujo.h"
#include "FILTRO_Dilatacion.h"
#include "FILTRO_EliminaPorArea.h"
#include "KSM_BuscarObjetos.h"
#include "KSM_Etiquetado.h"

namespace {

// Builds the expected boxes for region r of page s using the separate filters. It copies the
// region, dilates it, labels one copy filtered by area 5000 and merges those boxes. It labels a
// second copy filtered by area 200. Then it grows the boxes toward nearby small components and
// returns them in page coordinates. Both copies start from the same dilated image n, so the two
// filters never see each other's output.
std::vector<KSM_Rect> PasoAPaso(const KSM_Imagen& s, const KSM_Rect& r) {
    KSM_Imagen n(&s, r);
    FILTRO_Dilatacion(KSM_Mascara(5, std::vector<int>(5, 1)), KSM_Punto(1, 1)).Aplicar(&n, nullptr);
    std::vector<int32_t> mapa;
    KSM_Imagen a(n);
    FILTRO_EliminaPorArea(5000).Aplicar(&a, nullptr);
    std::vector<KSM_Rect> objetos;
    EtiquetarConCajas(a, 8, mapa, objetos);
    KSM_FusionarCajas(objetos);
    KSM_Imagen b(n);
    FILTRO_EliminaPorArea(200).Aplicar(&b, nullptr);
    std::vector<KSM_Rect> m;
    EtiquetarConCajas(b, 8, mapa, m);
    if (!objetos.empty()) {
        KSM_Rect& p = objetos[0];
        int lado = 0;
        for (const KSM_Rect& c : m) {
            // Components whose box covers 10000 pixels or more cannot choose the side; the product
            // is taken in 64 bits. For example, a 100 by 100 box gives 10000 and is skipped.
            if (int64_t{c.x1 - c.x0 + 1} * (c.y1 - c.y0 + 1) >= 10000) continue;
            // The sides are tried in the order bottom, top, left, right, and each needs an edge
            // difference from 1 to 149. For example, p.y1 = 500 and c.y1 = 600 give a difference
            // of 100, so p.y1 becomes 600 and lado becomes 1.
            if (0 < c.y1 - p.y1 && c.y1 - p.y1 < 150) { p.y1 = c.y1; lado = 1; }
            else if (0 < p.y0 - c.y0 && p.y0 - c.y0 < 150) { p.y0 = c.y0; lado = 2; }
            else if (0 < p.x0 - c.x0 && p.x0 - c.x0 < 150) { p.x0 = c.x0; lado = 3; }
            else if (0 < c.x1 - p.x1 && c.x1 - p.x1 < 150) { p.x1 = c.x1; lado = 4; }
            // The first component that moves an edge fixes the side. If none does, lado stays 0
            // and the pass below changes nothing.
            if (lado != 0) break;
        }
        // Every object, the first one included, grows again along the chosen side. Here components
        // of any area count, and each step compares against the edge as already grown.
        for (KSM_Rect& o : objetos)
            for (const KSM_Rect& c : m) {
                if (lado == 1 && 0 < c.y1 - o.y1 && c.y1 - o.y1 < 150) o.y1 = c.y1;
                if (lado == 2 && 0 < o.y0 - c.y0 && o.y0 - c.y0 < 150) o.y0 = c.y0;
                if (lado == 3 && 0 < o.x0 - c.x0 && o.x0 - c.x0 < 150) o.x0 = c.x0;
                if (lado == 4 && 0 < c.x1 - o.x1 && c.x1 - o.x1 < 150) o.x1 = c.x1;
            }
    }
    // Labelling worked in the region's own coordinates, so adding r.x0 and r.y0 puts each box back
    // on the page.
    for (KSM_Rect& o : objetos) o = KSM_Rect(o.x0 + r.x0, o.y0 + r.y0, o.x1 + r.x0, o.y1 + r.y0);
    return objetos;
}

}  // namespace

TEST(BuscarObjetos, ScannedPageMatchesStepByStep) {
    const auto feyn = dibujo::LeerTiffBN(std::string(KESMO_TESTDATA) + "/scans/feyn.tif", 300);
    const int W = feyn->Ancho(), H = feyn->Alto();
    const std::vector<KSM_Rect> regiones = {KSM_Rect(0, 0, W - 1, H - 1), KSM_Rect(200, 300, 1300, 2000),
                                            KSM_Rect(1250, 0, W - 1, 1200), KSM_Rect(0, 2900, 900, H - 1)};
    for (const KSM_Rect& r : regiones) {
        const std::vector<KSM_Rect> esperado = PasoAPaso(*feyn, r);
        std::vector<KSM_Rect> objetos;
        // The region goes in as its two inclusive corners; the boxes are written to objetos and
        // their count is returned.
        const int n = KSM_BuscarObjetos(*feyn, r.x0, r.y0, r.x1, r.y1, objetos);
        EXPECT_EQ(n, static_cast<int>(esperado.size()));
        // The assert stops the case before the index loop could read past the shorter vector.
        ASSERT_EQ(objetos.size(), esperado.size()) << r.x0 << "," << r.y0;
        for (size_t i = 0; i < objetos.size(); ++i) EXPECT_EQ(objetos[i], esperado[i]) << i;
        // Each region must find at least one object, so equal empty results cannot pass.
        EXPECT_GT(n, 0);
    }
}
