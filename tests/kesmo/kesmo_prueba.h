// kesmo_prueba.h: running the `kesmo` command in the tests.
//
// - Resultado / Kesmo(args): runs kesmo with its arguments (already quoted
//   for the shell), its standard output, standard error and exit status.
// - Json(texto): parsed JSON (a failed parse fails the test).
// - DATOS(nombre): a file of the shared test images.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "comun/shell.h"

namespace prueba {

struct Resultado {
    std::string salida, error;
    int estado = -1;
};

inline Resultado Kesmo(const std::string& argumentos) {
    const std::string err = comun::FicheroTemporal("kesmo_err", ".txt");
    Resultado r;
    r.salida = comun::Ejecutar(std::string(KESMO_EXE) + " " + argumentos + " 2>" + comun::Comillas(err), &r.estado);
    const auto e = comun::LeerBytes(err);
    r.error.assign(e.begin(), e.end());
    std::remove(err.c_str());
    return r;
}

inline nlohmann::json Json(const std::string& texto) {
    try {
        return nlohmann::json::parse(texto);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "JSON no valido: " << e.what() << "\n" << texto;
        return {};
    }
}

inline std::string Datos(const std::string& nombre) { return std::string(KESMO_TESTDATA) + "/" + nombre; }

// Lines of a text.
inline int Lineas(const std::string& t) {
    int n = 0;
    for (char c : t) n += c == '\n';
    return n;
}

}  // namespace prueba
