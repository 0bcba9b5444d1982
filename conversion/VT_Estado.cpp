// VT_Estado: error table, settings and the frame's exports.
#include "VT_Estado.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vt {

namespace {

// Message of code c is entry -c - 101.
constexpr const char* kMensajes[] = {
    "Error al Abrir el Fichero TIFF",
    "Error al Cerrar el Fichero TIFF",
    "Error al Cargar la Cabecera de TIFF",
    "Error al Grabar la Cabecera de TIFF",
    "Fichero TIFF no valido",
    "Error al Consultar la Cabecera de TIFF",
    "Error al Consultar el Bitmap de TIFF",
    "Error al Generar la Cabecera de TIFF",
    "Error al Grabar el Bitmap de TIFF",
    "Error al Grabar el fichero TIFF",
    "Error al Invertir el fichero TIFF",
    "Error al Abrir el Fichero IMG",
    "Error al Cerrar el Fichero IMG",
    "Error al Seleccionar la Imagen",
    "Error al Cargar los Datos de Usuario",
    "Error al Cargar la Cabecera de IMG",
    "Error al Consultar la Longitud de los Datos de Usuario",
    "Error al Consultar los Datos de Usuario",
    "Error al Consultar la Cabecera de IMG",
    "Error al Consultar el Bitmap de IMG",
    "Error al Genenar la Cabecera de Usuario de IMG",
    "Error al Generar la Cabecera de Imagen de IMG",
    "Error al Grabar los Datos de Usuario de IMG",
    "Error al Grabar la Cabecera de Imagen de IMG",
    "Error al Grabar el Bitmap de IMG",
    "Error al Consultar el Offset de Imagen de IMG",
    "Error al Convertir el fichero IMG a TIFF",
    "Error al Convertir el fichero TIFF a IMG",
    "Error al Consultar el Bitmap de IMG en formato JPEG",
    "Error en Longitud del Bitmap de IMG",
    "Error al Convertir el fichero JPEG a IMG",
    "Error al Convertir el fichero TIFF a JPEG",
};
// With 32 messages, codes -101 through -132 have text: code -127 gives index 127 - 101 = 26,
// "Error al Convertir el fichero IMG a TIFF", and -132 gives 31, the last entry.
constexpr int kNumMensajes = sizeof kMensajes / sizeof kMensajes[0];

}  // namespace

// The one state object, built on the first call, is shared by the container, TIFF and conversion
// functions.
Estado& EstadoLibreria() {
    static Estado estado;
    return estado;
}

// Overwrites any earlier error, and returns the code so callers can write `return Fallo(...)`.
short Fallo(short codigo, short sitio) {
    EstadoLibreria().codigo = codigo;
    EstadoLibreria().sitio = sitio;
    return codigo;
}

void Limpiar() {
    EstadoLibreria().codigo = 0;
    EstadoLibreria().sitio = 0;
}

// Only pointers still in `entregados` are freed, so passing a foreign pointer or one already freed
// does nothing. Clearing the remembered pointers keeps Finalizar_VORNTIFF from freeing the same
// buffer again.
void Soltar(uint8_t* p) {
    Estado& e = EstadoLibreria();
    if (p == nullptr || e.entregados.erase(p) == 0) return;
    if (e.buffer_img == p) e.buffer_img = nullptr;
    if (e.buffer_tif == p) e.buffer_tif = nullptr;
    std::free(p);
}

// The const_cast only matches the map's key type; nothing is changed.
int64_t TamanoEntregado(const uint8_t* p) {
    const auto it = EstadoLibreria().entregados.find(const_cast<uint8_t*>(p));
    return it == EstadoLibreria().entregados.end() ? -1 : static_cast<int64_t>(it->second);
}

// The old buffer is freed before the new allocation. calloc of at least 1 byte gives a zero-length
// request a distinct non-null pointer, while its recorded size stays 0. When memory runs out,
// *destino is null and `recordado` keeps its value.
uint8_t* Entregar(uint8_t** destino, size_t n, uint8_t*& recordado) {
    if (*destino != nullptr) {
        Soltar(*destino);
        *destino = nullptr;
    }
    auto* p = static_cast<uint8_t*>(std::calloc(n > 0 ? n : 1, 1));
    if (p == nullptr) return nullptr;
    EstadoLibreria().entregados[p] = n;
    *destino = p;
    recordado = p;
    return p;
}

