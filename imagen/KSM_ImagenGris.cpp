// KSM_ImagenGris: the 8-bit grey image (0 black, 255 white).
#include <cstring>

#include "KSM_Imagen.h"
#include "KSM_ImagenInterno.h"

KSM_ImagenGris::KSM_ImagenGris() = default;

KSM_ImagenGris::KSM_ImagenGris(const KSM_ImagenGris& img) : KSM_Imagen(static_cast<const KSM_Imagen&>(img)) {}

KSM_ImagenGris::KSM_ImagenGris(const KSM_Imagen* img) : KSM_Imagen(img) {}

// Starts all white: every byte, row padding included, is 255.
KSM_ImagenGris::KSM_ImagenGris(int ancho, int alto, int dpi, int dpi_y) {
    Adoptar(new KSM_Bitmap(ancho, alto, dpi, 8, dpi_y));
    std::memset(datos, 255, static_cast<size_t>(bytes_por_fila) * alto);
    ActualizarTamanoCorto();
}

// Crops an 8-bit img, raising when it is null, empty or of another depth, or when the region is
// not wholly inside. A pixel is one byte, so each row is one memcpy of AnchoRect bytes from column
// x0.
KSM_ImagenGris::KSM_ImagenGris(const KSM_Imagen* img, KSM_Rect region) {
    static const char* const kObjeto = "KSM_ImagenGris";
    static const char* const kMetodo = "KSM_ImagenGris(KSM_Imagen*,KSM_Rect)";
    static const char* const kDetalle = "Recorte fuera de la imagen";
    if (img == nullptr || !img->TieneBitmap() || img->BitsPorPixel() != 8)
        throw KSM_Excepcion(kObjeto, kMetodo, kDetalle);
    img->ComprobarRegion(region, kObjeto, kMetodo, kDetalle);
    origen = ksm_interno::OrigenRecorte(*img, region);
    Adoptar(new KSM_Bitmap(region.AnchoRect(), region.AltoRect(), img->DPI(), 8, 0));
    for (int y = 0; y < region.AltoRect(); ++y)
        std::memcpy(filas[y], img->filas[region.y0 + y] + region.x0, region.AnchoRect());
    ActualizarTamanoCorto();
}

KSM_ImagenGris& KSM_ImagenGris::operator=(const KSM_ImagenGris& img) {
    KSM_Imagen::operator=(img);
    return *this;
}

KSM_Imagen* KSM_ImagenGris::Clonar() const { return new KSM_ImagenGris(*this); }

// Clears to white (255) whatever que_es_fondo holds.
void KSM_ImagenGris::Limpiar() {
    ksm_interno::ExigirBitmap(*this);
    std::memset(datos, 255, static_cast<size_t>(bytes_por_fila) * Alto());
}

// A grey object may hold a 1-bit buffer (after Inicializa or a copy of a
// bilevel image): its pixels are then bits, never bytes past the row.
int KSM_ImagenGris::LeerPixel(int x, int y) const {
    if (cabecera[14] == 1) return KSM_Imagen::LeerPixel(x, y);
    return filas[y][x];
}

void KSM_ImagenGris::EscribirPixel(int x, int y, int valor) {
    if (cabecera[14] == 1) return KSM_Imagen::EscribirPixel(x, y, valor);
    filas[y][x] = static_cast<uint8_t>(valor);
}

// Pastes both 8-bit images onto a white canvas over their union box, this first and then otra. 255
// counts as transparent, so where both are non-white otra wins: 40 under 90 gives 90, while 40
// under 255 stays 40.
KSM_ImagenGris KSM_ImagenGris::operator+(const KSM_ImagenGris& otra) const {
    if (!ksm_interno::ConPixeles(*this) || !ksm_interno::ConPixeles(otra) || BitsPorPixel() != 8 ||
        otra.BitsPorPixel() != 8)
        throw KSM_Excepcion("KSM_Imagen", "operator+()",
                            "Una de las imagenes en una union esta vacia o tiene tamaño 0");
    KSM_Rect caja;
    if (!ksm_interno::CajaUnion(*this, otra, caja))
        throw KSM_Excepcion("KSM_Imagen", "operator+()", "La union sale del rango de coordenadas");
    // The canvas takes otra's DPI and starts all 255.
    KSM_ImagenGris resultado(caja.AnchoRect(), caja.AltoRect(), otra.DPI(), 0);
    resultado.origen = KSM_Punto(caja.x0, caja.y0);
    for (const KSM_ImagenGris* img : {this, &otra}) {
        // Each image's offset inside the canvas; it is never negative, since the box holds both
        // images.
        const int ox = img->origen.x - caja.x0, oy = img->origen.y - caja.y0;
        for (int y = 0; y < img->Alto(); ++y) {
            const uint8_t* s = img->filas[y];
            uint8_t* d = resultado.filas[oy + y] + ox;
            for (int x = 0; x < img->Ancho(); ++x)
                if (s[x] != 255) d[x] = s[x];
        }
    }
    return resultado;
}
