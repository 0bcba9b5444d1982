// FILTRO_QuitaRachas: erases long horizontal and vertical runs of ink (bit
// value 1) from a 1-bit image, inside the working rectangle.
//
// Aplicar(imagen, region): first, when umbral_horizontal > 0, every run of a
// row of `zona` (counted inside `zona` only) longer than umbral_horizontal is
// set to 0; then, when umbral_vertical > 0, every run of a column of `zona`
// longer than umbral_vertical, on the image the horizontal pass left.
// Nothing happens when `zona` is empty.
// Description: <UMBRAL_HORIZONTAL Valor = "h"/>, <UMBRAL_VERTICAL Valor = "v"/>.
//
// Errors (KSM_Excepcion, object "FILTRO_QuitaRachas", method "Aplicar"):
// "Se intenta filtrar una imagen que no está en blanco y negro" for an image
// without 1-bit pixels; those of KSM_Filtro.
#pragma once

#include <string>

#include "KSM_Filtro.h"

class FILTRO_QuitaRachas : public KSM_Filtro {
public:
    FILTRO_QuitaRachas(int umbral_horizontal, int umbral_vertical);

    void Aplicar(KSM_Imagen* imagen, KSM_Rect* region) override;
    std::string Configuracion() const override;

    int umbral_horizontal;
    int umbral_vertical;
};
