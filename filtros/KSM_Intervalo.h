// KSM_Intervalo: a run of pixels in one row, and the runs of ink of a row of
// a 1-bit image.
//
// Offers:
//   KSM_Intervalo(inicio, fin)      first and last column (inclusive)
//   Longitud()                      fin - inicio + 1
//   KSM_RachasFila(imagen, y, rachas)
//       replaces rachas by the runs of 1 bits of row y, left to right; a run
//       open at the end of the row ends at width - 1. Whole bytes (eight at a
//       time where possible) without a change are skipped.
//   KSM_RachasFila(fila, inicio, fin, rachas)
//       the same over columns inicio ... fin - 1 of a row of bits (a run open
//       at fin ends at fin - 1); the caller keeps fin within the row's bytes.
// The bit scans they use, and the other helpers of 1-bit rows, are those of
// KSM_FilaBits.h.
//
// Bit values are taken as they are: 1 is ink, whatever the image's
// background value. Errors: KSM_RachasFila(imagen, ...) raises
// ("KSM_Intervalo", "KSM_RachasFila", "Fila fuera de la imagen") for a row
// outside the image or an image without 1-bit pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "KSM_Imagen.h"

class KSM_Intervalo {
public:
    KSM_Intervalo() : inicio(0), fin(0), vacio(1) {}
    KSM_Intervalo(int inicio_, int fin_) : inicio(inicio_), fin(fin_), vacio(0) {}

    int Longitud() const { return fin - inicio + 1; }
    bool operator==(const KSM_Intervalo& o) const { return inicio == o.inicio && fin == o.fin; }

    int32_t inicio;
    int32_t fin;
    uint8_t vacio;
};

void KSM_RachasFila(const uint8_t* fila, int inicio, int fin, std::vector<KSM_Intervalo>& rachas);
void KSM_RachasFila(const KSM_Imagen& imagen, int y, std::vector<KSM_Intervalo>& rachas);
