// VT_Img: the open container file of the conversion library and what the
// conversions need of it beyond the *_IMG exports.
//
// Offers: ContenedorAbierto(), the container state (file, flags, the read
// and write header buffers, the user data loaded); EsMarcaRegistro, the two record markers
// accepted when reading; LongitudFichero; AbandonarDocumento, which cuts a
// document a conversion could not finish back off the file.
//
// Appending keeps the file class's rules (KSM_Contenedor.h): the first write
// takes the container's exclusive lock and checks that the file ends with
// whole documents (else -124/-123 and nothing written); a new document's
// user-data marker is written "\0ATOS_USUARIO" and committed ("D", after a
// sync) when the next document begins or the file is closed, then the lock
// is let go; a failed write cuts the file back to where the document began.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "VT_Estado.h"

namespace vt {

struct Contenedor {
    std::FILE* f = nullptr;
    bool anadir = false;          // opened for appending
    bool datos_cargados = false;  // user data loaded
    bool cabecera_cargada = false;
    bool cabecera_grabada = false;
    std::vector<uint8_t> datos;  // user data loaded
    uint8_t leida[ksm_contenedor::kCabecera] = {};
    uint8_t escritura[ksm_contenedor::kCabecera] = {};
    uint8_t usuario[ksm_contenedor::kPreambulo] = {};
    int64_t ultimo_offset = 0;  // of the record header last written
    // Whole-or-absent appending.
    std::string nombre;
    bool creado = false;          // the file was created by this opening
    bool bloqueado = false;       // the exclusive lock is held
    bool fallido = false;         // a write of the current document failed
    int64_t pendiente = -1;       // user-data block of the uncommitted document
    int64_t inicio_registro = -1; // where the record being written began
    // The file (device, inode) was whole up to `verificado` when last seen.
    uint64_t dispositivo = 0, nodo = 0;
    int64_t verificado = 0;
};

// Cuts the document being written off the file (nothing is committed).
void AbandonarDocumento();

Contenedor& ContenedorAbierto();

// The 12 bytes at c are "KESMO_CABEZA" or "DARE_DAVERUV".
bool EsMarcaRegistro(const uint8_t* c);

// Length of an open file, or -1.
int64_t LongitudFichero(std::FILE* f);

}  // namespace vt
