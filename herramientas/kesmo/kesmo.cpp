// kesmo: the suite's command-line tool. One program with subcommands, each
// a thin layer over the libraries (subcomandos.h says how to add one).
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "KSM_Excepcion.h"
#include "pagina_man.h"
#include "subcomandos.h"

namespace kesmo {
namespace {
std::mutex cerrojo;
int fallos = 0;
int estado = 0;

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

void PonerEstado(int e) {
    std::lock_guard<std::mutex> l(cerrojo);
    estado = e;
}

}  // namespace kesmo

int main(int argc, char** argv) {
    CLI::App app{"Cheque images and their containers: what a file holds, conversion to and from "
                 "TIFF/JPEG, seals, capture from the scanner.",
                 "kesmo"};
    const std::string version = "kesmo " KESMO_VERSION;
    app.set_version_flag("--version", version);
    // The build writes the manual page with it; not shown in --help.
    bool pagina_man = false;
    app.add_flag("--pagina-man", pagina_man, "Print the manual page (roff)")->group("");
    app.require_subcommand(0, 1);

    RegistrarInfo(app);
    RegistrarExportar(app);
    RegistrarImportar(app);
    RegistrarFirmar(app);
    RegistrarVerificar(app);
    RegistrarClave(app);
    RegistrarCapturar(app);
    RegistrarDispositivos(app);

    // Batch work.
    RegistrarLimpiar(app);
    RegistrarVer(app);
    RegistrarRemesa(app);
    RegistrarLinea(app);
    RegistrarCalidad(app);
    RegistrarBuscar(app);
    RegistrarReparar(app);
    RegistrarLote(app);
    RegistrarAyuda(app);

    // A first word that is no option and no subcommand: a slip, with the
    // closest name.
    const auto subcomandos = app.get_subcommands({});
    if (argc > 1 && argv[1][0] != '-' && std::none_of(subcomandos.begin(), subcomandos.end(), [&](const CLI::App* s) {
            return s->check_name(argv[1]);
        })) {
        const std::string parecido = kesmo::Sugerencia(app, argv[1]);
        std::fprintf(stderr, "kesmo: no subcommand '%s'%s%s%s; 'kesmo help' lists them\n", argv[1],
                     parecido.empty() ? "" : "; did you mean '", parecido.c_str(), parecido.empty() ? "" : "'?");
        return 2;
    }
    try {
        app.parse(argc, argv);
        if (pagina_man) {
            kesmo::Manual manual;
            manual.estado =
                "0 when everything asked was done; 1 when anything failed (one line on standard error per failure, "
                "naming the file and the reason); 2 for a usage error. kesmo verificar tells its failures apart "
                "(see its help).";
            manual.ficheros = {
                {"~/.config/kesmo/registro", "the registry of the component libraries (KESMO_REGISTRO)"},
                {"~/.config/kesmo/firma.pem", "the signing key (KESMOFIRMA_CLAVE)"},
                {"CARPETA/2CAPTURA.img", "kesmo capturar: the capture batch file the scanner library writes"},
                {"CARPETA/.kesmo-VornScan.ini", "kesmo capturar: the scanner configuration kesmo writes"},
                {"CARPETA/Cstconfi.ini", "kesmo capturar: the scanner library's settings, written when missing"}};
            manual.entorno = kesmo::VariablesDelConjunto();
            manual.vease = {"kesmo_clave(1)", "kesmo_registrar(1)", "tiffinfo(1)", "openssl(1)"};
            std::fputs(kesmo::PaginaMan(app, version, manual).c_str(), stdout);
            return 0;
        }
        if (app.get_subcommands().empty()) throw CLI::RequiredError("A subcommand");
    } catch (const CLI::ParseError& e) {
        // --help and --version exit with 0, usage errors with 2.
        return app.exit(e) == 0 ? 0 : 2;
    } catch (const std::exception& e) {  // kesmo::Fallo too
        kesmo::Imprimir(e.what());
    } catch (const KSM_Excepcion& e) {
        kesmo::Imprimir(e.detalles);
    }
    if (kesmo::estado != 0) return kesmo::estado;
    return kesmo::Fallos() == 0 ? 0 : 1;
}
