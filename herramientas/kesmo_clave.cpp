// kesmo_clave: writes the installation's signing key.
//
//   kesmo_clave [--] [FICHERO]
//
// Writes a new 2048-bit RSA private key (PEM, mode 0600) at FICHERO, else
// where the signing library looks for it ($KESMOFIRMA_CLAVE, else
// $XDG_CONFIG_HOME/kesmo/firma.pem, else ~/.config/kesmo/firma.pem). Never
// overwrites: an existing file is left as it is and the exit status is 1.
// Prints the path written, or the reason it failed. An argument beginning
// with '-' is an option (--help, --version), a file name only after "--".
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "KSM_ClaveFirma.h"
#include "KSM_Excepcion.h"
#include "pagina_man.h"

int main(int argc, char** argv) {
    CLI::App app{"Writes a new signing key: a 2048-bit RSA private key (PEM, mode 0600), never over an existing file.",
                 "kesmo_clave"};
    std::string ruta;
    app.add_option("FICHERO", ruta,
                   "Where to write it; default $KESMOFIRMA_CLAVE, else $XDG_CONFIG_HOME/kesmo/firma.pem, else "
                   "~/.config/kesmo/firma.pem (a name beginning with - goes after --)");
    app.footer(
        "Exit status: 0 the key was written; 1 it was not (the file exists, or cannot be written); "
        "2 usage error.");
    kesmo::Manual manual;
    manual.estado = "0 the key was written; 1 it was not (the file exists, or cannot be written); 2 usage error.";
    manual.ficheros = {{"~/.config/kesmo/firma.pem",
                        "the signing key, when neither FICHERO nor the variables "
                        "name another"}};
    manual.entorno = {kesmo::Variable("KESMOFIRMA_CLAVE"), kesmo::Variable("XDG_CONFIG_HOME"), kesmo::Variable("HOME")};
    manual.vease = {"kesmo(1)", "kesmo_registrar(1)", "openssl(1)"};
    if (const int fin = kesmo::AnalizarHerramienta(app, argc, argv, "kesmo_clave " KESMO_VERSION, manual); fin >= 0)
        return fin;
    if (ruta.empty()) ruta = KSM_ClaveFirma::Ruta();
    try {
        KSM_ClaveFirma::Crear(ruta);
    } catch (const KSM_Excepcion& e) {
        std::fprintf(stderr, "kesmo_clave: %s\n", e.detalles.c_str());
        return 1;
    }
    std::printf("Signing key written: %s\n", ruta.c_str());
    return 0;
}
