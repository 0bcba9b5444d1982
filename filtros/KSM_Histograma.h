// KSM_Histograma: a list of bars (counts) with their total, and the ink
// projections of an image built on it.
//
// Offers:
//   KSM_Histograma: AnadirBarra, ObtenerValorBarra, Limpiar; `barras`,
//     `num_barras`, `total` (64-bit, so that no page overflows it) and
//     `estadisticas_validas` (cleared whenever a bar is added).
//   ProyeccionVertical(imagen, valor, rect)   one bar per column x0 ... x1:
//     the pixels of that column (rows y0 ... y1) equal to valor
//   ProyeccionHorizontal(imagen, valor, rect) one bar per row y0 ... y1
// A null rect means the whole image; a given one is clipped to the image
// first (no bars when nothing is left). Values are bits for 1-bit images,
// bytes for 8-bit ones and packed 0x00BBGGRR colours for 24-bit ones.
//
// Errors (KSM_Excepcion): ("KSM_Histograma", "ObtenerValorBarra", "Se
// solicita una barra que no existe") for an index outside 0 ... num_barras - 1.
#pragma once

#include <cstdint>
#include <vector>

#include "KSM_Imagen.h"
#include "KSM_Rect.h"

class KSM_Histograma {
public:
    void AnadirBarra(int valor);
    int ObtenerValorBarra(int indice) const;
    void Limpiar();

    std::vector<int> barras;
    int num_barras = 0;
    int64_t total = 0;
    bool estadisticas_validas = false;
};

KSM_Histograma ProyeccionVertical(const KSM_Imagen& imagen, int valor, const KSM_Rect* rect = nullptr);
KSM_Histograma ProyeccionHorizontal(const KSM_Imagen& imagen, int valor, const KSM_Rect* rect = nullptr);
