// libFuzzer target: the Group 4 decoder on arbitrary bytes, in every
// orientation and both output depths, plus the encoder on arbitrary rasters
// (what it codes must decode to the same pixels).
//
// Input: byte 0 selects the test, bytes 1-4 the width and height, the rest is
// the coded stream (or the raster for the encoder).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KSM_CodecG4.h"
#include "KSM_Excepcion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    if (n < 5) return 0;
    const uint8_t modo = datos[0];
    const int ancho = (datos[1] | (datos[2] << 8)) % 4100;
    const int alto = (datos[3] | (datos[4] << 8)) % 2000;
    datos += 5;
    n -= 5;
    if (size_t(ancho) * size_t(alto) > 400000) return 0;

    if (modo & 0x80) {
        // Encoder: the rest is the raster, repeated to fill it.
        if (ancho == 0 || alto == 0 || n == 0) return 0;
        const size_t paso = (size_t(ancho) + 7) / 8 + (modo & 3);
        std::vector<uint8_t> raster(paso * alto);
        for (size_t i = 0; i < raster.size(); ++i) raster[i] = datos[i % n];
        const auto g4 = KSM_CodecG4::Codificar(raster.data(), ancho, alto, paso);
        std::vector<uint8_t> vuelta(paso * alto);
        KSM_CodecG4::Decodificar(g4.data(), g4.size(), ancho, alto, vuelta.data(), paso);
        for (int y = 0; y < alto; ++y)
            for (int x = 0; x < ancho; ++x) {
                const size_t b = y * paso + x / 8;
                const int m = 0x80 >> (x % 8);
                if ((raster[b] & m) != (vuelta[b] & m)) std::abort();
            }
        return 0;
    }

    const int rotacion = modo & 3;
    const bool espejo = (modo & 4) != 0;
    const bool gris = (modo & 8) != 0;
    int w, h;
    KSM_CodecG4::TamanoSalida(ancho, alto, rotacion, w, h);
    const size_t paso = gris ? size_t(w) + (modo >> 4 & 3) : (size_t(w) + 7) / 8 + (modo >> 4 & 3);
    // Exact size, so that any write past the raster is caught.
    std::vector<uint8_t> destino(paso * size_t(h));
    try {
        if (gris)
            KSM_CodecG4::DecodificarGris(datos, n, ancho, alto, destino.data(), paso, rotacion, espejo);
        else
            KSM_CodecG4::Decodificar(datos, n, ancho, alto, destino.data(), paso, rotacion, espejo);
    } catch (const KSM_Excepcion&) {
    }
    return 0;
}
