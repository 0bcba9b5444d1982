// kesmo_verificar: `kesmo verificar`, over the signing library
// (libKESMOFirma.so) and its keys (KSM_ClaveFirma, KSM_ClaveSello).
//
//   verificar CONTAINER  checks both seals of each document and says which
//                        it has; a document with the legacy seal only is
//                        weakly sealed. --publica KEY checks the strong seals
//                        with the public key alone. Exit status: 0 every
//                        document's seal verifies (a weak one too: archives
//                        sealed before the strong seal still pass), 1 a seal
//                        does not verify, 3 a document has no seal, 4 the
//                        container or a document cannot be read (damaged,
//                        cut short), 5 a document is only weakly sealed and
//                        --exigir-fuerte was given, or its legacy seal could
//                        not be checked (--publica); the first of 1, 4, 3, 5
//                        that applies
//
// verificar refuses a container that is damaged or cut short, naming the
// document and offset; it still checks the documents before the damage.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KESMOFirma.h"
#include "KSM_ClaveSello.h"
#include "KSM_Excepcion.h"
#include "KSM_SelloFuerte.h"
#include "comun.h"
#include "contenedor.h"
#include "sellado.h"

namespace kesmo {
namespace {

using nlohmann::ordered_json;

// Exit statuses of verificar.
constexpr int kNoVerifica = 1, kSinSello = 3, kIlegible = 4, kDebil = 5;

// What verificar finds of one document.
struct Hallazgo {
    std::string estado;  // verifies, weak, does_not_verify, no_seal, unreadable
    int salida = 0;      // its exit status
    ordered_json json;
};

// The worse of two exit statuses: 1, then 4, 3, 5, 0.
int Peor(int a, int b) {
    auto rango = [](int e) {
        return e == kNoVerifica ? 4 : e == kIlegible ? 3 : e == kSinSello ? 2 : e == kDebil ? 1 : 0;
    };
    return rango(a) >= rango(b) ? a : b;
}

Hallazgo VerificarDocumento(const Opciones& o, const Documento& d) {
    Hallazgo h;
    ordered_json j{{"number", d.numero}, {"offset", d.offset}};
    const std::string fuerte = KSM_SelloFuerte::Campo(o.campo);
    const std::string doc = Doc(d);
    std::string legado;
    bool hay_legado = false, hay_fuerte = false;
    try {
        KSM_Fichero f;
        f.Abrir(o.contenedor, a_leer, f_null);
        const KSM_Info datos = LeerDatos(f, d);
        const auto it = datos.Datos().find(o.campo);
        if (it != datos.Datos().end()) legado = it->second;
        hay_legado = EsSello(legado);
        hay_fuerte = datos.Datos().count(fuerte) > 0;
    } catch (const KSM_Excepcion& e) {
        Avisar(o.contenedor, doc + ": user data cannot be read: " + e.detalles);
        j["state"] = "unreadable";
        j["reason"] = Legible(e.detalles);
        return {"unreadable", kIlegible, j};
    }

    // The strong seal.
    int r_fuerte = -2, lados = 0;  // -2: none
    std::string motivo_fuerte;
    if (hay_fuerte) {
        r_fuerte = KSMFirma_ComprobarSelloFuerte(o.contenedor.c_str(), static_cast<int>(d.offset), o.campo.c_str(),
                                                 o.publica.empty() ? nullptr : o.publica.c_str(), &lados);
        motivo_fuerte = MotivoFirma();
        ordered_json s{{"field", Legible(fuerte)},
                       {"sides", lados == 0 ? ordered_json() : ordered_json(NombreLados(lados))}};
        s["verifies"] = r_fuerte == 1;
        if (r_fuerte != 1) s["reason"] = motivo_fuerte;
        j["strong"] = s;
    }
    // The legacy seal: checking it signs again, so it needs the private key.
    int r_legado = -2;
    if (hay_legado) {
        ordered_json s{{"field", Legible(o.campo)}, {"sides", kesmo::Lados(legado)}};
        if (o.publica.empty()) {
            r_legado =
                KSMFirma_ComprobarFicheroImagen(o.contenedor.c_str(), static_cast<int>(d.offset), o.campo.c_str());
            s["verifies"] = r_legado == 1;
            if (r_legado != 1) s["reason"] = MotivoFirma();
        } else {
            r_legado = 2;  // not checked
            s["verifies"] = nullptr;
            s["reason"] = "not checked: it needs the private key";
        }
        j["legacy"] = s;
    }

    if (r_fuerte == -1 || r_legado == -1) {
        const std::string motivo = r_fuerte == -1 ? motivo_fuerte : j["legacy"]["reason"].get<std::string>();
        Avisar(o.contenedor, doc + ": cannot be read: " + motivo);
        h = {"unreadable", kIlegible, {}};
    } else if (r_fuerte == 0 || r_legado == 0) {
        std::string que = r_fuerte == 0
                              ? "strong seal of the " + std::string(NombreLados(lados)) + " (" + motivo_fuerte + ")"
                              : "legacy seal of the " + kesmo::Lados(legado);
        Avisar(o.contenedor, doc + ": " + que + " DOES NOT VERIFY (changed since sealed, or another key)");
        h = {"does_not_verify", kNoVerifica, {}};
    } else if (r_fuerte == 1) {
        if (!o.json)
            std::printf("%s: seal of the %s verifies (strong%s)\n", doc.c_str(), NombreLados(lados),
                        r_legado == 1   ? " and legacy"
                        : r_legado == 2 ? "; legacy not checked without the private key"
                                        : "");
        h = {"verifies", 0, {}};
    } else if (hay_legado) {
        if (!o.json)
            std::printf("%s: weakly sealed: %s, but it covers only the image data (no strong seal under %s)\n",
                        doc.c_str(),
                        r_legado == 1 ? ("the legacy seal of the " + kesmo::Lados(legado) + " verifies").c_str()
                                      : "the legacy seal is not checked without the private key",
                        Legible(fuerte).c_str());
        h = {"weak", r_legado == 1 && !o.exigir_fuerte ? 0 : kDebil, {}};
    } else {
        Avisar(o.contenedor, doc + ": no seal under " + Legible(o.campo) + " nor " + Legible(fuerte));
        h = {"no_seal", kSinSello, {}};
    }
    j["state"] = h.estado;
    h.json = j;
    return h;
}

void Verificar(const Opciones& o) {
    if (o.publica.empty()) {
        UsarClave(o.clave);
        ComprobarClave();
    } else {
        try {
            KSM_ClaveSello clave(o.publica);
        } catch (const KSM_Excepcion& e) {
            throw Fallo(o.publica, "public key: " + e.detalles);
        }
    }
    std::string dano;
    const std::vector<Documento> docs = DocumentosElegidos(o.contenedor, o.seleccion, &dano);
    int salida = 0;
    if (!dano.empty()) {
        Avisar(o.contenedor, dano);
        salida = kIlegible;
    }
    ordered_json lista = ordered_json::array();
    for (const Documento& d : docs) {
        Hallazgo h = VerificarDocumento(o, d);
        salida = Peor(salida, h.salida);
        lista.push_back(h.json);
    }
    if (o.json) {
        ordered_json j{{"file", Legible(o.contenedor)}};
        if (!dano.empty()) j["damage"] = Legible(dano);
        j["documents"] = lista;
        j["status"] = salida;
        std::printf("%s\n", j.dump(2).c_str());
    }
    PonerEstado(salida);
}

}  // namespace
}  // namespace kesmo

void RegistrarVerificar(CLI::App& app) {
    auto o = std::make_shared<kesmo::Opciones>();
    CLI::App* sub = app.add_subcommand(
        "verificar",
        "Checks both seals of container documents and says which each has. Exit status 0 when every "
        "seal verifies (a document with only the legacy seal, weakly sealed, is reported and passes "
        "when that seal verifies), 1 when a seal does not verify, 3 when a document has no seal, 4 when "
        "the container or a document cannot be read (damaged or cut short), 5 when a document is only "
        "weakly sealed and --exigir-fuerte is given, or its legacy seal cannot be checked (--publica).");
    kesmo::OpcionesComunes(sub, *o);
    sub->add_option("--publica", o->publica,
                    "Check the strong seals with this public key (PEM, from kesmo clave --publica) and nothing "
                    "secret; legacy seals are then not checked");
    sub->add_flag("--json", o->json, "Print one JSON object: each document's state and seals");
    sub->add_flag("--exigir-fuerte", o->exigir_fuerte,
                  "A document with only the legacy seal (weakly sealed) fails with exit status 5");
    sub->callback([o] { kesmo::Verificar(*o); });
}
