// Drawing and comparison helpers for the line-removal tests, written on the
// pixel operations of the image model only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KSM_Imagen.h"
#include "comun/escaneos.h"
#include "comun/excepciones.h"

namespace dibujo {

inline void Rect(KSM_Imagen& img, int x0, int y0, int x1, int y1, int v = 1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) img.EscribirPixel(x, y, v);
}

inline int64_t Tinta(const KSM_Imagen& img) {
    int64_t n = 0;
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x) n += img.LeerPixel(x, y);
    return n;
}

inline int64_t Diferencias(const KSM_Imagen& a, const KSM_Imagen& b) {
    int64_t n = 0;
    for (int y = 0; y < a.Alto(); ++y)
        for (int x = 0; x < a.Ancho(); ++x) n += a.LeerPixel(x, y) != b.LeerPixel(x, y);
    return n;
}

inline void ExpectError(const std::function<void()>& f, const std::string& objeto, const std::string& metodo,
                        const std::string& detalles) {
    comun::ExcepcionExacta(f, objeto, metodo, detalles);
}

// A 1-bit TIFF read with libtiff as an image with background 0 and ink 1.
inline std::unique_ptr<KSM_Imagen> LeerTiffBN(const std::string& ruta, int dpi) { return comun::LeerTiffBN(ruta, dpi); }

}  // namespace dibujo
