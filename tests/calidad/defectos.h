// defectos.h: the defect generator the image-quality tests and the bench
// share. Clean cheques (the virtual scanner's drawings, the real cheque and
// cheque-sized cuts of the real pages of the test data) go through a
// simulated capture: turned about their centre, laid on a black or white
// scanner background, cropped with a small margin, stored 1-bit (Group 4)
// or grey (JPEG); one defect of a known size is injected on the way and its
// truth recorded.
//
// Offers:
//   Papel                    a clean side: grey pixels (255 white) and dpi
//   PapelesLimpios()         the clean fronts and rears: virtual scanner (its
//                            8 drawings, through the device library named by
//                            KESMO_ESCANER_SO), real cheque, real pages
//   Clase, NombreClase(c)    the defect classes; PruebaDeClase(c) the test
//                            id that must catch each
//   Opciones                 capture settings (grey or 1-bit, background,
//                            angle, margins, seed)
//   Capturar(anverso, reverso, clase, tamano, opciones) -> Documento
//       both sides captured, the defect on the front (on the rear for the
//       front-rear mismatch), bytes of each side as stored, and the truth:
//       values named as the tests name their measures
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KSM_Imagen.h"

namespace defectos {

struct Papel {
    std::string nombre;
    int ancho = 0, alto = 0, dpi = 200;
    bool gris = false;          // stored grey (else 1-bit)
    std::vector<uint8_t> px;    // 255 white
};

enum class Clase {
    limpio, pequeno, esquina, borde, encuadre, inclinacion, grande, superpuesto, desvaido, oscurecido, rayas,
    comprimido_minimo, comprimido_maximo, motas, distintos, calco, desenfoque
};
constexpr int kClases = 17;

const char* NombreClase(Clase c);
int PruebaDeClase(Clase c);  // 0 for limpio

struct Opciones {
    bool gris = false;
    bool fondo_negro = true;
    double angulo = 0.0;          // degrees, positive counter-clockwise
    double margen[4] = {0.02, 0.02, 0.02, 0.02};  // top, bottom, left, right (inches)
    uint32_t semilla = 1;
    int donde = 0;                // which corner or edge (0 ... 3)
};

struct Documento {
    std::unique_ptr<KSM_Imagen> anverso, reverso;
    int64_t bytes_anverso = 0, bytes_reverso = 0;
    std::map<std::string, double> verdad;
};

// Pairs of (front, rear) clean sides. A real page has no rear of its own: it
// takes the virtual scanner's first rear.
std::vector<std::pair<Papel, Papel>> PapelesLimpios();

Documento Capturar(const Papel& anverso, const Papel& reverso, Clase clase, double tamano, const Opciones& o);

}  // namespace defectos
