// libFuzzer target: AbrirFichero_TIF, CargarCabecera_TIF,
// ConsultarCabecera_TIF and ConsultarBitmap_TIF of libVORNTIFF on arbitrary
// TIFF (and, for inputs that start like one, JPEG) files, page after page.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "VORNTIFF.h"
#include "vorntiff_comun.h"

namespace {


int Campo16(const VORNTIFF_Cabecera& c, int i) { return int16_t(c.bytes[i] | c.bytes[i + 1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    static const fuzz_vt::Carpeta carpeta("fuzz_vt_tif");
    if (carpeta.ruta.empty()) return 0;
    static const bool iniciado = Inicializar_VORNTIFF() == 0;
    (void)iniciado;
    const bool jpeg = n >= 2 && datos[0] == 0xFF && datos[1] == 0xD8;
    const std::string nombre = carpeta.ruta + (jpeg ? "/entrada.jpg" : "/entrada.tif");
    if (!fuzz_vt::Escribir(nombre, datos, n)) return 0;

    if (AbrirFichero_TIF(nombre.c_str(), 0) == 0) {
        unsigned char* bitmap = nullptr;
        for (int pagina = 0; pagina < 4 && CargarCabecera_TIF() == 0; ++pagina) {
            VORNTIFF_Cabecera c;
            if (ConsultarCabecera_TIF(&c) != 0) continue;
            // Decoding a huge page is legitimate but slow; skipped here.
            if (int64_t(Campo16(c, 32)) * Campo16(c, 34) > 4000000) continue;
            ConsultarBitmap_TIF(&c, &bitmap);
        }
        CerrarFichero_TIF();
    }
    std::remove(nombre.c_str());
    Finalizar_VORNTIFF();
    return 0;
}
