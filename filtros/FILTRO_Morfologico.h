// FILTRO_Morfologico: base of the mask-based filters; holds the structuring
// mask (`mascara`, rows of columns, copied at construction) and its centre
// (`centro`, x = column, y = row). It adds no behaviour of its own.
//
// Cells: 1 means ink, 0 background, any other value either. The mask has as
// many columns as its row 0; a shorter row reads as 0 past its end, as in
// the description (KSM_Filtro::FormatoMascara). Celda() reads a cell with
// that rule and 0 outside the mask, so no cell access leaves the matrix.
#pragma once

#include "KSM_Filtro.h"
#include "KSM_Punto.h"

class FILTRO_Morfologico : public KSM_Filtro {
public:
    FILTRO_Morfologico(const KSM_Mascara& mascara, KSM_Punto centro);

    int Filas() const { return static_cast<int>(mascara.size()); }
    int Columnas() const { return mascara.empty() ? 0 : static_cast<int>(mascara[0].size()); }
    int Celda(int fila, int columna) const;

    KSM_Mascara mascara;
    KSM_Punto centro;

protected:
    FILTRO_Morfologico(std::string nombre_filtro, const KSM_Mascara& mascara, KSM_Punto centro);
};
