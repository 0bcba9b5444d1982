// VS_Error.h: the error state of the scanner library (count, code, site,
// message index), process-wide.
//
//   LimpiarEstadoError  clears all four fields
//   Levantar            raises an error: count + 1, code, site, message
//   LevantarTrazado     Levantar, then (with "Trazas" > 0) the error line
//                       under the label with the trace site given
//   RegistrarError      what the Java binding's registrarError does: raises
//                       site, code and message index (0..123) as given and
//                       returns the code
//   EstadoError         read access for the library's own checks
#pragma once

namespace vornscan {

struct ErrorVornScan {
    short cuenta = 0;
    int codigo = 0;
    short linea = 0;
    short indice = 0;
};

const ErrorVornScan& EstadoError();
void LimpiarEstadoError();
void Levantar(short linea, int codigo, short indice);
void LevantarTrazado(const char* funcion, short linea, short linea_traza, int codigo, short indice);
int RegistrarError(short linea, int codigo, short indice);

}  // namespace vornscan
