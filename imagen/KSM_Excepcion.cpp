// KSM_Excepcion: construction and the joined message.
#include "KSM_Excepcion.h"

#include <utility>

KSM_Excepcion::KSM_Excepcion(std::string objeto_, std::string metodo_, std::string detalles_)
    : objeto(std::move(objeto_)), metodo(std::move(metodo_)), detalles(std::move(detalles_)) {}

std::string KSM_Excepcion::Mensaje() const {
    // An empty objeto yields one fixed generic text, whatever metodo and detalles hold.
    if (objeto.empty()) return "KSM_Excepcion no especificada originada en KSM_CLASES";
    // Otherwise the three parts go on separate labelled lines.
    return "Objeto: " + objeto + "\nMetodo: " + metodo + "\nDetalles: " + detalles;
}