// A remembered buffer is put back only when the conversion left the slot empty and the buffer was
// not freed meanwhile.
GuardaBuffers::~GuardaBuffers() {
    Estado& e = EstadoLibreria();
    if (e.buffer_img == nullptr && img_ != nullptr && e.entregados.count(img_) != 0) e.buffer_img = img_;
    if (e.buffer_tif == nullptr && tif_ != nullptr && e.entregados.count(tif_) != 0) e.buffer_tif = tif_;
}

// Text longer than VORNTIFF_TEXTO - 1 bytes is cut, and the terminator always fits.
void CopiarTexto(char* destino, const std::string& texto) {
    const size_t n = std::min<size_t>(texto.size(), VORNTIFF_TEXTO - 1);
    std::memcpy(destino, texto.data(), n);
    destino[n] = '\0';
}

// Leaves kBits alone; callers set it from the record's data.
void PonerInfo(int ancho, int alto, int res_x, int res_y) {
    int* i = EstadoLibreria().info;
    i[kAncho] = ancho;
    i[kAlto] = alto;
    i[kResX] = res_x;
    i[kResY] = res_y;
}

}  // namespace vt

using namespace vt;

extern "C" {

short Inicializar_VORNTIFF(void) {
    // libtiff's process-wide handlers stay silent; every handle this library
    // opens also gets handlers of its own that only record (VT_Tif.cpp).
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    // Only the remembered pointers are reset; the buffers stay recorded in `entregados`.
    EstadoLibreria().buffer_img = nullptr;
    EstadoLibreria().buffer_tif = nullptr;
    return 0;
}

// Frees just the two remembered buffers; any other buffer handed out needs its own Soltar.
short Finalizar_VORNTIFF(void) {
    Soltar(EstadoLibreria().buffer_img);
    Soltar(EstadoLibreria().buffer_tif);
    EstadoLibreria().buffer_img = EstadoLibreria().buffer_tif = nullptr;
    return 0;
}

// Only option 0 is read, as the JPEG quality that conversions pass to the encoder. Values outside
// 0..100 and other options are ignored, and the call still returns 0.
short Configurar_VORNTIFF(int opcion, int valor) {
    if (opcion == 0 && valor >= 0 && valor <= 100) EstadoLibreria().calidad = valor;
    return 0;
}

// Codes outside -101..-132 give empty text. The site reads 0 whenever no error is set.
short VORNTIFF_ConsultarError(char* mensaje, short* sitio) {
    const Estado& e = EstadoLibreria();
    const int i = -e.codigo - 101;
    const char* texto = (e.codigo != 0 && i >= 0 && i < kNumMensajes) ? kMensajes[i] : "";
    if (mensaje != nullptr) CopiarTexto(mensaje, texto);
    if (sitio != nullptr) *sitio = e.codigo != 0 ? e.sitio : 0;
    return e.codigo;
}

// Stored unchecked. Export keeps JPEG records as .jpg files only when this is 0; otherwise they
// become TIFF pages.
short Poner_Formato_Exportacion(short formato) {
    EstadoLibreria().formato = formato;
    return 0;
}

short Consultar_Formato_Exportacion(short* formato) {
    if (formato != nullptr) *formato = EstadoLibreria().formato;
    return 0;
}

short VORNTIFF_Consultar_Ultimo_Fic_Convertido(char* nombre) {
    if (nombre != nullptr) CopiarTexto(nombre, EstadoLibreria().ultimo_fichero);
    return 0;
}

short VORNTIFF_Consultar_Informacion_Ultimo_Fic(int item, int* valor) {
    // Items 0 to 4 (width, height, x and y resolution, bits) are returned; any other item gives 0.
    if (valor != nullptr) *valor = (item >= kAncho && item <= kBits) ? EstadoLibreria().info[item] : 0;
    return 0;
}

}  // extern "C"
