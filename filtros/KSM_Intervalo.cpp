// KSM_Intervalo: runs of ink of a row of a 1-bit image.
#include "KSM_Intervalo.h"

#include "KSM_FilaBits.h"

// Each pass finds the next 1 bit from x, then the next 0 bit after it, and stores the run
// inclusively: ones at columns 5 to 7 give a 0 at 8, stored as (5, 7).
void KSM_RachasFila(const uint8_t* fila, int inicio, int fin, std::vector<KSM_Intervalo>& rachas) {
    rachas.clear();
    int x = inicio;
    while (x < fin) {
        x = ksm_bits::Siguiente(fila, fin, x, true);
        if (x >= fin) break;
        const int final_racha = ksm_bits::Siguiente(fila, fin, x, false);
        rachas.emplace_back(x, final_racha - 1);
        x = final_racha;
    }
}

void KSM_RachasFila(const KSM_Imagen& imagen, int y, std::vector<KSM_Intervalo>& rachas) {
    // A row outside the image and an image that is not 1-bit raise the same error.
    if (!ksm_bits::EsBN(imagen) || y < 0 || y >= imagen.Alto())
        throw KSM_Excepcion("KSM_Intervalo", "KSM_RachasFila", "Fila fuera de la imagen");
    KSM_RachasFila(imagen.filas[y], 0, imagen.Ancho(), rachas);
}
