// KSM_LineaCodigo: reading the E-13B or CMC-7 code line from a cheque image.
//
// Offers:
//   LeerLineaCodigo(imagen, fuente)   the code line of a front (or of the
//                                     code-line band alone), in the stored
//                                     notation of KSM_NotacionMarcaje.h
//   DigitoControlRuta(d)              whether nine routing digits pass the
//                                     3-7-1 check
//   CamposCMC7Validos(linea)          whether a stored CMC-7 line has the
//                                     fields S1 8 S1 10 S3 12 S2
//
// The image may be 1-bit or grey (thresholded first with the local threshold
// of the cleaning) or colour, at any resolution: its tag is used when it is
// plausible (150 ... 650 dpi), else the resolution comes from the height of
// the characters found. The line is looked for in the bottom inch of a whole
// cheque (anywhere in a short band); a cheque upside down is turned. Skew of
// a few degrees is followed along the line. The font is found from the
// shapes (thin vertical strokes: CMC-7) unless the caller names it.
//
// E-13B characters are matched against the outlines of the font drawn at the
// image's resolution; CMC-7 characters by the widths of their six gaps. A
// character that matches no outline clearly comes back as
// KSM_MARCAJE_ILEGIBLE, never guessed. An E-13B routing field (nine digits
// between two transit symbols) that fails its check digit is never returned
// as read: its least certain digits are marked unreadable.
//
// Errors (KSM_Excepcion, object "KSM_LineaCodigo"): an image without pixels
// ("Imagen sin bitmap"), a font letter other than 'E', 'C' or 0 ("Fuente no
// valida"). An image with no code line gives an empty `linea`.
#pragma once

#include <string>
#include <vector>

#include "KSM_Imagen.h"
#include "KSM_Rect.h"

struct KSM_CaracterLeido {
    char caracter = 0;   // stored notation; KSM_MARCAJE_ILEGIBLE when unread
    KSM_Rect caja;       // on the image as given (inclusive coordinates)
    int confianza = 0;   // 0 ... 100
};

struct KSM_LineaLeida {
    std::string linea;   // font letter then the characters; empty: no line
    char fuente = 0;     // KSM_MARCAJE_FUENTE_E13B or _CMC7, 0 when none
    int confianza = 0;   // the least certain character's confidence
    int dpi = 0;         // resolution used
    bool girada = false; // the image was read turned 180 degrees
    double inclinacion = 0;  // degrees, positive when the line climbs to the right
    bool campos_validos = false;  // check digit / field lengths passed
    std::vector<KSM_CaracterLeido> caracteres;
    int Ilegibles() const;
};

// fuente: KSM_MARCAJE_FUENTE_E13B, KSM_MARCAJE_FUENTE_CMC7, or 0 to find it.
KSM_LineaLeida LeerLineaCodigo(const KSM_Imagen& imagen, char fuente = 0);

bool DigitoControlRuta(const std::string& nueve_digitos);
bool CamposCMC7Validos(const std::string& linea);
