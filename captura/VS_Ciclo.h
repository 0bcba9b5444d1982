// VS_Ciclo.h: the capture cycle's shared pieces.
//
//   EstadoDispositivo    0 not started or simulation, the enabling call's
//                        result once started, negative released or failed
//   IdentidadEscaner     brand, model name and identification text
//   PasoConfiguracion    the configuration step (without clearing the error
//                        state), also run by a change of feed mode or of
//                        multiple feed
//   RegistrarDocumento   counts the document, translates its code line and
//                        (when `encolar`) queues it
//   Traducir             the code-line translation by "Fuente"
//   Simular              the simulation steps of one document; false when
//                        its record could not be written, with `resultado`
//                        the call's result when a failure ended it early
//   AbrirSimulacion / CerrarSimulacion   the code-line file "Sim.dat"
//   VaciarDocumentosEnProceso, PrimerDocumentoEnProceso, ...   the
//                        document-in-process queue
#pragma once

#include <cstdint>
#include <string>

#include "VornScan.h"

namespace vornscan {

struct Identidad {
    std::string marca, modelo, identificacion;
    int numero_modelo = 0;
};

int& EstadoDispositivo();
Identidad& IdentidadEscaner();
uint32_t& ContadorDocumentos();

short PasoConfiguracion();
void RegistrarDocumento(bool encolar);
std::string Traducir(const std::string& linea, short fuente);

void AbrirSimulacion();
void CerrarSimulacion();
short Simular();

void VaciarDocumentosEnProceso();
// Multiple feed: drops the leading records already processed and copies the
// first one left (or the empty answer) as the current record.
void TomarDocumentoEnProceso();

}  // namespace vornscan
