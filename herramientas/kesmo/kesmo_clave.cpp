// kesmo_clave: `kesmo clave`, the signing key file (KSM_ClaveFirma) and the
// strong seal's public key (KSM_ClaveSello).
//
//   clave [FILE]         writes a new RSA key where the library looks for
//                        it (or at FILE), mode 0600, never over a file;
//                        --publica PUB writes the strong seal's public key
//                        of that key (making the key first when missing)
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "KSM_ClaveFirma.h"
#include "KSM_ClaveSello.h"
#include "KSM_Excepcion.h"
#include "comun.h"
#include "sellado.h"

namespace kesmo {
namespace {

void Clave(const Opciones& o) {
    const std::string ruta = o.clave.empty() ? KSM_ClaveFirma::Ruta() : o.clave;
    struct stat st {};
    const bool existe = ::lstat(ruta.c_str(), &st) == 0;
    if (o.publica.empty() || !existe) {
        try {
            KSM_ClaveFirma::Crear(ruta, o.bits);
        } catch (const KSM_Excepcion& e) {
            throw Fallo(ruta, e.detalles);
        }
        std::printf("new %d-bit signing key: %s\n", o.bits, ruta.c_str());
    }
    if (o.publica.empty()) return;
    try {
        const KSM_ClaveFirma privada(ruta);
        const KSM_ClaveSello sello(privada);
        try {
            sello.EscribirPublica(o.publica);
        } catch (const KSM_Excepcion& e) {
            throw Fallo(o.publica, e.detalles);
        }
        std::printf("public key of the strong seal (Ed25519, fingerprint %s): %s\n", sello.Huella().c_str(),
                    o.publica.c_str());
    } catch (const KSM_Excepcion& e) {
        throw Fallo(ruta, e.detalles);
    }
}

}  // namespace
}  // namespace kesmo

void RegistrarClave(CLI::App& app) {
    auto o = std::make_shared<kesmo::Opciones>();
    CLI::App* sub = app.add_subcommand(
        "clave",
        "Creates a new RSA signing key (PEM, mode 0600); never overwrites an existing file. --publica "
        "writes the public key that checks the strong seals made with it.");
    sub->add_option("fichero", o->clave,
                    "Where to write it; default $KESMOFIRMA_CLAVE, else $XDG_CONFIG_HOME/kesmo/firma.pem, else "
                    "~/.config/kesmo/firma.pem");
    sub->add_option("-b,--bits", o->bits, "Key size in bits")
        ->check(CLI::Range(KSM_ClaveFirma::kBitsMinimos, 16384))
        ->capture_default_str();
    sub->add_option("--publica", o->publica,
                    "Write the strong seal's public key (PEM) here, never over a file; the signing key is made "
                    "first when missing");
    sub->callback([o] { kesmo::Clave(*o); });
}
