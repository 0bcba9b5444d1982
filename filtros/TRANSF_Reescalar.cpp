// TRANSF_Reescalar: nearest-neighbour resampling of a 1-bit image to a
// higher resolution. The source column of every result column and the source
// row of every result row are worked out once; rows are then filled bit by
// bit from those tables.
#include "TRANSF_Reescalar.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

const char* const kObjeto = "TRANSF_Reescalar";
const char* const kMetodo = "Aplicar(KSM_Imagen* img)";

// Source position of each of n result positions: trunc of a single-precision
// sum growing by paso, kept below limite.
std::vector<int32_t> Posiciones(int n, float paso, int limite) {
    std::vector<int32_t> pos(static_cast<size_t>(n));
    float s = 0.0f;
    for (int i = 0; i < n; ++i) {
        const int32_t p = static_cast<int32_t>(s);
        pos[static_cast<size_t>(i)] = p < limite ? p : limite - 1;
        s += paso;
    }
    return pos;
}

// trunc(tamano / paso) in single precision, or -1 when it does not fit an int.
int64_t NuevoTamano(int tamano, float paso) {
    const float t = static_cast<float>(tamano) / paso;
    if (!std::isfinite(t) || t < 0.0f || t >= 2147483648.0f) return -1;
    return static_cast<int64_t>(t);
}

}  // namespace

TRANSF_Reescalar::TRANSF_Reescalar(int res_x, int res_y)
    : KSM_Transformacion("TRANSFORMACION_Reescalar"), resolucion_x(res_x),
      resolucion_y(res_y == 0 ? res_x : res_y) {}

std::unique_ptr<KSM_Imagen> TRANSF_Reescalar::Aplicar(const KSM_Imagen* imagen) {
    if (imagen == nullptr || !imagen->TieneBitmap() || imagen->filas == nullptr || imagen->BitsPorPixel() != 1 ||
        imagen->Ancho() < 0 || imagen->Alto() < 0 || imagen->bytes_por_fila < (int64_t{imagen->Ancho()} + 7) / 8)
        throw KSM_Excepcion(kObjeto, kMetodo, "la imagen debe ser de 1 bit por pixel");
    if (resolucion_x <= imagen->DPI())
        throw KSM_Excepcion(kObjeto, kMetodo,
                            "la resolucion resultado debe ser mayor que la de la imagen proporcionada");

    const float fx = static_cast<float>(static_cast<double>(imagen->DPIX()) / resolucion_x);
    const float fy = static_cast<float>(static_cast<double>(imagen->DPIY()) / resolucion_y);
    if (!(fx > 0.0f) || !(fy > 0.0f) || !std::isfinite(fx) || !std::isfinite(fy))
        throw KSM_Excepcion(kObjeto, kMetodo, "resolucion no valida");
    const int ancho = imagen->Ancho(), alto = imagen->Alto();
    const int64_t nuevo_ancho = NuevoTamano(ancho, fx), nuevo_alto = NuevoTamano(alto, fy);
    if (nuevo_ancho < 0 || nuevo_alto < 0) throw KSM_Excepcion(kObjeto, kMetodo, "resolucion no valida");

    auto resultado = std::make_unique<KSM_Imagen>(static_cast<int>(nuevo_ancho), static_cast<int>(nuevo_alto),
                                                  imagen->que_es_fondo, resolucion_x, resolucion_y);
    if (nuevo_ancho == 0 || nuevo_alto == 0) return resultado;

    const std::vector<int32_t> columnas = Posiciones(static_cast<int>(nuevo_ancho), fx, ancho);
    const std::vector<int32_t> filas = Posiciones(static_cast<int>(nuevo_alto), fy, alto);
    for (int64_t y = 0; y < nuevo_alto; ++y) {
        const uint8_t* s = imagen->filas[filas[static_cast<size_t>(y)]];
        uint8_t* d = resultado->filas[y];
        for (int64_t x0 = 0; x0 < nuevo_ancho; x0 += 8) {
            uint8_t byte = 0;
            const int64_t fin = x0 + 8 < nuevo_ancho ? x0 + 8 : nuevo_ancho;
            for (int64_t x = x0; x < fin; ++x) {
                const int32_t c = columnas[static_cast<size_t>(x)];
                byte = static_cast<uint8_t>(byte | (((s[c >> 3] >> (7 - (c & 7))) & 1) << (7 - (x & 7))));
            }
            d[x0 >> 3] = byte;
        }
    }
    return resultado;
}
