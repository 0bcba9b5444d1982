// calidad.h: the image-quality tests (KSM_Calidad) for the subcommands that
// show or record them: `kesmo calidad`, `kesmo capturar --calidad`, `kesmo
// limpiar --calidad` and `kesmo ver`.
//
// Offers:
//   Perfil(ruta)            the profile of a file, or the default for ""
//                           (Fallo naming the file and the reason)
//   Analizar(a, r, perfil)  the tests of a document's stored sides (the rear
//                           may be null); the bytes are each image's
//                           stored data length (unknown when 0)
//   AJson(informe, n)       the document's JSON object: documento,
//                           veredicto, sospechosa, pruebas (id, nombre, cara,
//                           resultado, motivo, severidad, medidas, umbral,
//                           registro54)
//   Resumen(informe)        "pasa", or "falla: " and the failed reject-level
//                           tests with their sides; suspect failures after
//                           "sospecha: "
//   Tabla(informe)          the table printed per document
//   kDatoCalidad            the user-data key a capture writes the summary to
//   Revision                the check of each document a capture stores:
//                           Revisar(id, a, r, datos) runs the tests, prints a
//                           failure on the spot and writes the summary into
//                           the user data; Final() lists the documents to
//                           be rescanned
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KSM_Calidad.h"
#include "KSM_Imagen.h"
#include "KSM_Info.h"

namespace kesmo {

inline constexpr char kDatoCalidad[] = "CALIDAD";

KSM_PerfilCalidad Perfil(const std::string& ruta);
KSM_InformeCalidad Analizar(const KSM_Imagen& anverso, const KSM_Imagen* reverso, const KSM_PerfilCalidad& perfil);
nlohmann::json AJson(const KSM_InformeCalidad& informe, long numero);
std::string Resumen(const KSM_InformeCalidad& informe);
std::string Tabla(const KSM_InformeCalidad& informe);

class Revision {
public:
    // perfil: a profile file, "defecto" for the default one, "" for no check.
    explicit Revision(const std::string& perfil);
    bool Activa() const { return perfil_.has_value(); }
    void Revisar(const std::string& id, const KSM_Imagen& anverso, const KSM_Imagen* reverso, KSM_Info& datos);
    void Final() const;

private:
    std::optional<KSM_PerfilCalidad> perfil_;
    std::vector<std::string> reescanear_;
};

}  // namespace kesmo
