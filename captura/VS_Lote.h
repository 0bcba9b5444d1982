// VS_Lote.h: what one document leaves in memory and how it reaches the
// disk: the image buffers, the image queue with its busy and stop flags,
// the capture batch file and the write-back of the caller's image files.
//
//   Buffers()           the front and rear image bytes of the current
//                       document, its data area and its code lines
//   LimpiarBuffers      empties both images and zero-fills the data area
//   LeerImagen          reads a whole file into a buffer (growing it);
//                       a file that cannot be read gives length 0, one
//                       longer than a record can hold is refused
//   AnadirEntrada       queues a document (duplicate-identifier rule)
//   VaciarCola          empties the image queue
//   EscribirCola        writes the queued documents out; false when a
//                       record could not be written (error state raised)
//   PedirCierre         the close request of the capture batch file
//   EscribirDeVuelta    writes both buffers back into the caller's files
//   Parada              the stop flag (a latch)
//   IdentificadorSiguiente  the duplicate-identifier rule on one text
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KSM_Dispositivo.h"

namespace vornscan {

struct BuffersDocumento {
    std::vector<uint8_t> anverso, reverso;
    uint8_t datos[DISP_LONGITUD_DATOS] = {};
    std::string marcaje_leido;      // at most 99 characters
    std::string marcaje_traducido;  // MarcajeLeido
};

constexpr size_t kLimiteMarcaje = 99;
constexpr size_t kTamanoCabecera = 61;
constexpr int16_t kTipoBlancoNegro = 1;
constexpr int16_t kTipoGris = 7;

BuffersDocumento& Buffers();
void LimpiarBuffers();

enum class Lectura { leida, ilegible, demasiado_grande };
Lectura LeerImagen(const std::string& ruta, std::vector<uint8_t>& destino);

void AnadirEntrada(const std::string& identificador, uint32_t numero);
void VaciarCola();
size_t EntradasEnCola();
std::string IdentificadorSiguiente(const std::string& identificador);

bool EscribirCola();
void PedirCierre();
std::string NombreLote(const std::string& identificador);

bool EscribirDeVuelta(const std::string& anverso, const std::string& reverso);

bool Parada();
void LevantarParada();

}  // namespace vornscan
