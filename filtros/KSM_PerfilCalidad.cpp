// KSM_PerfilCalidad: image-quality profiles, JSON files merged over the
// built-in default along their `extends` chain.
#include "KSM_PerfilCalidad.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "KSM_Calidad.h"
#include "KSM_Excepcion.h"
#include "perfil_defecto.inc"  // kPerfilDefecto: the text of perfiles/kesmo.json

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Depth 0 is the named file itself, so up to 16 levels of `extends` pass and a 17th raises.
constexpr int kProfundidadMaxima = 16;
// Names accepted as nested objects inside a test, at most two levels deep; kCaras holds the two
// sides.
const char* const kZonas[] = {"superior_izquierda", "superior_derecha", "inferior_izquierda", "inferior_derecha",
                              "superior", "inferior", "izquierdo", "derecho"};
const char* const kCaras[] = {"anverso", "reverso"};

// Every validation error is reported under method "Cargar", including those raised through DeTexto
// and PorDefecto.
[[noreturn]] void Error(const std::string& origen, const std::string& motivo) {
    throw KSM_Excepcion("KSM_PerfilCalidad", "Cargar", origen + ": " + motivo);
}

// A linear search over test ids 1 ... kPruebasCalidad; 0 means the name is no test.
int IdDe(const std::string& nombre) {
    for (int id = 1; id <= kPruebasCalidad; ++id)
        if (nombre == NombrePrueba(id)) return id;
    return 0;
}

bool En(const std::string& s, const char* const* lista, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (s == lista[i]) return true;
    return false;
}

json Parsear(const std::string& texto, const std::string& origen) {
    // With exceptions off, bad JSON comes back as a discarded value, which is checked here instead
    // of being caught.
    json j = json::parse(texto, nullptr, false);
    if (j.is_discarded()) Error(origen, "not a JSON document");
    if (!j.is_object()) Error(origen, "a profile is a JSON object");
    return j;
}

// The file and its `extends` chain, merged: the base first.
json CargarCadena(const fs::path& ruta, std::set<fs::path>& vistos, int profundidad) {
    const std::string origen = ruta.string();
    if (profundidad > kProfundidadMaxima) Error(origen, "extends chain deeper than 16 files");
    std::error_code e;
    // Canonical paths let the cycle check catch one file reached through different relative paths
    // or links. A file that does not exist fails here with the system's message.
    const fs::path canonica = fs::canonical(ruta, e);
    if (e) Error(origen, "cannot be read: " + e.message());
    if (!vistos.insert(canonica).second) Error(origen, "extends itself through its chain (a cycle)");
    if (!fs::is_regular_file(canonica)) Error(origen, "not a regular file");
    std::ifstream f(canonica, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    // Only a failure other than reaching the end of the file counts as unreadable.
    if (!f && !f.eof()) Error(origen, "cannot be read");
    json j = Parsear(ss.str(), origen);
    json base = json::object();
    if (j.contains("extends")) {
        if (!j["extends"].is_string() || j["extends"].get<std::string>().empty())
            Error(origen, "\"extends\" must name a profile file");
        fs::path padre = j["extends"].get<std::string>();
        // A relative `extends` is resolved against the folder of the canonical file naming it, not
        // the working directory.
        if (padre.is_relative()) padre = canonica.parent_path() / padre;
        base = CargarCadena(padre, vistos, profundidad + 1);
        // `extends` is removed so it never reaches the merged profile or Validar, which would
        // reject it as an unknown key.
        j.erase("extends");
    }
    // JSON merge patch: the child's keys replace the parent's recursively, and a null value
    // removes the key.
    base.merge_patch(j);
    return base;
}

}  // namespace

KSM_PerfilCalidad::KSM_PerfilCalidad() : json_(std::make_unique<json>()) {}
// The json sits behind a unique_ptr because the header only forward-declares it, so copying must
// clone the pointee.
KSM_PerfilCalidad::KSM_PerfilCalidad(const KSM_PerfilCalidad& otro)
    : json_(std::make_unique<json>(*otro.json_)), nombre_(otro.nombre_) {}
KSM_PerfilCalidad& KSM_PerfilCalidad::operator=(const KSM_PerfilCalidad& otro) {
    if (this != &otro) {
        *json_ = *otro.json_;
        nombre_ = otro.nombre_;
    }
    return *this;
}
KSM_PerfilCalidad::~KSM_PerfilCalidad() = default;

const KSM_PerfilCalidad& KSM_PerfilCalidad::PorDefecto() {
    // Built once on first use. It is validated with no default to compare against, so its own
    // threshold names set the allowed ones; its name falls back to "kesmo".
    static const KSM_PerfilCalidad defecto = [] {
        KSM_PerfilCalidad p;
        *p.json_ = Parsear(kPerfilDefecto, "kesmo.json");
        p.Validar("kesmo.json", nullptr);
        p.nombre_ = (*p.json_).value("nombre", "kesmo");
        return p;
    }();
    return defecto;
}

KSM_PerfilCalidad KSM_PerfilCalidad::DeTexto(const std::string& texto) {
    KSM_PerfilCalidad p(PorDefecto());
    json j = Parsear(texto, "perfil");
    // Text has no folder against which to resolve a relative `extends`, so any `extends` is
    // refused.
    if (j.contains("extends")) Error("perfil", "\"extends\" needs a profile file");
    p.json_->merge_patch(j);
    p.Validar("perfil", PorDefecto().json_.get());
    p.nombre_ = p.json_->value("nombre", "");
    return p;
}

