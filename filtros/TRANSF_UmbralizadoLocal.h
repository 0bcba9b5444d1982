// TRANSF_UmbralizadoLocal: local adaptive threshold of an 8-bit grey image
// into a new 1-bit image (background 0, ink 1, the source's size, DPI and
// placement origin), with a square window of side 2^ventana slid over the
// image (positions outside it count as white).
//
// An image narrower or lower than the window goes to
// TRANSF_UmbralizadoLocalBruto(tabla, ventana), which takes `ventana` as a
// side in pixels.
//
// Description element TAMAGNO_VENTANA. Errors (KSM_Excepcion, object
// "TRANSF_UmbralizadoLocal", method "Aplicar(KSM_Imagen* img)"): a null
// image ("La imagen esta a Null"), one without buffer ("Imagen sin bitmap"),
// one that is not 8-bit ("La imagen no es de niveles de gris"), a null
// table ("La tabla de tonos esta a Null"), `ventana` outside 1 ... 15
// ("Tamaño de ventana no valido").
#pragma once

#include <memory>
#include <string>

#include "KSM_Transformacion.h"

class TRANSF_UmbralizadoLocal : public KSM_Transformacion {
public:
    // `tabla` (256 entries) is not copied and must outlive the object.
    TRANSF_UmbralizadoLocal(const int* tabla, int ventana);

    std::string Configuracion() const override;
    std::unique_ptr<KSM_Imagen> Aplicar(const KSM_Imagen* imagen) override;

    const int* tabla;
    int ventana;
    int ancho = 0;
};
