// comun.h: what several subcommands of `kesmo` share.
//
// Offers:
//   Seleccion            a choice of document numbers from the command line:
//                        "all", "N", "N-M", "N-", "-M" and lists of them
//                        separated by commas, numbers from 1; Validador()
//                        for CLI11; Elegidos(total) the numbers chosen of a
//                        container of `total` documents (Fallo when a number
//                        chosen is beyond it; with `recortar` those are left
//                        out); Fuera(total) those numbers as text ("4-5,9"),
//                        empty when none
//   Legible(texto)       the text with control bytes and bytes that are not
//                        UTF-8 written as \xNN, for terminals and JSON
//   ExigirLegible(ruta)  Fallo naming the file and the system's reason when
//                        it cannot be opened for reading
//   ErrorVorntiff()      the conversion library's last error as one line
//   OpcionClave(sub, r)  --clave FILE: the signing key to use; UsarClave(r)
//                        hands it to the signing library (KESMOFIRMA_CLAVE)
//   ComprobarClave()     the key loads, else Fallo naming its file
//   Temporal(destino)    a new empty file beside `destino` (".NAME.kesmo-XXXXXX")
//                        for a command that writes `destino` whole; Renombrar()
//                        syncs it and renames it over `destino` (its folder
//                        synced); removed when destroyed before. An empty
//                        `destino` makes nothing.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "subcomandos.h"

namespace kesmo {

class Seleccion {
public:
    Seleccion() = default;
    // Raises std::invalid_argument with the reason for a bad text.
    explicit Seleccion(const std::string& texto);
    static CLI::Validator Validador();
    bool Todos() const { return tramos_.empty(); }
    std::vector<long> Elegidos(long total, const std::string& fichero, bool recortar = false) const;
    std::string Fuera(long total) const;

private:
    std::vector<std::pair<long, long>> tramos_;  // inclusive; second -1 = to the end
};

std::string Legible(const std::string& texto);
void ExigirLegible(const std::string& ruta);
std::string ErrorVorntiff();
void OpcionClave(CLI::App* sub, std::string& ruta);
void UsarClave(const std::string& ruta);
void ComprobarClave();

class Temporal {
public:
    explicit Temporal(const std::string& destino);
    ~Temporal();
    Temporal(const Temporal&) = delete;
    Temporal& operator=(const Temporal&) = delete;
    const std::string& Ruta() const { return ruta_; }
    void Renombrar();

private:
    std::string destino_, ruta_;
};

}  // namespace kesmo
