// VS_Traza.h: the trace file of the scanner library.
//
//   AbrirTraza        opens a trace file for appending (creating it when
//                     missing), writes the session banner and makes it the
//                     trace file; a file that cannot be opened leaves no
//                     trace file at all
//   RutaTrazaFija     /VORN/KESMOFELDSPARIX/VornScan.trz, or VORNSCAN_TRAZA
//   Trazar            one line: local time, two blanks, the text, a line
//                     feed; written with one write() (nothing is buffered)
//   TrazarSi          Trazar when "Trazas" is greater than 0
//   TrazarFormato     Trazar of a printf-style text
//   TrazarError       the error line of a function label, site, code and
//                     message index
#pragma once

#include <string>

namespace vornscan {

void AbrirTraza(const std::string& ruta);
std::string RutaTrazaFija();
bool TrazaAbierta();

void Trazar(const std::string& texto);
void TrazarSi(const std::string& texto);
void TrazarFormato(const char* formato, ...) __attribute__((format(printf, 1, 2)));
void TrazarError(const char* funcion, int linea, int codigo, int indice);

}  // namespace vornscan
