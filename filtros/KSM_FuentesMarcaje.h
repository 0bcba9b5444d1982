// KSM_FuentesMarcaje: the two bank code-line fonts as tables, and their drawing.
//
// Offers:
//   namespace e13b / cmc7      the fonts' physical dimensions (inches)
//   GlifoE13B(c)               the E-13B outline of a stored character (digits
//                              and the four symbols) on the font's grid: 14 x 18
//                              cells of half the 0.013 in module, '#' ink,
//                              right-aligned in the character's cell
//   CodigoCMC7(c)              the CMC-7 gap pattern of a stored character
//                              (digits and S1 ... S5): bit i (from the left)
//                              set when gap i between the seven strokes is long
//   CaracteresE13B/CMC7()      the stored characters of each font, table order
//   DibujarCaracter(...)       a character drawn into a grey raster at a
//                              resolution, with its right edge and baseline given
//
// Characters are those of the stored notation (KSM_NotacionMarcaje.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e13b {
constexpr double kPaso = 0.125;        // character pitch
constexpr double kAlto = 0.117;        // character height
constexpr double kModulo = 0.013;      // the outline grid's unit
constexpr int kColumnas = 14;          // grid cells across (half modules)
constexpr int kFilas = 18;             // grid cells down
}  // namespace e13b

namespace cmc7 {
constexpr double kPaso = 0.130;        // character pitch
constexpr double kAlto = 0.117;        // character height (stroke length)
constexpr double kTrazo = 0.0059;      // stroke width (0.15 mm)
constexpr double kCorto = 0.0118;      // stroke centre to centre over a short gap (0.30 mm)
constexpr double kLargo = 0.0197;      // stroke centre to centre over a long gap (0.50 mm)
}  // namespace cmc7

// The 18 rows of the outline, or nullptr when `c` is no E-13B character.
const char* const* GlifoE13B(char c);
// The six-bit gap pattern, or -1 when `c` is no CMC-7 character.
int CodigoCMC7(char c);
const std::string& CaracteresE13B();
const std::string& CaracteresCMC7();

// A grey raster, 0 black, 255 white, row-major.
struct KSM_Lienzo {
    int ancho = 0, alto = 0;
    std::vector<uint8_t> px;
};

// Draws `c` of font 'E' or 'C' with ink `tinta` (the darker of what is there
// and the ink wins), its cell's right edge at `derecha` and its baseline at
// `base` (pixels), at `dpi`. Each pixel is inked by the share of it the
// outline covers (anti-aliased). Unknown characters draw nothing.
void DibujarCaracter(KSM_Lienzo& l, char fuente, char c, double derecha, double base, double dpi,
                     uint8_t tinta = 0);
// The x of the right edge of each character of a line drawn from `x0` at `dpi`
// (pitch of the font), and draws them; `linea` starts with its font letter.
void DibujarLinea(KSM_Lienzo& l, const std::string& linea, double x0, double base, double dpi, uint8_t tinta = 0);
