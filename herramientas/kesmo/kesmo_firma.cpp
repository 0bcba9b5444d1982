// kesmo_firma: `kesmo firmar`, `kesmo verificar` and `kesmo clave`, over the
// signing library (libKESMOFirma.so) and its key file (KSM_ClaveFirma).
//
//   firmar CONTAINER     seals the chosen documents under a user-data field
//                        (default "FIRMA"): front and rear, or the front of
//                        a document without rear
//   verificar CONTAINER  checks those seals; a seal that does not match, or
//                        a document without one, is a failure (exit 1)
//   clave [FILE]         writes a new RSA key where the library looks for
//                        it (or at FILE), mode 0600, never over a file
#include <memory>
#include <string>

#include "KESMOFirma.h"
#include "KSM_ClaveFirma.h"
#include "KSM_Excepcion.h"
#include "comun.h"
#include "contenedor.h"

namespace kesmo {
namespace {

// Side codes handed to KSMFirma_FirmarFicheroImagen and to NombreLados; kAmbos equals kAnverso
// plus kReverso (1 + 2 = 3).
constexpr int kAnverso = 1, kReverso = 2, kAmbos = 3;

// Options for firmar, verificar and clave; each registration makes its own copy, kept alive by the
// shared_ptr its callback captures. lados is read only by firmar and bits only by clave.
struct Opciones {
    std::string contenedor;
    std::string seleccion = "all";
    std::string campo = "FIRMA";
    std::string lados = "auto";
    std::string clave;
    int bits = KSM_ClaveFirma::kBitsNuevas;
};

// Binds the options firmar and verificar share to fields of o, so o must live until the callback
// runs.
void OpcionesComunes(CLI::App* sub, Opciones& o) {
    sub->add_option("contenedor", o.contenedor, "Container file")->required();
    sub->add_option("-d,--documentos", o.seleccion, "Documents, numbered from 1: N, N-M, N-, lists such as 1,4-6, or all")
        ->check(Seleccion::Validador())
        ->capture_default_str();
    sub->add_option("-c,--campo", o.campo, "User-data field of the seal")->capture_default_str();
    OpcionClave(sub, o.clave);
}

// An explicit side wins; "auto" picks both sides when the document has at least two image records,
// else the front only. For example, a document with one image record under "auto" gives kAnverso
// (1).
int Lados(const Opciones& o, const Documento& d) {
    if (o.lados == "anverso") return kAnverso;
    if (o.lados == "reverso") return kReverso;
    if (o.lados == "ambos") return kAmbos;
    return d.imagenes.size() >= 2 ? kAmbos : kAnverso;
}

// Any value other than kAmbos or kAnverso is named "rear".
const char* NombreLados(int lados) { return lados == kAmbos ? "front/rear" : lados == kAnverso ? "front" : "rear"; }

std::string Doc(const Documento& d) {
    return "document " + std::to_string(d.numero) + " (offset " + std::to_string(d.offset) + ")";
}

// The key is chosen and checked once before any document is touched. After that, a document that
// fails only gets a warning through Avisar, and the loop moves on to the next one.
void Firmar(const Opciones& o) {
    UsarClave(o.clave);
    ComprobarClave();
    for (const Documento& d : DocumentosElegidos(o.contenedor, o.seleccion)) {
        const int lados = Lados(o, d);
        // A rear asked for explicitly (reverso or ambos) on a document with a single image record
        // is warned about and never reaches the library.
        if (lados != kAnverso && d.imagenes.size() < 2) {
            Avisar(o.contenedor, Doc(d) + ": it has no rear to seal");
            continue;
        }
        if (KSMFirma_FirmarFicheroImagen(o.contenedor.c_str(), static_cast<int>(d.offset), lados, o.campo.c_str()) != 0) {
            Avisar(o.contenedor, Doc(d) + ": the signing library could not seal it");
            continue;
        }
        std::printf("%s: sealed %s under %s\n", Doc(d).c_str(), NombreLados(lados), Legible(o.campo).c_str());
    }
}

// The container is opened once, only to read each document's user data. The library checks the
// seal itself, given the path and the offset.
void Verificar(const Opciones& o) {
    UsarClave(o.clave);
    ComprobarClave();
    KSM_Fichero f;
    try {
        f.Abrir(o.contenedor, a_leer, f_null);
    } catch (const KSM_Excepcion& e) {
        throw Fallo(o.contenedor, e.detalles);
    }
    for (const Documento& d : DocumentosElegidos(o.contenedor, o.seleccion)) {
        std::string sello;
        // An error reading the user data skips only this document, with a warning.
        try {
            const KSM_Info datos = LeerDatos(f, d);
            const auto it = datos.Datos().find(o.campo);
            if (it != datos.Datos().end()) sello = it->second;
        } catch (const KSM_Excepcion& e) {
            Avisar(o.contenedor, Doc(d) + ": user data: " + e.detalles);
            continue;
        }
        // Only a value that EsSello accepts is passed to the library; an absent field or any other
        // content is reported as no seal.
        if (!EsSello(sello)) {
            Avisar(o.contenedor, Doc(d) + ": no seal under " + Legible(o.campo));
            continue;
        }
        const int r = KSMFirma_ComprobarFicheroImagen(o.contenedor.c_str(), static_cast<int>(d.offset), o.campo.c_str());
        // The library's result has three cases: 1 means the seal verifies, 0 means it does not
        // match, and any other value means it could not be checked.
        if (r == 1)
            std::printf("%s: seal of the %s verifies\n", Doc(d).c_str(), kesmo::Lados(sello).c_str());
        else if (r == 0)
            Avisar(o.contenedor, Doc(d) + ": seal of the " + kesmo::Lados(sello) + " DOES NOT VERIFY (changed since sealed, or another key)");
        else
            Avisar(o.contenedor, Doc(d) + ": the signing library could not check it");
    }
}

// Writes the key at the given path, or at KSM_ClaveFirma::Ruta() when none is given; a library
// error is rethrown as Fallo naming that path.
void Clave(const Opciones& o) {
    const std::string ruta = o.clave.empty() ? KSM_ClaveFirma::Ruta() : o.clave;
    try {
        KSM_ClaveFirma::Crear(ruta, o.bits);
    } catch (const KSM_Excepcion& e) {
        throw Fallo(ruta, e.detalles);
    }
    std::printf("new %d-bit signing key: %s\n", o.bits, ruta.c_str());
}

}  // namespace
}  // namespace kesmo