// The chain is merged on its own first, then over the default. The name falls back to the file's
// stem, for example "banco" for "perfiles/banco.json".
KSM_PerfilCalidad KSM_PerfilCalidad::Cargar(const std::string& ruta) {
    std::set<fs::path> vistos;
    json cadena = CargarCadena(ruta, vistos, 0);
    KSM_PerfilCalidad p(PorDefecto());
    p.json_->merge_patch(cadena);
    p.Validar(ruta, PorDefecto().json_.get());
    p.nombre_ = p.json_->value("nombre", fs::path(ruta).stem().string());
    return p;
}

void KSM_PerfilCalidad::Validar(const std::string& origen, const nlohmann::json* defecto) const {
    const json& j = *json_;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (it.key() == "nombre" || it.key() == "descripcion") {
            if (!it->is_string()) Error(origen, "\"" + it.key() + "\" must be a text");
        } else if (it.key() != "pruebas") {
            Error(origen, "unknown key \"" + it.key() + "\"");
        }
    }
    if (!j.contains("pruebas") || !j["pruebas"].is_object()) Error(origen, "\"pruebas\" must be an object");
    // The default profile (defecto) names every threshold a test has.
    for (auto p = j["pruebas"].begin(); p != j["pruebas"].end(); ++p) {
        const int id = IdDe(p.key());
        if (id == 0) Error(origen, "unknown test \"" + p.key() + "\"");
        if (!p->is_object()) Error(origen, "test \"" + p.key() + "\" must be an object");
        // The default's entry for the same test; every threshold key below, even one nested in a
        // side or zone, must appear at the top level of this entry.
        const json* base = defecto != nullptr ? &defecto->at("pruebas").at(p.key()) : nullptr;
        auto umbral = [&](const std::string& clave, const json& v, const std::string& donde) {
            if (!v.is_number() || !std::isfinite(v.get<double>()))
                Error(origen, donde + "\"" + clave + "\" must be a finite number");
            if (base != nullptr && !base->contains(clave))
                Error(origen, donde + "unknown threshold \"" + clave + "\"");
        };
        // hondo is 0 at the test, 1 inside a side or zone, and 2 inside a zone within a side.
        // "severidad" and "activa" count only at level 0; elsewhere they are checked as
        // thresholds. A zone may hold a zone, but a side never sits inside anything, and level 2
        // takes numbers only.
        std::function<void(const json&, const std::string&, int)> nivel = [&](const json& o, const std::string& donde,
                                                                              int hondo) {
            for (auto c = o.begin(); c != o.end(); ++c) {
                const std::string& k = c.key();
                if (hondo == 0 && k == "severidad") {
                    if (!c->is_string() || (*c != "rechazo" && *c != "sospecha"))
                        Error(origen, p.key() + ": \"severidad\" is \"rechazo\" or \"sospecha\"");
                } else if (hondo == 0 && k == "activa") {
                    if (!c->is_boolean()) Error(origen, p.key() + ": \"activa\" is true or false");
                } else if (hondo < 2 && (En(k, kCaras, 2) || En(k, kZonas, 8))) {
                    if (!c->is_object()) Error(origen, p.key() + ": \"" + k + "\" must be an object");
                    if (hondo == 1 && En(k, kCaras, 2)) Error(origen, p.key() + ": a side inside a side");
                    nivel(*c, donde + k + ": ", hondo + 1);
                } else {
                    umbral(k, *c, p.key() + ": " + donde);
                }
            }
        };
        nivel(*p, "", 0);
    }
}

double KSM_PerfilCalidad::Umbral(int id, const std::string& cara, const std::string& zona,
                                 const std::string& clave) const {
    // value() returns a copy, which the const reference keeps alive. A test absent from the
    // profile gives an empty object, so the lookup ends in the exception below.
    const json& p = (*json_)["pruebas"].value(NombrePrueba(id), json::object());
    auto buscar = [&](const json& o) -> const json* {
        auto it = o.find(clave);
        return it != o.end() && it->is_number() ? &*it : nullptr;
    };
    const json vacio = json::object();
    const json& c = p.contains(cara) ? p[cara] : vacio;
    const json* v = nullptr;
    // The search order for cara "anverso", zona "superior", clave "x" is anverso.superior.x,
    // anverso.x, superior.x, then x. A side that validation never allows, such as "par", skips
    // straight to the zone and the test. Non-numeric entries are passed over.
    if (!zona.empty() && c.contains(zona)) v = buscar(c[zona]);
    if (v == nullptr) v = buscar(c);
    if (v == nullptr && !zona.empty() && p.contains(zona)) v = buscar(p[zona]);
    if (v == nullptr) v = buscar(p);
    if (v == nullptr)
        throw KSM_Excepcion("KSM_PerfilCalidad", "Umbral", std::string(NombrePrueba(id)) + ": no \"" + clave + "\"");
    return v->get<double>();
}

KSM_SeveridadCalidad KSM_PerfilCalidad::Severidad(int id) const {
    const json& p = (*json_)["pruebas"].value(NombrePrueba(id), json::object());
    // A missing severity means rechazo; only the exact text "sospecha" gives sospecha.
    return p.value("severidad", "rechazo") == "sospecha" ? KSM_SeveridadCalidad::sospecha
                                                         : KSM_SeveridadCalidad::rechazo;
}

bool KSM_PerfilCalidad::Activa(int id) const {
    const json& p = (*json_)["pruebas"].value(NombrePrueba(id), json::object());
    // A test is active unless its profile sets "activa" to false.
    return p.value("activa", true);
}
