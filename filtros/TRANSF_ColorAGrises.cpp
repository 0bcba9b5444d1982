// TRANSF_ColorAGrises: weighted colour to grey conversion.
#include "TRANSF_ColorAGrises.h"

#include <cstdint>

namespace {
constexpr const char* kObjeto = "TRANSF_ColorAGrises";
constexpr const char* kMetodo = "Aplicar(KSM_Imagen* img)";
}  // namespace

TRANSF_ColorAGrises::TRANSF_ColorAGrises(int r, int g, int b)
    : KSM_Transformacion("TRANSFORMACION_ColorAGrises"), factor_r(r), factor_g(g), factor_b(b) {}

std::string TRANSF_ColorAGrises::Configuracion() const {
    // Appends FACTOR_R, FACTOR_G and FACTOR_B to the base description.
    return KSM_Transformacion::Configuracion() +
           Envolver(Parametro("FACTOR_R", std::to_string(factor_r)) +
                    Parametro("FACTOR_G", std::to_string(factor_g)) +
                    Parametro("FACTOR_B", std::to_string(factor_b)));
}

std::unique_ptr<KSM_Imagen> TRANSF_ColorAGrises::Aplicar(const KSM_Imagen* imagen) {
    if (imagen == nullptr) throw KSM_Excepcion(kObjeto, kMetodo, "La imagen esta a Null");
    // The loop reads the row table directly, so an image missing its buffer, header or row table
    // is refused before any size is used.
    if (!imagen->TieneBitmap() || imagen->cabecera == nullptr || imagen->filas == nullptr)
        throw KSM_Excepcion(kObjeto, kMetodo, "Imagen sin bitmap");
    const int ancho = imagen->Ancho(), alto = imagen->Alto();
    // Comparing bytes_por_fila / 3 with the width checks for three bytes per pixel in each row
    // without multiplying the width.
    if (imagen->BitsPorPixel() != 24 || ancho < 0 || alto < 0 ||
        imagen->bytes_por_fila / 3 < ancho)
        throw KSM_Excepcion(kObjeto, kMetodo, "La imagen no es de color");
    auto resultado = std::make_unique<KSM_ImagenGris>(ancho, alto, imagen->DPI(), 0);
    CopiarOrigen(*imagen, *resultado);
    // 32-bit arithmetic that wraps like the machine's, without overflow.
    const uint32_t fr = static_cast<uint32_t>(factor_r);
    const uint32_t fg = static_cast<uint32_t>(factor_g);
    const uint32_t fb = static_cast<uint32_t>(factor_b);
    for (int y = 0; y < alto; ++y) {
        const uint8_t* c = imagen->filas[y];  // blue, green, red
        uint8_t* g = resultado->filas[y];
        for (int x = 0; x < ancho; ++x, c += 3) {
            // With factors 76, 150, 28 and a pixel of R 200, G 100, B 10, the sum is 15200 + 15000
            // + 280 = 30480, and 30480 / 254 = 120. These factors give at most 255 * 254, so the
            // quotient fits a byte; otherwise the cast keeps only the low byte.
            const int32_t suma = static_cast<int32_t>(c[2] * fr + c[1] * fg + c[0] * fb);
            g[x] = static_cast<uint8_t>(suma / 254);
        }
    }
    return resultado;
}
