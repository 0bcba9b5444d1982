// FILTRO_QuitaRachas: erases long horizontal and vertical runs of ink.
//
// The vertical pass goes down the rows once, 64 columns at a time, keeping
// the length of the run each column is in; a run is erased when the column
// turns to background (or the zone ends) with a count above the threshold.
#include "FILTRO_QuitaRachas.h"

#include <bit>
#include <cstdint>
#include <vector>

#include "KSM_FilaBits.h"
#include "KSM_Intervalo.h"

namespace {

// Runs strictly longer than the threshold are erased: with umbral 5, a run of 6 goes and one of 5
// stays.
void PasadaHorizontal(KSM_Imagen& imagen, const KSM_Rect& zona, int umbral) {
    for (int y = zona.y0; y <= zona.y1; ++y) {
        uint8_t* fila = imagen.filas[y];
        int x = zona.x0;
        const int fin = zona.x1 + 1;
        while (x < fin) {
            x = ksm_bits::Siguiente(fila, fin, x, true);
            // This check ends the row when no ink is left before fin.
            if (x >= fin) break;
            const int final_racha = ksm_bits::Siguiente(fila, fin, x, false);
            // The run's end is exclusive, so the last erased column is final_racha - 1.
            if (final_racha - x > umbral) ksm_bits::PonerBits(fila, x, final_racha - 1, 0);
            x = final_racha;
        }
    }
}

void BorrarColumna(KSM_Imagen& imagen, int x, int y0, int y1) {
    // Clears column x in its byte: x = 10 gives byte 1 and mask ~0x20.
    const uint8_t m = static_cast<uint8_t>(~(0x80u >> (x & 7)));
    for (int y = y0; y <= y1; ++y) imagen.filas[y][x >> 3] &= m;
}

void PasadaVertical(KSM_Imagen& imagen, const KSM_Rect& zona, int umbral) {
    const int columnas = zona.x1 - zona.x0 + 1;
    const int palabras = (columnas + 63) / 64;
    std::vector<int32_t> cuenta(static_cast<size_t>(columnas), 0);
    // Holds the previous row's ink, one bit per column, so a column whose bit drops to 0 has just
    // finished its run.
    std::vector<uint64_t> activas(static_cast<size_t>(palabras), 0);  // columns inside a run
    const int64_t bytes = imagen.bytes_por_fila;

    for (int y = zona.y0; y <= zona.y1; ++y) {
        const uint8_t* fila = imagen.filas[y];
        for (int k = 0; k < palabras; ++k) {
            // The last word may hold fewer than 64 columns.
            const int n = columnas - 64 * k < 64 ? columnas - 64 * k : 64;
            const uint64_t tinta = ksm_bits::Palabra(fila, bytes, zona.x0 + int64_t{64} * k, n);
            uint64_t terminan = activas[static_cast<size_t>(k)] & ~tinta;
            while (terminan != 0) {
                // The count of leading zeros is the column offset inside the word because columns
                // are stored MSB first; clearing bit 63 - bit removes that column.
                const int bit = std::countl_zero(terminan);
                terminan &= ~(uint64_t{1} << (63 - bit));
                const size_t c = static_cast<size_t>(64 * k + bit);
                // A run ending at row y covered rows y - cuenta to y - 1: with umbral 3 and rows 2
                // to 5 ending at y = 6, the count 4 exceeds 3 and those rows are erased.
                if (cuenta[c] > umbral) BorrarColumna(imagen, zona.x0 + static_cast<int>(c), y - cuenta[c], y - 1);
                cuenta[c] = 0;
            }
            // Every ink column extends its count, whether its run is new or goes on.
            uint64_t siguen = tinta;
            while (siguen != 0) {
                const int bit = std::countl_zero(siguen);
                siguen &= ~(uint64_t{1} << (63 - bit));
                ++cuenta[static_cast<size_t>(64 * k + bit)];
            }
            activas[static_cast<size_t>(k)] = tinta;
        }
    }
    // Runs still open at zona.y1 end here and cover rows zona.y1 - cuenta + 1 to zona.y1.
    for (size_t c = 0; c < cuenta.size(); ++c)
        if (cuenta[c] > umbral) BorrarColumna(imagen, zona.x0 + static_cast<int>(c), zona.y1 - cuenta[c] + 1, zona.y1);
}

}  // namespace

FILTRO_QuitaRachas::FILTRO_QuitaRachas(int horizontal, int vertical)
    : KSM_Filtro("FILTRO_QuitaRachas"), umbral_horizontal(horizontal), umbral_vertical(vertical) {}

void FILTRO_QuitaRachas::Aplicar(KSM_Imagen* imagen, KSM_Rect* region) {
    KSM_Filtro::Aplicar(imagen, region);
    if (!ksm_bits::EsBN(*imagen))
        throw KSM_Excepcion(nombre, "Aplicar", "Se intenta filtrar una imagen que no está en blanco y negro");
    if (zona.vacio) return;
    // A threshold of 0 or less skips its pass. The horizontal pass runs first, so a vertical run
    // cut by an erased horizontal run is measured in its pieces.
    if (umbral_horizontal > 0) PasadaHorizontal(*imagen, zona, umbral_horizontal);
    if (umbral_vertical > 0) PasadaVertical(*imagen, zona, umbral_vertical);
}

std::string FILTRO_QuitaRachas::Configuracion() const {
    return KSM_Filtro::Configuracion() + Parametro("UMBRAL_HORIZONTAL", FormatoEntero(umbral_horizontal)) +
           Parametro("UMBRAL_VERTICAL", FormatoEntero(umbral_vertical));
}
