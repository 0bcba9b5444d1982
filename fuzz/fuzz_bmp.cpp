// Fuzz target: the BMP reader on any bytes; an image that reads must write
// and read back to the same pixels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KSM_Bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    std::unique_ptr<KSM_Imagen> img;
    try {
        img = KSM_BmpLeerMemoria(datos, n);
    } catch (const KSM_Excepcion&) {
        return 0;
    }
    char* buf = nullptr;
    size_t tam = 0;
    FILE* f = open_memstream(&buf, &tam);
    if (f == nullptr) return 0;
    try {
        KSM_BmpEscribir(f, *img);
    } catch (const KSM_Excepcion&) {
        std::fclose(f);
        std::free(buf);
        __builtin_trap();  // an image that was read must be writable
    }
    std::fclose(f);
    std::unique_ptr<KSM_Imagen> otra;
    try {
        otra = KSM_BmpLeerMemoria(reinterpret_cast<const uint8_t*>(buf), tam);
    } catch (const KSM_Excepcion&) {
        std::free(buf);
        __builtin_trap();
    }
    std::free(buf);
    if (otra->Ancho() != img->Ancho() || otra->Alto() != img->Alto() ||
        otra->BitsPorPixel() != img->BitsPorPixel())
        __builtin_trap();
    for (int y = 0; y < img->Alto(); ++y)
        if (std::memcmp(otra->filas[y], img->filas[y], img->bytes_por_fila) != 0) __builtin_trap();
    return 0;
}
