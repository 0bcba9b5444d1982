// KSM_Calidad: the sixteen image-quality tests of a cheque (KSM_Calidad.h).
#include "KSM_Calidad.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <numeric>

#include "KSM_Etiquetado.h"
#include "KSM_Excepcion.h"
#include "KSM_InclinacionPrecisa.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSegmentos = 16;  // row segments of the carbon-band test

// Test ids, in the industry's order.
enum Id {
    // The values run 1 to 16 from kInsuficiente. NombrePrueba and CampoRegistro54 index kNombres
    // by id - 1, so the table's entries must stay in this order.
    kInsuficiente = 1, kEsquinas, kBordes, kEncuadre, kInclinacion, kExcesivo, kSuperpuesto, kClara, kOscura,
    kRayas, kComprimidoMinimo, kComprimidoMaximo, kPuntos, kDistintos, kCalco, kDesenfoque
};

struct Nombre {
    const char* nombre;
    int registro54;  // field of the image view analysis record it feeds
};
// Record 54 fields: 6 partial image, 7 excessive skew, 8 piggyback, 9 too
// light or too dark, 10 streaks and bands, 11 below minimum size, 12 above
// maximum size, 5 the bank's own tests.
constexpr Nombre kNombres[kPruebasCalidad] = {
    {"tamano_insuficiente", 6},       {"esquinas_dobladas_o_rotas", 6}, {"bordes_doblados_o_rotos", 6},
    {"error_de_encuadre", 6},         {"inclinacion_excesiva", 7},      {"tamano_excesivo", 8},
    {"documento_superpuesto", 8},     {"demasiado_clara", 9},           {"demasiado_oscura", 9},
    {"rayas_y_bandas", 10},           {"tamano_comprimido_minimo", 11}, {"tamano_comprimido_maximo", 12},
    {"ruido_de_puntos", 5},           {"anverso_reverso_distintos", 6}, {"banda_de_calco", 10},
    {"desenfoque", 5}};

// The order matches the corner index c (0 TL, 1 TR, 2 BL, 3 BR) used by MedirEsquina and the esq
// array.
const char* const kEsquinasZona[4] = {"superior_izquierda", "superior_derecha", "inferior_izquierda",
                                      "inferior_derecha"};
// The order matches the edge index k (0 top, 1 bottom, 2 left, 3 right) used by MedirDesvio and
// the margin test.
const char* const kBordesZona[4] = {"superior", "inferior", "izquierdo", "derecho"};

// A straight line v = a + b u (u, v in pixels).
struct Recta {
    double a = 0.0, b = 0.0;
    // Number of points in the last successful least-squares pass; it stays 0 when only the median
    // fit or the anchor was kept.
    int n = 0;
    double En(double u) const { return a + b * u; }
};

// v is taken by value, so nth_element reorders a copy. For an even count the upper middle element
// is returned, for example 3 from {1, 2, 3, 4}; an empty set gives 0.
double Mediana(std::vector<double> v) {
    if (v.empty()) return 0.0;
    const size_t m = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(m), v.end());
    return v[m];
}

// Median slope of point pairs a quarter of the set apart, then least squares on the
// points near it, twice.
Recta Ajustar(const std::vector<std::array<double, 2>>& p, double ancla) {
    Recta r;
    r.a = ancla;
    // With fewer than four points the line stays flat at the anchor (b = 0, n = 0).
    if (p.size() < 4) return r;
    // Pairs a quarter of the set apart: pairs on one straight stretch
    // outnumber those across a step, even with a step near the middle.
    const size_t m = p.size() / 4;
    std::vector<double> pend;
    pend.reserve(p.size() - m);
    for (size_t i = 0; i + m < p.size(); ++i)
        if (p[i + m][0] != p[i][0]) pend.push_back((p[i + m][1] - p[i][1]) / (p[i + m][0] - p[i][0]));
    r.b = Mediana(pend);
    std::vector<double> cortes;
    cortes.reserve(p.size());
    for (const auto& q : p) cortes.push_back(q[1] - r.b * q[0]);
    r.a = Mediana(cortes);
    // Each pass refits on all points within the tolerance of the current line, first 2 pixels and
    // then 1.5, so outliers such as corners or steps drop out.
    for (double tolerancia : {2.0, 1.5}) {
        double su = 0, sv = 0, suu = 0, suv = 0;
        int n = 0;
        for (const auto& q : p) {
            if (std::fabs(q[1] - r.En(q[0])) > tolerancia) continue;
            su += q[0], sv += q[1], suu += q[0] * q[0], suv += q[0] * q[1];
            ++n;
        }
        // det is n squared times the variance of u among the kept points; it is zero when they all
        // share one u.
        const double det = n * suu - su * su;
        // When the pass is degenerate the previous line is kept, with its n, and no further pass
        // runs.
        if (n < 4 || det <= 0) break;
        r.b = (n * suv - su * sv) / det;
        r.a = (sv - r.b * su) / n;
        r.n = n;
    }
    return r;
}

// One side read for the tests.
class Lado {
public:
    Lado(const KSM_Imagen& img, const KSM_LadoCalidad& datos);

    int W = 0, H = 0;
    // 200 dpi is used when the image gives no resolution.
    double dpix = 200, dpiy = 200;
    bool gris = false;
    bool papel = false;  // some paper found
    // A negative value means the stored size is unknown; the two compressed-size tests then record
    // a reason instead of a result.
    int64_t bytes = -1;
    // Paper bounds per row (izq inclusive, der exclusive) and per column.
    std::vector<int> izq, der, sup, inf;
    std::vector<uint8_t> llena;  // rows read as background inside the paper: a streak
    // fila1 = -1 and col1 = -1 stand for no paper until Geometria sets them.
    int fila0 = 0, fila1 = -1, col0 = 0, col1 = -1;  // paper's bounding box
    Recta rsup, rinf, rizq, rder;
    // An edge is visible when at least half its points have background beyond them and its fit
    // kept at least 8 points.
    bool visible[4] = {false, false, false, false};  // sup, inf, izq, der
    // Intersections of the fitted lines, in pixels.
    double esq_x[4] = {}, esq_y[4] = {};                // TL, TR, BL, BR
    // Width and height are in inches; angulo is in degrees.
    double ancho_pul = 0, alto_pul = 0, angulo = 0;
    int bordes_usados = 0;
    int64_t pixeles_papel = 0;
    // Grey levels (grey sides).
    int nivel_papel = 255, nivel_tinta = 0, nivel_fondo = 255;

    // Rows filled as a streak read as ink over their whole width. A 1-bit row stores pixel x in
    // bit 7 - (x & 7) of byte x >> 3, most significant bit first, and the bit is compared with the
    // image's ink value. A grey pixel is ink below umbral_tinta_.
    bool EsTinta(int x, int y) const {
        if (llena[y]) return true;
        if (!gris) return ((bn_->filas[y][x >> 3] >> (7 - (x & 7))) & 1) == bn_->tinta;
        return gris_[static_cast<size_t>(y) * W + x] < umbral_tinta_;
    }
    // gris_ is filled only for grey sides, so this is valid only when gris is true.
    int Nivel(int x, int y) const { return gris_[static_cast<size_t>(y) * W + x]; }
    // This is the caller's image on a 1-bit side and the side's own thresholded image otherwise.
    const KSM_Imagen& ImagenTinta() const { return *bn_; }

