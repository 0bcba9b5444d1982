// SaltarMargen: skip of the empty left margin.
#include "KSM_SaltarMargen.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "KSM_FilaBits.h"
#include "KSM_Histograma.h"

namespace {

// The sum is taken in 64 bits and clamped, so a shifted edge near the int32 limits saturates
// instead of wrapping.
int32_t Sumar(int32_t v, int32_t d) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

void SaltarMargen(const KSM_Imagen& imagen, KSM_Rect& rect, int margen) {
    // ExigirBN returns false for an image without columns, and rect is then left unchanged.
    if (!ksm_bits::ExigirBN(imagen, "KSM_Imagen", "SaltarMargen", "La imagen no está en blanco y negro"))
        return;  // no columns: no margin found
    const KSM_Histograma v = ProyeccionVertical(imagen, ksm_bits::Tinta(imagen));
    int i = 0;
    while (i < v.num_barras && v.barras[static_cast<size_t>(i)] <= margen) ++i;
    // If no column exceeds margen, rect is left as it is.
    if (i >= v.num_barras) return;
    KSM_Rect movido = rect;
    movido.x0 = Sumar(rect.x0, i);
    movido.x1 = Sumar(rect.x1, i);
    // Both x edges move right by i before clipping to the image, so the width is kept until the
    // clip.
    rect = KSM_Rect::Interseccion(movido, KSM_Rect(0, 0, imagen.Ancho() - 1, imagen.Alto() - 1));
}
