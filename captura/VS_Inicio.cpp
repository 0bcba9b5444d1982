// VS_Inicio.cpp: VORNSCAN_Iniciar and VORNSCAN_Terminar (configuration,
// trace files, process priority, the component check) and the scanner
// identity queries.
#include <sys/resource.h>

#include <cerrno>

#include "VS_Ciclo.h"
#include "VS_Componentes.h"
#include "VS_Configuracion.h"
#include "VS_Error.h"
#include "VS_Estado.h"
#include "VS_Traza.h"
#include "VornScan.h"

using namespace vornscan;

namespace {

// The highest priority short of a real-time class: nice -20.
bool SubirPrioridad() {
    // errno is cleared so a failure's errno comes from this call. Lowering nice to -20 normally
    // needs privilege, so an unprivileged process gets false and only a trace line.
    errno = 0;
    return ::setpriority(PRIO_PROCESS, 0, -20) == 0;
}

}  // namespace

extern "C" {

// The order matters: the error state is cleared, then GENERAL is read, because it decides whether
// ./VornScan.trz is opened, then the fixed trace file is opened. The result of LeerGeneral is
// ignored, so a missing file leaves the defaults. The return value is that of EnlazarComponentes.
short VORNSCAN_Iniciar(void) {
    LimpiarEstadoError();
    LeerGeneral();
    if (ConTrazas()) {
        AbrirTraza("./VornScan.trz");
        Trazar("** VORNSCAN_Iniciar **\n");
    }
    Trazar("** VORNSCAN_Iniciar ** - DGSB500\n");
    AbrirTraza(RutaTrazaFija());
    Trazar("** VORNSCAN_DGSB500_Iniciar **\n");
    if (!SubirPrioridad()) TrazarSi(" - ERROR al cambiar la prioridad del proceso\n");
    TrazarSi(" - Iniciando KSM-Com\n");
    return EnlazarComponentes();
}

// Releases the components and always reports no error. Nothing of the configuration is reset.
short VORNSCAN_Terminar(void) {
    LimpiarEstadoError();
    TrazarSi("** VORNSCAN_DGSB500_Terminar **\n");
    TrazarSi(" - Finalizando KSM-Com\n");
    SoltarComponentes();
    return VORNSCAN_NO_ERROR;
}

// The scanner name is a fixed text. The others come from the scanner identity; `texto` needs 256
// bytes.
short VORNSCAN_ConsultarScanner(char* texto) {
    DevolverTexto("DGSB500", texto);
    return VORNSCAN_NO_ERROR;
}

short VORNSCAN_ConsultarMarcaScanner(char* texto) {
    DevolverTexto(IdentidadEscaner().marca, texto);
    return VORNSCAN_NO_ERROR;
}

short VORNSCAN_ConsultarModeloScanner(char* texto) {
    DevolverTexto(IdentidadEscaner().modelo, texto);
    return VORNSCAN_NO_ERROR;
}

short VORNSCAN_ConsultarNumeroSerieScanner(char* texto) {
    DevolverTexto(IdentidadEscaner().identificacion, texto);
    return VORNSCAN_NO_ERROR;
}

}  // extern "C"
