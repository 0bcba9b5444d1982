// FILTRO_EliminaPorArea: removal of small 8-connected objects.
#include "FILTRO_EliminaPorArea.h"

#include <new>

#include "KSM_Etiquetado.h"
#include "KSM_FilaBits.h"

FILTRO_EliminaPorArea::FILTRO_EliminaPorArea(int umbral_area_)
    : FILTRO_Morfologico("FILTRO_EliminaPorArea", KSM_Mascara(), KSM_Punto()), umbral_area(umbral_area_) {}

void FILTRO_EliminaPorArea::Aplicar(KSM_Imagen* imagen, KSM_Rect* region) {
    static const char* const kNoBN = "Se intenta filtrar una imagen que no está en blanco y negro";
    if (imagen != nullptr && imagen->cabecera != nullptr && imagen->BitsPorPixel() != 1)
        throw KSM_Excepcion(nombre, "Aplicar", kNoBN);
    KSM_Filtro::Aplicar(imagen, region);
    if (zona.vacio) return;
    // An empty zona leaves the image as it was, before the bit-depth check here is reached.
    ksm_bits::ExigirBN(*imagen, nombre.c_str(), "Aplicar", kNoBN);
    try {
        // The labelling works on a copy of zona, so the label runs below are relative to the zone
        // and get offset by zona.x0 and zona.y0 when painted back.
        const KSM_Imagen copia(imagen, zona);
        const KSM_Etiquetado etiquetado(copia, 8, nombre.c_str(), "Aplicar");
        // Labels start at 1, so each object's area sits at index label minus 1.
        const std::vector<int64_t> areas = etiquetado.Areas();
        // Background is the bit value opposite the ink: with ink 1 it is 0.
        const int fondo = 1 - ksm_bits::Tinta(*imagen);
        for (int y = 0; y < etiquetado.Alto(); ++y) {
            int cuantas = 0;
            const KSM_Etiquetado::Racha* r = etiquetado.RachasFila(y, cuantas);
            uint8_t* fila = imagen->filas[zona.y0 + y];
            // Strict comparison: with umbral_area 10, an object of 9 pixels is erased and one of
            // 10 stays.
            for (int i = 0; i < cuantas; ++i)
                if (areas[static_cast<size_t>(r[i].etiqueta - 1)] < umbral_area)
                    ksm_bits::PonerBits(fila, int64_t{zona.x0} + r[i].x0, int64_t{zona.x0} + r[i].x1, fondo);
        }
    } catch (const std::bad_alloc&) {
        // A failed allocation in the copy, the labelling or the area vector surfaces as this
        // filter's exception.
        throw KSM_Excepcion(nombre, "Aplicar", "No se ha podido hacer new");
    }
}

std::string FILTRO_EliminaPorArea::Configuracion() const {
    return KSM_Filtro::Configuracion() + Parametro("UMBRAL_AREA", FormatoEntero(umbral_area));
}
