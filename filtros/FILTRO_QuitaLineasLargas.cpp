// FILTRO_QuitaLineasLargas: ruled-line removal by physical length, both
// directions, on a pixel grid of the zone.
#include "FILTRO_QuitaLineasLargas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "KSM_FilaBits.h"

namespace {

// One pixel per byte (1 ink), row after row.
struct Rejilla {
    int64_t ancho = 0, alto = 0;
    std::vector<uint8_t> p;
    uint8_t& en(int64_t x, int64_t y) { return p[static_cast<size_t>(y * ancho + x)]; }
    uint8_t en(int64_t x, int64_t y) const { return p[static_cast<size_t>(y * ancho + x)]; }
};

Rejilla Traspuesta(const Rejilla& r) {
    Rejilla t{r.alto, r.ancho, std::vector<uint8_t>(r.p.size())};
    for (int64_t y = 0; y < r.alto; ++y)
        for (int64_t x = 0; x < r.ancho; ++x) t.en(y, x) = r.en(x, y);
    return t;
}

// Marks the row runs of a line at least `longitud` long that may step by
// one row: on each pair of rows y, y + 1 taken together (ink in either),
// a run at least `longitud` long is a line when its pieces, the row runs of
// rows y and y + 1 under it at least `pieza` long, add up to at least half
// of it; those pieces are marked. A line turned by a few tenths of a
// degree, or straightened by a 1-bit rotation that leaves one-row jogs
// along it, is found whole; text that touches a line (short pieces) and
// text whose letters only join across two rows (short pieces too) is not.
void MarcarTramosLargos(const Rejilla& tinta, int64_t longitud, int64_t pieza, Rejilla& linea) {
    // Row runs of one row within [x0, x1) at least `pieza` long: their total
    // length, marked when `marcar`.
    auto piezas = [&](int64_t y, int64_t x0, int64_t x1, bool marcar) {
        int64_t total = 0;
        for (int64_t x = x0; x < x1;) {
            if (!tinta.en(x, y)) {
                ++x;
                continue;
            }
            int64_t fin = x;
            while (fin < x1 && tinta.en(fin, y)) ++fin;
            if (fin - x >= pieza) {
                total += fin - x;
                if (marcar)
                    for (int64_t k = x; k < fin; ++k) linea.en(k, y) = 1;
            }
            x = fin;
        }
        return total;
    };
    for (int64_t y = 0; y < tinta.alto; ++y) {
        const bool par = y + 1 < tinta.alto;
        auto hay = [&](int64_t x) { return tinta.en(x, y) || (par && tinta.en(x, y + 1)); };
        int64_t x = 0;
        while (x < tinta.ancho) {
            if (!hay(x)) {
                ++x;
                continue;
            }
            int64_t fin = x;
            while (fin < tinta.ancho && hay(fin)) ++fin;
            if (fin - x >= longitud) {
                const int64_t largas = piezas(y, x, fin, false) + (par ? piezas(y + 1, x, fin, false) : 0);
                if (2 * largas >= fin - x) {
                    piezas(y, x, fin, true);
                    if (par) piezas(y + 1, x, fin, true);
                }
            }
            x = fin;
        }
    }
}

// Whether a stroke that is not line reaches row y at columns x - holgura
// ... x + holgura and goes on one more row away from the line (row
// y + paso): a pixel of foreign ink there, in a row run of foreign ink at
// most `trazo` long.
bool Trazo(const Rejilla& tinta, const Rejilla& linea, int64_t x, int64_t y, int64_t paso, int64_t trazo,
           int64_t holgura) {
    auto ajena = [&](int64_t i, int64_t j) { return tinta.en(i, j) && !linea.en(i, j); };
    if (y < 0 || y >= tinta.alto || y + paso < 0 || y + paso >= tinta.alto) return false;
    for (int64_t k = std::max<int64_t>(0, x - holgura); k <= std::min(tinta.ancho - 1, x + holgura); ++k) {
        if (!ajena(k, y)) continue;
        int64_t i0 = k, i1 = k;
        while (i0 > 0 && ajena(i0 - 1, y)) --i0;
        while (i1 + 1 < tinta.ancho && ajena(i1 + 1, y)) ++i1;
        if (i1 - i0 + 1 > trazo) continue;
        for (int64_t i = std::max<int64_t>(0, i0 - 1); i <= std::min(tinta.ancho - 1, i1 + 1); ++i)
            if (ajena(i, y + paso)) return true;
    }
    return false;
}

// Per column, a stack of line pixels (of `marcas`) taller than `grosor` is
// a mass and stays; with `reconstruir`, one crossed by a stroke stays too:
// the stroke touches it in the same column on one side and in the same or
// a neighbouring column on the other (a slanted stroke).
void RespetarMasasYCruces(const Rejilla& tinta, const Rejilla& linea, int64_t grosor, bool reconstruir,
                          Rejilla& marcas) {
    for (int64_t x = 0; x < marcas.ancho; ++x) {
        int64_t y = 0;
        while (y < marcas.alto) {
            if (!marcas.en(x, y)) {
                ++y;
                continue;
            }
            const int64_t y0 = y;
            while (y < marcas.alto && marcas.en(x, y)) ++y;
            const bool masa = y - y0 > grosor;
            const bool cruce =
                reconstruir && y - y0 <= grosor &&
                ((Trazo(tinta, linea, x, y0 - 1, -1, grosor, 0) && Trazo(tinta, linea, x, y, 1, grosor, 1)) ||
                 (Trazo(tinta, linea, x, y0 - 1, -1, grosor, 1) && Trazo(tinta, linea, x, y, 1, grosor, 0)));
            if (masa || cruce)
                for (int64_t k = y0; k < y; ++k) marcas.en(x, k) = 0;
        }
    }
}

int64_t APixeles(float mm, int dpi, int64_t minimo) {
    const int r = dpi > 0 ? dpi : 200;
    const double v = std::round(static_cast<double>(mm) * r / 25.4);
    return std::max<int64_t>(minimo, v > 1e9 ? int64_t{1000000000} : static_cast<int64_t>(v));
}

}  // namespace

