// KSM_ImagenColor: the 24-bit colour image, pixels packed 0x00BBGGRR.
#include <cstring>

#include "KSM_Imagen.h"
#include "KSM_ImagenInterno.h"

KSM_ImagenColor::KSM_ImagenColor() = default;

KSM_ImagenColor::KSM_ImagenColor(const KSM_ImagenColor& img)
    : KSM_Imagen(static_cast<const KSM_Imagen&>(img)) {}

KSM_ImagenColor::KSM_ImagenColor(const KSM_Imagen* img) : KSM_Imagen(img) {}

// Starts black: every caller that builds a colour image from a size writes
// every pixel afterwards.
KSM_ImagenColor::KSM_ImagenColor(int ancho, int alto, int dpi, int dpi_y) {
    Adoptar(new KSM_Bitmap(ancho, alto, dpi, 24, dpi_y));
    ActualizarTamanoCorto();
}

KSM_ImagenColor::KSM_ImagenColor(const KSM_Imagen* img, KSM_Rect region) {
    static const char* const kObjeto = "KSM_ImagenGris";
    static const char* const kMetodo = "KSM_ImagenGris(KSM_Imagen*,KSM_Rect)";
    static const char* const kDetalle = "Recorte fuera de la imagen";
    if (img == nullptr || !img->TieneBitmap() || img->BitsPorPixel() != 24)
        throw KSM_Excepcion(kObjeto, kMetodo, kDetalle);
    img->ComprobarRegion(region, kObjeto, kMetodo, kDetalle);
    origen = ksm_interno::OrigenRecorte(*img, region);
    Adoptar(new KSM_Bitmap(region.AnchoRect(), region.AltoRect(), img->DPI(), 24, 0));
    for (int y = 0; y < region.AltoRect(); ++y)
        std::memcpy(filas[y], img->filas[region.y0 + y] + 3 * region.x0, 3 * size_t(region.AnchoRect()));
    ActualizarTamanoCorto();
}

KSM_ImagenColor& KSM_ImagenColor::operator=(const KSM_ImagenColor& img) {
    KSM_Imagen::operator=(img);
    return *this;
}

KSM_Imagen* KSM_ImagenColor::Clonar() const { return new KSM_ImagenColor(*this); }

void KSM_ImagenColor::Limpiar() {
    ksm_interno::ExigirBitmap(*this);
    std::memset(datos, que_es_fondo, static_cast<size_t>(bytes_por_fila) * Alto());
}

// A colour object may hold a 1 or 8-bit buffer (after Inicializa or a copy
// of another image): pixels are then written and read at that depth.
void KSM_ImagenColor::EscribirPixel(int x, int y, int valor) {
    if (cabecera[14] == 1) return KSM_Imagen::EscribirPixel(x, y, valor);
    if (cabecera[14] == 8) {
        filas[y][x] = static_cast<uint8_t>(valor);
        return;
    }
    uint8_t* p = filas[y] + 3 * x;
    p[0] = static_cast<uint8_t>(valor >> 16);
    p[1] = static_cast<uint8_t>(valor >> 8);
    p[2] = static_cast<uint8_t>(valor);
}

int KSM_ImagenColor::LeerColor(int x, int y) const {
    if (cabecera[14] == 1) return KSM_Imagen::LeerPixel(x, y);
    if (cabecera[14] == 8) return filas[y][x];
    const uint8_t* p = filas[y] + 3 * x;
    return (p[0] << 16) | (p[1] << 8) | p[2];
}
