// kesmo_firmar: `kesmo firmar`, over the signing library (libKESMOFirma.so)
// and its key file (KSM_ClaveFirma).
//
//   firmar CONTAINER     seals the chosen documents with both seals in one
//                        user-data rewrite: the legacy seal under a field
//                        (default "FIRMA") and the strong seal under
//                        FIELD.FUERTE; front and rear, or the front of a
//                        document without rear
//
// firmar refuses a container that is damaged or cut short, naming the
// document and offset.
#include <cstdio>
#include <memory>
#include <string>

#include "KESMOFirma.h"
#include "KSM_SelloFuerte.h"
#include "comun.h"
#include "contenedor.h"
#include "sellado.h"

namespace kesmo {
namespace {

void Firmar(const Opciones& o) {
    UsarClave(o.clave);
    ComprobarClave();
    const std::string fuerte = KSM_SelloFuerte::Campo(o.campo);
    for (const Documento& d : DocumentosElegidos(o.contenedor, o.seleccion)) {
        const int lados = Lados(o, d);
        if (lados != kAnverso && d.imagenes.size() < 2) {
            Avisar(o.contenedor, Doc(d) + ": it has no rear to seal");
            continue;
        }
        if (KSMFirma_SellarFicheroImagen(o.contenedor.c_str(), static_cast<int>(d.offset), lados, o.campo.c_str()) !=
            0) {
            Avisar(o.contenedor, Doc(d) + ": the signing library could not seal it: " + MotivoFirma());
            continue;
        }
        std::printf("%s: sealed %s under %s and %s\n", Doc(d).c_str(), NombreLados(lados), Legible(o.campo).c_str(),
                    Legible(fuerte).c_str());
    }
}

}  // namespace
}  // namespace kesmo

void RegistrarFirmar(CLI::App& app) {
    auto o = std::make_shared<kesmo::Opciones>();
    CLI::App* sub = app.add_subcommand(
        "firmar",
        "Seals the front and rear of container documents with the signing key: the legacy seal under the "
        "field and the strong seal under FIELD.FUERTE, in the document's user data. A damaged or cut "
        "container is refused.");
    kesmo::OpcionesComunes(sub, *o);
    sub->add_option("-l,--lados", o->lados,
                    "Sides to seal: auto (front and rear, or the front of a document without rear), anverso, "
                    "reverso, ambos")
        ->check(CLI::IsMember({"auto", "anverso", "reverso", "ambos"}))
        ->capture_default_str();
    sub->callback([o] { kesmo::Firmar(*o); });
}
