// KSM_FuentesMarcaje: the E-13B outlines and CMC-7 gap codes, and their drawing.
#include "KSM_FuentesMarcaje.h"

#include <algorithm>
#include <cmath>

#include "KSM_NotacionMarcaje.h"

namespace {

// E-13B outlines (ISO 1004-1 character shapes) on the half-module grid,
// every character right-aligned in its 14-cell field: thin strokes are two
// cells (one module), the heavy ones three to five.
const char* const kCero[e13b::kFilas] = {
    ".############.", "##############", "##############", "###........###", "###........###", "###........###", "###........###", "###........###", "###........###", "###........###", "###........###", "###........###", "###........###", "###........###", "###........###", "##############", "##############", ".############."};
const char* const kUno[e13b::kFilas] = {
    ".......####...", ".......####...", "........###...", "........###...", "........###...", "........###...",
    "........###...", "........###...", "........###...", "........###...", "......########", "......########",
    "......########", "......########", "......########", "......########", "......########", "......########"};
const char* const kDos[e13b::kFilas] = {
    "...###########", "...###########", "...###########", "..........####", "..........####", "..........####", "..........####", "...###########", "...###########", "...###########", "...####.......", "...####.......", "...####.......", "...####.......", "...####.......", "...###########", "...###########", "...###########"};
const char* const kTres[e13b::kFilas] = {
    "...#########..", "...#########..", "...#########..", "..........##..", "..........##..", "..........##..", "..........##..", "..........##..", "...###########", "...###########", "...###########", ".........#####", ".........#####", ".........#####", ".........#####", "...###########", "...###########", "...###########"};
const char* const kCuatro[e13b::kFilas] = {
    ".#####........", ".#####........", ".#####........", ".#####........", ".#####........", ".#####........", ".#####........", ".#####........", ".#####........", ".#####........", ".#####...#####", ".#############", ".#############", ".#############", ".........#####", ".........#####", ".........#####", ".........#####"};
const char* const kCinco[e13b::kFilas] = {
    "...###########", "...###########", "...###########", "...###........", "...###........", "...###........", "...###........", "...###########", "...###########", "...###########", "..........####", "..........####", "..........####", "..........####", "..........####", "...###########", "...###########", "...###########"};
const char* const kSeis[e13b::kFilas] = {
    ".#########....", ".#########....", ".#########....", ".####.........", ".####.........", ".####.........", ".####.........", ".####.........", ".####.........", ".####.........", ".#############", ".#############", ".####.....####", ".####.....####", ".####.....####", ".#############", ".#############", ".#############"};
const char* const kSiete[e13b::kFilas] = {
    "..############", "..############", "..############", "..........###.", "..........###.", "..........###.", "..........###.", "..........###.", ".........####.", "........#####.", ".......######.", ".......####...", ".......####...", ".......####...", ".......####...", ".......####...", ".......####...", ".......####..."};
const char* const kOcho[e13b::kFilas] = {
    ".############.", ".############.", ".############.", ".###......###.", ".###......###.", ".###......###.", ".###......###.", ".###......###.", ".############.", ".############.", "####......####", "####......####", "####......####", "####......####", "####......####", "##############", "##############", "##############"};
const char* const kNueve[e13b::kFilas] = {
    ".#############", ".#############", ".#############", ".####......###", ".####......###", ".####......###", ".####......###", ".####......###", ".#############", ".#############", ".#############", ".........#####", ".........#####", ".........#####", ".........#####", ".........#####", ".........#####", ".........#####"};
// Transit: a bar on the left, a block at the upper and the lower right.
const char* const kTransito[e13b::kFilas] = {
    "..............", ".......#######", ".......#######", "####...#######", "####...#######", "####...#######",
    "####...#######", "####..........", "####..........", "####..........", "####..........", "####..........",
    "####...#######", "####...#######", "####...#######", ".......#######", ".......#######", ".......#######"};
// On-us: two bars joined at the foot, a block at the upper right.
const char* const kCuenta[e13b::kFilas] = {
    "..............", "..............", ".......#######", ".......#######", ".......#######", "###.##.#######",
    "###.##.#######", "###.##.#######", "###.##.#######", "###.##.#######", "###.##........", "###.##........",
    "######........", "######........", "######........", "..............", "..............", ".............."};
// Amount: a bar on the left, a block at the upper middle and one at the lower right.
const char* const kImporte[e13b::kFilas] = {
    "..............", "..............", "###..####.....", "###..####.....", "###..####.....", "###..####.....",
    "###..####.....", "###..####.....", "###...........", "###.......####", "###.......####", "###.......####",
    "###.......####", "###.......####", "###.......####", "###.......####", "..............", ".............."};
// Dash: three short bars at mid height.
const char* const kGuion[e13b::kFilas] = {
    "..............", "..............", "..............", "..............", "..............", "..............",
    ".####.####.###", ".####.####.###", ".####.####.###", ".####.####.###", ".####.####.###", ".####.####.###",
    ".####.####.###", "..............", "..............", "..............", "..............", ".............."};

// Indexed by a character's position in CaracteresE13B(), so this order must stay that of that
// string: the ten digits, then transit, on-us, amount and dash.
const char* const* const kGlifos[] = {kCero, kUno,   kDos,  kTres,  kCuatro, kCinco,    kSeis,
                                      kSiete, kOcho, kNueve, kTransito, kCuenta, kImporte, kGuion};

// CMC-7 (ISO 1004-2): the two long gaps of each character; bit 5 is the
// first gap from the left. Digits have the sixth gap short; the symbols long.
struct CodigoGap {
    char c;
    int bits;
};
constexpr CodigoGap kCodigos[] = {
    {'0', 0b001100},       {'1', 0b100010},       {'2', 0b011000},       {'3', 0b101000},
    {'4', 0b100100},       {'5', 0b000110},       {'6', 0b001010},       {'7', 0b110000},
    {'8', 0b010010},       {'9', 0b010100},       {KSM_CMC7_S1, 0b100001}, {KSM_CMC7_S2, 0b010001},
    {KSM_CMC7_S3, 0b001001}, {KSM_CMC7_S4, 0b000101}, {KSM_CMC7_S5, 0b000011}};

// Shares of [a, b) inside [c, d).
double Solape(double a, double b, double c, double d) { return std::max(0.0, std::min(b, d) - std::max(a, c)); }

// Blends pixel (x, y) of the row-major raster towards tinta by the covered share, capped at 1;
// pixels outside the raster and zero coverage are skipped. The min with the old value means a
// pixel only ever gets darker: on 255 with tinta 0 and coverage 0.5, v is 127.5 and the pixel
// becomes 128, while a tinta lighter than the pixel leaves it as it was.
void Tintar(KSM_Lienzo& l, int x, int y, double cubierto, uint8_t tinta) {
    if (x < 0 || y < 0 || x >= l.ancho || y >= l.alto || cubierto <= 0) return;
    uint8_t& p = l.px[size_t(y) * l.ancho + x];
    const double v = p - std::min(1.0, cubierto) * (p - double(tinta));
    p = static_cast<uint8_t>(std::lround(std::min<double>(p, v)));
}

// Adds the coverage of the rectangle [x0, x1) x [y0, y1) (pixels) to the raster.
void Rectangulo(KSM_Lienzo& l, double x0, double y0, double x1, double y1, uint8_t tinta) {
    // Visits every pixel the rectangle touches and passes the product of its row and column
    // overlaps. For x0 = 1.5 and x1 = 3, pixels x = 1 and x = 2 get column shares 0.5 and 1.
    for (int y = int(std::floor(y0)); y < int(std::ceil(y1)); ++y) {
        const double fy = Solape(y0, y1, y, y + 1);
        for (int x = int(std::floor(x0)); x < int(std::ceil(x1)); ++x) Tintar(l, x, y, fy * Solape(x0, x1, x, x + 1), tinta);
    }
}

}  // namespace

