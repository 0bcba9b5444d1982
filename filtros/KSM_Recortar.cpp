// Recortar: clipped region copy of the image's own depth.
#include "KSM_Recortar.h"

std::unique_ptr<KSM_Imagen> Recortar(const KSM_Imagen& imagen, int x0, int y0, int x1, int y1) {
    // Image bounds are inclusive corners (width - 1, height - 1). An image without pixels is
    // clipped against a default-constructed rectangle.
    const KSM_Rect todo = imagen.TieneBitmap() && imagen.Ancho() > 0 && imagen.Alto() > 0
                              ? KSM_Rect(0, 0, imagen.Ancho() - 1, imagen.Alto() - 1)
                              : KSM_Rect();
    const KSM_Rect r = KSM_Rect::Interseccion(KSM_Rect(x0, y0, x1, y1), todo);
    // Any depth other than 8 or 24 takes the base KSM_Imagen region copy.
    switch (imagen.BitsPorPixel()) {
        case 8: return std::make_unique<KSM_ImagenGris>(&imagen, r);
        case 24: return std::make_unique<KSM_ImagenColor>(&imagen, r);
        default: return std::make_unique<KSM_Imagen>(&imagen, r);
    }
}
