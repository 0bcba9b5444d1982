// paginas_inclinacion.h: the real pages that skew measurement is fitted and
// tested on, at the resolutions a capture meets, for the tests and the
// benchmarks (programs that include it link libtiff, libjpeg and the
// filter library).
//
// - Paginas(conjunto): the pages of one set as 1-bit images, each with its
//   name, its resolution and its own skew as scanned (measured once, see
//   below). Grey scans are reduced in grey and then thresholded with the
//   local threshold (as a scanner at that resolution would give them);
//   1-bit scans are reduced by area.
//     Conjunto::Ajuste: the pages the thresholds were fitted on: the
//       magazine page feyn.tif (300 dpi) at 300, 200, 150, 100 and 75 dpi, and
//       its left column alone at 200 and 100 dpi.
//     Conjunto::Prueba: the pages never used for fitting: the book page
//       lucasta.047.jpg (about 200 dpi) at 200, 150, 100 and 75 dpi, the
//       newspaper fragment w91frag.jpg (two columns out of step, about
//       150 dpi) at 150 and 100 dpi, and the cheque cheque-e13b-200.tif
//       (200 dpi, ruled) at 200, 150, 100 and 75 dpi.
// - Girada(pagina, grados): the page turned about its centre by FILTRO_Rotacion
//   (nearest pixel); its true skew is then pagina.propia - grados.
// The own skews are leptonica's (pixFindSkew), the median over the page
// turned by -4.5 ... +4.5 degrees at its own resolution, the turn taken
// off: feyn -0.95 (its left column alone -1.02), lucasta -0.02, w91frag
// -0.56, cheque -0.06.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FILTRO_Rotacion.h"
#include "KSM_Reducir.h"
#include "KSM_Umbralizado.h"
#include "escaneos.h"

namespace comun {

struct PaginaInclinada {
    std::string nombre;
    int dpi = 0;
    float propia = 0;  // skew of the page as scanned, degrees
    std::unique_ptr<KSM_Imagen> imagen;
};

enum class Conjunto { Ajuste, Prueba };

namespace detalle {

inline std::unique_ptr<KSM_Imagen> Umbralizar(const KSM_Imagen& gris) {
    const auto tonos = TablaDeTonos();
    auto bn = std::make_unique<KSM_Imagen>();
    UmbralizadoLocal(gris, *bn, tonos.data(), 5);
    return bn;
}

// The page reduced from `origen` dpi to `dpi` (grey pages thresholded
// after the reduction).
inline std::unique_ptr<KSM_Imagen> ADpi(const KSM_Imagen& fuente, int origen, int dpi) {
    std::unique_ptr<KSM_Imagen> r;
    if (dpi == origen)
        r = std::make_unique<KSM_Imagen>(fuente);
    else
        r = KSM_Reducir(fuente, static_cast<int>(int64_t{fuente.Ancho()} * dpi / origen),
                        static_cast<int>(int64_t{fuente.Alto()} * dpi / origen));
    if (r->BitsPorPixel() == 8) r = Umbralizar(*r);
    r->PonerDPI(dpi);
    r->PonerDPIY(dpi);
    return r;
}

}  // namespace detalle

inline std::vector<PaginaInclinada> Paginas(Conjunto conjunto) {
    std::vector<PaginaInclinada> v;
    auto anadir = [&](const std::string& nombre, const KSM_Imagen& fuente, int origen, float propia,
                      std::initializer_list<int> dpis) {
        for (int dpi : dpis)
            v.push_back({nombre + "@" + std::to_string(dpi), dpi, propia, detalle::ADpi(fuente, origen, dpi)});
    };
    if (conjunto == Conjunto::Ajuste) {
        const auto feyn = LeerTiffBN(RutaEscaneo("feyn.tif"), 300);
        anadir("feyn", *feyn, 300, -0.95f, {300, 200, 150, 100, 75});
        const KSM_Imagen columna(feyn.get(), KSM_Rect(0, 0, 1263, 3299));
        anadir("feyn-columna", columna, 300, -1.02f, {200, 100});
    } else {
        const auto libro = LeerJpegGris(RutaEscaneo("lucasta.047.jpg"), 200);
        anadir("lucasta", *libro, 200, -0.02f, {200, 150, 100, 75});
        const auto periodico = LeerJpegGris(RutaEscaneo("w91frag.jpg"), 150);
        anadir("w91frag", *periodico, 150, -0.56f, {150, 100});
        const auto cheque = LeerTiffBN(std::string(KESMO_TESTDATA) + "/cheques/cheque-e13b-200.tif", 200);
        anadir("cheque", *cheque, 200, -0.06f, {200, 150, 100, 75});
    }
    return v;
}

inline std::unique_ptr<KSM_Imagen> Girada(const PaginaInclinada& p, float grados) {
    auto g = std::make_unique<KSM_Imagen>(*p.imagen);
    if (grados != 0) FILTRO_Rotacion(grados, g->Ancho() / 2, g->Alto() / 2).Aplicar(g.get(), nullptr);
    return g;
}

}  // namespace comun
