// datos_aparte.h: a document's user data beside its exported files, so that
// `kesmo exportar` then `kesmo importar` carries them across: TIFF and JPEG
// files have no place for them, the side file NAME.json does.
//
// Offers:
//   DatosAparte          the side file's content: the fields carried and the
//                        names of the seal fields left out (a seal covers the
//                        container's records, which a new import writes anew)
//   Separar(info)        the fields of a document's user data
//   Json(datos)          the side file's text: {"datos": {CAMPO: VALOR, ...}},
//                        a value that is not UTF-8 text as {"hex": "..."}
//   LeerAparte(ruta)     a side file back as user data; Fallo naming the file
//                        when it is not such a file
//   AparteDe(fichero)    the side file an imported file takes its user data
//                        from: NAME.json for NAME.ext, else (NAME ending in
//                        _anverso, as exportar names fronts) the name without
//                        it; empty when there is none
#pragma once

#include <string>
#include <vector>

#include "KSM_Info.h"

namespace kesmo {

struct DatosAparte {
    KSM_Info datos;
    std::vector<std::string> sellos;
};

DatosAparte Separar(const KSM_Info& info);
std::string Json(const KSM_Info& datos);
KSM_Info LeerAparte(const std::string& ruta);
std::string AparteDe(const std::string& fichero);

}  // namespace kesmo
