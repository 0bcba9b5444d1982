// FILTRO_EliminaBloques: erases long vertical runs at the sides and tall
// stacks of all-ink 32-pixel words.
#include "FILTRO_EliminaBloques.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "FILTRO_QuitaRachas.h"
#include "KSM_FilaBits.h"
#include "KSM_Intervalo.h"

namespace {

// Copied through memcpy so any byte alignment works; all 32 bits set means all ink in any byte
// order.
bool PalabraLlena(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v == 0xFFFFFFFFu;
}

}  // namespace

FILTRO_EliminaBloques::FILTRO_EliminaBloques(int alto) : KSM_Filtro("FILTRO_EliminaBloques"), alto_bloque(alto) {}

void FILTRO_EliminaBloques::Aplicar(KSM_Imagen* imagen, KSM_Rect* region) {
    KSM_Filtro::Aplicar(imagen, region);
    const int ancho = imagen->Ancho(), alto = imagen->Alto();
    const int64_t palabras = (int64_t{ancho} + 31) / 32;
    // Rows must hold whole 4-byte words: a width of 100 gives 4 words, so bytes_por_fila must be
    // at least 16.
    if (!ksm_bits::EsBN(*imagen) || imagen->bytes_por_fila < 4 * palabras)
        throw KSM_Excepcion(nombre, "Aplicar", "Se intenta filtrar una imagen que no está en blanco y negro");
    if (ancho <= 0 || alto <= 0) return;

    const int dpi = imagen->DPI();
    // Stack height in rows scales with resolution: 300 dpi and alto_bloque 20 give 30.
    int64_t m = int64_t{dpi} * alto_bloque / 200;
    if (m < 1) m = 1;

    const size_t bytes_fila = static_cast<size_t>(imagen->bytes_por_fila);
    // Taken before the side runs are removed, so the word scan judges words by the original
    // pixels.
    std::vector<uint8_t> copia(bytes_fila * static_cast<size_t>(alto));
    for (int y = 0; y < alto; ++y) std::memcpy(copia.data() + bytes_fila * y, imagen->filas[y], bytes_fila);

    // 4 cm in pixels; kept within an int for absurd resolutions.
    const double cuatro_cm = 4.0 * dpi * 0.3937007874;
    const int v = cuatro_cm >= INT32_MAX ? INT32_MAX : static_cast<int>(cuatro_cm);
    FILTRO_QuitaRachas rachas(-1, v);
    KSM_Rect izquierda(0, 0, ancho / 5, alto - 1);
    KSM_Rect derecha(ancho - ancho / 5, 0, ancho - 1, alto - 1);
    rachas.Aplicar(imagen, &izquierda);
    rachas.Aplicar(imagen, &derecha);

    for (int64_t c = 0; c < palabras; ++c) {
        const size_t desplazamiento = static_cast<size_t>(4 * c);
        auto llena = [&](int64_t y) { return PalabraLlena(copia.data() + bytes_fila * y + desplazamiento); };
        auto borrar = [&](int64_t desde, int64_t hasta) {
            for (int64_t y = desde; y <= hasta; ++y) std::memset(imagen->filas[y] + desplazamiento, 0, 4);
        };
        int64_t s = 0;
        while (s + m <= alto) {
            int64_t k = 0;
            while (s + k < alto && llena(s + k)) ++k;
            // Trace with m = 3, alto = 10 and words full at rows 2 to 5 only: s = 0 and s = 1 find
            // k = 0; s = 2 finds k = 4 ending above row 6, so rows 2 to 6 are cleared and s = 7; s
            // = 7 finds k = 0, and s = 8 fails s + m <= 10.
            if (s + k < alto) {
                if (k >= m) borrar(s, s + k);
                s += k + 1;
            } else {
                if (k > m) borrar(s, s + k - 1);
                s = alto;
            }
        }
    }
}

std::string FILTRO_EliminaBloques::Configuracion() const {
    return KSM_Filtro::Configuracion() + Parametro("ALTO_BLOQUE", FormatoReal(alto_bloque));
}
