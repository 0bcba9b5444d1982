// kesmo_ver: the `kesmo ver` subcommand (contact sheet).
#include "subcomandos.h"

void RegistrarVer(CLI::App& app) {
    CLI::App* sub = app.add_subcommand("ver", "Contact sheet of a container as a PNG.");
    sub->callback([] { throw kesmo::Fallo("ver", "sin hacer"); });
}
