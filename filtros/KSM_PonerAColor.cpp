// KSM_PonerAColor: paints a rectangle of an image with one colour, row by row.
#include "KSM_PonerAColor.h"

#include <cstring>

void KSM_PonerAColor(KSM_Imagen& imagen, int x0, int y0, int x1, int y1, uint32_t color) {
    const char* const objeto = "KSM_Filtros_COM";
    const char* const metodo = "PonerAColor";
    const int bits = imagen.BitsPorPixel();
    if (!imagen.TieneBitmap() || imagen.filas == nullptr) throw KSM_Excepcion(objeto, metodo, "Imagen sin bitmap");
    if (bits != 1 && bits != 8 && bits != 24)
        throw KSM_Excepcion(objeto, metodo, "la imagen debe tener 1,8 o 24 bits por pixel");
    // An empty rectangle returns before the bounds check, so it raises nothing even when it lies
    // outside the image.
    if (x0 >= x1 || y0 >= y1) return;
    const int ancho = imagen.Ancho(), alto = imagen.Alto();
    // Bytes one row must hold for the width, in 64 bits so that 3 * ancho cannot overflow int: a
    // 1-bit width of 10 needs (10 + 7) / 8 = 2 bytes, and a 24-bit width of 10 needs 30. Checking
    // this against bytes_por_fila keeps every write inside its row.
    const int64_t necesarios = bits == 1 ? (int64_t{ancho} + 7) / 8 : int64_t{ancho} * (bits / 8);
    if (x0 < 0 || y0 < 0 || x1 > ancho || y1 > alto || imagen.bytes_por_fila < necesarios)
        throw KSM_Excepcion(objeto, metodo, "El rectangulo sale de la imagen");

    const uint8_t bajo = static_cast<uint8_t>(color & 0xFF);
    for (int y = y0; y < y1; ++y) {
        uint8_t* fila = imagen.filas[y];
        if (bits == 8) {
            std::memset(fila + x0, bajo, static_cast<size_t>(x1 - x0));
        } else if (bits == 24) {
            // The byte at bits 16-23 of color is written first and the low byte last: 0x00112233
            // stores 0x11, 0x22, 0x33.
            const uint8_t azul = static_cast<uint8_t>(color >> 16), verde = static_cast<uint8_t>(color >> 8);
            for (int x = x0; x < x1; ++x) {
                fila[3 * x] = azul;
                fila[3 * x + 1] = verde;
                fila[3 * x + 2] = bajo;
            }
        } else {
            for (int x = x0; x < x1; ++x) {
                // The leftmost pixel is the byte's highest bit: x = 10 is byte 1 with mask 0x80 >>
                // 2 = 0x20.
                const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
                // Only the low byte of color decides, non-zero sets the bit and zero clears it,
                // and the byte's other bits are kept.
                fila[x >> 3] = bajo != 0 ? static_cast<uint8_t>(fila[x >> 3] | m) : static_cast<uint8_t>(fila[x >> 3] & ~m);
            }
        }
    }
}
