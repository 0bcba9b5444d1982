// FILTRO_Dilatacion: the mask stamped on every ink pixel, by shifted word rows.
#include "FILTRO_Dilatacion.h"

#include <algorithm>
#include <vector>

#include "KSM_FilaBits.h"

FILTRO_Dilatacion::FILTRO_Dilatacion(const KSM_Mascara& mascara_, KSM_Punto centro_)
    : FILTRO_Morfologico("FILTRO_Dilatacion", mascara_, centro_) {}

void FILTRO_Dilatacion::Aplicar(KSM_Imagen* imagen, KSM_Rect* region) {
    KSM_Filtro::Aplicar(imagen, region);
    ksm_bits::ExigirBN(*imagen, nombre.c_str(), "Aplicar", "Se intenta dilatar una imagen que no esta en BN");
    const KSM_Imagen copia(imagen, zona);
    const int64_t w = copia.Ancho(), h = copia.Alto();
    const int64_t palabras = (w + 63) / 64;

    // The rows of the copy that spread, as words with ink = 1; the last
    // column is left out (only w - 1 pixels are read).
    std::vector<uint64_t> r(static_cast<size_t>(palabras * (h > 0 ? h - 1 : 0)));
    for (int64_t y = 0; y + 1 < h; ++y)
        ksm_bits::LeerBits(copia.filas[y], copia.bytes_por_fila, 0, w - 1, ksm_bits::Tinta(copia) == 0,
                           r.data() + y * palabras);

    struct Celda_ {
        int64_t fila, desplazamiento;
    };
    std::vector<Celda_> unos;
    for (int a = 0; a < Filas(); ++a)
        for (int b = 0; b < Columnas(); ++b)
            if (Celda(a, b) == 1) unos.push_back({a, int64_t{centro.x} - b});

    // Target (x, y) takes ink from source (x + centro.x - b, y - a + centro.y)
    // for every 1 cell (a, b).
    const int tinta = ksm_bits::Tinta(*imagen);
    std::vector<uint64_t> acumulado(static_cast<size_t>(palabras));
    for (int64_t y = 0; y < h; ++y) {
        std::fill(acumulado.begin(), acumulado.end(), 0);
        bool algo = false;
        for (const Celda_& c : unos) {
            const int64_t q = y - c.fila + centro.y;
            if (q < 0 || q + 1 >= h) continue;
            ksm_bits::OrDesplazado(acumulado.data(), r.data() + q * palabras, palabras, c.desplazamiento);
            algo = true;
        }
        if (algo) ksm_bits::FundirBits(imagen->filas[zona.y0 + y], zona.x0, acumulado.data(), w, tinta);
    }
}

std::string FILTRO_Dilatacion::Configuracion() const {
    return KSM_Filtro::Configuracion() + Parametro("MASCARA", FormatoMascara(mascara));
}
