// kesmo: the suite's command-line tool. One program with subcommands, each
// a thin layer over the libraries (subcomandos.h says how to add one).
#include <cstdio>
#include <mutex>

#include "subcomandos.h"

namespace kesmo {
namespace {
std::mutex cerrojo;
int fallos = 0;

void Imprimir(const std::string& linea) {
    std::lock_guard<std::mutex> l(cerrojo);
    ++fallos;
    std::fprintf(stderr, "kesmo: %s\n", linea.c_str());
    std::fflush(stderr);
}
}  // namespace

Fallo::Fallo(const std::string& fichero, const std::string& motivo) : std::runtime_error(fichero + ": " + motivo) {}
Fallo::Fallo(const std::string& motivo) : std::runtime_error(motivo) {}

void Avisar(const std::string& fichero, const std::string& motivo) { Imprimir(fichero + ": " + motivo); }
void Avisar(const Fallo& fallo) { Imprimir(fallo.what()); }

int Fallos() {
    std::lock_guard<std::mutex> l(cerrojo);
    return fallos;
}

}  // namespace kesmo

int main(int argc, char** argv) {
    CLI::App app{"kesmo: cheque images and their containers: what a file holds, conversion to and from "
                 "TIFF/JPEG, seals, capture from the scanner.",
                 "kesmo"};
    app.require_subcommand(1, 1);
    app.set_version_flag("--version", "kesmo 1.0");

    RegistrarInfo(app);
    RegistrarExportar(app);
    RegistrarImportar(app);
    RegistrarFirmar(app);
    RegistrarVerificar(app);
    RegistrarClave(app);
    RegistrarCapturar(app);

    // Batch work.

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version exit with 0, usage errors with 2.
        return app.exit(e) == 0 ? 0 : 2;
    } catch (const kesmo::Fallo& e) {
        kesmo::Imprimir(e.what());
    } catch (const std::exception& e) {
        kesmo::Imprimir(e.what());
    }
    return kesmo::Fallos() == 0 ? 0 : 1;
}
