// KSM_Histograma: bars and the vertical and horizontal projections.
#include "KSM_Histograma.h"

#include <bit>

#include "KSM_FilaBits.h"

// Keeps num_barras and total in step with barras; code that pushes into barras directly leaves
// both stale.
void KSM_Histograma::AnadirBarra(int valor) {
    barras.push_back(valor);
    ++num_barras;
    total += valor;
    estadisticas_validas = false;
}

int KSM_Histograma::ObtenerValorBarra(int indice) const {
    // Bounds come from num_barras, not barras.size(), so the two must agree.
    if (indice < 0 || indice >= num_barras)
        throw KSM_Excepcion("KSM_Histograma", "ObtenerValorBarra", "Se solicita una barra que no existe");
    return barras[static_cast<size_t>(indice)];
}

void KSM_Histograma::Limpiar() {
    barras.clear();
    num_barras = 0;
    total = 0;
    estadisticas_validas = false;
}

namespace {

// The rectangle to project: rect clipped to the image, or the whole image.
bool Zona(const KSM_Imagen& imagen, const KSM_Rect* rect, KSM_Rect& zona) {
    if (!imagen.TieneBitmap() || imagen.filas == nullptr || imagen.Ancho() <= 0 || imagen.Alto() <= 0)
        return false;
    const KSM_Rect todo(0, 0, imagen.Ancho() - 1, imagen.Alto() - 1);
    // Example: a 100 x 50 image with rect (90, 40, 120, 60) gives zona (90, 40, 99, 49), so ten
    // columns are projected.
    zona = rect == nullptr ? todo : KSM_Rect::Interseccion(*rect, todo);
    return !zona.vacio;
}

int ValorEn(const KSM_Imagen& imagen, int bits, int x, int y) {
    const uint8_t* f = imagen.filas[y];
    if (bits == 8) return f[x];
    const uint8_t* p = f + 3 * static_cast<size_t>(x);  // blue, green, red
    // Packs the stored blue, green, red bytes so that red is the low byte, as 0x00BBGGRR.
    return p[2] | (p[1] << 8) | (p[0] << 16);
}

// Counts per column (vertical) or per row (horizontal) of the pixels equal
// to valor inside zona.
std::vector<int> Contar(const KSM_Imagen& imagen, int valor, const KSM_Rect& zona, bool vertical) {
    const int w = zona.AnchoRect(), h = zona.AltoRect();
    // Starts at zero, so unsupported input still yields one zero bar per column or row rather than
    // none.
    std::vector<int> c(static_cast<size_t>(vertical ? w : h), 0);
    const int bits = imagen.BitsPorPixel();
    if (bits == 1) {
        // If the check fails, or valor is neither 0 nor 1, the zero counts are returned.
        if (!ksm_bits::ExigirBN(imagen, "KSM_Imagen", "Proyeccion", "La imagen no está en blanco y negro") ||
            (valor != 0 && valor != 1))
            return c;
        // One 64-bit word per 64 pixels; w = 100 needs two words.
        std::vector<uint64_t> fila(static_cast<size_t>((w + 63) / 64));
        for (int y = 0; y < h; ++y) {
            // Bits equal to valor become 1.
            ksm_bits::LeerBits(imagen.filas[zona.y0 + y], imagen.bytes_por_fila, zona.x0, w, valor == 0,
                               fila.data());
            if (!vertical) {
                int n = 0;
                for (uint64_t v : fila) n += std::popcount(v);
                c[static_cast<size_t>(y)] = n;
                continue;
            }
            // The leftmost pixel is the top bit of a word, so bit b of word k is column k * 64 +
            // 63 - b (bit 63 of word 0 is column 0).
            for (size_t k = 0; k < fila.size(); ++k)
                for (uint64_t v = fila[k]; v != 0; v &= v - 1)
                    ++c[k * 64 + 63 - static_cast<size_t>(std::countr_zero(v))];  // lowest set bit
        }
        return c;
    }
    // Depths other than 1, 8 and 24 keep the zero counts.
    if (bits != 8 && bits != 24) return c;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ValorEn(imagen, bits, zona.x0 + x, zona.y0 + y) == valor) ++c[static_cast<size_t>(vertical ? x : y)];
    return c;
}

KSM_Histograma Proyeccion(const KSM_Imagen& imagen, int valor, const KSM_Rect* rect, bool vertical) {
    KSM_Histograma h;
    KSM_Rect zona;
    if (!Zona(imagen, rect, zona)) return h;
    const std::vector<int> c = Contar(imagen, valor, zona, vertical);
    h.barras.reserve(c.size());
    // Goes through AnadirBarra so num_barras and total match the bars.
    for (int v : c) h.AnadirBarra(v);
    return h;
}

}  // namespace

KSM_Histograma ProyeccionVertical(const KSM_Imagen& imagen, int valor, const KSM_Rect* rect) {
    return Proyeccion(imagen, valor, rect, true);
}

KSM_Histograma ProyeccionHorizontal(const KSM_Imagen& imagen, int valor, const KSM_Rect* rect) {
    return Proyeccion(imagen, valor, rect, false);
}
