// KSM_RemesaEscritor: a container's documents written as an image cash letter.
//
// Offers:
//   OpcionesCrear       the profile, the documents (numbers from 1 in file
//                       order; empty: all), stop at the first refused
//                       document, or write the documents whose code line is
//                       CMC-7, missing or unparseable with the MICR Valid
//                       Indicator saying so
//   ResultadoCrear      items and images written, documents refused, total
//   Crear(contenedor, salida, opciones, aviso)
//       one record 25 per document (26, 28 when configured, then 50 and 52
//       for the front and for the rear), bundles of por_lote items, the
//       totals of 70, 90 and 99 from what was written. A document without
//       amount (code line amount field, else user data IMPORTE in cents) or
//       with a code line that cannot be used is refused: `aviso` gets one
//       line naming it and why, and the file is written from the others (or
//       not at all when parar_en_rechazo). Written to a temporary file in the
//       same folder and renamed over `salida` only when whole. Memory of one
//       document at a time. Raises std::runtime_error when nothing is
//       written (the message says why).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KSM_RemesaPerfil.h"

namespace remesa {

struct OpcionesCrear {
    Perfil perfil;
    std::vector<long> documentos;
    bool parar_en_rechazo = false;
    bool escribir_no_validos = false;
};

struct ResultadoCrear {
    long items = 0, imagenes = 0, rechazados = 0, registros = 0, lotes = 0;
    int64_t importe = 0;
};

ResultadoCrear Crear(const std::string& contenedor, const std::string& salida, const OpcionesCrear& o,
                     const std::function<void(const std::string&)>& aviso);

}  // namespace remesa
