// FILTRO_Dilatacion: thickens the ink of a 1-bit image with a mask.
//
// Aplicar(imagen, region): every ink pixel (x', y') of a region copy R of
// `zona` with x' < w - 1 and y' < h - 1 (R's last column and row do not
// spread) stamps the mask with its centre on (x', y'): each 1 cell (a, b)
// sets to ink the pixel (x' - centro.x + b, y' - centro.y + a) of `zona`
// when it lies inside R. Pixels are only ever set to ink. So a 5 x 5 mask of
// ones centred at (1, 1) grows ink one pixel up and left and three pixels
// down and right. The work is done a row of 64-pixel words at a time, one
// shifted OR per 1 cell. Description: <MASCARA Valor = "r,c,..."/>.
//
// Errors (KSM_Excepcion, object "FILTRO_Dilatacion", method "Aplicar"):
// "Se intenta dilatar una imagen que no esta en BN" (not 1-bit); those of
// KSM_Filtro and the region copy (an empty `zona`).
#pragma once

#include "FILTRO_Morfologico.h"

class FILTRO_Dilatacion : public FILTRO_Morfologico {
public:
    FILTRO_Dilatacion(const KSM_Mascara& mascara, KSM_Punto centro);

    void Aplicar(KSM_Imagen* imagen, KSM_Rect* region) override;
    std::string Configuracion() const override;
};
