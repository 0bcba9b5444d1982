// KSM_Pegar: compositing of two images through the unions of the image
// model, and the row-copy paste of grey images.
#include "KSM_Pegar.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// True only when the image has a bitmap of at least one pixel in each direction.
bool ConPixeles(const KSM_Imagen& img) { return img.TieneBitmap() && img.Ancho() > 0 && img.Alto() > 0; }

// Zero width or height passes, but the row table must exist and each row must hold at least
// Ancho() bytes, so a memcpy of the width stays inside one row.
bool GrisValida(const KSM_Imagen& img) {
    return img.TieneBitmap() && img.filas != nullptr && img.BitsPorPixel() == 8 && img.Ancho() >= 0 &&
           img.Alto() >= 0 && img.bytes_por_fila >= img.Ancho();
}

}  // namespace

void KSM_Pegar(KSM_Imagen& imagen1, KSM_Imagen& imagen2, int x0, int y0) {
    const int bits = imagen1.BitsPorPixel();
    if (bits != imagen2.BitsPorPixel())
        throw KSM_Excepcion("KSM_Filtros_Com", "Pegar", "Las dos imagenes deben tener la misma profundidad de color");
    if (bits != 1 && bits != 8)
        throw KSM_Excepcion("KSM_Filtros_Com", "Pegar", "Las dos imagenes deben ser o bien b/n o bien niveles de gris");
    // Depth is checked before emptiness, so two empty images of different depths raise the depth
    // error.
    if (!ConPixeles(imagen1) || !ConPixeles(imagen2))
        throw KSM_Excepcion("KSM_Imagen", "operator+()", "Una de las imagenes en una union esta vacia o tiene tamaño 0");

    // The union's corners must stay within int coordinates.
    const int64_t ancho = std::max<int64_t>(int64_t{x0} + imagen1.Ancho(), imagen2.Ancho()) - std::min(x0, 0);
    const int64_t alto = std::max<int64_t>(int64_t{y0} + imagen1.Alto(), imagen2.Alto()) - std::min(y0, 0);
    // Example: x0 = -10, imagen1 50 wide, imagen2 100 wide: max(40, 100) - (-10) = 110 columns;
    // the 64-bit sums keep x0 + width from wrapping before this test.
    if (ancho > INT32_MAX || alto > INT32_MAX)
        throw KSM_Excepcion("KSM_Filtros_Com", "Pegar", "La imagen resultado es demasiado grande");

    // The unions place each image by its origin: imagen2 at (0, 0) and imagen1 at (x0, y0).
    // imagen2's origin is put back on both success and failure; imagen1 keeps (x0, y0).
    const KSM_Punto origen2 = imagen2.origen;
    imagen2.origen = KSM_Punto(0, 0);
    imagen1.origen = KSM_Punto(x0, y0);
    try {
        if (bits == 8) {
            // The union is a member of the grey class; the images may be of any
            // class, so it is taken on grey views of their buffers.
            KSM_ImagenGris union_gris;
            {
                // The inner block ends the views' lifetime before imagen2 is overwritten, so
                // neither still refers to its buffer then.
                KSM_ImagenGris v1, v2;
                imagen1.CompartirBitmap(v1);
                imagen2.CompartirBitmap(v2);
                union_gris = v1 + v2;
            }
            imagen2 = union_gris;
        } else {
            imagen2 += imagen1;
        }
    } catch (...) {
        imagen2.origen = origen2;
        throw;
    }
    imagen2.origen = origen2;
}

std::unique_ptr<KSM_ImagenGris> KSM_PegarImagenesGrisOptimo(const KSM_Imagen& img_copiar,
                                                          const KSM_Imagen& img_base, int x, int y) {
    const char* const objeto = "KSM_Filtros_COM";
    const char* const metodo = "PegarImagenesGrisOptimo";
    if (!GrisValida(img_copiar) || !GrisValida(img_base))
        throw KSM_Excepcion(objeto, metodo, "Las dos imagenes deben ser de niveles de gris");
    // Rows are written at y + i and columns from x with no clipping, so a negative position would
    // write before the result's rows.
    if (x < 0 || y < 0) throw KSM_Excepcion(objeto, metodo, "La posicion de pegado no puede ser negativa");

    const int wb = img_base.Ancho(), hb = img_base.Alto();
    const int wc = img_copiar.Ancho(), hc = img_copiar.Alto();
    const int64_t ancho = std::max<int64_t>(wb, int64_t{x} + wc);
    const int64_t alto = std::max<int64_t>(hb, int64_t{y} + hc);
    if (ancho > INT32_MAX || alto > INT32_MAX)
        throw KSM_Excepcion(objeto, metodo, "La imagen resultado es demasiado grande");

    auto resultado = std::make_unique<KSM_ImagenGris>(static_cast<int>(ancho), static_cast<int>(alto),
                                                      img_base.DPI(), 0);
    // The base goes in first and the copy over it, so the copy wins where they overlap. Example:
    // base 100x80 and copy 30x20 at (90, 70) give 120x90, with the copy in columns 90 to 119 of
    // rows 70 to 89.
    for (int i = 0; i < hb; ++i)
        if (wb > 0) std::memcpy(resultado->filas[i], img_base.filas[i], static_cast<size_t>(wb));
    for (int i = 0; i < hc; ++i)
        if (wc > 0) std::memcpy(resultado->filas[y + i] + x, img_copiar.filas[i], static_cast<size_t>(wc));
    return resultado;
}
