// FILTRO_QuitaLineasLargas: removes ruled lines from a 1-bit image in place,
// by length in millimetres at the image's resolution, horizontal and
// vertical, keeping the strokes that cross them.
//
// Aplicar(imagen, region), on `zona` (the region clipped to the image):
//   1. horizontal pass: a line is a row run of ink at least `longitud_mm`
//      long (gaps of one pixel inside it are bridged, only ink is erased);
//      a column of line pixels more than `grosor_mm` high is a mass, not a
//      line, and stays;
//   2. when `reconstruir`, the line pixels of a column stay where ink that
//      is not line touches them both above and below (the column or its
//      neighbours): a stroke crossing the line keeps its crossing;
//   3. vertical pass: the same on the zone turned by 90 degrees.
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
