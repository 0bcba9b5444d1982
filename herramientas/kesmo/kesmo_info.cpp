// kesmo_info: the `kesmo` subcommand(s) info.
#include "subcomandos.h"

void RegistrarInfo(CLI::App& app) {
    CLI::App* sub = app.add_subcommand("info", "What image files hold: a container's documents, images, user data and seals; a TIFF's or JPEG's pages.");
    sub->callback([] { throw kesmo::Fallo("info", "sin hacer"); });
}
