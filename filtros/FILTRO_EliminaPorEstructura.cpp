// FILTRO_EliminaPorEstructura: keeps the objects in which a mask fits.
#include "FILTRO_EliminaPorEstructura.h"

#include <vector>

#include "KSM_Copiar4Objeto.h"
#include "KSM_FilaBits.h"
#include "KSM_RellenarRegion.h"

FILTRO_EliminaPorEstructura::FILTRO_EliminaPorEstructura(const KSM_Mascara& mascara_, KSM_Punto centro_)
    : FILTRO_Morfologico("FILTRO_EliminaPorEstructura", mascara_, centro_) {
    // Celda reads 0 outside the mask, so a centre placed outside the mask also fails this check.
    if (Celda(centro.y, centro.x) != 1)
        throw KSM_Excepcion("FILTRO_EliminaPorEstructura", "FILTRO_EliminaPorEstructura",
                            "El centro debe coincidir con un pixel activo de la mascara");
}

void FILTRO_EliminaPorEstructura::Aplicar(KSM_Imagen* imagen, KSM_Rect* region) {
    KSM_Filtro::Aplicar(imagen, region);
    ksm_bits::ExigirBN(*imagen, nombre.c_str(), "Aplicar",
                       "Se intenta filtrar una imagen que no está en blanco y negro");
    // The copy is taken before the zone is cleared, so it keeps every object that was there, and
    // only those copied back from it reappear in the image.
    KSM_Imagen copia(imagen, zona);
    RellenarRegion(*imagen, zona, imagen->que_es_fondo);

    // The cells that constrain a placement; the centre (a 1 cell) first.
    struct Celda_ {
        int fila, columna, valor;
    };
    // Putting the centre first makes a placement without ink under the centre fail on the first
    // test; cells other than 0 or 1 are left out, as they accept either value.
    std::vector<Celda_> celdas{{centro.y, centro.x, 1}};
    for (int a = 0; a < Filas(); ++a)
        for (int b = 0; b < Columnas(); ++b) {
            const int v = Celda(a, b);
            if ((v == 0 || v == 1) && !(a == centro.y && b == centro.x)) celdas.push_back({a, b, v});
        }

    const int w = copia.Ancho(), h = copia.Alto();
    const int tinta = ksm_bits::Tinta(copia);
    auto bit = [&](int x, int y) { return ksm_bits::Bit(copia.filas[y], x); };
    const KSM_Punto posicion(zona.x0, zona.y0);
    std::vector<uint64_t> fila_centro(static_cast<size_t>((w + 63) / 64));
    // With h = 10 and a 3-row mask, i runs 0 to 5. A mask larger than the copy gives a negative
    // limit and no placement is tried.
    const int64_t ultima_i = int64_t{h} - Filas() - 2, ultima_j = int64_t{w} - Columnas() - 2;
    for (int64_t i = 0; i <= ultima_i; ++i) {
        // Ink of the centre row as it is now: R only ever loses ink, so a
        // position without ink here cannot fit later in this row either.
        const int yc = static_cast<int>(i) + centro.y;
        // The row is read again for each i because Copiar4Objeto erases objects from the copy;
        // inverting when ink is 0 makes ink read as 1 bits.
        ksm_bits::LeerBits(copia.filas[yc], copia.bytes_por_fila, 0, w, tinta == 0, fila_centro.data());
        // j jumps straight to the next placement whose centre lands on ink: with centre.x = 1 and
        // the next ink at column 5, j = 4. The loop stops once that column lies past ultima_j +
        // centre.x.
        for (int64_t j = ksm_bits::SiguienteUno(fila_centro.data(), centro.x, w) - centro.x; j <= ultima_j;
             j = ksm_bits::SiguienteUno(fila_centro.data(), j + 1 + centro.x, w) - centro.x) {
            bool encaja = true;
            for (const Celda_& c : celdas) {
                // A 1 cell fails on background and a 0 cell fails on ink.
                if ((bit(static_cast<int>(j) + c.columna, static_cast<int>(i) + c.fila) == tinta) != (c.valor == 1)) {
                    encaja = false;
                    break;
                }
            }
            if (encaja)
                Copiar4Objeto(*imagen, copia, KSM_Punto(static_cast<int>(j) + centro.x, yc), posicion);
        }
    }
}

std::string FILTRO_EliminaPorEstructura::Configuracion() const {
    return KSM_Filtro::Configuracion() + Parametro("MASCARA", FormatoMascara(mascara));
}
