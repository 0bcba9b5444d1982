// TRANSF_UmbralizadoLocalBruto: local threshold of an 8-bit grey image into
// a new 1-bit image (background 0, ink 1, the source's size, DPI and
// placement origin), computed window by window: the mean of the window of
// side `ventana` pixels around each pixel, clipped to the image and without
// its last column and row, picks the threshold in the tone table. Where the
// clipped window has no width (or height), its one column (or row) is used.
//
// Description element TAMAGNO_VENTANA. Errors (KSM_Excepcion, object
// "TRANSF_UmbralizadoLocalBruto", method "Aplicar(KSM_Imagen* img)"): a null
// image ("La imagen esta a Null"), one without buffer ("Imagen sin bitmap"),
// one that is not 8-bit ("La imagen no es de niveles de gris"), a null
// table ("La tabla de tonos esta a Null").
#pragma once

#include <memory>
#include <string>

#include "KSM_Transformacion.h"

class TRANSF_UmbralizadoLocalBruto : public KSM_Transformacion {
public:
    // `tabla` (256 entries) is not copied and must outlive the object.
    TRANSF_UmbralizadoLocalBruto(const int* tabla, int ventana);

    std::string Configuracion() const override;
    std::unique_ptr<KSM_Imagen> Aplicar(const KSM_Imagen* imagen) override;

    const int* tabla;
    int ventana;
};
