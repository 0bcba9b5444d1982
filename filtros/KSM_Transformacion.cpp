// KSM_Transformacion: description format and origin copy of the transformations.
#include "KSM_Transformacion.h"

#include <utility>

KSM_Transformacion::KSM_Transformacion() : nombre("TRANSFORMACION_GENERICA") {}

KSM_Transformacion::KSM_Transformacion(std::string nombre_transformacion)
    : nombre(std::move(nombre_transformacion)) {}

KSM_Transformacion::~KSM_Transformacion() = default;

std::string KSM_Transformacion::Configuracion() const { return std::string(); }

// Configuracion() is a virtual call, so a subclass's parameter block appears here indented by
// Indentar. The result has no final line break, unlike Parametro and Envolver. Example: nombre "X"
// with an empty configuration gives "<TRANSFORMACION Nombre = \"X\">\n</TRANSFORMACION>".
std::string KSM_Transformacion::DescripcionXML() const {
    std::string s = "<TRANSFORMACION";
    s += " Nombre = ";
    s += "\"" + nombre + "\"";
    s += ">\n";
    s += Indentar(Configuracion());
    s += "</TRANSFORMACION>";
    return s;
}

void KSM_Transformacion::CopiarOrigen(const KSM_Imagen& fuente, KSM_Imagen& resultado) const {
    resultado.origen = fuente.origen;
}

std::string KSM_Transformacion::Parametro(std::string_view elemento, std::string_view valor) {
    std::string s = "<";
    s += elemento;
    s += " Valor =";
    s += valor;
    s += "/>\n";
    return s;
}

std::string KSM_Transformacion::Envolver(std::string_view lineas) {
    std::string s = "<CONFIGURACION>\n";
    s += lineas;
    s += "</CONFIGURACION>\n";
    return s;
}

std::string KSM_Transformacion::Indentar(std::string_view texto) {
    std::string s;
    // An empty text returns at once, so an empty configuration adds no stray two spaces.
    if (texto.empty()) return s;
    s.reserve(texto.size() + 16);
    s += "  ";
    for (size_t i = 0; i < texto.size(); ++i) {
        s += texto[i];
        // The i + 1 < size test keeps a final line break from getting indentation. Example:
        // "a\nb\n" becomes "  a\n  b\n", not "  a\n  b\n  ".
        if (texto[i] == '\n' && i + 1 < texto.size()) s += "  ";
    }
    return s;
}