    // Depth into the paper from the fitted line at position t along edge
    // k (0 top, 1 bottom, 2 left, 3 right); no paper there: a large depth.
    double Profundidad(int k, int t) const;

private:
    // On a 1-bit side background means ink, so the scanner's surround is taken to be dark. On a
    // grey side, background is above umbral_fondo_ for a white surround and below it otherwise.
    bool EsFondo(int x, int y) const {
        if (!gris) return EsTinta(x, y);
        const int v = gris_[static_cast<size_t>(y) * W + x];
        return fondo_blanco_ ? v > umbral_fondo_ : v < umbral_fondo_;
    }
    template <class F>
    int Corrida(int n, F fondo) const;
    void Geometria(const KSM_LadoCalidad& datos);

    // bn_ does not own the image on a 1-bit side, so the caller's image must outlive the Lado.
    const KSM_Imagen* bn_ = nullptr;
    std::unique_ptr<KSM_Imagen> tinta_propia_;
    std::vector<uint8_t> gris_;
    int umbral_tinta_ = 128, umbral_fondo_ = 64;
    bool fondo_blanco_ = false;
    // Gaps shorter than about 1 mm are bridged by Corrida; at 200 dpi, 200 / 25.4 = 7.87 rounds to
    // 8, and the value is never below 2.
    int hueco_ = 8;
};

// The result is the smallest level at which the running count exceeds q * (total - 1), truncated.
// For example, 101 pixels and q = 0.5 give target 50, the level of the 51st darkest pixel. An
// empty histogram gives 0.
int Percentil(const std::array<int64_t, 256>& h, double q) {
    const int64_t total = std::accumulate(h.begin(), h.end(), int64_t{0});
    if (total == 0) return 0;
    const int64_t objetivo = static_cast<int64_t>(q * static_cast<double>(total - 1));
    int64_t acumulado = 0;
    for (int i = 0; i < 256; ++i) {
        acumulado += h[i];
        if (acumulado > objetivo) return i;
    }
    return 255;
}

