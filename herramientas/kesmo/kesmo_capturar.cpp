// kesmo_capturar: the `kesmo` subcommand(s) capturar.
#include "subcomandos.h"

void RegistrarCapturar(CLI::App& app) {
    CLI::App* sub = app.add_subcommand("capturar", "Captures cheques from the scanner into a capture batch file.");
    sub->callback([] { throw kesmo::Fallo("capturar", "sin hacer"); });
}
