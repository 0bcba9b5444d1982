// kesmo_firma: the `kesmo` subcommand(s) firmar, verificar, clave.
#include "subcomandos.h"

void RegistrarFirmar(CLI::App& app) {
    CLI::App* sub = app.add_subcommand("firmar", "Seals the front and rear of container documents.");
    sub->callback([] { throw kesmo::Fallo("firmar", "sin hacer"); });
}

void RegistrarVerificar(CLI::App& app) {
    CLI::App* sub = app.add_subcommand("verificar", "Checks the seals of container documents.");
    sub->callback([] { throw kesmo::Fallo("verificar", "sin hacer"); });
}

void RegistrarClave(CLI::App& app) {
    CLI::App* sub = app.add_subcommand("clave", "Creates a signing key; never overwrites one.");
    sub->callback([] { throw kesmo::Fallo("clave", "sin hacer"); });
}
