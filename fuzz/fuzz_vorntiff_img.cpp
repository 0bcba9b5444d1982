// libFuzzer target: the container API of libVORNTIFF on arbitrary files.
//
// The input is the container file. AbrirFichero_IMG opens it, then a walk
// chosen by the input's own bytes loads user data and headers, queries them
// and reads bitmaps at record offsets and at offsets taken from the input;
// now and then the document at the current record is exported to TIFF/JPEG
// files in a private folder (which exercises the file-class fallback).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "VORNTIFF.h"
#include "vorntiff_comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    static const fuzz_vt::Carpeta carpeta("fuzz_vt_img");
    if (carpeta.ruta.empty()) return 0;
    static const bool iniciado = Inicializar_VORNTIFF() == 0;
    (void)iniciado;
    const std::string nombre = carpeta.ruta + "/entrada.img";
    if (!fuzz_vt::Escribir(nombre, datos, n)) return 0;

    if (AbrirFichero_IMG(nombre.c_str(), 0) != 0) return 0;
    static std::vector<unsigned char> usuario(1 << 16);
    unsigned char* bitmap = nullptr;
    int offset = 0;
    for (size_t paso = 0; paso < 48 && n > 0; ++paso) {
        const uint8_t b = datos[(paso * 131) % n];
        switch (b % 9) {
            case 0: SeleccionarImagen_IMG(offset); break;
            case 1: CargarDatosUsuario_IMG(); break;
            case 2:
                if (CargarCabecera_IMG() == 0) {
                    VORNTIFF_Cabecera c;
                    ConsultarCabecera_IMG(&c);
                    unsigned char tipo;
                    ConsultarTipo_IMG(&tipo);
                }
                break;
            case 3: {
                short largo = 0;
                if (ConsultarLongDatos_IMG(&largo) == 0) ConsultarDatosUsuario_IMG(usuario.data());
                break;
            }
            case 4: ConsultarBitmap_IMG(&bitmap); break;
            case 5: offset = int(((paso * 2654435761u) ^ b) % (n + 100)); break;
            case 6: offset = 0; break;
            case 7: {
                // Offset after the loaded record, as a host walks.
                VORNTIFF_Cabecera c;
                if (ConsultarCabecera_IMG(&c) == 0) {
                    const int largo = c.bytes[20] | c.bytes[21] << 8 | c.bytes[22] << 16 | c.bytes[23] << 24;
                    offset = int((unsigned(offset) + 66u + unsigned(largo)) & 0x7FFFFFFF);
                }
                break;
            }
            case 8:
                if ((b & 0x30) == 0) {
                    const std::string tif = carpeta.ruta + "/doc.tif";
                    Poner_Formato_Exportacion(short(b >> 7));
                    Convertir_Doc_IMG_en_TIF(nombre.c_str(), offset, tif.c_str(), tif.c_str());
                    AbrirFichero_IMG(nombre.c_str(), 0);
                    std::error_code e;
                    for (const char* s : {"/doc.tif", "/doc.jpg", "/Rdoc.jpg"})
                        std::filesystem::remove(carpeta.ruta + s, e);
                }
                break;
        }
    }
    CerrarFichero_IMG();
    Finalizar_VORNTIFF();
    return 0;
}
