// Ajustar: ink bounding box of a 1-bit image.
#include "UTIL_Ajustar.h"

#include <algorithm>
#include <vector>

#include "KSM_FilaBits.h"

KSM_Rect Ajustar(const KSM_Imagen& imagen) {
    if (!ksm_bits::ExigirBN(imagen, "UTIL_Imagen", "Ajustar",
                            "Se intenta ajustar una imagen que no está en blanco y negro"))
        return KSM_Rect();
    const int64_t w = imagen.Ancho(), h = imagen.Alto();
    // When the ink value is 0 the rows are read inverted, so in `fila` ink always shows as set
    // bits and any non-zero word means the row has ink.
    const bool invertir = ksm_bits::Tinta(imagen) == 0;
    std::vector<uint64_t> fila(static_cast<size_t>((w + 63) / 64));
    auto leer = [&](int64_t y) {
        ksm_bits::LeerBits(imagen.filas[y], imagen.bytes_por_fila, 0, w, invertir, fila.data());
    };
    auto con_tinta = [&]() { return std::any_of(fila.begin(), fila.end(), [](uint64_t v) { return v != 0; }); };

    int64_t arriba = 0;
    for (; arriba < h; ++arriba) {
        leer(arriba);
        if (con_tinta()) break;
    }
    // No row has ink, or h is 0, so the result is an empty rectangle; past this point rows arriba
    // and abajo both hold ink, so both column bounds below get set.
    if (arriba == h) return KSM_Rect();
    int64_t abajo = h - 1;
    // Stops at arriba without reading it again, so ink on a single row gives abajo == arriba.
    for (; abajo > arriba; --abajo) {
        leer(abajo);
        if (con_tinta()) break;
    }
    int64_t izquierda = w, derecha = -1;
    for (int64_t y = arriba; y <= abajo; ++y) {
        leer(y);
        const int64_t primero = ksm_bits::SiguienteUno(fila.data(), 0, w);
        if (primero == w) continue;
        izquierda = std::min(izquierda, primero);
        for (int64_t k = static_cast<int64_t>(fila.size()) - 1; k >= 0; --k) {
            if (fila[static_cast<size_t>(k)] == 0) continue;
            // The lowest set bit of the last non-zero word is the rightmost ink pixel: word k = 1
            // with only bit 0 set gives 64 + 63 - 0 = 127.
            derecha = std::max<int64_t>(derecha, k * 64 + 63 - std::countr_zero(fila[static_cast<size_t>(k)]));
            break;
        }
    }
    return KSM_Rect(static_cast<int>(izquierda), static_cast<int>(arriba), static_cast<int>(derecha),
                    static_cast<int>(abajo));
}
