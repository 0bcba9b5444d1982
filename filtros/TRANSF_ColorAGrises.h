// TRANSF_ColorAGrises: weighted conversion of a 24-bit colour image into a
// new 8-bit grey image of the same size, DPI and placement origin:
// grey = (R * factor_r + G * factor_g + B * factor_b) / 254 (32-bit integer
// arithmetic, stored as a byte). The system uses 76, 150, 28.
//
// Description elements FACTOR_R, FACTOR_G, FACTOR_B. Errors (KSM_Excepcion,
// object "TRANSF_ColorAGrises", method "Aplicar(KSM_Imagen* img)"): a null
// image ("La imagen esta a Null"), one without buffer ("Imagen sin
// bitmap"), one that is not 24-bit ("La imagen no es de color").
#pragma once

#include <memory>
#include <string>

#include "KSM_Transformacion.h"

class TRANSF_ColorAGrises : public KSM_Transformacion {
public:
    TRANSF_ColorAGrises(int factor_r, int factor_g, int factor_b);

    std::string Configuracion() const override;
    std::unique_ptr<KSM_Imagen> Aplicar(const KSM_Imagen* imagen) override;

    int factor_r;
    int factor_g;
    int factor_b;
};
