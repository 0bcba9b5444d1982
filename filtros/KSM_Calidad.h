// KSM_Calidad: the sixteen image-quality tests of a cheque, on its front and
// rear as stored, against the thresholds of a profile (KSM_PerfilCalidad).
//
// Offers:
//   KSM_LadoCalidad      one side: its image (1-bit or 8-bit grey; colour is
//                        read as grey), the bytes of its stored record (-1
//                        unknown) and, when the cleaning measured it, the
//                        skew of its text
//   KSM_PruebaCalidad    one test's outcome: id 1 ... 16, name, side
//                        (anverso, reverso or par), result (pasa, falla,
//                        no_evaluada and why), measures and thresholds with
//                        their units in their names, severity, record 54
//                        field it feeds
//   KSM_InformeCalidad   the outcomes of a document, ordered by id then side;
//                        Pasa() (no reject-level failure), Sospechosa()
//   AnalizarCalidad(anverso, reverso, perfil) -> KSM_InformeCalidad
//   NombrePrueba(id), CampoRegistro54(id)
//
// The paper is told from the scanner's background by the leading runs of
// background from each image edge (1-bit: ink, the surround of a black
// background, with gaps under 1 mm bridged as the cleaning's
// QuitarFondoNegro does; grey: the level of the image's outer ring against
// the paper's, black or white backgrounds alike). Straight lines fitted to
// the four paper edges (a median-slope start, then least squares on the
// points within 2 pixels) give the size, the skew of the paper (not of the
// text) and the four corners; the tears, folds and steps are the edge
// profiles' departures from those lines. A 1-bit side scanned on white has
// no visible edges: its paper is the whole image, and its skew is the text's
// (KSM_InclinacionPrecisa, or the cleaning's measure when given).
//
// Order and dependencies: a failed geometric test leaves those resting on it
// not run (no_evaluada, with the reason): corners and edges rest on size and
// piggyback; skew on piggyback; the front-rear comparison on every
// geometric test of both sides; streaks, specks and carbon on too dark; focus
// on too light and too dark. Content measures are taken on the paper only.
//
// Errors: KSM_Excepcion (object "KSM_Calidad", method "AnalizarCalidad") for
// a front without pixels or a side whose buffer is neither 1, 8 nor 24 bits.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "KSM_Imagen.h"
#include "KSM_PerfilCalidad.h"

constexpr int kPruebasCalidad = 16;

enum class KSM_CaraCalidad { anverso, reverso, par };
enum class KSM_ResultadoCalidad { pasa, falla, no_evaluada };

struct KSM_LadoCalidad {
    const KSM_Imagen* imagen = nullptr;
    int64_t bytes = -1;
    bool inclinacion_conocida = false;
    float inclinacion_texto = 0.0f;
};

struct KSM_PruebaCalidad {
    int id = 0;
    std::string nombre;
    KSM_CaraCalidad cara = KSM_CaraCalidad::anverso;
    KSM_ResultadoCalidad resultado = KSM_ResultadoCalidad::no_evaluada;
    std::string motivo;  // why not run
    KSM_SeveridadCalidad severidad = KSM_SeveridadCalidad::rechazo;
    int registro54 = 0;
    std::vector<std::pair<std::string, double>> medidas;
    std::vector<std::pair<std::string, double>> umbral;
    double Medida(const std::string& clave, double si_no = -1.0) const;
};

struct KSM_InformeCalidad {
    std::vector<KSM_PruebaCalidad> pruebas;
    bool Pasa() const;
    bool Sospechosa() const;
    // The outcome of test id on a side; null when absent.
    const KSM_PruebaCalidad* Prueba(int id, KSM_CaraCalidad cara) const;
};

const char* NombrePrueba(int id);
int CampoRegistro54(int id);
const char* NombreCara(KSM_CaraCalidad cara);
const char* NombreResultado(KSM_ResultadoCalidad r);

KSM_InformeCalidad AnalizarCalidad(const KSM_LadoCalidad& anverso, const KSM_LadoCalidad& reverso,
                                   const KSM_PerfilCalidad& perfil);
