// TRANSF_Reescalar: nearest-neighbour resampling of a 1-bit image to a
// higher resolution.
//
// Offers:
//   TRANSF_Reescalar(resolucion_x, resolucion_y)  resolucion_y 0 means
//                                                 resolucion_x
//   Aplicar(imagen)  a new 1-bit image at the new resolutions, owned by the
//                    caller: with fx = DPIX / resolucion_x and
//                    fy = DPIY / resolucion_y in single precision, it is
//                    trunc(width / fx) x trunc(height / fy) pixels and pixel
//                    (x, y) is source pixel (trunc(x * fx), trunc(y * fy)),
//                    the positions summed step by step in single precision
//                    (and never past the source's last column or row).
//   Description: "<TRANSFORMACION Nombre = "TRANSFORMACION_Reescalar">\n"
//                "</TRANSFORMACION>" (no parameters of its own).
//
// Quality: nearest neighbour only repeats source pixels. Enlarging by a
// factor that is not whole repeats some rows and columns once more than
// others (strokes of equal width come out one pixel apart in width), edges
// keep the source's steps, enlarged, and no detail is added. Single
// precision positions make the repeat pattern drift slightly on very large
// images. For reductions use KSM_Reducir, which averages areas.
//
// Errors (KSM_Excepcion, object "TRANSF_Reescalar", method
// "Aplicar(KSM_Imagen* img)"): "la resolucion resultado debe ser mayor que la
// de la imagen proporcionada" when resolucion_x is not above the image's DPI;
// "la imagen debe ser de 1 bit por pixel" for a null image or one without
// 1-bit pixels; "resolucion no valida" when a resolution or the image's
// resolutions give no positive step, or the result would be too large.
#pragma once

#include <memory>

#include "KSM_Imagen.h"
#include "KSM_Transformacion.h"

class TRANSF_Reescalar : public KSM_Transformacion {
public:
    TRANSF_Reescalar(int resolucion_x, int resolucion_y);

    std::unique_ptr<KSM_Imagen> Aplicar(const KSM_Imagen* imagen) override;

    int resolucion_x;
    int resolucion_y;
};
