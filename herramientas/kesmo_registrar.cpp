// kesmo_registrar: registers component libraries in the KESMO registry.
//
//   kesmo_registrar [-u] biblioteca.so...
//
// Loads each library and calls its DllRegisterServer (with -u,
// DllUnregisterServer). The registry file is $KESMO_REGISTRO, else
// $XDG_CONFIG_HOME/kesmo/registro, else ~/.config/kesmo/registro.
// Exit status 0 when every library succeeded, 1 otherwise, 2 on bad usage.
#include <cstdio>
#include <cstring>
#include <string>

#include "KSM_Plataforma.h"

int main(int argc, char** argv) {
    bool desregistrar = false;
    int primero = 1;
    if (primero < argc && std::strcmp(argv[primero], "-u") == 0) {
        desregistrar = true;
        ++primero;
    }
    if (primero >= argc) {
        std::fprintf(stderr, "uso: %s [-u] biblioteca.so...\n", argv[0]);
        return 2;
    }
    int fallos = 0;
    for (int i = primero; i < argc; ++i) {
        KSM_BorrarInfoError();
        const HRESULT hr = desregistrar ? KSM_DesregistrarBiblioteca(argv[i]) : KSM_RegistrarBiblioteca(argv[i]);
        if (SUCCEEDED(hr)) {
            std::printf("%s: %s\n", argv[i], desregistrar ? "desregistrada" : "registrada");
            continue;
        }
        ++fallos;
        KSM_InfoError info;
        const bool hay_info = KSM_ObtenerInfoError(info) == S_OK && !info.descripcion.empty();
        std::fprintf(stderr, "%s: error 0x%08X%s%s\n", argv[i], static_cast<unsigned>(hr),
                     hay_info ? ": " : "", hay_info ? info.descripcion.c_str() : "");
    }
    std::printf("Registro: %s\n", KSM_Registro::Ruta().c_str());
    return fallos == 0 ? 0 : 1;
}