FILTRO_QuitaLineasLargas::FILTRO_QuitaLineasLargas(float longitud, float grosor, bool reconstruir_cruces)
    : KSM_Filtro("FILTRO_QuitaLineasLargas"), longitud_mm(longitud), grosor_mm(grosor), reconstruir(reconstruir_cruces) {}

int FILTRO_QuitaLineasLargas::LongitudEnPixeles(int dpi) const {
    return static_cast<int>(APixeles(longitud_mm, dpi, 8));
}

int FILTRO_QuitaLineasLargas::GrosorEnPixeles(int dpi) const { return static_cast<int>(APixeles(grosor_mm, dpi, 1)); }

void FILTRO_QuitaLineasLargas::Aplicar(KSM_Imagen* imagen, KSM_Rect* region) {
    KSM_Filtro::Aplicar(imagen, region);
    if (!ksm_bits::ExigirBN(*imagen, nombre.c_str(), "Aplicar",
                            "Se intenta filtrar una imagen que no está en blanco y negro") ||
        zona.vacio)
        return;
    const int64_t x0 = zona.x0, y0 = zona.y0;
    Rejilla tinta{int64_t{zona.x1} - x0 + 1, int64_t{zona.y1} - y0 + 1, {}};
    tinta.p.resize(static_cast<size_t>(tinta.ancho * tinta.alto));
    const int ink = ksm_bits::Tinta(*imagen);
    std::vector<uint64_t> bits(static_cast<size_t>((tinta.ancho + 63) / 64));
    for (int64_t y = 0; y < tinta.alto; ++y) {
        ksm_bits::LeerBits(imagen->filas[y0 + y], imagen->bytes_por_fila, x0, tinta.ancho, ink == 0, bits.data());
        for (int64_t x = 0; x < tinta.ancho; ++x) tinta.en(x, y) = static_cast<uint8_t>((bits[x >> 6] >> (63 - (x & 63))) & 1);
    }
    const int dpi = imagen->DPI();
    const int64_t longitud = LongitudEnPixeles(dpi), grosor = GrosorEnPixeles(dpi);

    // Both directions are found on the zone as it is (a vertical line is
    // not cut by the horizontal ones it crosses); the page turned by 90
    // degrees gives the vertical lines.
    const Rejilla girada = Traspuesta(tinta);
    Rejilla horizontales{tinta.ancho, tinta.alto, std::vector<uint8_t>(tinta.p.size(), 0)};
    Rejilla verticales{girada.ancho, girada.alto, std::vector<uint8_t>(tinta.p.size(), 0)};
    const int64_t pieza = std::max<int64_t>(3, longitud / 2);
    MarcarTramosLargos(tinta, longitud, pieza, horizontales);
    MarcarTramosLargos(girada, longitud, pieza, verticales);
    Rejilla linea = Traspuesta(verticales);
    for (size_t i = 0; i < linea.p.size(); ++i) linea.p[i] |= horizontales.p[i];
    const Rejilla linea_girada = Traspuesta(linea);
    RespetarMasasYCruces(tinta, linea, grosor, reconstruir, horizontales);
    RespetarMasasYCruces(girada, linea_girada, grosor, reconstruir, verticales);
    const Rejilla de_verticales = Traspuesta(verticales);
    for (size_t i = 0; i < tinta.p.size(); ++i)
        tinta.p[i] &= static_cast<uint8_t>(!(horizontales.p[i] | de_verticales.p[i]));

    // Write back: every ink pixel of the zone that the passes erased.
    for (int64_t y = 0; y < tinta.alto; ++y) {
        ksm_bits::LeerBits(imagen->filas[y0 + y], imagen->bytes_por_fila, x0, tinta.ancho, ink == 0, bits.data());
        for (int64_t x = 0; x < tinta.ancho; ++x)
            if (tinta.en(x, y)) bits[static_cast<size_t>(x >> 6)] &= ~(uint64_t{1} << (63 - (x & 63)));
        ksm_bits::FundirBits(imagen->filas[y0 + y], x0, bits.data(), tinta.ancho, 1 - ink);
    }
}

std::string FILTRO_QuitaLineasLargas::Configuracion() const {
    return KSM_Filtro::Configuracion() + Parametro("LONGITUD_MM", FormatoReal(longitud_mm)) +
           Parametro("GROSOR_MM", FormatoReal(grosor_mm)) + Parametro("RECONSTRUIR", FormatoBooleano(reconstruir));
}
