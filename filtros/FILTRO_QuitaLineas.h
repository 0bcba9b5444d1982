// FILTRO_QuitaLineas: removes ruled lines from a 1-bit image in place and,
// optionally, re-draws the short strokes that crossed them.
//
// Aplicar(imagen, region):
//   1. candidates: every run of ink (bit value 1) of a row of `zona` at least
//      umbral_linea long, clipped to `zona` and kept when it still spans
//      more than its end columns (start < zona.x1 and zona.x0 < end), is
//      drawn on an auxiliary image of the image's size and appended to
//      `tramos`;
//   2. the auxiliary image is labelled with 4-connectivity; every object
//      whose box passes EsLinea goes to `lineas`, and every candidate run
//      whose first pixel lies inside such a box is erased from the image;
//   3. FILTRO_EliminaMenorQueCaja(umbral_linea, 2) clears the remains in
//      `zona`;
//   4. when `reconstruir`, for every line box the short runs (at most 31
//      pixels) just above and just below it, within its columns widened by
//      4, are joined by ink lines where they are identical or nearly meet
//      (|min(ends) - max(starts)| <= 4); only for boxes whose row above is
//      at least 1 and whose row below is inside the image.
// Nothing happens when `zona` is empty. Candidate runs are found through an
// index of the first run of every row rather than a map of the zone; the
// runs erased are the same.
//
// EsLinea(w, h, dpi): not a line when h < trunc(dpi * 0.5 * 0.04) and
// w < 2 * umbral_linea; otherwise a line when w / h (integer division) >=
// trunc(dpi * 0.87 * 0.04) (4 and 6 at 200 dpi, 6 and 10 at 300 dpi).
//
// Description: <RECONSTRUIR Valor = "SI"|"NO"/>, <UMBRAL_LINEA Valor = "n"/>.
// Errors (KSM_Excepcion, object "FILTRO_QuitaLineas", method "Aplicar"):
// "Se intenta filtrar una imagen que no está en blanco y negro" for an image
// without 1-bit pixels; those of KSM_Filtro, the labelling and the image
// model.
#pragma once

#include <string>
#include <vector>

#include "KSM_Filtro.h"
#include "KSM_Intervalo.h"
#include "KSM_Rect.h"

class FILTRO_QuitaLineas : public KSM_Filtro {
public:
    FILTRO_QuitaLineas(bool reconstruir, int umbral_linea);

    void Aplicar(KSM_Imagen* imagen, KSM_Rect* region) override;
    std::string Configuracion() const override;

    bool EsLinea(int ancho, int alto, int dpi) const;

    KSM_Imagen* imagen = nullptr;
    std::vector<KSM_Intervalo> tramos;
    std::vector<KSM_Rect> lineas;
    int num_lineas = 0;
    bool reconstruir;
    int umbral_linea;

private:
    void BuscarCandidatos(KSM_Imagen& lineas_img);
    void BorrarTramosEn(const KSM_Rect& caja);
    void Reconectar();

    std::vector<int32_t> primer_tramo_;  // zona height + 1 entries into tramos
};
