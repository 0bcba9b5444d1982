// Copiar4Objeto: span flood of a 4-connected object from a copy into an image.
#include "KSM_Copiar4Objeto.h"

#include <cstdint>
#include <vector>

#include "KSM_FilaBits.h"

// Both images are checked before anything else, so a buffer that is not 1-bit throws for either
// one. A false result ends the call without change for copia, and for destino counts as a copy
// outside the region.
void Copiar4Objeto(KSM_Imagen& destino, KSM_Imagen& copia, KSM_Punto semilla, KSM_Punto posicion) {
    static const char* const kMetodo = "Copiar4Objeto";
    static const char* const kNoBN = "La imagen no está en blanco y negro";
    const bool hay_destino = ksm_bits::ExigirBN(destino, "KSM_Imagen", kMetodo, kNoBN);
    const bool hay_copia = ksm_bits::ExigirBN(copia, "KSM_Imagen", kMetodo, kNoBN);
    if (!hay_copia) return;
    const int w = copia.Ancho(), h = copia.Alto();
    // Widened to 64 bits so that px + w and py + h cannot overflow int in the bounds test.
    const int64_t px = posicion.x, py = posicion.y;
    if (!hay_destino || px < 0 || py < 0 || px + w > destino.Ancho() || py + h > destino.Alto())
        throw KSM_Excepcion("KSM_Imagen", kMetodo, "Se intenta copiar fuera de la region destino");

    // Each image keeps its own ink value. Restored pixels take destino's ink, and in copia they
    // are set to copia's background, which marks them as visited.
    const int tinta_copia = ksm_bits::Tinta(copia);
    const int tinta_destino = ksm_bits::Tinta(destino);
    const int fondo_copia = 1 - tinta_copia;
    auto es_tinta = [&](int x, int y) { return ksm_bits::Bit(copia.filas[y], x) == tinta_copia; };

    struct Pendiente {
        int32_t x, y;
    };
    std::vector<Pendiente> pendientes;
    if (semilla.x >= 0 && semilla.y >= 0 && semilla.x < w && semilla.y < h)
        pendientes.push_back({semilla.x, semilla.y});
    while (!pendientes.empty()) {
        const Pendiente p = pendientes.back();
        pendientes.pop_back();
        if (!es_tinta(p.x, p.y)) continue;  // already restored through another span
        // Grows the span left and right to the ends of this row's run of ink.
        int xi = p.x, xd = p.x;
        while (xi > 0 && es_tinta(xi - 1, p.y)) --xi;
        while (xd + 1 < w && es_tinta(xd + 1, p.y)) ++xd;
        // Clearing the span before its neighbours are pushed makes any later entry that lands on
        // it fail the ink test, so each pixel is restored once.
        ksm_bits::PonerBits(copia.filas[p.y], xi, xd, fondo_copia);
        ksm_bits::PonerBits(destino.filas[py + p.y], px + xi, px + xd, tinta_destino);
        for (int vecina : {p.y - 1, p.y + 1}) {
            if (vecina < 0 || vecina >= h) continue;
            bool dentro = false;
            // One entry per run of ink directly above or below the span (4-connected, no diagonal
            // reach). For a span at 3 ... 8 with ink above at 2 ... 4 and 6 ... 7, entries at 3
            // and 6 are pushed, and the first later extends to 2.
            for (int x = xi; x <= xd; ++x) {
                const bool t = es_tinta(x, vecina);
                if (t && !dentro) pendientes.push_back({x, vecina});
                dentro = t;
            }
        }
    }
}