// Built once on first call. The position of each character in it is its index into kGlifos.
const std::string& CaracteresE13B() {
    static const std::string s = std::string("0123456789") + KSM_E13B_TRANSITO + KSM_E13B_CUENTA +
                                 KSM_E13B_IMPORTE + KSM_E13B_GUION;
    return s;
}

// The CMC-7 set in the order of kCodigos, built once on first call.
const std::string& CaracteresCMC7() {
    static const std::string s = [] {
        std::string r;
        for (const auto& k : kCodigos) r += k.c;
        return r;
    }();
    return s;
}

// A character outside the set gives null, which DibujarCaracter takes as nothing to draw.
const char* const* GlifoE13B(char c) {
    const size_t i = CaracteresE13B().find(c);
    return i == std::string::npos ? nullptr : kGlifos[i];
}

// Linear search over the table; -1 marks a character with no code.
int CodigoCMC7(char c) {
    for (const auto& k : kCodigos)
        if (k.c == c) return k.bits;
    return -1;
}

// Draws nothing for an unknown font or for a character its font lacks. The character's right edge
// falls at derecha and its foot at base, both in pixels; dpi turns the font's inch dimensions into
// pixels.
void DibujarCaracter(KSM_Lienzo& l, char fuente, char c, double derecha, double base, double dpi, uint8_t tinta) {
    if (fuente == KSM_MARCAJE_FUENTE_E13B) {
        const char* const* g = GlifoE13B(c);
        if (!g) return;
        // celda is the width in pixels of one grid column (half a module), and alto is the height
        // of one grid row, so the kFilas rows together span kAlto inches.
        const double celda = e13b::kModulo / 2 * dpi, alto = e13b::kAlto * dpi / e13b::kFilas;
        // The grid is placed so that its right edge falls at derecha and its bottom at base. With
        // derecha 100 and a cell of 1.5 pixels, the 14 columns begin at 79.
        const double x0 = derecha - e13b::kColumnas * celda, y0 = base - e13b::kAlto * dpi;
        // Runs of ink along each grid row as one rectangle each.
        for (int f = 0; f < e13b::kFilas; ++f)
            for (int k = 0; k < e13b::kColumnas;) {
                if (g[f][k] != '#') {
                    ++k;
                    continue;
                }
                int fin = k;
                while (fin < e13b::kColumnas && g[f][fin] == '#') ++fin;
                // Cells k ... fin - 1 become one rectangle with fractional edges, so cell
                // boundaries that fall between pixels are shaded partly by Rectangulo.
                Rectangulo(l, x0 + k * celda, y0 + f * alto, x0 + fin * celda, y0 + (f + 1) * alto, tinta);
                k = fin;
            }
    } else if (fuente == KSM_MARCAJE_FUENTE_CMC7) {
        const int bits = CodigoCMC7(c);
        if (bits < 0) return;
        // The strokes from the right: the last stroke's right edge at `derecha`.
        double centro = derecha - cmc7::kTrazo / 2 * dpi;
        // Collects the seven stroke centres from right to left: the rightmost first, then one more
        // past each gap.
        std::vector<double> centros{centro};
        for (int gap = 5; gap >= 0; --gap) {
            // Step gap reads bit 5 - gap, so the rightmost gap uses bit 0 and the leftmost uses
            // bit 5; with bits 0b100000, only the last step, into the leftmost stroke, is long.
            // kLargo and kCorto are distances between stroke centres in inches.
            centro -= ((bits >> (5 - gap)) & 1 ? cmc7::kLargo : cmc7::kCorto) * dpi;
            centros.push_back(centro);
        }
        // Each stroke is kTrazo wide and kAlto tall, centred on its centre and standing on base.
        for (double cx : centros)
            Rectangulo(l, cx - cmc7::kTrazo / 2 * dpi, base - cmc7::kAlto * dpi, cx + cmc7::kTrazo / 2 * dpi, base,
                       tinta);
    }
}

// linea[0] names the font, and each later character takes one pitch; a space takes its pitch but
// draws nothing. An empty line draws nothing, and so does a line holding only the font code.
void DibujarLinea(KSM_Lienzo& l, const std::string& linea, double x0, double base, double dpi, uint8_t tinta) {
    if (linea.empty()) return;
    const char fuente = linea[0];
    // Any font code other than CMC-7 takes the E-13B pitch, though DibujarCaracter then draws
    // nothing unless the code is E-13B.
    const double paso = (fuente == KSM_MARCAJE_FUENTE_CMC7 ? cmc7::kPaso : e13b::kPaso) * dpi;
    // The cell's right edge: E-13B characters fill 0.091 in of the pitch.
    double derecha = x0 + (fuente == KSM_MARCAJE_FUENTE_CMC7 ? 0.1 : e13b::kColumnas * e13b::kModulo / 2) * dpi;
    // derecha moves one pitch per character, so the right edge of character i lies (i - 1) pitches
    // past the first character's.
    for (size_t i = 1; i < linea.size(); ++i, derecha += paso)
        if (linea[i] != ' ') DibujarCaracter(l, fuente, linea[i], derecha, base, dpi, tinta);
}