void RegistrarFirmar(CLI::App& app) {
    auto o = std::make_shared<kesmo::Opciones>();
    CLI::App* sub = app.add_subcommand(
        "firmar", "Seals the front and rear of container documents with the signing key; the seal is stored in "
                  "the document's user data.");
    kesmo::OpcionesComunes(sub, *o);
    sub->add_option("-l,--lados", o->lados,
                    "Sides to seal: auto (front and rear, or the front of a document without rear), anverso, "
                    "reverso, ambos")
        ->check(CLI::IsMember({"auto", "anverso", "reverso", "ambos"}))
        ->capture_default_str();
    sub->callback([o] { kesmo::Firmar(*o); });
}

// verificar adds no option of its own, so lados keeps "auto" and is never read.
void RegistrarVerificar(CLI::App& app) {
    auto o = std::make_shared<kesmo::Opciones>();
    CLI::App* sub = app.add_subcommand(
        "verificar", "Checks the seals of container documents; exit status 1 when a seal does not verify or a "
                     "document has none.");
    kesmo::OpcionesComunes(sub, *o);
    sub->callback([o] { kesmo::Verificar(*o); });
}

// The positional fichero fills o->clave, the same field OpcionClave fills for the other
// subcommands; bits must lie between kBitsMinimos and 16384.
void RegistrarClave(CLI::App& app) {
    auto o = std::make_shared<kesmo::Opciones>();
    CLI::App* sub = app.add_subcommand(
        "clave", "Creates a new RSA signing key (PEM, mode 0600); never overwrites an existing file.");
    sub->add_option("fichero", o->clave,
                    "Where to write it; default $KESMOFIRMA_CLAVE, else $XDG_CONFIG_HOME/kesmo/firma.pem, else "
                    "~/.config/kesmo/firma.pem");
    sub->add_option("-b,--bits", o->bits, "Key size in bits")
        ->check(CLI::Range(KSM_ClaveFirma::kBitsMinimos, 16384))
        ->capture_default_str();
    sub->callback([o] { kesmo::Clave(*o); });
}
