// FILTRO_QuitaLineas: removes ruled lines and reconnects the strokes that
// crossed them.
#include "FILTRO_QuitaLineas.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "FILTRO_EliminaMenorQueCaja.h"
#include "KSM_Etiquetado.h"
#include "KSM_FilaBits.h"

namespace {

// Sets columns x0 ... x1 of a row to 1.
void Poner(uint8_t* fila, int x0, int x1) {
    // Columns are MSB first and x1 is inclusive. With x0 = 5 and x1 = 20, bits 5 to 7 go one by
    // one, byte 1 is filled whole, and bits 16 to 20 go one by one.
    for (int x = x0; x <= x1;) {
        if ((x & 7) == 0 && x + 7 <= x1) {
            fila[x >> 3] = 0xFF;
            x += 8;
        } else {
            fila[x >> 3] = static_cast<uint8_t>(fila[x >> 3] | (0x80u >> (x & 7)));
            ++x;
        }
    }
}

}  // namespace

FILTRO_QuitaLineas::FILTRO_QuitaLineas(bool reconstruir_, int umbral_linea_)
    : KSM_Filtro("FILTRO_QuitaLineas"), reconstruir(reconstruir_), umbral_linea(umbral_linea_) {}

bool FILTRO_QuitaLineas::EsLinea(int ancho, int alto, int dpi) const {
    const long double r = dpi;
    // With 300 dpi and umbral_linea 50, a is 6 and b is 10. A box of 80 x 3 is rejected by the
    // first test, while 120 x 3 gives 120 / 3 = 40 >= 10 and is a line.
    const int a = static_cast<int>(r * 0.5 * 0.04);
    const int b = static_cast<int>(r * 0.87 * 0.04);
    if (alto < a && ancho < 2 * int64_t{umbral_linea}) return false;
    // A zero height returns false before the division.
    return alto > 0 && ancho / alto >= b;
}

void FILTRO_QuitaLineas::BuscarCandidatos(KSM_Imagen& lineas_img) {
    const int alto_zona = zona.y1 - zona.y0 + 1;
    // Candidates are drawn as the auxiliary image's ink value, 1 bits through Poner or 0 bits
    // otherwise.
    const bool tinta_uno = lineas_img.tinta != 0;
    tramos.clear();
    // One entry per zone row plus a final one, so row y's runs are tramos[primer_tramo_[y -
    // zona.y0]] up to, not including, tramos[primer_tramo_[y - zona.y0 + 1]].
    primer_tramo_.assign(static_cast<size_t>(alto_zona) + 1, 0);
    std::vector<KSM_Intervalo> rachas;
    for (int y = zona.y0; y <= zona.y1; ++y) {
        primer_tramo_[static_cast<size_t>(y - zona.y0)] = static_cast<int32_t>(tramos.size());
        // Runs are taken over the whole row width and measured before clipping, so a long run
        // mostly outside zona still counts.
        KSM_RachasFila(imagen->filas[y], 0, imagen->Ancho(), rachas);
        for (const KSM_Intervalo& r : rachas) {
            if (r.Longitud() < umbral_linea) continue;
            const int inicio = std::max(r.inicio, zona.x0);
            const int fin = std::min(r.fin, zona.x1);
            if (!(inicio < zona.x1 && zona.x0 < fin)) continue;
            if (tinta_uno)
                Poner(lineas_img.filas[y], inicio, fin);
            else
                ksm_bits::PonerBits(lineas_img.filas[y], inicio, fin, 0);
            // Each row's slice keeps the column order of its runs, which the lower_bound in
            // BorrarTramosEn relies on.
            tramos.emplace_back(inicio, fin);
        }
    }
    primer_tramo_[static_cast<size_t>(alto_zona)] = static_cast<int32_t>(tramos.size());
}

void FILTRO_QuitaLineas::BorrarTramosEn(const KSM_Rect& caja) {
    // Only rows of the box inside zona have entries in the index.
    const KSM_Rect c = KSM_Rect::Interseccion(caja, zona);
    if (c.vacio) return;
    for (int y = c.y0; y <= c.y1; ++y) {
        const size_t fila = static_cast<size_t>(y - zona.y0);
        const auto primero = tramos.begin() + primer_tramo_[fila];
        const auto ultimo = tramos.begin() + primer_tramo_[fila + 1];
        // The first run starting at or after c.x0; runs are then erased whole while their start is
        // within the box, even if they end past it.
        auto t = std::lower_bound(primero, ultimo, c.x0,
                                  [](const KSM_Intervalo& a, int x) { return a.inicio < x; });
        for (; t != ultimo && t->inicio <= c.x1; ++t) ksm_bits::PonerBits(imagen->filas[y], t->inicio, t->fin, 0);
    }
}

