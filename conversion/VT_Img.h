// VT_Img: the open container file of the conversion library and what the
// conversions need of it beyond the *_IMG exports.
//
// Offers: C(), the container state (file, flags, the read and write header
// buffers, the user data loaded); EsMarcaRegistro, the two record markers
// accepted when reading; LongitudFichero.
#pragma once

#include <cstdint>
#include <cstdio>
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
};

Contenedor& C();

// The 12 bytes at c are "KESMO_CABEZA" or "DARE_DAVERUV".
bool EsMarcaRegistro(const uint8_t* c);

// Length of an open file, or -1.
int64_t LongitudFichero(std::FILE* f);

}  // namespace vt
