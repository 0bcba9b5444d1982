// calidad: the image-quality tests for the subcommands (calidad.h).
#include "calidad.h"

#include <cstdio>

#include "KSM_Excepcion.h"
#include "subcomandos.h"

namespace kesmo {

KSM_PerfilCalidad Perfil(const std::string& ruta) {
    // An empty path selects the default profile. A load failure is rethrown as Fallo with the
    // library's detail text.
    if (ruta.empty()) return KSM_PerfilCalidad::PorDefecto();
    try {
        return KSM_PerfilCalidad::Cargar(ruta);
    } catch (const KSM_Excepcion& e) {
        throw Fallo(e.detalles);
    }
}

KSM_InformeCalidad Analizar(const KSM_Imagen& anverso, const KSM_Imagen* reverso, const KSM_PerfilCalidad& perfil) {
    KSM_LadoCalidad a, r;
    a.imagen = &anverso;
    // Here -1 marks an unknown size when the stored data length is 0 or less.
    a.bytes = anverso.longitud_datos > 0 ? int64_t{anverso.longitud_datos} : -1;
    // Without a rear side, r stays default-constructed.
    if (reverso != nullptr) {
        r.imagen = reverso;
        r.bytes = reverso->longitud_datos > 0 ? int64_t{reverso->longitud_datos} : -1;
    }
    return AnalizarCalidad(a, r, perfil);
}

nlohmann::json AJson(const KSM_InformeCalidad& informe, long numero) {
    nlohmann::json pruebas = nlohmann::json::array();
    for (const KSM_PruebaCalidad& t : informe.pruebas) {
        nlohmann::json m = nlohmann::json::object(), u = nlohmann::json::object();
        // The measures and thresholds are copied key by key into JSON objects.
        for (const auto& [k, v] : t.medidas) m[k] = v;
        for (const auto& [k, v] : t.umbral) u[k] = v;
        nlohmann::json p = {{"id", t.id},
                            {"nombre", t.nombre},
                            {"cara", NombreCara(t.cara)},
                            {"resultado", NombreResultado(t.resultado)},
                            {"severidad", t.severidad == KSM_SeveridadCalidad::rechazo ? "rechazo" : "sospecha"},
                            {"medidas", m},
                            {"umbral", u},
                            {"registro54", t.registro54}};
        if (!t.motivo.empty()) p["motivo"] = t.motivo;
        pruebas.push_back(std::move(p));
    }
    return {{"documento", numero},
            {"veredicto", informe.Pasa() ? "pasa" : "falla"},
            {"sospechosa", informe.Sospechosa()},
            {"pruebas", pruebas}};
}

std::string Resumen(const KSM_InformeCalidad& informe) {
    std::string falla, sospecha;
    for (const KSM_PruebaCalidad& t : informe.pruebas) {
        // Only failed tests are listed, split by severity. With reject-level failure A and suspect
        // failure B the result is "falla: A(side); sospecha: B(side)". With only suspect failures
        // it begins "pasa; sospecha: ".
        if (t.resultado != KSM_ResultadoCalidad::falla) continue;
        std::string& s = t.severidad == KSM_SeveridadCalidad::rechazo ? falla : sospecha;
        s += (s.empty() ? "" : ", ") + t.nombre + "(" + NombreCara(t.cara) + ")";
    }
    std::string r = falla.empty() ? "pasa" : "falla: " + falla;
    if (!sospecha.empty()) r += "; sospecha: " + sospecha;
    return r;
}

std::string Tabla(const KSM_InformeCalidad& informe) {
    std::string s;
    char linea[256];
    for (const KSM_PruebaCalidad& t : informe.pruebas) {
        // The columns are fixed-width. snprintf truncates each piece to 255 characters.
        std::snprintf(linea, sizeof linea, "  %2d %-27s %-8s %-11s", t.id, t.nombre.c_str(), NombreCara(t.cara),
                      NombreResultado(t.resultado));
        s += linea;
        if (!t.motivo.empty()) s += " (" + t.motivo + ")";
        for (const auto& [k, v] : t.medidas) {
            std::snprintf(linea, sizeof linea, " %s=%g", k.c_str(), v);
            s += linea;
        }
        s += "\n";
    }
    return s;
}

Revision::Revision(const std::string& perfil) {
    // "defecto" is mapped to "" so that Perfil returns the default profile. An empty argument
    // leaves perfil_ unset, which turns Revisar and Final into no-ops.
    if (!perfil.empty()) perfil_ = Perfil(perfil == "defecto" ? "" : perfil);
}

void Revision::Revisar(const std::string& id, const KSM_Imagen& anverso, const KSM_Imagen* reverso,
                       KSM_Info& datos) {
    if (!perfil_) return;
    const KSM_InformeCalidad inf = Analizar(anverso, reverso, *perfil_);
    const std::string resumen = Resumen(inf);
    // The summary goes into the user data of every checked document, passing ones included.
    datos.PonDato(kDatoCalidad, resumen);
    if (!inf.Pasa() || inf.Sospechosa()) std::printf("  %s: CALIDAD %s\n", id.c_str(), resumen.c_str());
    // A suspect result is printed but does not queue a rescan. Only a reject-level failure does.
    if (!inf.Pasa()) reescanear_.push_back(id);
}

void Revision::Final() const {
    if (!perfil_) return;
    // When no document failed, a single line reports that all passed.
    if (reescanear_.empty()) {
        std::printf("image quality (%s): every document passes\n", perfil_->Nombre().c_str());
        return;
    }
    std::printf("image quality (%s): %zu document%s to be rescanned:", perfil_->Nombre().c_str(), reescanear_.size(),
                reescanear_.size() == 1 ? "" : "s");
    for (const std::string& id : reescanear_) std::printf(" %s", id.c_str());
    std::printf("\n");
}

}  // namespace kesmo
