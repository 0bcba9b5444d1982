// FILTRO_EliminaMenorQueCaja: keeps, inside the working rectangle of a 1-bit
// image, only the 4-connected objects whose bounding box is at least
// `ancho_caja` wide or at least `alto_caja` high; the whole box of a kept
// object comes back, smaller objects inside it included.
//
// Aplicar(imagen, region): labels a region copy of `zona`, fills `zona` with
// background (RellenarRegion: its right column and bottom row stay, unless
// `zona` is the whole image) and copies the kept boxes back from the copy.
// Description: <ANCHO_CAJA Valor = "w.00"/>, <ALTO_CAJA Valor = "h.00"/>.
//
// Errors (KSM_Excepcion): object "FILTRO_EliminaMenorQueCaja", method
// "Aplicar", "Se intenta filtrar una imagen que no está en blanco y negro"
// for an image that is not 1-bit; an empty `zona` is refused by the region
// copy; those of KSM_Filtro and the image model.
#pragma once

#include "KSM_Filtro.h"

class FILTRO_EliminaMenorQueCaja : public KSM_Filtro {
public:
    FILTRO_EliminaMenorQueCaja(int ancho_caja, int alto_caja);

    void Aplicar(KSM_Imagen* imagen, KSM_Rect* region) override;
    std::string Configuracion() const override;

    int ancho_caja;
    int alto_caja;
};
