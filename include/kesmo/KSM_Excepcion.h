// KSM_Excepcion: the one exception type of the image libraries.
//
// Carries the raising class, the raising method's signature and a detail text
// (UTF-8); Mensaje() joins them into the three-line message the components
// hand to their clients.
#pragma once

#include <string>

class KSM_Excepcion {
public:
    KSM_Excepcion(std::string objeto, std::string metodo, std::string detalles);
    KSM_Excepcion(const KSM_Excepcion&) = default;
    KSM_Excepcion& operator=(const KSM_Excepcion&) = default;
    virtual ~KSM_Excepcion() = default;

    // "Objeto: <objeto>\nMetodo: <metodo>\nDetalles: <detalles>", or the fixed
    // default text when no object is named.
    std::string Mensaje() const;

    std::string objeto;
    std::string metodo;
    std::string detalles;
};
