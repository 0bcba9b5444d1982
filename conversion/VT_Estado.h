// VT_Estado: the process-wide state of the conversion library shared by its
// three groups of functions.
//
// Offers: the error state (Fallo sets code and site and returns the code,
// Limpiar clears it), the settings, the last-file information, the two
// library-owned bitmap buffers (Entregar hands out a new zeroed buffer in
// place of the one the caller's pointer holds), the copy of out texts within
// VORNTIFF_TEXTO bytes, and the 16-bit little-endian fields of the 66-byte
// record headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "KSM_Contenedor.h"
#include "VORNTIFF.h"

namespace vt {

// Error codes (messages in VT_Estado.cpp).
enum Codigo : short {
    kAbrirTif = -101,
    kCargarCabTif = -103,
    kConsultarCabTif = -106,
    kConsultarBitmapTif = -107,
    kGrabarFicTif = -110,
    kInvertirTif = -111,
    kAbrirImg = -112,
    kCerrarImg = -113,
    kSeleccionarImg = -114,
    kCargarDatosImg = -115,
    kCargarCabImg = -116,
    kLongDatosImg = -117,
    kDatosImg = -118,
    kConsultarCabImg = -119,
    kConsultarBitmapImg = -120,
    kGrabarDatosImg = -123,
    kGrabarCabImg = -124,
    kGrabarBitmapImg = -125,
    kOffsetImg = -126,
    kImgATif = -127,
    kTifAImg = -128,
    kLongitudBitmapImg = -130,
    kJpegAImg = -131,
    kTifAJpeg = -132,
};

// Last-image information items.
enum Item { kAncho = 0, kAlto = 1, kResX = 2, kResY = 3, kBits = 4 };

// Largest buffer the library allocates from a length read in a file.
inline constexpr int64_t kMaxBuffer = int64_t{1} << 30;
// Files are moved in pieces of this size.
inline constexpr size_t kPieza = 32000;

// Bytes of the image header inside the 66-byte record header.
inline constexpr int kInicioCabecera = 12;
inline constexpr int kLargoCabecera = 54;
// Type byte: orientation bits (rotation and mirror).
inline constexpr uint8_t kMascaraOrientacion = 0xE0;

struct Estado {
    short codigo = 0;
    short sitio = 0;
    int calidad = 90;
    short formato = 0;
    std::string ultimo_fichero;
    int info[5] = {};
    uint8_t* buffer_img = nullptr;  // last handed out by ConsultarBitmap_IMG
    uint8_t* buffer_tif = nullptr;  // last handed out by ConsultarBitmap_TIF or a conversion
    std::map<uint8_t*, size_t> entregados;  // every buffer handed out and not freed, with its size
};

Estado& EstadoLibreria();

// Sets code and site; returns the code.
short Fallo(short codigo, short sitio);
void Limpiar();

// Frees the buffer *destino holds when it is one the library handed out
// (any other value is left alone), allocates n zeroed bytes (at least 1),
// stores them in *destino and in `recordado`. Null when memory runs out.
uint8_t* Entregar(uint8_t** destino, size_t n, uint8_t*& recordado);
// Frees a buffer the library handed out (others are left alone).
void Soltar(uint8_t* p);
// Size of a buffer the library handed out, or -1 for any other pointer.
int64_t TamanoEntregado(const uint8_t* p);

// Keeps the host's remembered buffers across a conversion that hands out
// and frees buffers of its own: restores them (when still handed out) on
// destruction, so Finalizar_VORNTIFF still frees them.
class GuardaBuffers {
public:
    GuardaBuffers() : img_(EstadoLibreria().buffer_img), tif_(EstadoLibreria().buffer_tif) {}
    ~GuardaBuffers();
    GuardaBuffers(const GuardaBuffers&) = delete;
    GuardaBuffers& operator=(const GuardaBuffers&) = delete;

private:
    uint8_t* img_;
    uint8_t* tif_;
};

// Copies text into an out text of VORNTIFF_TEXTO bytes (cut, always ended).
void CopiarTexto(char* destino, const std::string& texto);

// Last-image information.
void PonerInfo(int ancho, int alto, int res_x, int res_y);

// Record header fields.
inline int Leer16(const uint8_t* c, int campo) { return ksm_contenedor::Leer16(c + campo); }
inline void Poner16(uint8_t* c, int campo, int v) { ksm_contenedor::Poner16(c + campo, v); }
inline int64_t Leer32s(const uint8_t* c, int campo) {
    return static_cast<int32_t>(ksm_contenedor::Leer32(c + campo));
}
inline void Poner32(uint8_t* c, int campo, int64_t v) { ksm_contenedor::Poner32(c + campo, static_cast<uint32_t>(v)); }

}  // namespace vt
