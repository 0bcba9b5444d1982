// KSM_PerfilCalidad: the thresholds and severities of the image-quality
// tests for one bank or clearing channel, read from a JSON file.
//
// Offers:
//   KSM_PerfilCalidad::PorDefecto()      the default profile built into the
//                                        library (the file perfiles/kesmo.json
//                                        installed with the suite)
//   KSM_PerfilCalidad::Cargar(ruta)      a profile file over the default:
//                                        its `extends` chain first (paths
//                                        relative to the file naming them),
//                                        each file merged over the one it
//                                        extends, key by key
//   KSM_PerfilCalidad::DeTexto(json)     the same from text (no `extends`)
//   Umbral(id, cara, zona, clave)        a threshold: the zone's value on
//                                        that side, else the side's, else
//                                        the zone's, else the test's
//   Severidad(id), Activa(id), Nombre()
//
// Format (README.md, "Image quality"): {"nombre", "descripcion", "extends",
// "pruebas": {<test name>: {"severidad": "rechazo"|"sospecha", "activa":
// bool, <threshold>: number, "anverso"|"reverso": {...}, <zone>: {...}}}}.
// Zones are the corners (superior_izquierda, superior_derecha,
// inferior_izquierda, inferior_derecha) and edges (superior, inferior,
// izquierdo, derecho).
//
// Errors: KSM_Excepcion (object "KSM_PerfilCalidad", method "Cargar") naming
// the file: unreadable, not JSON, an `extends` cycle or chain deeper than 16,
// an unknown test, side, zone or threshold name, a threshold that is not a
// finite number, a severity other than the two.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

enum class KSM_SeveridadCalidad { rechazo, sospecha };

class KSM_PerfilCalidad {
public:
    static const KSM_PerfilCalidad& PorDefecto();
    static KSM_PerfilCalidad Cargar(const std::string& ruta);
    static KSM_PerfilCalidad DeTexto(const std::string& texto);

    KSM_PerfilCalidad(const KSM_PerfilCalidad& otro);
    KSM_PerfilCalidad& operator=(const KSM_PerfilCalidad& otro);
    ~KSM_PerfilCalidad();

    const std::string& Nombre() const { return nombre_; }
    // cara: "anverso", "reverso" or "par"; zona may be empty.
    double Umbral(int id, const std::string& cara, const std::string& zona, const std::string& clave) const;
    KSM_SeveridadCalidad Severidad(int id) const;
    bool Activa(int id) const;

private:
    KSM_PerfilCalidad();
    // defecto: the default profile, whose keys are the only ones allowed
    // (null while the default itself is read).
    void Validar(const std::string& origen, const nlohmann::json* defecto) const;
    std::unique_ptr<nlohmann::json> json_;
    std::string nombre_;
};
