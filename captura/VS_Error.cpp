// VS_Error.cpp: the error state and the exports that read and clear it.
#include "VS_Error.h"

#include "VS_Estado.h"
#include "VS_Mensajes.h"
#include "VS_Traza.h"
#include "VornScan.h"

namespace vornscan {

namespace {

// Single process-wide error record, created on first use.
ErrorVornScan& Estado() {
    static ErrorVornScan estado;
    return estado;
}

}  // namespace

const ErrorVornScan& EstadoError() { return Estado(); }

void LimpiarEstadoError() { Estado() = ErrorVornScan{}; }

// Code, site and message index are overwritten by the latest error, while the count accumulates
// until the next clear.
void Levantar(short linea, int codigo, short indice) {
    ErrorVornScan& e = Estado();
    ++e.cuenta;
    e.codigo = codigo;
    e.linea = linea;
    e.indice = indice;
}

// The stored site `linea` and the traced site `linea_traza` may differ. The trace is written only
// when Trazas > 0.
void LevantarTrazado(const char* funcion, short linea, short linea_traza, int codigo, short indice) {
    Levantar(linea, codigo, indice);
    if (ConTrazas()) TrazarError(funcion, linea_traza, codigo, indice);
}

int RegistrarError(short linea, int codigo, short indice) {
    Levantar(linea, codigo, indice);
    return codigo;
}

}  // namespace vornscan

using namespace vornscan;

extern "C" {

short VORNSCAN_Consultar_LineaError(void) { return EstadoError().linea; }

// Reports 0 until an error is raised after a clear, because the count is then 0 even if a code
// remains.
int VORNSCAN_Consultar_CodError(void) { return EstadoError().cuenta == 0 ? 0 : EstadoError().codigo; }

// After a clear the index is 0, so this returns the text of message 0.
const char* VORNSCAN_ConsultarDesError(void) { return Mensaje(EstadoError().indice); }

short VORNSCAN_LimpiarError(void) {
    LimpiarEstadoError();
    return VORNSCAN_NO_ERROR;
}

}  // extern "C"
