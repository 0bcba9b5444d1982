// RellenarRegion: fills a rectangle of a 1-bit image with one bit value.
#include "KSM_RellenarRegion.h"

#include <cstring>

#include "KSM_FilaBits.h"

void RellenarRegion(KSM_Imagen& imagen, const KSM_Rect& zona, int valor) {
    static const char* const kMetodo = "RellenarRegion";
    const bool con_pixeles =
        ksm_bits::ExigirBN(imagen, "KSM_Imagen", kMetodo, "La imagen no está en blanco y negro");
    if (zona.vacio) return;
    // Any non-zero valor counts as 1.
    const int v = valor != 0 ? 1 : 0;
    const KSM_Rect todo(0, 0, imagen.Ancho() - 1, imagen.Alto() - 1);
    // Only a zona that lies inside passes, because its intersection with the whole image must
    // equal zona itself.
    if (!con_pixeles || KSM_Rect::Interseccion(zona, todo) != zona)
        throw KSM_Excepcion("KSM_Imagen", kMetodo, "Destino menor que zona a rellenar");
    // The whole image takes one memset over bytes_por_fila * Alto bytes, so the last column, the
    // last row and the row padding are set too.
    if (zona == todo) {
        std::memset(imagen.datos, v ? 0xFF : 0x00,
                    static_cast<size_t>(imagen.bytes_por_fila) * static_cast<size_t>(imagen.Alto()));
        return;
    }
    // PonerBits takes an inclusive end of x1 - 1, so neither column x1 nor row y1 is touched.
    for (int y = zona.y0; y < zona.y1; ++y) ksm_bits::PonerBits(imagen.filas[y], zona.x0, zona.x1 - 1, v);
}
