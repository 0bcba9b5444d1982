// kesmo_dispositivos: `kesmo dispositivos`, the scanners SANE reaches
// (libsane, local and network backends), each with its SANE name (what
// `kesmo capturar --dispositivo sane:NAME` and the [SANE] Dispositivo key
// of the scanner configuration take), vendor, model, type and the options
// that matter for capture: sources, modes, depths, resolutions, duplex and
// the scan area. A device that cannot be opened (often a matter of
// permissions: the scanner group, udev) is reported and kesmo exits with 1.
#include <sane/sane.h>

#include <cstdio>
#include <memory>
#include <string>

#include "SANE_Opciones.h"
#include "subcomandos.h"

namespace kesmo {
namespace {

void Listar() {
    SANE_Int version = 0;
    const SANE_Status s = sane_init(&version, nullptr);
    if (s != SANE_STATUS_GOOD) throw Fallo("libsane", "sane_init: " + sane_kesmo::TextoDeEstado(s));
    struct Salida {
        ~Salida() { sane_exit(); }
    } salida;
    const SANE_Device** lista = nullptr;
    const SANE_Status l = sane_get_devices(&lista, SANE_FALSE);
    if (l != SANE_STATUS_GOOD) throw Fallo("libsane", "sane_get_devices: " + sane_kesmo::TextoDeEstado(l));
    int n = 0;
    for (; lista != nullptr && lista[n] != nullptr; ++n) {
        const SANE_Device* d = lista[n];
        const auto texto = [](const char* t) { return t != nullptr ? t : ""; };
        std::printf("%s\n  vendor: %s\n  model: %s\n  type: %s\n", texto(d->name), texto(d->vendor), texto(d->model),
                    texto(d->type));
        SANE_Handle h = nullptr;
        const SANE_Status o = sane_open(texto(d->name), &h);
        if (o != SANE_STATUS_GOOD || h == nullptr) {
            std::printf("  cannot be opened: %s\n", sane_kesmo::TextoDeEstado(o).c_str());
            Avisar(texto(d->name), "cannot be opened: " + sane_kesmo::TextoDeEstado(o) +
                                      " (is the user in the scanner group?)");
            continue;
        }
        for (const std::string& linea : sane_kesmo::DescribirDispositivo(h)) std::printf("  %s\n", linea.c_str());
        sane_close(h);
    }
    if (n == 0) std::printf("no SANE device found\n");
}

}  // namespace
}  // namespace kesmo

void RegistrarDispositivos(CLI::App& app) {
    CLI::App* sub = app.add_subcommand(
        "dispositivos", "Lists the scanners SANE reaches: name (for capturar --dispositivo sane:NAME), vendor, model "
                        "and the options capture uses (sources, modes, resolutions, duplex, scan area).");
    sub->callback([] { kesmo::Listar(); });
}
