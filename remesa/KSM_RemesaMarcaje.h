// KSM_RemesaMarcaje: a stored E-13B code line (KSM_NotacionMarcaje.h) and
// the MICR fields of a cash letter item.
//
// Offers:
//   CamposMicr                 auxiliary on-us, EPC, routing (8) and check
//                              digit, on-us, amount (empty when the line has
//                              no amount field), the MICR Valid Indicator
//   Analizar(linea, campos, motivo)
//       parses 'E' [on-us aux on-us] [EPC] transit routing(9) transit
//       on-us-field [amount amount(10) amount]; blanks are ignored. Returns
//       false with the reason for a CMC-7 line, an empty one, unreadable
//       characters, a routing number whose check digit fails, or any other
//       shape; `campos` then holds what could be read ('*' for unreadable
//       digits) and indicador_micr '3' or '4'.
//   Reconstruir(campos, con_importe)
//       the stored line back from the fields of a record 25 ('/' on-us and
//       '-' dash as the record writes them, '*' unreadable)
#pragma once

#include <string>

namespace remesa {

struct CamposMicr {
    std::string auxiliar;  // Auxiliary On-Us, without the on-us symbols
    std::string epc;       // External Processing Code, "" or one digit
    std::string ruta;      // eight digits
    std::string digito;    // the ninth
    std::string cuenta;    // On-Us: '/' for the on-us symbol, '-' dash
    std::string importe;   // ten digits, or empty
    char indicador_micr = '1';
};

bool Analizar(const std::string& linea, CamposMicr& campos, std::string& motivo);
std::string Reconstruir(const CamposMicr& campos, bool con_importe);

}  // namespace remesa
