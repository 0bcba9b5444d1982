// kesmo_exportar: the `kesmo` subcommand(s) exportar.
#include "subcomandos.h"

void RegistrarExportar(CLI::App& app) {
    CLI::App* sub = app.add_subcommand("exportar", "Documents of a container to TIFF or JPEG files, through the conversion library.");
    sub->callback([] { throw kesmo::Fallo("exportar", "sin hacer"); });
}
