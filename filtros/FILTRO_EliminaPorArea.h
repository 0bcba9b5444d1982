// FILTRO_EliminaPorArea: removes the 8-connected objects of a 1-bit image
// that have fewer than `umbral_area` pixels, inside the working rectangle.
//
// Aplicar(imagen, region): the objects are those of a region copy of `zona`,
// so an object cut by the edge of `zona` is measured by its part inside.
// Description: <UMBRAL_AREA Valor = "n"/>.
//
// Errors (KSM_Excepcion, object "FILTRO_EliminaPorArea", method "Aplicar"):
// "Se intenta filtrar una imagen que no está en blanco y negro" (not 1-bit),
// "No se ha podido hacer new" (work buffers), and those of KSM_Filtro.
#pragma once

#include "FILTRO_Morfologico.h"

class FILTRO_EliminaPorArea : public FILTRO_Morfologico {
public:
    explicit FILTRO_EliminaPorArea(int umbral_area);

    void Aplicar(KSM_Imagen* imagen, KSM_Rect* region) override;
    std::string Configuracion() const override;

    int umbral_area;
};
