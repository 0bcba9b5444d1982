// kesmo_linea: the `kesmo linea` subcommand: the code line read from the
// image of each file (whole cheques or the code-line band alone), printed as
// "<file>\t<line>" in the stored notation (an empty line when none is
// found), or with --json an array with, per file, the line, the font, the
// overall confidence and each character's box and confidence.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KSM_Excepcion.h"
#include "KSM_LineaCodigo.h"
#include "KSM_NotacionMarcaje.h"
#include "entrada.h"
#include "subcomandos.h"

namespace {

struct Opciones {
    std::vector<std::string> ficheros;
    std::string fuente;
    bool json = false;
};

void Ejecutar(const Opciones& o) {
    const char fuente = o.fuente == "e13b"   ? KSM_MARCAJE_FUENTE_E13B
                        : o.fuente == "cmc7" ? KSM_MARCAJE_FUENTE_CMC7
                                             : 0;
    nlohmann::json todos = nlohmann::json::array();
    for (const auto& ruta : o.ficheros) {
        KSM_LineaLeida l;
        try {
            l = LeerLineaCodigo(*kesmo::LeerPagina(ruta, 0), fuente);
        } catch (const KSM_Excepcion& e) {
            kesmo::Avisar(ruta, e.detalles);
            continue;
        } catch (const std::exception& e) {
            kesmo::Avisar(ruta, e.what());
            continue;
        }
        if (!o.json) {
            std::printf("%s\t%s\n", ruta.c_str(), l.linea.c_str());
            continue;
        }
        nlohmann::json j;
        j["fichero"] = ruta;
        j["linea"] = l.linea;
        j["fuente"] = l.fuente == KSM_MARCAJE_FUENTE_E13B   ? "e13b"
                      : l.fuente == KSM_MARCAJE_FUENTE_CMC7 ? "cmc7"
                                                            : "";
        j["confianza"] = l.confianza;
        j["dpi"] = l.dpi;
        j["girada"] = l.girada;
        j["campos_validos"] = l.campos_validos;
        j["caracteres"] = nlohmann::json::array();
        for (const auto& c : l.caracteres)
            j["caracteres"].push_back({{"caracter", std::string(1, c.caracter)},
                                       {"x0", c.caja.x0},
                                       {"y0", c.caja.y0},
                                       {"x1", c.caja.x1},
                                       {"y1", c.caja.y1},
                                       {"confianza", c.confianza}});
        todos.push_back(std::move(j));
    }
    if (o.json) std::printf("%s\n", todos.dump(2).c_str());
}

}  // namespace

void RegistrarLinea(CLI::App& app) {
    auto o = std::make_shared<Opciones>();
    CLI::App* sub = app.add_subcommand(
        "linea", "Read the E-13B or CMC-7 code line from cheque images (or images of the code-line band)");
    sub->add_option("IMAGEN", o->ficheros, "Images (TIFF, JPEG, BMP, PNG; the first page)")->required();
    sub->add_option("--fuente", o->fuente, "The font, when known (else found from the image)")
        ->check(CLI::IsMember({"e13b", "cmc7"}));
    sub->add_flag("--json", o->json, "Per image the line, font, confidence and each character's box and confidence");
    sub->footer("Example:\n  kesmo linea anverso.tif\n  kesmo linea --fuente cmc7 --json *.jpg");
    sub->callback([o] { Ejecutar(*o); });
}