Lado::Lado(const KSM_Imagen& img, const KSM_LadoCalidad& datos) {
    W = img.Ancho();
    H = img.Alto();
    // The horizontal resolution falls back to DPI and then to 200; the vertical one falls back to
    // the horizontal one.
    dpix = img.DPIX() > 0 ? img.DPIX() : (img.DPI() > 0 ? img.DPI() : 200);
    dpiy = img.DPIY() > 0 ? img.DPIY() : dpix;
    bytes = datos.bytes;
    hueco_ = std::max(2, static_cast<int>(std::lround(dpix / 25.4)));
    const int bits = img.BitsPorPixel();
    // The caller's 1-bit image is read in place; other depths (8 and 24, as checked by
    // AnalizarCalidad) are copied to grey.
    if (bits == 1) {
        bn_ = &img;
    } else {
        gris = true;
        gris_.resize(static_cast<size_t>(W) * H);
        for (int y = 0; y < H; ++y) {
            const uint8_t* f = img.filas[y];
            uint8_t* g = &gris_[static_cast<size_t>(y) * W];
            if (bits == 8) {
                std::copy(f, f + W, g);
            } else {
                for (int x = 0; x < W; ++x)
                    g[x] = static_cast<uint8_t>((28 * f[3 * x] + 150 * f[3 * x + 1] + 76 * f[3 * x + 2]) >> 8);
            }
        }
        // Levels: the outer ring is the scanner's background (or paper, on
        // a cropped side); the centre's bright and dark ends paper and ink.
        std::array<int64_t, 256> anillo{}, centro{};
        // The ring is the outermost row and column on each side; the centre is the middle half in
        // each direction.
        for (int x = 0; x < W; ++x) ++anillo[Nivel(x, 0)], ++anillo[Nivel(x, H - 1)];
        for (int y = 0; y < H; ++y) ++anillo[Nivel(0, y)], ++anillo[Nivel(W - 1, y)];
        for (int y = H / 4; y < H - H / 4; ++y)
            for (int x = W / 4; x < W - W / 4; ++x) ++centro[Nivel(x, y)];
        nivel_fondo = Percentil(anillo, 0.5);
        nivel_papel = Percentil(centro, 0.8);
        nivel_tinta = Percentil(centro, 0.01);
        // A white background is brighter than the paper: only levels close
        // to it count, so light paper near the edges stays paper.
        fondo_blanco_ = nivel_fondo >= 200 && nivel_fondo - nivel_papel >= 12;
        umbral_fondo_ = fondo_blanco_ ? nivel_fondo - std::max(6, (nivel_fondo - nivel_papel) / 3)
                                      : (nivel_tinta + nivel_papel) / 2;
        umbral_tinta_ = (nivel_tinta + nivel_papel) / 2;
        // The side's own ink image has a bit set for each grey pixel below umbral_tinta_, so speck
        // labelling and the skew fallback work on grey sides too.
        auto t = std::make_unique<KSM_Imagen>(W, H, 0, static_cast<int>(dpix), static_cast<int>(dpiy));
        for (int y = 0; y < H; ++y) {
            uint8_t* f = t->filas[y];
            const uint8_t* g = &gris_[static_cast<size_t>(y) * W];
            for (int x = 0; x < W; ++x)
                if (g[x] < umbral_tinta_) f[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
        tinta_propia_ = std::move(t);
        bn_ = tinta_propia_.get();
    }
    // Geometria must come after the levels, since EsFondo reads the thresholds set above.
    Geometria(datos);
}

// Length of the run of background from position 0 along a line of n pixels,
// gaps shorter than hueco_ bridged; n when the whole line is background.
template <class F>
int Lado::Corrida(int n, F fondo) const {
    // 0 means the paper (non-background) starts at the line's first pixel.
    if (n == 0 || !fondo(0)) return 0;
    int fin = 1, hueco = 0;
    for (int i = 1; i < n; ++i) {
        if (fondo(i)) {
            fin = i + 1;
            hueco = 0;
        } else if (++hueco >= hueco_) {
            return fin;
        }
    }
    // A line ending on background reports n, that is no paper, even if it crossed short gaps.
    return hueco == 0 ? n : fin;
}

void Lado::Geometria(const KSM_LadoCalidad& datos) {
    // izq = W with der = 0 (and sup = H with inf = 0) marks a row or column without paper, which
    // every later test reads as izq >= der.
    izq.assign(H, W), der.assign(H, 0), sup.assign(W, H), inf.assign(W, 0);
    // llena must be sized before the runs below, because EsFondo on a 1-bit side goes through
    // EsTinta, which reads it.
    llena.assign(H, 0);
    for (int y = 0; y < H; ++y) {
        const int i = Corrida(W, [&](int x) { return EsFondo(x, y); });
        if (i == W) continue;
        izq[y] = i;
        // der is exclusive: W minus the run of background from the right.
        der[y] = W - Corrida(W, [&](int x) { return EsFondo(W - 1 - x, y); });
        pixeles_papel += der[y] - izq[y];
    }
    // The column bounds get no streak repair, so the columns' box can differ from the rows'.
    for (int x = 0; x < W; ++x) {
        const int s = Corrida(H, [&](int y) { return EsFondo(x, y); });
        if (s == H) continue;
        sup[x] = s;
        inf[x] = H - Corrida(H, [&](int y) { return EsFondo(x, H - 1 - y); });
    }
    while (fila0 < H && izq[fila0] >= der[fila0]) ++fila0;
    fila1 = H - 1;
    while (fila1 >= 0 && izq[fila1] >= der[fila1]) --fila1;
    // A dark streak across the paper joins the background on both sides, so
    // its rows show no paper: rows inside the paper with paper above and
    // below, no further than 0.1 in, take the bounds of the row above and
    // are marked all ink.
    const int cerca = std::max(2, static_cast<int>(0.1 * dpiy));
    for (int y = fila0 + 1; y < fila1; ++y) {
        if (izq[y] < der[y]) continue;
        int fin = y;
        while (fin < fila1 && izq[fin] >= der[fin]) ++fin;
        if (fin - y > cerca) {
            y = fin;
            continue;
        }
        for (int k = y; k < fin; ++k) {
            izq[k] = izq[y - 1], der[k] = der[y - 1];
            llena[k] = 1;
            pixeles_papel += der[k] - izq[k];
        }
        y = fin;
    }
    while (col0 < W && sup[col0] >= inf[col0]) ++col0;
    col1 = W - 1;
    while (col1 >= 0 && sup[col1] >= inf[col1]) --col1;
    // Paper needs rows, columns and at least one paper pixel; without it, every later measurement
    // is skipped.
    papel = fila0 <= fila1 && col0 <= col1 && pixeles_papel > 0;
    if (!papel) return;

    // Edge points, the ends (corners) left out.
    std::vector<std::array<double, 2>> p[4];
    int con_fondo[4] = {0, 0, 0, 0};
    // 15 % of the paper's span is skipped at each end. For example, columns 100 ... 1100 give cx =
    // 150, so points are taken from x = 250 to 950.
    const int cx = (col1 - col0) * 15 / 100, cy = (fila1 - fila0) * 15 / 100;
    for (int x = col0 + cx; x <= col1 - cx; ++x) {
        if (sup[x] >= inf[x]) continue;
        // Points sit at pixel centres (x + 0.5); the bottom and right bounds are exclusive, so
        // their lines run just outside the paper.
        p[0].push_back({x + 0.5, double(sup[x])});
        p[1].push_back({x + 0.5, double(inf[x])});
        // This counts positions where background lies beyond the edge, not where the paper reaches
        // the frame; visible needs at least half of them.
        con_fondo[0] += sup[x] > 0;
        con_fondo[1] += inf[x] < H;
    }
    for (int y = fila0 + cy; y <= fila1 - cy; ++y) {
        if (izq[y] >= der[y]) continue;
        p[2].push_back({y + 0.5, double(izq[y])});
        p[3].push_back({y + 0.5, double(der[y])});
        con_fondo[2] += izq[y] > 0;
        con_fondo[3] += der[y] < W;
    }
    Recta* r[4] = {&rsup, &rinf, &rizq, &rder};
    // The anchors, the sides of the paper's box, are used as the line when an edge has fewer than
    // four points.
    const double anclas[4] = {double(fila0), double(fila1 + 1), double(col0), double(col1 + 1)};
    for (int k = 0; k < 4; ++k) {
        *r[k] = Ajustar(p[k], anclas[k]);
        visible[k] = !p[k].empty() && con_fondo[k] * 2 >= static_cast<int>(p[k].size()) && r[k]->n >= 8;
    }
    // Corners: top with left, top with right, bottom with left, bottom with right.
    auto corte = [](const Recta& h, const Recta& v, double& x, double& y) {
        const double d = 1.0 - v.b * h.b;
        x = std::fabs(d) < 1e-9 ? v.a : (v.a + v.b * h.a) / d;
        y = h.En(x);
    };
    corte(rsup, rizq, esq_x[0], esq_y[0]);
    corte(rsup, rder, esq_x[1], esq_y[1]);
    corte(rinf, rizq, esq_x[2], esq_y[2]);
    corte(rinf, rder, esq_x[3], esq_y[3]);
    // The distances are in inches, with each axis scaled by its own resolution.
    auto dist = [&](int a, int b) {
        return std::hypot((esq_x[a] - esq_x[b]) / dpix, (esq_y[a] - esq_y[b]) / dpiy);
    };
    ancho_pul = (dist(0, 1) + dist(2, 3)) / 2;
    alto_pul = (dist(0, 2) + dist(1, 3)) / 2;
    // Skew of the paper: the visible edges, weighted by their points.
    double suma = 0, peso = 0;
    for (int k = 0; k < 4; ++k) {
        if (!visible[k]) continue;
        // Slopes are turned into angles at equal pixel size. The horizontal edges' sign is flipped
        // so that a rotation gives the same sign on both kinds of edge. For example, a top edge
        // with b = 0.01 at equal dpi gives -0.573 degrees.
        const double a = k < 2 ? -std::atan(r[k]->b * dpiy / dpix) : std::atan(r[k]->b * dpix / dpiy);
        suma += a * r[k]->n;
        peso += r[k]->n;
        ++bordes_usados;
    }
    // With no visible edge, the caller's known text skew is used, and failing that a skew measured
    // on the ink image.
    if (peso > 0) {
        angulo = suma / peso * 180.0 / kPi;
    } else if (datos.inclinacion_conocida) {
        angulo = datos.inclinacion_texto;
    } else {
        angulo = KSM_InclinacionPrecisa::MedirEnEsteHilo(*bn_).angulo;
    }
}

double Lado::Profundidad(int k, int t) const {
    switch (k) {
        // A positive depth means the paper starts inside the fitted line (missing paper); a
        // negative one means the paper reaches past it. A column or row without paper gives H or
        // W.
        case 0: return sup[t] >= inf[t] ? H : sup[t] - rsup.En(t + 0.5);
        case 1: return sup[t] >= inf[t] ? H : rinf.En(t + 0.5) - inf[t];
        case 2: return izq[t] >= der[t] ? W : izq[t] - rizq.En(t + 0.5);
        default: return izq[t] >= der[t] ? W : rder.En(t + 0.5) - der[t];
    }
}

// ---------------------------------------------------------------------------
// Corners and edges.

struct Esquina {
    double ancho = 0, alto = 0, cuadrado = 0;  // inches
};

// Walks edge k from position `desde` in direction paso while the paper is
// missing (depth above 1 pixel); returns the positions walked.
// The end is placed where the depth's trend between the last two positions
// reaches 0 (in positions, fractional).
double Faltante(const Lado& l, int k, double desde, int paso, int limite) {
    // Starting at the ceiling (or floor) of the corner's position puts the first sample on the
    // paper side of the corner.
    int t = paso > 0 ? static_cast<int>(std::ceil(desde)) : static_cast<int>(std::floor(desde));
    const int n = k < 2 ? l.W : l.H;
    double anterior = 0;
    for (int s = 0; s < limite; ++s, t += paso) {
        if (t < 0 || t >= n) return s;
        const double p = l.Profundidad(k, t);
        // The first sample at or below 0.5 pixels ends the walk. A corner that already has paper
        // at its first sample reports 0, and leaving the image reports the samples walked.
        if (p <= 0.5) {
            if (s == 0) return 0;
            const double caida = std::max(anterior - p, 0.05);
            // The end is interpolated from the last missing depth. For example, depth 3 at s = 4
            // and 0 at s = 5 give 4 + 3 / 3 = 5; the fraction is kept within 0 ... 2.
            return s - 1 + std::clamp(anterior / caida, 0.0, 2.0);
        }
        anterior = p;
    }
    return limite;
}

Esquina MedirEsquina(const Lado& l, int c) {
    // c: 0 TL, 1 TR, 2 BL, 3 BR. Horizontal edge k (0 top, 1 bottom) walked
    // from the corner along x; vertical edge (2 left, 3 right) along y.
    const int kh = c < 2 ? 0 : 1, kv = c % 2 == 0 ? 2 : 3;
    const int ph = c % 2 == 0 ? 1 : -1, pv = c < 2 ? 1 : -1;
    // A walk is limited to half the image along the edge.
    const int lim_h = l.W / 2, lim_v = l.H / 2;
    // Dividing by the skew's cosine turns a walk along the image axis into a length along the
    // tilted edge.
    const double coseno = std::cos(l.angulo * kPi / 180.0);
    Esquina e;
    const double sh = Faltante(l, kh, l.esq_x[c], ph, lim_h);
    const double sv = Faltante(l, kv, l.esq_y[c], pv, lim_v);
    e.ancho = sh / l.dpix / coseno;
    e.alto = sv / l.dpiy / coseno;
    // Largest square at the corner inside the missing area: side d fits
    // while every column of the first d has at least d rows missing.
    int t = ph > 0 ? static_cast<int>(std::ceil(l.esq_x[c])) : static_cast<int>(std::floor(l.esq_x[c]));
    double minimo = 1e9;
    int d = 0;
    for (int s = 0; s < sh && t >= 0 && t < l.W; ++s, t += ph) {
        minimo = std::min(minimo, l.Profundidad(kh, t) * l.dpix / l.dpiy);
        if (minimo >= s + 1) d = s + 1; else break;
    }
    e.cuadrado = d / l.dpix;
    return e;
}

struct Desvio {
    double longitud = 0, profundidad = 0;  // inches: worst run
};

// Runs along edge k between its corners (each end skipped by `salto`
// pixels) where the paper departs from the line: inward (tears) when
// hacia_dentro, else outward (a second document beyond the edge).
Desvio MedirDesvio(const Lado& l, int k, int salto0, int salto1, bool hacia_dentro, int largo_minimo = 0) {
    const bool horizontal = k < 2;
    // The span runs between the edge's two corners, taken in increasing order whatever the skew.
    const double ini = horizontal ? std::min(l.esq_x[k == 0 ? 0 : 2], l.esq_x[k == 0 ? 1 : 3])
                                  : std::min(l.esq_y[k == 2 ? 0 : 1], l.esq_y[k == 2 ? 2 : 3]);
    const double fin = horizontal ? std::max(l.esq_x[k == 0 ? 0 : 2], l.esq_x[k == 0 ? 1 : 3])
                                  : std::max(l.esq_y[k == 2 ? 0 : 1], l.esq_y[k == 2 ? 2 : 3]);
    const int n = horizontal ? l.W : l.H;
    const double ppp = horizontal ? l.dpix : l.dpiy;        // along
    const double pprof = horizontal ? l.dpiy : l.dpix;      // across
    const int t0 = std::max(0, static_cast<int>(std::ceil(ini)) + salto0);
    const int t1 = std::min(n - 1, static_cast<int>(std::floor(fin)) - salto1);
    // The tolerance is 2 pixels or 0.01 in across the edge, whichever is larger; at 200 dpi that
    // is 2 pixels.
    const double tol = std::max(2.0, 0.01 * pprof);
    Desvio peor;
    int inicio = -1;
    double maximo = 0;
    // The extra step past t1 reads as no departure, so a run reaching the end of the span is still
    // closed and measured.
    for (int t = t0; t <= t1 + 1; ++t) {
        double p = t <= t1 ? l.Profundidad(k, t) : 0.0;
        // For the outward search depths are negated, so a bulge past the line is positive and a
        // position without paper (H or W) never counts.
        if (!hacia_dentro) p = -p;
        if (t <= t1 && p > tol) {
            if (inicio < 0) inicio = t, maximo = 0;
            // Depth is capped at the image's size across the edge.
            maximo = std::max(maximo, std::min(p, double(horizontal ? l.H : l.W)));
        } else if (inicio >= 0) {
            const int largo = t - inicio;
            // The worst run is chosen by depth alone among runs at least largo_minimo long; with
            // none, both values stay 0.
            if (largo >= largo_minimo && maximo / pprof > peor.profundidad)
                peor = {largo / ppp, maximo / pprof};
            inicio = -1;
        }
    }
    return peor;
}

// ---------------------------------------------------------------------------
// Content of the paper.

struct Contenido {
    double tinta = 0;  // ink over paper (1-bit) or dark pixels (grey)
    double brillo = 1, contraste = 1;
    int rayas = 0;
    double rayas_alto = 0;
    int calcos = 0;
    double calco_alto = 0, calco_densidad = 0;
    int motas = 0;
    double motas_pulg2 = 0, papel_pulg2 = 0;
    // In inches; set only when foco_medible.
    double anchura_borde = 0;
    bool foco_medible = false;
};

// Bands of consecutive flagged rows (one-row gaps bridged): count and
// tallest, rows outside [desde, hasta] left out.
void Bandas(const std::vector<uint8_t>& marca, int desde, int hasta, int alto_minimo, int& cuantas, int& mayor,
            std::vector<int>* comienzos = nullptr) {
    cuantas = 0, mayor = 0;
    int inicio = -1, ultimo = -1;
    // Running two rows past hasta closes a band that ends at hasta. A band ends only on a gap of
    // two or more rows. For example, marks at 10, 11 and 13 form one band of height 4, with the
    // bridged row counted.
    for (int y = desde; y <= hasta + 2; ++y) {
        const bool m = y <= hasta && marca[y];
        if (m) {
            if (inicio < 0) inicio = y;
            ultimo = y;
        } else if (inicio >= 0 && y - ultimo > 1) {
            const int alto = ultimo - inicio + 1;
            if (alto >= alto_minimo) {
                ++cuantas;
                if (alto > mayor) mayor = alto;
                if (comienzos) comienzos->push_back(inicio);
            }
            inicio = -1;
        }
    }
}

Contenido MedirContenido(const Lado& l, const KSM_PerfilCalidad& perfil, const std::string& cara) {
    Contenido c;
    const double dx = l.dpix, dy = l.dpiy;
    c.papel_pulg2 = static_cast<double>(l.pixeles_papel) / (dx * dy);
    std::array<int64_t, 256> hist{};
    int64_t tinta = 0;
    std::vector<double> fila(l.H, 0.0);            // row density
    std::vector<std::array<float, kSegmentos>> seg(l.H);
    std::array<int, 256> hseg{};
    // For example, paper 220, ink 30 and a ratio of 0.3 give 220 - 0.3 * 190 = 163, so grey pixels
    // at or below 163 count towards a streak row.
    const int nivel_raya = static_cast<int>(
        l.nivel_papel - perfil.Umbral(kRayas, cara, "", "oscurecimiento_minimo_ratio") * (l.nivel_papel - l.nivel_tinta));
    for (int y = l.fila0; y <= l.fila1; ++y) {
        const int x0 = l.izq[y], x1 = l.der[y];
        if (x0 >= x1) continue;
        int64_t n_fila = 0;
        for (int s = 0; s < kSegmentos; ++s) {
            // The row's paper span is cut into 16 parts with integer bounds. For example, a span
            // of 100 gives bounds 0, 6, 12, 18 ...; a span shorter than 16 leaves some parts
            // empty, and those read 0.
            const int a = x0 + (x1 - x0) * s / kSegmentos, b = x0 + (x1 - x0) * (s + 1) / kSegmentos;
            if (b <= a) {
                seg[y][s] = 0;
                continue;
            }
            // On a 1-bit side a part's value is its ink fraction. Filled streak rows read as all
            // ink.
            if (!l.gris) {
                int n = 0;
                for (int x = a; x < b; ++x) n += l.EsTinta(x, y);
                n_fila += n;
                seg[y][s] = static_cast<float>(n) / (b - a);
            } else {
                hseg.fill(0);
                for (int x = a; x < b; ++x) {
                    const int v = l.Nivel(x, y);
                    ++hseg[v], ++hist[v];
                }
                // The grey median is the first level at which the running count exceeds half the
                // part; it is mapped to 0 at paper level and 1 at ink level.
                int med = 0, acum = 0;
                for (; med < 255; ++med)
                    if ((acum += hseg[med]) * 2 > b - a) break;
                // rango is at least 1, so a side whose paper and ink levels coincide does not
                // divide by zero.
                const double rango = std::max(1, l.nivel_papel - l.nivel_tinta);
                seg[y][s] = static_cast<float>(std::clamp((l.nivel_papel - med) / rango, 0.0, 1.0));
            }
        }
        if (!l.gris) {
            tinta += n_fila;
        } else {
            // Grey: pixels darkened by the streak threshold at least count.
            for (int x = x0; x < x1; ++x) n_fila += l.llena[y] || l.Nivel(x, y) <= nivel_raya;
        }
        fila[y] = static_cast<double>(n_fila) / (x1 - x0);
    }
    if (!l.gris) {
        c.tinta = l.pixeles_papel > 0 ? static_cast<double>(tinta) / l.pixeles_papel : 0;
    } else {
        const int64_t total = std::accumulate(hist.begin(), hist.end(), int64_t{0});
        double suma = 0;
        for (int i = 0; i < 256; ++i) suma += double(i) * hist[i];
        c.brillo = total > 0 ? suma / total / 255.0 : 1.0;
        // Contrast is the 95th minus the 1st percentile of the paper's grey levels, over 255.
        c.contraste = (Percentil(hist, 0.95) - Percentil(hist, 0.01)) / 255.0;
        int64_t oscuros = 0;
        // The grey ink ratio counts paper pixels below the level midway between ink and paper.
        for (int i = 0; i < (l.nivel_tinta + l.nivel_papel) / 2; ++i) oscuros += hist[i];
        c.tinta = total > 0 ? static_cast<double>(oscuros) / total : 0;
    }

    // Streaks: rows across the whole paper, away from a printed frame.
    {
        const double cobertura = perfil.Umbral(kRayas, cara, "", "cobertura_minima_ratio");
        // margen rows are left out at the top and bottom of the paper, so a printed frame is not
        // counted as a streak.
        const int margen = static_cast<int>(std::lround(perfil.Umbral(kRayas, cara, "", "margen_excluido_pulgadas") * dy));
        std::vector<uint8_t> marca(l.H, 0);
        for (int y = l.fila0; y <= l.fila1; ++y) marca[y] = fila[y] >= cobertura;
        int mayor = 0;
        // With a minimum height of 1, every band of flagged rows counts.
        Bandas(marca, l.fila0 + margen, l.fila1 - margen, 1, c.rayas, mayor);
        c.rayas_alto = mayor / dy;
    }
    // Carbon bands: rows whose segments are nearly all of middle density.
    {
        const double dmin = perfil.Umbral(kCalco, cara, "", "densidad_minima_ratio");
        const double dmax = perfil.Umbral(kCalco, cara, "", "densidad_maxima_ratio");
        const double cobertura = perfil.Umbral(kCalco, cara, "", "cobertura_minima_ratio");
        const int alto = std::max(1, static_cast<int>(std::lround(perfil.Umbral(kCalco, cara, "", "alto_minimo_banda_pulgadas") * dy)));
        std::vector<uint8_t> marca(l.H, 0);
        for (int y = l.fila0; y <= l.fila1; ++y) {
            if (l.izq[y] >= l.der[y]) continue;
            int n = 0;
            for (float d : seg[y]) n += d >= dmin && d <= dmax;
            // For example, a coverage of 0.75 needs at least 12 of the 16 parts within the density
            // range.
            marca[y] = n >= cobertura * kSegmentos;
        }
        int mayor = 0;
        std::vector<int> comienzos;
        Bandas(marca, l.fila0, l.fila1, alto, c.calcos, mayor, &comienzos);
        c.calco_alto = mayor / dy;
        if (mayor > 0) {
            double suma = 0;
            int n = 0;
            // The density averages every flagged row, including those in bands too short to count.
            for (int y = l.fila0; y <= l.fila1; ++y)
                if (marca[y]) suma += fila[y], ++n;
            c.calco_densidad = n > 0 ? suma / n : 0;
        }
    }
    // Specks: ink components no larger than the threshold, inside the paper.
    {
        const double lado = perfil.Umbral(kPuntos, cara, "", "lado_maximo_mota_pulgadas");
        const int mx = std::max(1, static_cast<int>(std::lround(lado * dx)));
        const int my = std::max(1, static_cast<int>(std::lround(lado * dy)));
        // Labelling runs on the whole ink image with 8-connectivity; the object and method names
        // are those reported if it raises.
        KSM_Etiquetado et(l.ImagenTinta(), 8, "KSM_Calidad", "AnalizarCalidad");
        for (const KSM_Rect& r : et.Cajas()) {
            if (r.x1 - r.x0 + 1 > mx || r.y1 - r.y0 + 1 > my) continue;
            bool dentro = true;
            // A speck counts only if every row from one above its box to one below has paper
            // reaching at least two pixels beyond it on each side. Rows without paper, or specks
            // touching the paper's edge, leave it out.
            for (int y = std::max(0, r.y0 - 1); y <= std::min(l.H - 1, r.y1 + 1) && dentro; ++y)
                dentro = l.izq[y] < r.x0 - 1 && r.x1 + 1 < l.der[y] - 1;
            c.motas += dentro;
        }
        c.motas_pulg2 = c.papel_pulg2 > 0 ? c.motas / c.papel_pulg2 : 0;
    }
    // Focus (grey): the width of the sharpest edges, contrast over the
    // steepest steps between neighbours.
    if (l.gris) {
        std::array<int64_t, 256> pasos{};
        for (int y = l.fila0 + 2; y < l.fila1 - 2; ++y) {
            // Steps are taken two pixels inside the paper. A vertical step is counted only where
            // the row below also has paper at x.
            for (int x = l.izq[y] + 2; x < l.der[y] - 3; ++x) {
                const int v = l.Nivel(x, y);
                ++pasos[std::abs(l.Nivel(x + 1, y) - v)];
                if (l.izq[y + 1] + 2 <= x && x < l.der[y + 1] - 2) ++pasos[std::abs(l.Nivel(x, y + 1) - v)];
            }
        }
        // Only the steps of edges (a tenth of the contrast or more) count:
        // across a sharp edge most of them are big, across a blurred one
        // all are small.
        const int contraste = l.nivel_papel - l.nivel_tinta;
        // Steps below a tenth of the contrast, and always the step 0, are cleared, so flat paper
        // does not pull the percentile down.
        for (int i = 0; i < std::max(1, contraste / 10) && i < 256; ++i) pasos[i] = 0;
        const int paso = Percentil(pasos, 0.9);
        c.foco_medible = contraste >= 40 && paso > 0;
        // The edge width is the contrast over a typical steep step, in inches. For example, a
        // contrast of 180 and a step of 60 give 3 pixels, 0.015 in at 200 dpi.
        if (c.foco_medible) c.anchura_borde = double(contraste) / paso / dx;
    }
    return c;
}

// ---------------------------------------------------------------------------
// Outcomes.

class Registro {
public:
    Registro(const KSM_PerfilCalidad& p, KSM_InformeCalidad& inf) : perfil_(p), informe_(inf) {}

    // The reference points into informe_.pruebas and holds only until a push_back reallocates.
    // AnalizarCalidad reserves 33 places, and at most 31 tests are added: 15 per side and the pair
    // test.
    KSM_PruebaCalidad& Nueva(int id, KSM_CaraCalidad cara) {
        KSM_PruebaCalidad t;
        t.id = id;
        t.nombre = NombrePrueba(id);
        t.cara = cara;
        t.severidad = perfil_.Severidad(id);
        t.registro54 = CampoRegistro54(id);
        informe_.pruebas.push_back(std::move(t));
        return informe_.pruebas.back();
    }
    // A test not yet added, or not given a result, is not a failure. Each test's base tests must
    // therefore be added earlier on that side, which is why the order in AnalizarLado differs from
    // the ids.
    bool Fallo(int id, KSM_CaraCalidad cara) const {
        const KSM_PruebaCalidad* t = informe_.Prueba(id, cara);
        return t != nullptr && t->resultado == KSM_ResultadoCalidad::falla;
    }
    // Not run because of a failed test it rests on, or switched off.
    bool Omitir(KSM_PruebaCalidad& t, std::initializer_list<int> base, std::initializer_list<KSM_CaraCalidad> caras) {
        if (!perfil_.Activa(t.id)) {
            t.motivo = "desactivada en el perfil";
            return true;
        }
        for (KSM_CaraCalidad c : caras)
            for (int b : base)
                if (Fallo(b, c)) {
                    t.motivo = std::string("falla ") + NombrePrueba(b);
                    return true;
                }
        return false;
    }
    double U(int id, const std::string& cara, const std::string& zona, const std::string& clave) const {
        return perfil_.Umbral(id, cara, zona, clave);
    }

private:
    const KSM_PerfilCalidad& perfil_;
    KSM_InformeCalidad& informe_;
};

void Resultado(KSM_PruebaCalidad& t, bool falla) {
    t.resultado = falla ? KSM_ResultadoCalidad::falla : KSM_ResultadoCalidad::pasa;
}

void Redondear(KSM_PruebaCalidad& t) {
    // Only measures are rounded, to four decimals (0.123456 becomes 0.1235); thresholds keep their
    // value.
    for (auto& m : t.medidas) m.second = std::round(m.second * 10000.0) / 10000.0;
}

void AnalizarLado(const Lado& l, KSM_CaraCalidad cara_c, Registro& reg, const KSM_PerfilCalidad& perfil) {
    const std::string cara = NombreCara(cara_c);
    const auto c1 = {cara_c};
    // Geometry.
    {
        auto& t = reg.Nueva(kInsuficiente, cara_c);
        const double wmin = reg.U(kInsuficiente, cara, "", "ancho_minimo_pulgadas");
        const double hmin = reg.U(kInsuficiente, cara, "", "alto_minimo_pulgadas");
        t.umbral = {{"ancho_minimo_pulgadas", wmin}, {"alto_minimo_pulgadas", hmin}};
        // Omitir is checked before the paper check here, so a missing paper makes this test fail
        // outright; every other test only records the reason.
        if (!reg.Omitir(t, {}, c1)) {
            if (!l.papel) {
                t.motivo = "no se encuentra el papel";
                Resultado(t, true);
            } else {
                t.medidas = {{"ancho_pulgadas", l.ancho_pul}, {"alto_pulgadas", l.alto_pul}};
                Resultado(t, l.ancho_pul < wmin || l.alto_pul < hmin);
            }
        }
    }
    {
        auto& t = reg.Nueva(kExcesivo, cara_c);
        const double wmax = reg.U(kExcesivo, cara, "", "ancho_maximo_pulgadas");
        const double hmax = reg.U(kExcesivo, cara, "", "alto_maximo_pulgadas");
        t.umbral = {{"ancho_maximo_pulgadas", wmax}, {"alto_maximo_pulgadas", hmax}};
        if (!l.papel) t.motivo = "no se encuentra el papel";
        else if (!reg.Omitir(t, {}, c1)) {
            t.medidas = {{"ancho_pulgadas", l.ancho_pul}, {"alto_pulgadas", l.alto_pul}};
            Resultado(t, l.ancho_pul > wmax || l.alto_pul > hmax);
        }
    }
    // Corners are measured once; the corner test uses them, and the edge test uses them to know
    // how much to skip at each end.
    Esquina esq[4];
    if (l.papel)
        for (int c = 0; c < 4; ++c) esq[c] = MedirEsquina(l, c);
    {
        auto& t = reg.Nueva(kSuperpuesto, cara_c);
        const double escalon = reg.U(kSuperpuesto, cara, "", "escalon_maximo_pulgadas");
        const double largo = reg.U(kSuperpuesto, cara, "", "longitud_escalon_minima_pulgadas");
        const double lmax = reg.U(kSuperpuesto, cara, "", "longitud_maxima_pulgadas");
        t.umbral = {{"escalon_maximo_pulgadas", escalon}, {"longitud_escalon_minima_pulgadas", largo},
                    {"longitud_maxima_pulgadas", lmax}};
        if (!l.papel) t.motivo = "no se encuentra el papel";
        else if (!reg.Omitir(t, {}, c1)) {
            // Outward steps of the long edges; an inward departure longer
            // than a quarter of the edge is the other document's level.
            Desvio peor;
            for (int k = 0; k < 2; ++k) {
                // The minimum step length is in horizontal pixels, since only the top and bottom
                // edges are searched.
                const int minimo = static_cast<int>(largo * l.dpix);
                Desvio fuera = MedirDesvio(l, k, 0, 0, false, minimo);
                // An inward departure must span at least a quarter of the paper's width to count.
                Desvio dentro = MedirDesvio(l, k, 0, 0, true, static_cast<int>(0.25 * l.ancho_pul * l.dpix));
                for (const Desvio& d : {fuera, dentro})
                    if (d.profundidad > peor.profundidad) peor = d;
            }
            t.medidas = {{"escalon_pulgadas", peor.profundidad},
                         {"longitud_escalon_pulgadas", peor.longitud},
                         {"longitud_pulgadas", l.ancho_pul}};
            // The test fails on a deep, long enough step, or on paper wider than lmax whatever its
            // steps.
            Resultado(t, (peor.profundidad > escalon && peor.longitud >= largo) || l.ancho_pul > lmax);
        }
    }
    {
        auto& t = reg.Nueva(kInclinacion, cara_c);
        const double amax = reg.U(kInclinacion, cara, "", "angulo_maximo_grados");
        t.umbral = {{"angulo_maximo_grados", amax}};
        if (!l.papel) t.motivo = "no se encuentra el papel";
        else if (!reg.Omitir(t, {kSuperpuesto}, c1)) {
            t.medidas = {{"angulo_grados", l.angulo}, {"bordes_medidos", double(l.bordes_usados)}};
            Resultado(t, std::fabs(l.angulo) > amax);
        }
    }
    {
        auto& t = reg.Nueva(kEsquinas, cara_c);
        for (int c = 0; c < 4; ++c) {
            const std::string z = kEsquinasZona[c];
            t.umbral.push_back({z + "_ancho_maximo_pulgadas", reg.U(kEsquinas, cara, z, "ancho_maximo_pulgadas")});
            t.umbral.push_back({z + "_alto_maximo_pulgadas", reg.U(kEsquinas, cara, z, "alto_maximo_pulgadas")});
            t.umbral.push_back(
                {z + "_lado_cuadrado_maximo_pulgadas", reg.U(kEsquinas, cara, z, "lado_cuadrado_maximo_pulgadas")});
        }
        if (!l.papel) t.motivo = "no se encuentra el papel";
        else if (!reg.Omitir(t, {kInsuficiente, kExcesivo, kSuperpuesto}, c1)) {
            bool falla = false;
            for (int c = 0; c < 4; ++c) {
                const std::string z = kEsquinasZona[c];
                t.medidas.push_back({z + "_ancho_pulgadas", esq[c].ancho});
                t.medidas.push_back({z + "_alto_pulgadas", esq[c].alto});
                t.medidas.push_back({z + "_lado_cuadrado_pulgadas", esq[c].cuadrado});
                // Thresholds were pushed in threes per corner, so 3c, 3c + 1 and 3c + 2 are that
                // corner's width, height and square. A corner fails when both width and height
                // exceed their limits, or when the square alone does.
                falla |= (esq[c].ancho > t.umbral[3 * c].second && esq[c].alto > t.umbral[3 * c + 1].second) ||
                         esq[c].cuadrado > t.umbral[3 * c + 2].second;
            }
            Resultado(t, falla);
        }
    }
    {
        auto& t = reg.Nueva(kBordes, cara_c);
        for (int k = 0; k < 4; ++k) {
            const std::string z = kBordesZona[k];
            t.umbral.push_back({z + "_profundidad_maxima_pulgadas", reg.U(kBordes, cara, z, "profundidad_maxima_pulgadas")});
            t.umbral.push_back({z + "_longitud_maxima_pulgadas", reg.U(kBordes, cara, z, "longitud_maxima_pulgadas")});
        }
        if (!l.papel) t.motivo = "no se encuentra el papel";
        else if (!reg.Omitir(t, {kInsuficiente, kExcesivo, kSuperpuesto}, c1)) {
            bool falla = false;
            // Corner damage belongs to the corner test: each end of an edge
            // skips what its corner misses, and 0.05 in more.
            const int mx = static_cast<int>(0.05 * l.dpix), my = static_cast<int>(0.05 * l.dpiy);
            auto px = [&](double pulgadas, double dpi) { return static_cast<int>(std::ceil(pulgadas * dpi)); };
            const int saltos[4][2] = {
                {px(esq[0].ancho, l.dpix) + mx, px(esq[1].ancho, l.dpix) + mx},
                {px(esq[2].ancho, l.dpix) + mx, px(esq[3].ancho, l.dpix) + mx},
                {px(esq[0].alto, l.dpiy) + my, px(esq[2].alto, l.dpiy) + my},
                {px(esq[1].alto, l.dpiy) + my, px(esq[3].alto, l.dpiy) + my}};
            for (int k = 0; k < 4; ++k) {
                const std::string z = kBordesZona[k];
                const Desvio d = MedirDesvio(l, k, saltos[k][0], saltos[k][1], true);
                t.medidas.push_back({z + "_longitud_pulgadas", d.longitud});
                t.medidas.push_back({z + "_profundidad_pulgadas", d.profundidad});
                // An edge fails only when both its depth and its length exceed their limits.
                falla |= d.profundidad > t.umbral[2 * k].second && d.longitud > t.umbral[2 * k + 1].second;
            }
            Resultado(t, falla);
        }
    }
    {
        auto& t = reg.Nueva(kEncuadre, cara_c);
        for (int k = 0; k < 4; ++k)
            t.umbral.push_back({std::string("margen_maximo_") + kBordesZona[k] + "_pulgadas",
                                reg.U(kEncuadre, cara, kBordesZona[k], "margen_maximo_pulgadas")});
        if (!l.papel) t.motivo = "no se encuentra el papel";
        else if (!reg.Omitir(t, {}, c1)) {
            // The margins are the empty rows and columns outside the paper's box, in inches; for
            // example, fila0 = 40 at 200 dpi gives 0.2 in.
            const double m[4] = {l.fila0 / l.dpiy, (l.H - 1 - l.fila1) / l.dpiy, l.col0 / l.dpix,
                                 (l.W - 1 - l.col1) / l.dpix};
            bool falla = false;
            for (int k = 0; k < 4; ++k) {
                t.medidas.push_back({std::string("margen_") + kBordesZona[k] + "_pulgadas", m[k]});
                falla |= m[k] > t.umbral[k].second;
            }
            Resultado(t, falla);
        }
    }

    // Content.
    Contenido c;
    // Without paper the content keeps its defaults, and every content test records the reason
    // instead.
    if (l.papel) c = MedirContenido(l, perfil, cara);
    auto sin_papel = [&](KSM_PruebaCalidad& t) {
        if (!l.papel) t.motivo = "no se encuentra el papel";
        return !l.papel;
    };
    {
        auto& t = reg.Nueva(kClara, cara_c);
        const double tmin = reg.U(kClara, cara, "", "tinta_minima_ratio");
        const double cmin = reg.U(kClara, cara, "", "contraste_minimo_ratio");
        // Grey sides are judged on contrast (too light) and brightness (too dark), and 1-bit sides
        // on the ink ratio.
        t.umbral = l.gris ? decltype(t.umbral){{"contraste_minimo_ratio", cmin}}
                          : decltype(t.umbral){{"tinta_minima_ratio", tmin}};
        if (!sin_papel(t) && !reg.Omitir(t, {}, c1)) {
            if (l.gris) {
                t.medidas = {{"contraste_ratio", c.contraste}, {"brillo_ratio", c.brillo}};
                Resultado(t, c.contraste < cmin);
            } else {
                t.medidas = {{"tinta_ratio", c.tinta}};
                Resultado(t, c.tinta < tmin);
            }
        }
    }
    {
        auto& t = reg.Nueva(kOscura, cara_c);
        const double tmax = reg.U(kOscura, cara, "", "tinta_maxima_ratio");
        const double bmin = reg.U(kOscura, cara, "", "brillo_minimo_ratio");
        t.umbral = l.gris ? decltype(t.umbral){{"brillo_minimo_ratio", bmin}}
                          : decltype(t.umbral){{"tinta_maxima_ratio", tmax}};
        if (!sin_papel(t) && !reg.Omitir(t, {}, c1)) {
            if (l.gris) {
                t.medidas = {{"brillo_ratio", c.brillo}, {"tinta_ratio", c.tinta}};
                Resultado(t, c.brillo < bmin);
            } else {
                t.medidas = {{"tinta_ratio", c.tinta}};
                Resultado(t, c.tinta > tmax);
            }
        }
    }
    {
        auto& t = reg.Nueva(kRayas, cara_c);
        const double maximas = reg.U(kRayas, cara, "", "bandas_maximas");
        t.umbral = {{"bandas_maximas", maximas},
                    {"cobertura_minima_ratio", reg.U(kRayas, cara, "", "cobertura_minima_ratio")}};
        if (l.gris)
            t.umbral.push_back({"oscurecimiento_minimo_ratio", reg.U(kRayas, cara, "", "oscurecimiento_minimo_ratio")});
        if (!sin_papel(t) && !reg.Omitir(t, {kOscura}, c1)) {
            t.medidas = {{"bandas", double(c.rayas)}, {"alto_maximo_pulgadas", c.rayas_alto}};
            Resultado(t, c.rayas > maximas);
        }
    }
    {
        auto& t = reg.Nueva(kPuntos, cara_c);
        const double maximo = reg.U(kPuntos, cara, "", "motas_maximas_por_pulgada_cuadrada");
        t.umbral = {{"motas_maximas_por_pulgada_cuadrada", maximo},
                    {"lado_maximo_mota_pulgadas", reg.U(kPuntos, cara, "", "lado_maximo_mota_pulgadas")}};
        if (!sin_papel(t) && !reg.Omitir(t, {kOscura}, c1)) {
            t.medidas = {{"motas", double(c.motas)},
                         {"motas_por_pulgada_cuadrada", c.motas_pulg2},
                         {"papel_pulgadas_cuadradas", c.papel_pulg2}};
            Resultado(t, c.motas_pulg2 > maximo);
        }
    }
    {
        auto& t = reg.Nueva(kCalco, cara_c);
        t.umbral = {{"alto_minimo_banda_pulgadas", reg.U(kCalco, cara, "", "alto_minimo_banda_pulgadas")},
                    {"densidad_minima_ratio", reg.U(kCalco, cara, "", "densidad_minima_ratio")},
                    {"densidad_maxima_ratio", reg.U(kCalco, cara, "", "densidad_maxima_ratio")}};
        if (!sin_papel(t) && !reg.Omitir(t, {kOscura}, c1)) {
            t.medidas = {{"bandas", double(c.calcos)},
                         {"alto_maximo_pulgadas", c.calco_alto},
                         {"densidad_ratio", c.calco_densidad}};
            Resultado(t, c.calcos > 0);
        }
    }
    {
        auto& t = reg.Nueva(kDesenfoque, cara_c);
        const double maximo = reg.U(kDesenfoque, cara, "", "anchura_borde_maxima_pulgadas");
        t.umbral = {{"anchura_borde_maxima_pulgadas", maximo}};
        // Focus is judged only on grey sides.
        if (!l.gris) t.motivo = "cara en blanco y negro";
        else if (!sin_papel(t) && !reg.Omitir(t, {kClara, kOscura}, c1)) {
            if (!c.foco_medible) {
                t.motivo = "sin bordes que medir";
            } else {
                t.medidas = {{"anchura_borde_pulgadas", c.anchura_borde}};
                Resultado(t, c.anchura_borde > maximo);
            }
        }
    }
    for (int id : {kComprimidoMinimo, kComprimidoMaximo}) {
        auto& t = reg.Nueva(id, cara_c);
        // Grey sides read their own limits; for example, the key becomes bytes_minimos_gris.
        const std::string clave = std::string(id == kComprimidoMinimo ? "bytes_minimos" : "bytes_maximos") +
                                  (l.gris ? "_gris" : "");
        const double u = reg.U(id, cara, "", clave);
        t.umbral = {{clave, u}};
        // An unknown stored size is checked before the profile, so it records this reason even for
        // a test switched off.
        if (l.bytes < 0) t.motivo = "tamano almacenado desconocido";
        else if (!reg.Omitir(t, {}, c1)) {
            t.medidas = {{"bytes", double(l.bytes)}};
            Resultado(t, id == kComprimidoMinimo ? l.bytes < u : l.bytes > u);
        }
    }
}

}  // namespace

double KSM_PruebaCalidad::Medida(const std::string& clave, double si_no) const {
    // The first measure with the key wins; si_no is returned when none matches.
    for (const auto& m : medidas)
        if (m.first == clave) return m.second;
    return si_no;
}

bool KSM_InformeCalidad::Pasa() const {
    for (const KSM_PruebaCalidad& t : pruebas)
        if (t.resultado == KSM_ResultadoCalidad::falla && t.severidad == KSM_SeveridadCalidad::rechazo) return false;
    return true;
}

bool KSM_InformeCalidad::Sospechosa() const {
    for (const KSM_PruebaCalidad& t : pruebas)
        if (t.resultado == KSM_ResultadoCalidad::falla && t.severidad == KSM_SeveridadCalidad::sospecha) return true;
    return false;
}

const KSM_PruebaCalidad* KSM_InformeCalidad::Prueba(int id, KSM_CaraCalidad cara) const {
    for (const KSM_PruebaCalidad& t : pruebas)
        if (t.id == id && t.cara == cara) return &t;
    return nullptr;
}

// Ids outside 1 ... 16 give an empty name and field 0.
const char* NombrePrueba(int id) { return id >= 1 && id <= kPruebasCalidad ? kNombres[id - 1].nombre : ""; }
int CampoRegistro54(int id) { return id >= 1 && id <= kPruebasCalidad ? kNombres[id - 1].registro54 : 0; }
const char* NombreCara(KSM_CaraCalidad cara) {
    // Any value other than front or rear is named par.
    return cara == KSM_CaraCalidad::anverso ? "anverso" : cara == KSM_CaraCalidad::reverso ? "reverso" : "par";
}
const char* NombreResultado(KSM_ResultadoCalidad r) {
    return r == KSM_ResultadoCalidad::pasa ? "pasa" : r == KSM_ResultadoCalidad::falla ? "falla" : "no_evaluada";
}

KSM_InformeCalidad AnalizarCalidad(const KSM_LadoCalidad& anverso, const KSM_LadoCalidad& reverso,
                                   const KSM_PerfilCalidad& perfil) {
    // A missing front raises, while a missing rear only leaves out its tests. An unsupported depth
    // raises on either side.
    auto comprobar = [](const KSM_Imagen* img, bool obligatoria) {
        if (img == nullptr || !img->TieneBitmap() || img->Ancho() <= 0 || img->Alto() <= 0) {
            if (obligatoria) throw KSM_Excepcion("KSM_Calidad", "AnalizarCalidad", "Imagen sin bitmap");
            return false;
        }
        const int b = img->BitsPorPixel();
        if (b != 1 && b != 8 && b != 24)
            throw KSM_Excepcion("KSM_Calidad", "AnalizarCalidad", "Profundidad de imagen no admitida");
        return true;
    };
    comprobar(anverso.imagen, true);
    const bool hay_reverso = comprobar(reverso.imagen, false);
    KSM_InformeCalidad informe;
    informe.pruebas.reserve(2 * kPruebasCalidad + 1);
    Registro reg(perfil, informe);
    // A 1-bit side keeps a pointer to the caller's image, which is valid for the whole call.
    const Lado a(*anverso.imagen, anverso);
    AnalizarLado(a, KSM_CaraCalidad::anverso, reg, perfil);
    std::unique_ptr<Lado> r;
    if (hay_reverso) {
        r = std::make_unique<Lado>(*reverso.imagen, reverso);
        AnalizarLado(*r, KSM_CaraCalidad::reverso, reg, perfil);
    }
    {
        auto& t = reg.Nueva(kDistintos, KSM_CaraCalidad::par);
        const double dw = reg.U(kDistintos, "par", "", "diferencia_ancho_maxima_pulgadas");
        const double dh = reg.U(kDistintos, "par", "", "diferencia_alto_maxima_pulgadas");
        t.umbral = {{"diferencia_ancho_maxima_pulgadas", dw}, {"diferencia_alto_maxima_pulgadas", dh}};
        // The reasons are checked in order: no rear, then no paper on either side, then the
        // profile and the failed base tests on both sides.
        if (!r) t.motivo = "sin reverso";
        else if (!a.papel || !r->papel) t.motivo = "no se encuentra el papel";
        else if (!reg.Omitir(t, {kInsuficiente, kExcesivo, kSuperpuesto, kEsquinas, kBordes},
                             {KSM_CaraCalidad::anverso, KSM_CaraCalidad::reverso})) {
            // A size is compared only where both sides show both of its
            // edges: paper that fills the frame is at least the frame, not
            // the frame.
            auto medido = [&](int k0, int k1) {
                return a.visible[k0] && a.visible[k1] && r->visible[k0] && r->visible[k1];
            };
            const bool en_ancho = medido(2, 3), en_alto = medido(0, 1);
            if (!en_ancho && !en_alto) {
                t.motivo = "bordes no visibles";
            } else {
                // A size that cannot be compared counts as 0 difference, so only the measured
                // dimension can fail.
                const double w = en_ancho ? std::fabs(a.ancho_pul - r->ancho_pul) : 0.0;
                const double h = en_alto ? std::fabs(a.alto_pul - r->alto_pul) : 0.0;
                t.medidas = {{"diferencia_ancho_pulgadas", w}, {"diferencia_alto_pulgadas", h}};
                Resultado(t, w > dw || h > dh);
            }
        }
    }
    // Rounding comes before the sort. The stable sort by id keeps the front before the rear for
    // each id, since the front was added first.
    for (KSM_PruebaCalidad& t : informe.pruebas) Redondear(t);
    std::stable_sort(informe.pruebas.begin(), informe.pruebas.end(),
                     [](const KSM_PruebaCalidad& x, const KSM_PruebaCalidad& y) { return x.id < y.id; });
    return informe;
}
