// FILTRO_Morfologico: mask and centre of the mask-based filters.
#include "FILTRO_Morfologico.h"

#include <utility>

// Derived filters pass their own name through the protected constructor; this one names the filter
// after the base.
FILTRO_Morfologico::FILTRO_Morfologico(const KSM_Mascara& mascara_, KSM_Punto centro_)
    : FILTRO_Morfologico("FILTRO_Morfologico", mascara_, centro_) {}

FILTRO_Morfologico::FILTRO_Morfologico(std::string nombre_filtro, const KSM_Mascara& mascara_,
                                       KSM_Punto centro_)
    : KSM_Filtro(std::move(nombre_filtro)), mascara(mascara_), centro(centro_) {}

int FILTRO_Morfologico::Celda(int fila, int columna) const {
    // Indices outside Filas by Columnas, negative ones too, read 0, so a row longer than row 0 has
    // its extra cells ignored.
    if (fila < 0 || fila >= Filas() || columna < 0 || columna >= Columnas()) return 0;
    const auto& f = mascara[static_cast<size_t>(fila)];
    return static_cast<size_t>(columna) < f.size() ? f[static_cast<size_t>(columna)] : 0;
}
