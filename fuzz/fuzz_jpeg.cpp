// libFuzzer target: the JPEG reader of the file class on any file, through a
// stream (JPEG files) and from memory (container records). Both must agree;
// an image that reads must write and read back with the same size and depth.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "KSM_Excepcion.h"
#include "KSM_Jpeg.h"

namespace {

std::unique_ptr<KSM_Imagen> Leer(const uint8_t* datos, size_t n, std::string& error) {
    try {
        return KSM_JpegDescomprimir(datos, n);
    } catch (const KSM_Excepcion& e) {
        error = e.detalles;
        return nullptr;
    }
}

std::unique_ptr<KSM_Imagen> LeerFlujo(const uint8_t* datos, size_t n, std::string& error) {
    std::FILE* f = n > 0 ? fmemopen(const_cast<uint8_t*>(datos), n, "rb") : nullptr;
    if (f == nullptr) return nullptr;
    std::unique_ptr<KSM_Imagen> img;
    try {
        img = KSM_JpegLeer(f);
    } catch (const KSM_Excepcion& e) {
        error = e.detalles;
    }
    std::fclose(f);
    return img;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    std::string error_memoria, error_flujo;
    const auto img = Leer(datos, n, error_memoria);
    if (n > 0) {
        const auto otra = LeerFlujo(datos, n, error_flujo);
        if ((img == nullptr) != (otra == nullptr) || error_memoria != error_flujo) __builtin_trap();
        if (img != nullptr) {
            if (otra->Ancho() != img->Ancho() || otra->Alto() != img->Alto() ||
                otra->BitsPorPixel() != img->BitsPorPixel() ||
                std::memcmp(otra->datos, img->datos, size_t(img->bytes_por_fila) * img->Alto()) != 0)
                __builtin_trap();
        }
    }
    if (img == nullptr || int64_t(img->Ancho()) * img->Alto() > 4000000) return 0;
    std::vector<uint8_t> escrito;
    try {
        escrito = KSM_JpegComprimir(*img, 75);
    } catch (const KSM_Excepcion&) {
        __builtin_trap();  // an image that was read must be writable
    }
    std::string error;
    const auto vuelta = Leer(escrito.data(), escrito.size(), error);
    if (vuelta == nullptr || vuelta->Ancho() != img->Ancho() || vuelta->Alto() != img->Alto() ||
        vuelta->BitsPorPixel() != img->BitsPorPixel())
        __builtin_trap();
    return 0;
}
