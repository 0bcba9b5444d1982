// sellado: the options and names shared by firmar, verificar and clave
// (sellado.h).
#include "sellado.h"

#include "KESMOFirma.h"
#include "comun.h"

namespace kesmo {

// Binds the container argument and -d, -c and --clave to fields of `o`. capture_default_str shows
// "all" and "FIRMA" in the help, and the validator turns a bad selection into a usage error at
// parse time.
void OpcionesComunes(CLI::App* sub, Opciones& o) {
    sub->add_option("contenedor", o.contenedor, "Container file")->required();
    sub->add_option("-d,--documentos", o.seleccion,
                    "Documents, numbered from 1: N, N-M, N-, lists such as 1,4-6, or all")
        ->check(Seleccion::Validador())
        ->capture_default_str();
    sub->add_option("-c,--campo", o.campo, "User-data field of the legacy seal (the strong seal is FIELD.FUERTE)")
        ->capture_default_str();
    OpcionClave(sub, o.clave);
}

int Lados(const Opciones& o, const Documento& d) {
    if (o.lados == "anverso") return kAnverso;
    if (o.lados == "reverso") return kReverso;
    if (o.lados == "ambos") return kAmbos;
    // Any other value, such as the default "auto", decides by the document: both sides with two or
    // more images, else the front.
    return d.imagenes.size() >= 2 ? kAmbos : kAnverso;
}

// Every value other than kAmbos and kAnverso is named "rear".
const char* NombreLados(int lados) { return lados == kAmbos ? "front/rear" : lados == kAnverso ? "front" : "rear"; }

std::string Doc(const Documento& d) {
    return "document " + std::to_string(d.numero) + " (offset " + std::to_string(d.offset) + ")";
}

// The signing library's reason for its last result.
std::string MotivoFirma() {
    // Zero-filled, so the text ends even if the library writes nothing into it.
    char texto[512] = {};
    KSMFirma_Motivo(texto, sizeof texto);
    return Legible(texto);
}

}  // namespace kesmo
