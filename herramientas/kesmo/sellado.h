// sellado: what `kesmo firmar`, `kesmo verificar` and `kesmo clave` share:
// their options and how they name a document and its sides.
//
//   Opciones                  the options of the three subcommands
//   OpcionesComunes(sub, o)   CONTAINER, -d/--documentos, -c/--campo, --clave
//   Lados(o, d)               the sides to seal: kAnverso, kReverso or kAmbos
//   NombreLados(lados)        "front/rear", "front" or "rear"
//   Doc(d)                    "document N (offset O)"
//   MotivoFirma()             the signing library's reason for its last result
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "KSM_ClaveFirma.h"
#include "contenedor.h"

namespace kesmo {

constexpr int kAnverso = 1, kReverso = 2, kAmbos = 3;

struct Opciones {
    std::string contenedor;
    std::string seleccion = "all";
    std::string campo = "FIRMA";
    std::string lados = "auto";
    std::string clave;
    std::string publica;
    bool json = false;
    bool exigir_fuerte = false;  // a weakly sealed document fails verificar
    int bits = KSM_ClaveFirma::kBitsNuevas;
};

void OpcionesComunes(CLI::App* sub, Opciones& o);
int Lados(const Opciones& o, const Documento& d);
const char* NombreLados(int lados);
std::string Doc(const Documento& d);
std::string MotivoFirma();

}  // namespace kesmo
