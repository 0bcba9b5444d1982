// Crop searches on white and black surrounds.
#include "KSM_BuscarCorte.h"

#include "KSM_FilaBits.h"
#include "KSM_Histograma.h"

namespace {

const char* const kNoBN = "La imagen no está en blanco y negro";

// First and last bar that passes `pasa`; the backward search stops at bar 0.
template <class Pasa>
void Extremos(const KSM_Histograma& h, Pasa pasa, int& primero, int& ultimo) {
    const int n = h.num_barras;
    primero = 0;
    while (primero < n && !pasa(h.barras[static_cast<size_t>(primero)])) ++primero;
    ultimo = n - 1;
    while (ultimo > 0 && !pasa(h.barras[static_cast<size_t>(ultimo)])) --ultimo;
}

template <class PasaColumna, class PasaFila>
KSM_Rect Buscar(const KSM_Imagen& imagen, const char* metodo, PasaColumna pasa_columna, PasaFila pasa_fila) {
    // When ExigirBN reports false the search stops here with an empty rectangle, before any
    // projection is taken.
    if (!ksm_bits::ExigirBN(imagen, "KSM_Imagen", metodo, kNoBN)) return KSM_Rect();
    const int tinta = ksm_bits::Tinta(imagen);
    // The vertical projection has one bar per column and the horizontal one bar per row, each
    // counting pixels of the ink value, so the column test fixes x0 / x1 and the row test y0 / y1.
    const KSM_Histograma v = ProyeccionVertical(imagen, tinta);
    const KSM_Histograma h = ProyeccionHorizontal(imagen, tinta);
    int x0, x1, y0, y1;
    Extremos(v, pasa_columna, x0, x1);
    Extremos(h, pasa_fila, y0, y1);
    // A single passing column or row (x0 == x1 or y0 == y1) is rejected as well, not only an
    // inverted pair.
    if (!(x0 < x1 && y0 < y1)) return KSM_Rect();
    // Clipping to the image keeps the corners inside 0 ... Ancho - 1 and 0 ... Alto - 1.
    return KSM_Rect::Interseccion(KSM_Rect(x0, y0, x1, y1),
                                  KSM_Rect(0, 0, imagen.Ancho() - 1, imagen.Alto() - 1));
}

bool ConPixeles(const KSM_Imagen* imagen) {
    return imagen != nullptr && imagen->TieneBitmap() && imagen->Ancho() > 0 && imagen->Alto() > 0;
}

KSM_Rect Todo(const KSM_Imagen* imagen) {
    return ConPixeles(imagen) ? KSM_Rect(0, 0, imagen->Ancho() - 1, imagen->Alto() - 1) : KSM_Rect();
}

}  // namespace

int UmbralNegro(double fraccion, int lado) {
    return static_cast<int>(static_cast<long double>(fraccion) * static_cast<long double>(lado));
}

KSM_Rect BuscarCorteBlanco(const KSM_Imagen& imagen, int umbral) {
    auto pasa = [umbral](int c) { return c >= umbral; };
    return Buscar(imagen, "BuscarCorteBlanco", pasa, pasa);
}

KSM_Rect BuscarCorteNegro(const KSM_Imagen& imagen, int umbral_columnas, int umbral_filas) {
    return Buscar(
        imagen, "BuscarCorteNegro", [umbral_columnas](int c) { return c <= umbral_columnas; },
        [umbral_filas](int c) { return c <= umbral_filas; });
}

void BuscarCorteDoble(const KSM_Imagen& anverso, KSM_Rect& rect_anverso, const KSM_Imagen* reverso,
                      KSM_Rect& rect_reverso, int umbral, bool negro) {
    // A column holds Alto pixels and a row holds Ancho, so the column limit comes from the height
    // and the row limit from the width; the front uses 90 % of them, the rear 80 %.
    const KSM_Rect f = negro ? BuscarCorteNegro(anverso, UmbralNegro(0.9, anverso.Alto()),
                                                UmbralNegro(0.9, anverso.Ancho()))
                             : BuscarCorteBlanco(anverso, umbral);
    KSM_Rect b;
    // A rear without pixels is never searched; b stays default-constructed.
    if (ConPixeles(reverso))
        b = negro ? BuscarCorteNegro(*reverso, UmbralNegro(0.8, reverso->Alto()), UmbralNegro(0.8, reverso->Ancho()))
                  : BuscarCorteBlanco(*reverso, umbral);
    if (f.vacio && b.vacio) {
        rect_anverso = Todo(&anverso);
        rect_reverso = Todo(reverso);
        return;
    }
    // Both sides are cut to the same bounding box, then each is clipped to its own image extent,
    // so sides of different sizes each stay inside their bitmap.
    const KSM_Rect u = KSM_Rect::Union(f, b);
    rect_anverso = KSM_Rect::Interseccion(u, Todo(&anverso));
    rect_reverso = KSM_Rect::Interseccion(u, Todo(reverso));
}
