// subcomandos.h: the subcommands of the `kesmo` command and how they report.
//
// Each subcommand lives in its own file kesmo_<nombre>.cpp, which defines
// its registration function below: it adds the subcommand to the program
// (app.add_subcommand), its options and help, and a callback that does the
// work (`lote`, which stores a batch file as `capturar -c` does, shares
// kesmo_capturar.cpp). The comment beside each declaration names its file;
// a test (tests/documentos) checks both lists against the files. To add one:
//   1. write herramientas/kesmo/kesmo_<nombre>.cpp defining Registrar<Nombre>
//      (CMake picks up every kesmo_*.cpp of this folder);
//   2. declare Registrar<Nombre> here, if it is not yet;
//   3. add one line `Registrar<Nombre>(app);` to the list in kesmo.cpp.
//
// Errors: a callback throws kesmo::Fallo for a failure that ends the
// subcommand; for one file of many it calls kesmo::Avisar and goes on. Both
// print one line "kesmo: <fichero>: <motivo>" on standard error, and kesmo
// then exits with status 1. Usage errors exit with status 2 (CLI11's
// message), success with 0.
#pragma once

#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

void RegistrarInfo(CLI::App& app);       // kesmo_info.cpp
void RegistrarExportar(CLI::App& app);   // kesmo_exportar.cpp
void RegistrarImportar(CLI::App& app);   // kesmo_importar.cpp
void RegistrarFirmar(CLI::App& app);     // kesmo_firmar.cpp
void RegistrarVerificar(CLI::App& app);  // kesmo_verificar.cpp
void RegistrarClave(CLI::App& app);      // kesmo_clave.cpp
void RegistrarCapturar(CLI::App& app);   // kesmo_capturar.cpp
void RegistrarLimpiar(CLI::App& app);    // kesmo_limpiar.cpp
void RegistrarVer(CLI::App& app);        // kesmo_ver.cpp
void RegistrarDispositivos(CLI::App& app);  // kesmo_dispositivos.cpp
void RegistrarRemesa(CLI::App& app);     // kesmo_remesa.cpp
void RegistrarLinea(CLI::App& app);      // kesmo_linea.cpp
void RegistrarCalidad(CLI::App& app);    // kesmo_calidad.cpp
void RegistrarBuscar(CLI::App& app);     // kesmo_buscar.cpp
void RegistrarReparar(CLI::App& app);    // kesmo_reparar.cpp
void RegistrarLote(CLI::App& app);       // kesmo_capturar.cpp
void RegistrarAyuda(CLI::App& app);      // kesmo_ayuda.cpp

namespace kesmo {

// A failure that ends the subcommand: "kesmo: <fichero>: <motivo>" (or
// "kesmo: <motivo>" when no file is concerned), exit status 1.
class Fallo : public std::runtime_error {
public:
    Fallo(const std::string& fichero, const std::string& motivo);
    explicit Fallo(const std::string& motivo);
};

// A failure on one file of many: prints its line now; the subcommand goes
// on and kesmo exits with status 1 at the end. Thread-safe.
void Avisar(const std::string& fichero, const std::string& motivo);
void Avisar(const Fallo& fallo);
// Failures reported so far (Avisar and Fallo).
int Fallos();
// A subcommand that tells kinds of failure apart by its exit status sets it
// here (kesmo verificar); while it is 0, kesmo exits with 1 after failures.
void PonerEstado(int estado);
// The subcommand of `app` whose name is closest to `nombre` when it is a
// likely slip of it, else empty (kesmo_ayuda.cpp).
std::string Sugerencia(const CLI::App& app, const std::string& nombre);

}  // namespace kesmo
