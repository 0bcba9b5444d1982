// FILTRO_Rotacion: rotation of a 1-bit image in place by an angle in
// degrees (positive turns it clockwise as displayed) about a centre.
//
// Every result pixel (x, y), row padding included, takes the source pixel
// (floor(X / 2^20), floor(Y / 2^20)) with X = X0 + y*S + x*C and
// Y = Y0 + y*C - x*S, the 20-bit fixed-point values of the angle's sine and
// cosine and of the mapped origin; it is ink when that position lies inside
// the image and holds ink, background otherwise. Positions are kept in
// 64 bits, so no image size or angle wraps them.
//
// Why a run has two lengths: along a result row the source column gains
// C / 2^20 < 1 per pixel and the source row S / 2^20. The column therefore
// repeats once every 2^20 / (2^20 - C) pixels and the row changes once every
// 2^20 / |S| pixels; neither is a whole number in general, so, as in a
// Bresenham line, the runs between two breaks are q or q + 1 pixels long
// (q the whole part), the longer one whenever the carried fraction has
// reached the threshold. Small angles (at most 8 row changes and one
// repeated column in 64 pixels: up to about 7 degrees, which covers
// deskewing) therefore go 64 result pixels at a time, each word blended
// from the whole source words of the rows it crosses; the source rows are
// read in place and only those the result is about to overwrite are saved,
// in a ring of a few hundred rows. Other angles go pixel by pixel from a
// copy of the image.
//
// Quality: nearest neighbour on a 1-bit image, no smoothing. Straight edges
// come out as steps, strokes one pixel wide may break or thicken by a pixel
// at the steps, and every rotation loses detail (rotating back does not
// restore the original). Ink turned out of the image is lost; the corners
// brought in are background.
//
// Size, origin, background and ink values stay. With a null region the
// whole image turns about (origen_x, origen_y). With a region, the region
// (clipped to the image) is copied to the top-left corner of a square
// canvas whose side is its diagonal, turned about the canvas centre, and
// the image becomes that canvas, with its origin at the region's corner;
// *region is then set to the whole new image.
//
// Description elements ANGULO_GIRO ("%4.2f"), ORIGEN_X, ORIGEN_Y.
// Errors (KSM_Excepcion, object "FILTRO_Rotacion", method "Aplicar"): those
// of KSM_Filtro::Aplicar, and an image that is not 1-bit ("Se intenta girar
// una imagen que no está en blanco y negro").
#pragma once

#include <string>

#include "KSM_Filtro.h"

class FILTRO_Rotacion : public KSM_Filtro {
public:
    FILTRO_Rotacion(float angulo, int origen_x, int origen_y);

    void Aplicar(KSM_Imagen* imagen, KSM_Rect* region) override;
    std::string Configuracion() const override;

    float angulo;
    int origen_x;
    int origen_y;
};
