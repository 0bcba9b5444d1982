// KSM_BuscarObjetos: object search by thresholding, dilation, area filters,
// labelling, box merging and one-sided growth.
#include "KSM_BuscarObjetos.h"

#include <array>
#include <cstdint>
#include <memory>

#include "FILTRO_Dilatacion.h"
#include "KSM_Etiquetado.h"
#include "KSM_Umbralizado.h"
#include "TRANSF_ColorAGrises.h"
#include "TRANSF_UmbralizadoLocal.h"

namespace {

// Minimum pixel count (after dilation) for an object to become a box.
constexpr int kAreaGrande = 5000;
// Minimum pixel count for an object that boxes may grow towards.
constexpr int kAreaMediana = 200;
// Limit on width times height of the object whose side test chooses the growth side.
constexpr int64_t kCajaPequena = 10000;
// Growth distance in pixels; the gap must be strictly between 0 and this value.
constexpr int kDistancia = 150;

enum class Lado { ninguno, abajo, arriba, izquierda, derecha };

// Applies one side's test to box o and object m, growing o when it holds.
bool Crecer(KSM_Rect& o, const KSM_Rect& m, Lado lado) {
    switch (lado) {
        case Lado::abajo:
            if (0 < m.y1 - o.y1 && m.y1 - o.y1 < kDistancia) { o.y1 = m.y1; return true; }
            return false;
        case Lado::arriba:
            if (0 < o.y0 - m.y0 && o.y0 - m.y0 < kDistancia) { o.y0 = m.y0; return true; }
            return false;
        case Lado::izquierda:
            if (0 < o.x0 - m.x0 && o.x0 - m.x0 < kDistancia) { o.x0 = m.x0; return true; }
            return false;
        case Lado::derecha:
            if (0 < m.x1 - o.x1 && m.x1 - o.x1 < kDistancia) { o.x1 = m.x1; return true; }
            return false;
        case Lado::ninguno:
            break;
    }
    return false;
}

// The region is turned into a black-and-white image before dilation: colour goes to grey and then
// through the local threshold, grey goes straight to the local threshold, and any other depth is
// only copied.
std::unique_ptr<KSM_Imagen> BlancoYNegro(const KSM_Imagen& imagen, const KSM_Rect& region) {
    const std::array<int, 256> tabla = TablaDeTonos();
    switch (imagen.BitsPorPixel()) {
        case 24: {
            const KSM_ImagenColor color(&imagen, region);
            TRANSF_ColorAGrises a_gris(76, 150, 28);
            const std::unique_ptr<KSM_Imagen> gris = a_gris.Aplicar(&color);
            TRANSF_UmbralizadoLocal umbral(tabla.data(), 5);
            return umbral.Aplicar(gris.get());
        }
        case 8: {
            const KSM_ImagenGris gris(&imagen, region);
            TRANSF_UmbralizadoLocal umbral(tabla.data(), 5);
            return umbral.Aplicar(&gris);
        }
        default:
            return std::make_unique<KSM_Imagen>(&imagen, region);
    }
}

// Boxes of the 8-connected objects of n that have at least `area` pixels,
// in labelling order. This is what labelling a copy of n after
// FILTRO_EliminaPorArea(area) gives: that filter removes whole 8-connected
// objects of the whole image, so the objects left and the raster order of
// their first pixels are unchanged; one labelling serves both area limits.
std::vector<KSM_Rect> CajasConArea(const std::vector<KSM_Rect>& cajas, const std::vector<int64_t>& areas,
                                   int area) {
    std::vector<KSM_Rect> r;
    for (size_t i = 0; i < cajas.size(); ++i)
        if (areas[i] >= area) r.push_back(cajas[i]);
    return r;
}

}  // namespace

