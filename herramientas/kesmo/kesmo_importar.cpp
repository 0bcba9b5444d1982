// kesmo_importar: the `kesmo` subcommand(s) importar.
#include "subcomandos.h"

void RegistrarImportar(CLI::App& app) {
    CLI::App* sub = app.add_subcommand("importar", "TIFF or JPEG files into a container as documents, through the conversion library.");
    sub->callback([] { throw kesmo::Fallo("importar", "sin hacer"); });
}
