// FILTRO_EliminaMenorQueCaja: keeps objects with a wide or high box.
#include "FILTRO_EliminaMenorQueCaja.h"

#include "KSM_Etiquetado.h"
#include "KSM_FilaBits.h"
#include "KSM_RellenarRegion.h"

FILTRO_EliminaMenorQueCaja::FILTRO_EliminaMenorQueCaja(int ancho_caja_, int alto_caja_)
    : KSM_Filtro("FILTRO_EliminaMenorQueCaja"), ancho_caja(ancho_caja_), alto_caja(alto_caja_) {}

void FILTRO_EliminaMenorQueCaja::Aplicar(KSM_Imagen* imagen, KSM_Rect* region) {
    KSM_Filtro::Aplicar(imagen, region);
    ksm_bits::ExigirBN(*imagen, nombre.c_str(), "Aplicar",
                       "Se intenta filtrar una imagen que no está en blanco y negro");
    // The copy is taken before zona is cleared, so kept boxes come back with their original
    // pixels.
    const KSM_Imagen copia(imagen, zona);
    const KSM_Etiquetado etiquetado(copia, 4, nombre.c_str(), "Aplicar");
    const std::vector<KSM_Rect> cajas = etiquetado.Cajas();
    RellenarRegion(*imagen, zona, imagen->que_es_fondo);
    for (const KSM_Rect& c : cajas) {
        // An object goes only when its box is both narrower and lower: with ancho_caja 10 and
        // alto_caja 20, a 3 x 30 box stays.
        if (c.AnchoRect() < ancho_caja && c.AltoRect() < alto_caja) continue;
        // Box coordinates are relative to the copy, so targets are shifted by zona.x0 and zona.y0.
        for (int y = c.y0; y <= c.y1; ++y)
            ksm_bits::CopiarBits(copia.filas[y], copia.bytes_por_fila, c.x0, imagen->filas[zona.y0 + y],
                                 int64_t{zona.x0} + c.x0, c.AnchoRect());
    }
}

std::string FILTRO_EliminaMenorQueCaja::Configuracion() const {
    return KSM_Filtro::Configuracion() + Parametro("ANCHO_CAJA", FormatoReal(ancho_caja)) +
           Parametro("ALTO_CAJA", FormatoReal(alto_caja));
}