// Merging is in place and keeps the earlier index. For example, with A(0,0,10,10), B(20,0,30,10)
// and C(5,0,25,10), A first meets C and grows to (0,0,25,10). C is erased and j restarts at i + 1,
// so A now meets B, which it had already passed, and becomes (0,0,30,10).
void KSM_FusionarCajas(std::vector<KSM_Rect>& cajas) {
    bool cambio = true;
    // A box grown at index i can come to meet a box at an earlier index that was already compared,
    // so whole passes repeat until one makes no merge.
    while (cambio) {
        cambio = false;
        for (size_t i = 0; i < cajas.size(); ++i) {
            size_t j = i + 1;
            while (j < cajas.size()) {
                if (!KSM_Rect::Interseccion(cajas[i], cajas[j]).vacio) {
                    cajas[i] = KSM_Rect::Union(cajas[i], cajas[j]);
                    cajas.erase(cajas.begin() + static_cast<std::ptrdiff_t>(j));
                    cambio = true;
                    j = i + 1;
                } else {
                    ++j;
                }
            }
        }
    }
}

int KSM_BuscarObjetos(const KSM_Imagen& imagen, int x0, int y0, int x1, int y1, std::vector<KSM_Rect>& objetos) {
    const int bits = imagen.BitsPorPixel();
    if (!imagen.TieneBitmap() || (bits != 1 && bits != 8 && bits != 24))
        throw KSM_Excepcion("KSM_Filtros_COM", "BuscarObjetos", "la imagen debe tener 1,8 o 24 bits por pixel");
    const KSM_Rect region(x0, y0, x1, y1);

    std::unique_ptr<KSM_Imagen> n = BlancoYNegro(imagen, region);
    FILTRO_Dilatacion dilatacion(KSM_Mascara(5, std::vector<int>(5, 1)), KSM_Punto(1, 1));
    dilatacion.Aplicar(n.get(), nullptr);

    objetos.clear();
    // The region is labelled only once; both area limits are drawn from the same boxes and areas.
    const KSM_Etiquetado etiquetado(*n, 8);
    const std::vector<KSM_Rect> cajas = etiquetado.Cajas();
    const std::vector<int64_t> areas = etiquetado.Areas();
    std::vector<KSM_Rect> grandes = CajasConArea(cajas, areas, kAreaGrande);
    KSM_FusionarCajas(grandes);
    // The count is taken after merging and before growth; growth changes no count and grown boxes
    // are not merged again.
    const int num_objetos = static_cast<int>(grandes.size());
    const std::vector<KSM_Rect> medianos = CajasConArea(cajas, areas, kAreaMediana);

    if (!grandes.empty()) {
        Lado lado = Lado::ninguno;
        for (const KSM_Rect& m : medianos) {
            // Only objects whose box area is below kCajaPequena may choose the side. The first one
            // for which any side test holds fixes it, and grandes[0] has already grown on that
            // side.
            if (int64_t{m.AnchoRect()} * m.AltoRect() >= kCajaPequena) continue;
            for (Lado l : {Lado::abajo, Lado::arriba, Lado::izquierda, Lado::derecha}) {
                if (Crecer(grandes[0], m, l)) {
                    lado = l;
                    break;
                }
            }
            if (lado != Lado::ninguno) break;
        }
        // The second pass covers every box, grandes[0] again included, and every object of at
        // least kAreaMediana pixels; the box-area limit no longer applies here.
        if (lado != Lado::ninguno)
            for (KSM_Rect& o : grandes)
                for (const KSM_Rect& m : medianos) Crecer(o, m, lado);
    }

    // Boxes were found in the region's copy, so the region's corner is added to give image
    // coordinates.
    for (KSM_Rect& o : grandes) {
        o.x0 += region.x0;
        o.x1 += region.x0;
        o.y0 += region.y0;
        o.y1 += region.y0;
    }
    objetos = std::move(grandes);
    return num_objetos;
}

KSM_Rect KSM_ObtenerObjeto(const std::vector<KSM_Rect>& objetos, long indice) {
    // A negative index turns into a very large unsigned value, so it fails the same test as one
    // past the end.
    if (static_cast<unsigned long>(indice) >= objetos.size())
        throw KSM_Excepcion("KSM_Filtros_COM", "ObjetenerObjeto", "indice mayor que el número de objetos");
    return objetos[static_cast<size_t>(indice)];
}
