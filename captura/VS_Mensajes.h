// VS_Mensajes.h: the 124 messages of the scanner library and the tables
// that turn a device code into a message index and into a result code.
//
//   Mensaje            text of an index (indices outside 0..123 give the
//                      text of 123, "Error no documentado")
//   MensajeDeCodigo    device code -> message index
//   EsAtasco           device codes whose result asks to clear the paper path
//   ResultadoDeCodigo  device code -> result code (1, 2 or 3)
#pragma once

namespace vornscan {

constexpr int kNumeroMensajes = 124;
constexpr short kMensajeNoDocumentado = 123;
// Indices of the messages the library raises by itself (its own code is
// the same number where it has no device code to give).
constexpr short kMensajeCrearDispositivo = 12;     // "Error al crear el Dispositivo"
constexpr short kMensajeDispositivoNoValido = 21;  // "Identificador de Dispositivo no valido"
constexpr short kMensajeParametroIncorrecto = 23;  // "Parametro Incorrecto"
constexpr short kMensajeErrorDispositivo = 25;     // "Error de Dispositivo"
constexpr short kMensajeSinImagen = 58;            // "No ha sido posible adquirir la imagen"
constexpr short kMensajeAlimentadorVacio = 66;     // "Alimentador sin documentos"
constexpr short kMensajeSinIni = 110;              // "No se ha encontrado el fichero VornScan.ini"

const char* Mensaje(int indice);
short MensajeDeCodigo(int codigo);
bool EsAtasco(int codigo);
short ResultadoDeCodigo(int codigo);

}  // namespace vornscan