void FILTRO_QuitaLineas::Reconectar() {
    const int alto = imagen->Alto();
    std::vector<KSM_Intervalo> arriba, abajo, a_cortas, b_cortas;
    for (const KSM_Rect& l : lineas) {
        const int y_arriba = l.y0 - 1, y_abajo = l.y1 + 1;
        // A line whose top row is 1 or 0 is skipped, as is one touching the bottom row.
        if (!(y_arriba > 0 && y_abajo < alto)) continue;
        KSM_RachasFila(*imagen, y_arriba, arriba);
        KSM_RachasFila(*imagen, y_abajo, abajo);
        auto cortas = [&](const std::vector<KSM_Intervalo>& todas, std::vector<KSM_Intervalo>& salida) {
            salida.clear();
            for (const KSM_Intervalo& r : todas)
                if (r.inicio >= l.x0 - 4 && r.fin <= l.x1 + 4 && r.fin - r.inicio <= 30) salida.push_back(r);
        };
        cortas(arriba, a_cortas);
        cortas(abajo, b_cortas);
        for (const KSM_Intervalo& a : a_cortas) {
            for (const KSM_Intervalo& b : b_cortas) {
                // Runs are in column order: past this one, none can nearly meet a.
                if (b.inicio > a.fin + 4) break;
                const bool iguales = a.inicio == b.inicio && a.fin == b.fin;
                // Disjoint runs can still join: a = [10, 12] and b = [15, 18] give |12 - 15| = 3,
                // which is within 4.
                if (!iguales && std::abs(std::min(a.fin, b.fin) - std::max(a.inicio, b.inicio)) > 4) continue;
                for (int k = 0; a.inicio + k <= a.fin && b.inicio + k <= b.fin; ++k)
                    imagen->DibujarLinea(a.inicio + k, y_arriba, b.inicio + k, y_abajo, 1);
            }
        }
    }
}

void FILTRO_QuitaLineas::Aplicar(KSM_Imagen* img, KSM_Rect* region) {
    // Stored before anything else because the private helpers read the image through this member.
    imagen = img;
    KSM_Filtro::Aplicar(img, region);
    if (!ksm_bits::EsBN(*img))
        throw KSM_Excepcion(nombre, "Aplicar", "Se intenta filtrar una imagen que no está en blanco y negro");
    // Results are reset on every call, so they stay empty when zona is empty.
    tramos.clear();
    lineas.clear();
    num_lineas = 0;
    if (zona.vacio) return;

    {
        // Same size as the image, so candidate coordinates need no offset; the block frees it
        // before the cleanup pass.
        KSM_Imagen lineas_img(img->Ancho(), img->Alto(), img->que_es_fondo, img->DPI(), 0);
        BuscarCandidatos(lineas_img);
        const KSM_Etiquetado objetos(lineas_img, 4, nombre.c_str(), "Aplicar");
        const int dpi = img->DPI();
        for (const KSM_Rect& caja : objetos.Cajas()) {
            if (!EsLinea(caja.AnchoRect(), caja.AltoRect(), dpi)) continue;
            lineas.push_back(caja);
            ++num_lineas;
            BorrarTramosEn(caja);
        }
    }
    // The run index is only needed while erasing, so its memory is released here.
    primer_tramo_.clear();
    primer_tramo_.shrink_to_fit();

    FILTRO_EliminaMenorQueCaja limpieza(umbral_linea, 2);
    limpieza.Aplicar(img, &zona);
    if (reconstruir) Reconectar();
}

std::string FILTRO_QuitaLineas::Configuracion() const {
    return KSM_Filtro::Configuracion() + Parametro("RECONSTRUIR", FormatoBooleano(reconstruir)) +
           Parametro("UMBRAL_LINEA", FormatoEntero(umbral_linea));
}
