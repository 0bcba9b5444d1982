// FILTRO_EliminaPorEstructura: keeps, inside the working rectangle of a
// 1-bit image, only the 4-connected objects in which the structuring mask
// fits exactly (every 1 cell on ink, every 0 cell on background).
//
// Construction checks that the cell under the centre is 1. Aplicar takes a
// region copy R of `zona`, fills `zona` with background (RellenarRegion) and
// tries the mask at the placements i = 0 ... h - r - 2 (rows, outer),
// j = 0 ... w - c - 2 (columns, inner) of R; where it fits, the object under
// the centre is restored into the image and erased from R (Copiar4Objeto).
// With the 3 x 3 mask of ones centred at (1, 1), exactly the objects holding
// a 3 x 3 block of ink survive. Description: <MASCARA Valor = "r,c,..."/>.
//
// Errors (KSM_Excepcion): construction, object and method
// "FILTRO_EliminaPorEstructura", "El centro debe coincidir con un pixel activo
// de la mascara"; Aplicar, method "Aplicar", "Se intenta filtrar una imagen
// que no está en blanco y negro" (not 1-bit); those of KSM_Filtro, the region
// copy and Copiar4Objeto.
#pragma once

#include "FILTRO_Morfologico.h"

class FILTRO_EliminaPorEstructura : public FILTRO_Morfologico {
public:
    FILTRO_EliminaPorEstructura(const KSM_Mascara& mascara, KSM_Punto centro);

    void Aplicar(KSM_Imagen* imagen, KSM_Rect* region) override;
    std::string Configuracion() const override;
};
