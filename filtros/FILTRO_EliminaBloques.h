// FILTRO_EliminaBloques: erases solid black masses from a 1-bit image.
//
// Aplicar(imagen, region) works on the whole image whatever the region;
// with W x H the image's size and r its DPI:
//   1. m = r * alto_bloque / 200 (integer division), at least 1;
//   2. a copy of the pixels is kept;
//   3. FILTRO_QuitaRachas(-1, trunc(4 * r * 0.3937007874)) on the left strip
//      (0, 0, W / 5, H - 1) and on the right strip (W - W / 5, 0, W - 1,
//      H - 1): vertical runs longer than 4 cm at the sides go;
//   4. per 32-pixel word column of the copy, stacks of k all-ink words are
//      cleared in the image: when a stack ends above a word that is not all
//      ink and k >= m, the k words and the word below; when it reaches the
//      last row and k > m, the k words. Scanning starts again below the
//      last word looked at, while at least m rows remain.
// Words are the 4-byte groups of a row, the last one including the row's
// padding bits.
// Description: <ALTO_BLOQUE Valor = "%4.2f"/>.
//
// Errors (KSM_Excepcion, object "FILTRO_EliminaBloques", method "Aplicar"):
// "Se intenta filtrar una imagen que no está en blanco y negro" for an image
// without 1-bit pixels; those of KSM_Filtro.
#pragma once

#include <string>

#include "KSM_Filtro.h"

class FILTRO_EliminaBloques : public KSM_Filtro {
public:
    explicit FILTRO_EliminaBloques(int alto_bloque);

    void Aplicar(KSM_Imagen* imagen, KSM_Rect* region) override;
    std::string Configuracion() const override;

    int alto_bloque;
};
