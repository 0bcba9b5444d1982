// VS_DocumentosEnProceso.cpp: the document-in-process queue and its
// exports.
#include <cstring>
#include <deque>

#include "VS_Ciclo.h"

namespace vornscan {

namespace {

// FIFO of records added by the host. The front is the document currently being processed.
std::deque<VORNSCAN_DocumentoEnProceso>& Documentos() {
    static std::deque<VORNSCAN_DocumentoEnProceso> cola;
    return cola;
}

VORNSCAN_DocumentoEnProceso& Actual() {
    static VORNSCAN_DocumentoEnProceso actual{};
    return actual;
}

// The answer when the queue is empty: DocProcesado and EstadoDispositivo set to 1, every other
// field zero.
VORNSCAN_DocumentoEnProceso RespuestaVacia() {
    VORNSCAN_DocumentoEnProceso d{};
    d.DocProcesado = 1;
    d.EstadoDispositivo = 1;
    return d;
}

// The texts of a record end within their fields.
VORNSCAN_DocumentoEnProceso Terminado(const VORNSCAN_DocumentoEnProceso& d) {
    VORNSCAN_DocumentoEnProceso c = d;
    c.IdDocumento[sizeof c.IdDocumento - 1] = '\0';
    c.Marcaje[sizeof c.Marcaje - 1] = '\0';
    return c;
}

}  // namespace

// Pins the record layout shared with hosts at 144 bytes. Any change to the struct stops the build.
static_assert(sizeof(VORNSCAN_DocumentoEnProceso) == 144);

void VaciarDocumentosEnProceso() { Documentos().clear(); }

// First drops front records that have EstadoProceso 0 and EstadoDispositivo 1. It then copies the
// new front, or the empty answer, into the current record.
void TomarDocumentoEnProceso() {
    auto& cola = Documentos();
    while (!cola.empty() && cola.front().EstadoProceso == 0 && cola.front().EstadoDispositivo == 1) {
        cola.front().DocProcesado = 1;
        cola.pop_front();
    }
    Actual() = cola.empty() ? RespuestaVacia() : cola.front();
}

}  // namespace vornscan

using namespace vornscan;

extern "C" {

// Returns 1 with the empty answer when the queue is empty. Otherwise it returns 0 with a copy of
// the front, which stays queued. A null pointer returns 0 with nothing written.
short VORNSCAN_ConsultarDocumentoEnProceso(VORNSCAN_DocumentoEnProceso* doc) {
    if (doc == nullptr) return 0;
    if (Documentos().empty()) {
        *doc = RespuestaVacia();
        return 1;
    }
    *doc = Documentos().front();
    return 0;
}

// Only the host's DocProcesado is used: if it is above 0, the front record is removed. The host
// record is not stored, and the result is always 0.
short VORNSCAN_PonerDocumentoEnProceso(const VORNSCAN_DocumentoEnProceso* doc) {
    if (doc != nullptr && doc->DocProcesado > 0 && !Documentos().empty()) Documentos().pop_front();
    return 0;
}

// A null record is rejected with 2. Otherwise the record is appended with its text fields
// terminated.
short VORNSCAN_AnadirDocumentoEnProceso(const VORNSCAN_DocumentoEnProceso* doc) {
    if (doc == nullptr) return 2;
    Documentos().push_back(Terminado(*doc));
    return 0;
}

}  // extern "C"
