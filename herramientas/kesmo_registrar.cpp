// kesmo_registrar: registers component libraries in the KESMO registry.
//
//   kesmo_registrar [-u] [--] BIBLIOTECA.so...
//
// Loads each library and calls its DllRegisterServer (with -u,
// DllUnregisterServer). The registry file is $KESMO_REGISTRO, else
// $XDG_CONFIG_HOME/kesmo/registro, else ~/.config/kesmo/registro.
// Exit status 0 when every library succeeded, 1 otherwise, 2 on bad usage.
// An argument beginning with '-' is an option (-u, --help, --version), a
// library only after "--".
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "KSM_Plataforma.h"
#include "pagina_man.h"

int main(int argc, char** argv) {
    CLI::App app{
        "Registers the component libraries (libKESMO_Imagen.so, libKESMO_Fichero.so, libKESMO_Filtros.so) "
        "in the registry file through which hosts create them.",
        "kesmo_registrar"};
    bool desregistrar = false;
    std::vector<std::string> bibliotecas;
    app.add_flag("-u,--desregistrar", desregistrar, "Remove the libraries' entries instead");
    app.add_option("BIBLIOTECA", bibliotecas,
                   "Component libraries (.so), by the path the registry is to name (a name beginning with - goes "
                   "after --)");
    app.footer(
        "The registry file: $KESMO_REGISTRO, else $XDG_CONFIG_HOME/kesmo/registro, else "
        "~/.config/kesmo/registro.\nExit status: 0 every library succeeded; 1 any failed; 2 usage error.");
    kesmo::Manual manual;
    manual.estado =
        "0 every library succeeded; 1 any failed (one line on standard error each, with the library's "
        "error); 2 usage error.";
    manual.ficheros = {{"~/.config/kesmo/registro", "the registry file, when the variables do not name another"}};
    manual.entorno = {kesmo::Variable("KESMO_REGISTRO"), kesmo::Variable("XDG_CONFIG_HOME"), kesmo::Variable("HOME")};
    manual.vease = {"kesmo(1)", "kesmo_clave(1)"};
    if (const int fin = kesmo::AnalizarHerramienta(app, argc, argv, "kesmo_registrar " KESMO_VERSION, manual); fin >= 0)
        return fin;
    if (bibliotecas.empty()) {
        std::fprintf(stderr, "kesmo_registrar: no library given\nRun with --help for more information.\n");
        return 2;
    }
    int fallos = 0;
    for (const std::string& b : bibliotecas) {
        KSM_BorrarInfoError();
        const HRESULT hr = desregistrar ? KSM_DesregistrarBiblioteca(b.c_str()) : KSM_RegistrarBiblioteca(b.c_str());
        if (SUCCEEDED(hr)) {
            std::printf("%s: %s\n", b.c_str(), desregistrar ? "unregistered" : "registered");
            continue;
        }
        ++fallos;
        KSM_InfoError info;
        const bool hay_info = KSM_ObtenerInfoError(info) == S_OK && !info.descripcion.empty();
        std::fprintf(stderr, "%s: error 0x%08X%s%s\n", b.c_str(), static_cast<unsigned>(hr), hay_info ? ": " : "",
                     hay_info ? info.descripcion.c_str() : "");
    }
    std::printf("Registry: %s\n", KSM_Registro::Ruta().c_str());
    return fallos == 0 ? 0 : 1;
}
