// kesmo_clave: writes the installation's signing key.
//
//   kesmo_clave [ruta]
//
// Writes a new 2048-bit RSA private key (PEM, mode 0600) at `ruta`, else
// where the signing library looks for it ($KESMOFIRMA_CLAVE, else
// $XDG_CONFIG_HOME/kesmo/firma.pem, else ~/.config/kesmo/firma.pem). Never
// overwrites: an existing file is left as it is and the exit status is 1.
// Prints the path written, or the reason it failed.
#include <cstdio>
#include <string>

#include "KSM_ClaveFirma.h"
#include "KSM_Excepcion.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "uso: %s [ruta de la clave]\n", argv[0]);
        return 2;
    }
    const std::string ruta = argc == 2 ? argv[1] : KSM_ClaveFirma::Ruta();
    try {
        KSM_ClaveFirma::Crear(ruta);
    } catch (const KSM_Excepcion& e) {
        std::fprintf(stderr, "kesmo_clave: %s\n", e.detalles.c_str());
        return 1;
    }
    std::printf("Clave de firma creada: %s\n", ruta.c_str());
    return 0;
}
