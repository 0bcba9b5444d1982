// SEG_Ajusta: content bounding box after thresholding and despeckling.
#include "SEG_Ajusta.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "FILTRO_EliminaPorArea.h"
#include "KSM_Umbralizado.h"
#include "TRANSF_ColorAGrises.h"
#include "TRANSF_UmbralizadoLocal.h"
#include "UTIL_Ajustar.h"

namespace {

// Adds in 64 bits and clamps to the int32 range, so moving a box by a large origin saturates
// instead of wrapping. Example: v = 2147483600, d = 100 gives 2147483647.
int32_t Sumar(int32_t v, int32_t d) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

SEG_Ajusta::SEG_Ajusta() : KSM_Segmentador("SEG_Ajusta") {}

int SEG_Ajusta::Segmentar(const KSM_Imagen* imagen, std::vector<KSM_Rect>& rectangulos, const KSM_Rect* region) {
    if (imagen == nullptr) throw KSM_Excepcion("SEG_Ajusta", "Aplicar", "La imagen esta a Null");
    const bool con_pixeles = imagen->TieneBitmap() && imagen->Ancho() > 0 && imagen->Alto() > 0;
    const KSM_Rect todo = con_pixeles ? KSM_Rect(0, 0, imagen->Ancho() - 1, imagen->Alto() - 1) : KSM_Rect();
    // zona is a member, so the clipped region stays readable after the call. A null region means
    // the whole image; an image without pixels gives an empty rectangle here.
    zona = region == nullptr ? todo : KSM_Rect::Interseccion(*region, todo);
    rectangulos.clear();

    std::unique_ptr<KSM_Imagen> bn;
    const std::array<int, 256> tabla = TablaDeTonos();
    // Each supported depth ends with a 1-bit version of zona in bn. The local threshold uses
    // window exponent 5, a 32 x 32 window.
    switch (imagen->BitsPorPixel()) {
        case 24: {
            const KSM_ImagenColor color(imagen, zona);
            const std::unique_ptr<KSM_Imagen> gris = TRANSF_ColorAGrises(76, 150, 28).Aplicar(&color);
            bn = TRANSF_UmbralizadoLocal(tabla.data(), 5).Aplicar(gris.get());
            break;
        }
        case 8: {
            const KSM_ImagenGris gris(imagen, zona);
            bn = TRANSF_UmbralizadoLocal(tabla.data(), 5).Aplicar(&gris);
            break;
        }
        case 1: bn = std::make_unique<KSM_Imagen>(imagen, zona); break;
        // Another depth with pixels returns 0 with the list already emptied. An image without
        // pixels still goes through the region copy so that the copy raises the error.
        default:
            if (!con_pixeles) bn = std::make_unique<KSM_Imagen>(imagen, zona);  // refused: no pixels
            return 0;
    }
    // The filter works on the whole 1-bit version before its ink box is measured. It changes only
    // bn, never the caller's image.
    FILTRO_EliminaPorArea(100).Aplicar(bn.get(), nullptr);
    KSM_Rect r = Ajustar(*bn);
    // Ajustar gives the box in bn's own pixel coordinates. Adding bn's origin places it in the
    // placement coordinates. An empty box appends nothing, so the call returns 0.
    if (!r.vacio) {
        r.x0 = Sumar(r.x0, bn->origen.x);
        r.x1 = Sumar(r.x1, bn->origen.x);
        r.y0 = Sumar(r.y0, bn->origen.y);
        r.y1 = Sumar(r.y1, bn->origen.y);
        rectangulos.push_back(r);
    }
    return static_cast<int>(rectangulos.size());
}
