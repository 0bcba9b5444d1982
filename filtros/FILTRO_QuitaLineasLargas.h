// FILTRO_QuitaLineasLargas: removes ruled lines from a 1-bit image in place,
// by length in millimetres at the image's resolution, horizontal and
// vertical, keeping the strokes that cross them.
//
// Aplicar(imagen, region), on `zona` (the region clipped to the image):
//   1. horizontal lines: row runs of ink at least `longitud_mm` long, a
//      run allowed to step by one row: runs taken on each pair of adjacent
//      rows (ink in either); under one at least `longitud_mm` long, the row
//      runs of both rows at least longitud / 2 pixels long (3 at least) are
//      line when they cover half of it or more;
//      vertical lines: the same on the zone turned by 90 degrees (column
//      runs); both are found on the zone as it is, so a vertical line is
//      not cut by the horizontal ones it crosses;
//   2. per column (per row for vertical lines), a stack of line pixels
//      more than `grosor_mm` thick is a mass, not a line, and stays;
//   3. when `reconstruir`, a stack stays where a stroke that is not line
//      (a row run at most `grosor_mm` wide going on one more row) touches
//      it on both sides, in the same column on one side and the same or a
//      neighbouring column on the other: the crossing of the stroke stays;
//   4. the remaining line pixels become background.
// A line that steps by rows (scanned askew) is found in its pieces that
// stay within two rows for at least `longitud_mm` (a 1-pixel line turned by
// 1 degree: 2 x 57 pixels); the one-row jogs that a 1-bit rotation leaves
// along a straightened line do not cut it.
// Lengths are turned into pixels with the image's DPI (200 when it has
// none): longitud = round(longitud_mm * DPI / 25.4), at least 8 pixels;
// grosor = round(grosor_mm * DPI / 25.4), at least 1.
// The component's QuitarLineas (FILTRO_QuitaLineas with threshold 0) stays
// as it is; this filter is the cleaning sequence's line removal.
//
// Description: <LONGITUD_MM Valor = "%4.2f"/>, <GROSOR_MM Valor = "%4.2f"/>,
// <RECONSTRUIR Valor = "SI"|"NO"/>.
// Errors (KSM_Excepcion, object "FILTRO_QuitaLineasLargas", method
// "Aplicar"): "Se intenta filtrar una imagen que no está en blanco y negro"
// for an image without 1-bit pixels; those of KSM_Filtro.
#pragma once

#include <string>

#include "KSM_Filtro.h"

class FILTRO_QuitaLineasLargas : public KSM_Filtro {
public:
    FILTRO_QuitaLineasLargas(float longitud_mm, float grosor_mm, bool reconstruir);

    void Aplicar(KSM_Imagen* imagen, KSM_Rect* region) override;
    std::string Configuracion() const override;

    // The lengths in pixels at a resolution.
    int LongitudEnPixeles(int dpi) const;
    int GrosorEnPixeles(int dpi) const;

    float longitud_mm;
    float grosor_mm;
    bool reconstruir;
};
