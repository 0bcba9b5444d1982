// KSM_LineaCodigo: finding the code line, splitting it at the font's pitch,
// and matching each character against the font drawn at the image's scale.
#include "KSM_LineaCodigo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "KSM_FuentesMarcaje.h"
#include "KSM_Limpieza.h"
#include "KSM_NotacionMarcaje.h"
#include "KSM_Umbralizado.h"

namespace {

constexpr const char* kObjeto = "KSM_LineaCodigo";

// Ink 1, background 0, row-major.
struct Binaria {
    int w = 0, h = 0;
    std::vector<uint8_t> p;
    uint8_t En(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0 : p[size_t(y) * w + x]; }
};

Binaria DesdeImagen(const KSM_Imagen& img) {
    Binaria b;
    b.w = img.Ancho();
    b.h = img.Alto();
    b.p.assign(size_t(b.w) * b.h, 0);
    if (img.BitsPorPixel() == 1) {
        for (int y = 0; y < b.h; ++y) {
            const uint8_t* f = img.filas[y];
            uint8_t* d = &b.p[size_t(y) * b.w];
            for (int x = 0; x < b.w; ++x) d[x] = ((f[x >> 3] >> (7 - (x & 7))) & 1) == img.tinta;
        }
        return b;
    }
    // Grey (colour through its luminance), then the cleaning's local threshold.
    KSM_ImagenGris gris(b.w, b.h, img.DPIX(), img.DPIY());
    for (int y = 0; y < b.h; ++y) {
        if (img.BitsPorPixel() == 8) {
            std::memcpy(gris.filas[y], img.filas[y], size_t(b.w));
        } else {
            const uint8_t* f = img.filas[y];
            for (int x = 0; x < b.w; ++x)
                gris.filas[y][x] = static_cast<uint8_t>((f[3 * x] * 29 + f[3 * x + 1] * 150 + f[3 * x + 2] * 77) >> 8);
        }
    }
    KSM_Imagen bn;
    const auto tabla = TablaDeTonos();
    UmbralizadoLocal(gris, bn, tabla.data(), kVentanaUmbralAvanzado);
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) b.p[size_t(y) * b.w + x] = bn.LeerPixel(x, y) == bn.tinta;
    return b;
}

Binaria Girada(const Binaria& b) {
    Binaria r = b;
    std::reverse(r.p.begin(), r.p.end());
    return r;
}

struct Componente {
    int x0, y0, x1, y1, n;
    int Alto() const { return y1 - y0 + 1; }
    int Ancho() const { return x1 - x0 + 1; }
};

// 8-connected components of the rows y0 ... h-1.
std::vector<Componente> Componentes(const Binaria& b, int y0) {
    std::vector<Componente> r;
    std::vector<uint8_t> visto(b.p.size(), 0);
    std::vector<int> pila;
    for (int y = y0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) {
            const size_t i = size_t(y) * b.w + x;
            if (!b.p[i] || visto[i]) continue;
            Componente c{x, y, x, y, 0};
            visto[i] = 1;
            pila.assign(1, int(i));
            while (!pila.empty()) {
                const int k = pila.back();
                pila.pop_back();
                const int cx = k % b.w, cy = k / b.w;
                ++c.n;
                c.x0 = std::min(c.x0, cx), c.x1 = std::max(c.x1, cx);
                c.y0 = std::min(c.y0, cy), c.y1 = std::max(c.y1, cy);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx, ny = cy + dy;
                        if (nx < 0 || ny < y0 || nx >= b.w || ny >= b.h) continue;
                        const size_t j = size_t(ny) * b.w + nx;
                        if (b.p[j] && !visto[j]) {
                            visto[j] = 1;
                            pila.push_back(int(j));
                        }
                    }
            }
            r.push_back(c);
        }
    return r;
}

// The line found: baseline y = a + s * x, character height, members.
struct Renglon {
    double a = 0, s = 0, alto = 0;
    std::vector<Componente> miembros;
    bool Vacio() const { return miembros.size() < 3; }
};

// The longest chain of similar, aligned components near the bottom.
Renglon BuscarRenglon(const Binaria& b, double dpi) {
    Renglon r;
    int y0 = 0;
    if (dpi > 0 && b.h > 1.3 * dpi)
        y0 = b.h - int(1.0 * dpi);
    else if (dpi <= 0 && b.w < 3.5 * b.h)
        y0 = b.h / 2;
    auto cs = Componentes(b, y0);
    const int amin = dpi > 0 ? std::max(5, int(0.07 * dpi)) : 7;
    const int amax = dpi > 0 ? int(0.17 * dpi) : std::max(amin, (b.h - y0) * 3 / 4);
    cs.erase(std::remove_if(cs.begin(), cs.end(),
                            [&](const Componente& c) {
                                return c.Alto() < amin || c.Alto() > amax || c.Ancho() > 2 * c.Alto();
                            }),
             cs.end());
    if (cs.empty()) return r;
    std::sort(cs.begin(), cs.end(), [](const Componente& p, const Componente& q) { return p.x0 < q.x0; });
    const size_t n = cs.size();
    std::vector<double> puntos(n, 1.0);
    std::vector<int> previo(n, -1);
    for (size_t i = 0; i < n; ++i) {
        const Componente& c = cs[i];
        for (size_t j = i; j-- > 0;) {
            const Componente& p = cs[j];
            const double hueco = c.x0 - p.x1, alto = std::max(c.Alto(), p.Alto());
            if (p.x0 < c.x0 - 8 * alto) break;
            if (hueco > 6 * alto || hueco < -0.3 * alto) continue;
            if (std::abs(c.Alto() - p.Alto()) > 0.2 * alto + 1) continue;
            if (std::abs(c.y1 - p.y1) > 0.25 * alto + 0.07 * std::max(0.0, hueco) + 1) continue;
            if (puntos[j] + 1 > puntos[i]) {
                puntos[i] = puntos[j] + 1;
                previo[i] = int(j);
            }
        }
    }
    // The best chain; of equal ones, the lowest.
    size_t mejor = 0;
    for (size_t i = 1; i < n; ++i)
        if (puntos[i] > puntos[mejor] || (puntos[i] == puntos[mejor] && cs[i].y1 > cs[mejor].y1)) mejor = i;
    for (int k = int(mejor); k >= 0; k = previo[k]) r.miembros.push_back(cs[k]);
    std::reverse(r.miembros.begin(), r.miembros.end());
    if (r.Vacio()) return r;
    std::vector<int> altos;
    for (const auto& c : r.miembros) altos.push_back(c.Alto());
    std::nth_element(altos.begin(), altos.begin() + altos.size() / 2, altos.end());
    r.alto = altos[altos.size() / 2];
    // Baseline by least squares on the feet, refitted without the outliers.
    std::vector<char> usar(r.miembros.size(), 1);
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0, m = 0;
        for (size_t i = 0; i < r.miembros.size(); ++i) {
            if (!usar[i]) continue;
            const double x = (r.miembros[i].x0 + r.miembros[i].x1) / 2.0, y = r.miembros[i].y1 + 0.5;
            sx += x, sy += y, sxx += x * x, sxy += x * y, m += 1;
        }
        const double d = m * sxx - sx * sx;
        r.s = d > 1e-9 ? (m * sxy - sx * sy) / d : 0;
        r.s = std::clamp(r.s, -0.09, 0.09);
        r.a = (sy - r.s * sx) / m;
        for (size_t i = 0; i < r.miembros.size(); ++i) {
            const double x = (r.miembros[i].x0 + r.miembros[i].x1) / 2.0;
            usar[i] = std::abs(r.miembros[i].y1 + 0.5 - (r.a + r.s * x)) < 0.15 * r.alto + 1;
        }
    }
    return r;
}

// The line straightened: rows from 1.3 heights above the baseline to 0.3
// below, every column moved by the baseline's slope.
struct Banda {
    Binaria b;
    int base = 0;  // the baseline's row in the band
};

Banda Enderezar(const Binaria& img, const Renglon& r) {
    Banda bd;
    const int arriba = int(std::lround(1.3 * r.alto)), abajo = int(std::lround(0.3 * r.alto));
    bd.base = arriba;
    bd.b.w = img.w;
    bd.b.h = arriba + abajo;
    bd.b.p.assign(size_t(bd.b.w) * bd.b.h, 0);
    // Band pixel (u, v), v rows below the baseline: the image's point u along
    // the baseline and v across it.
    for (int y = 0; y < bd.b.h; ++y) {
        const double v = y - arriba + 0.5;
        for (int x = 0; x < img.w; ++x)
            bd.b.p[size_t(y) * bd.b.w + x] =
                img.En(int(std::floor(x + 0.5 - r.s * v)), int(std::floor(r.a + r.s * (x + 0.5) + v)));
    }
    return bd;
}

// A character drawn at the scale: ink share 0 ... 255 per pixel, its cell's
// right edge at column ancho-1-margen, its baseline at row alto-1-margen.
struct Plantilla {
    char c;
    int ancho, alto;
    std::vector<uint8_t> t;
    int total;  // sum of t
};

std::vector<Plantilla> Plantillas(char fuente, double dpi, double fase) {
    const std::string& cars = fuente == KSM_MARCAJE_FUENTE_CMC7 ? CaracteresCMC7() : CaracteresE13B();
    const double ancho_letra = fuente == KSM_MARCAJE_FUENTE_CMC7 ? 0.1 : e13b::kColumnas * e13b::kModulo / 2;
    const int margen = std::max(2, int(std::lround(0.01 * dpi)));
    std::vector<Plantilla> r;
    for (char c : cars) {
        KSM_Lienzo l;
        l.ancho = int(std::ceil(ancho_letra * dpi)) + 2 * margen + 1;
        l.alto = int(std::ceil(e13b::kAlto * dpi)) + 2 * margen + 1;
        l.px.assign(size_t(l.ancho) * l.alto, 255);
        DibujarCaracter(l, fuente, c, l.ancho - margen - fase, l.alto - margen, dpi);
        Plantilla p{c, l.ancho, l.alto, {}, 0};
        p.t.resize(l.px.size());
        for (size_t i = 0; i < l.px.size(); ++i) p.total += p.t[i] = uint8_t(255 - l.px[i]);
        r.push_back(std::move(p));
    }
    return r;
}

struct Acierto {
    double puntos = 0;  // intersection over union of ink, 0 ... 1
    int dx = 0, dy = 0;
};

// The template with its cell's right edge at x = derecha + dx and baseline at
// base + dy, compared with the band over the template's area.
double Comparar(const Binaria& b, const Plantilla& p, int derecha, int base) {
    // Template's origin in the band: its right edge column ancho-1-m is at derecha.
    const int ox = derecha - p.ancho + 1, oy = base - p.alto + 1;
    long inter = 0, uni = 0;
    for (int y = 0; y < p.alto; ++y) {
        const int by = oy + y;
        const uint8_t* t = &p.t[size_t(y) * p.ancho];
        if (by < 0 || by >= b.h) {
            for (int x = 0; x < p.ancho; ++x) uni += t[x];
            continue;
        }
        const uint8_t* f = &b.p[size_t(by) * b.w];
        for (int x = 0; x < p.ancho; ++x) {
            const int bx = ox + x;
            const int v = bx >= 0 && bx < b.w && f[bx] ? 255 : 0;
            inter += std::min<int>(v, t[x]);
            uni += std::max<int>(v, t[x]);
        }
    }
    return uni ? double(inter) / double(uni) : 0;
}

Acierto MejorPosicion(const Binaria& b, const Plantilla& p, int derecha, int base, int holgura) {
    Acierto mejor;
    // Coarse steps of two, then the neighbours of the best.
    for (int dy = -holgura; dy <= holgura; dy += 2)
        for (int dx = -holgura; dx <= holgura; dx += 2) {
            const double s = Comparar(b, p, derecha + dx, base + dy);
            if (s > mejor.puntos) mejor = {s, dx, dy};
        }
    const Acierto grueso = mejor;
    for (int dy = grueso.dy - 1; dy <= grueso.dy + 1; ++dy)
        for (int dx = grueso.dx - 1; dx <= grueso.dx + 1; ++dx) {
            if ((dx - grueso.dx) % 2 == 0 && (dy - grueso.dy) % 2 == 0) continue;
            const double s = Comparar(b, p, derecha + dx, base + dy);
            if (s > mejor.puntos) mejor = {s, dx, dy};
        }
    return mejor;
}

struct Lectura {
    char c = KSM_MARCAJE_ILEGIBLE;
    int confianza = 0;
    double puntos = 0;
    int dx = 0, dy = 0;
    int ancho = 0;
};

// Thresholds of a read: the best match's score and its lead over the next.
constexpr double kPuntosMinimos = 0.50;
constexpr double kVentajaMinima = 0.06;

Lectura Clasificar(const Binaria& b, const std::vector<Plantilla>& ps, int derecha, int base, int holgura,
                   int margen) {
    double p1 = 0, p2 = 0;
    Lectura r;
    for (const auto& p : ps) {
        const Acierto a = MejorPosicion(b, p, derecha + margen, base + margen, holgura);
        if (a.puntos > p1) {
            p2 = p1;
            p1 = a.puntos;
            r.c = p.c;
            r.dx = a.dx;
            r.dy = a.dy;
            r.ancho = p.ancho - 2 * margen;
        } else if (a.puntos > p2) {
            p2 = a.puntos;
        }
    }
    r.puntos = p1;
    const double conf = std::min(1.0, (p1 - 0.3) / 0.5) * std::min(1.0, (p1 - p2) / 0.2);
    r.confianza = std::clamp(int(std::lround(100 * conf)), 0, 100);
    if (p1 < kPuntosMinimos || p1 - p2 < kVentajaMinima) r.c = KSM_MARCAJE_ILEGIBLE;
    return r;
}

// CMC-7 by its gaps: the whiteness of each column across the middle of the
// strokes; the two whitest gaps inside the character (short gaps close up in
// a scan, long ones stay open) are the long ones, and the code whose long
// gaps lie where they are is the character. Positions are taken between
// the character's own first and last stroke, so a little error of pitch or
// scale does not move them.
Lectura ClasificarCMC7(const Binaria& b, int derecha, int base, double alto, double dpi) {
    Lectura r;
    const double ancho = (4 * cmc7::kCorto + 2 * cmc7::kLargo + cmc7::kTrazo) * dpi;
    r.ancho = int(std::lround(ancho));
    const int x0 = derecha - int(ancho) - 6, x1 = derecha + 4;
    const int y0 = base - int(0.85 * alto), y1 = base - int(0.15 * alto);
    std::vector<double> blanco(size_t(x1 - x0 + 1), 1.0);
    for (int x = x0; x <= x1; ++x) {
        int n = 0;
        for (int y = y0; y <= y1; ++y) n += b.En(x, y);
        blanco[size_t(x - x0)] = 1.0 - double(n) / (y1 - y0 + 1);
    }
    // The last stroke near the cell's edge, the first one a character's width before.
    int der = -1;
    for (int i = std::min(int(blanco.size()) - 1, derecha - x0 + 3); i >= std::max(0, derecha - x0 - 4); --i)
        if (blanco[size_t(i)] < 0.5) {
            der = i + 1;
            break;
        }
    if (der < 0) return r;
    int izq = -1;
    for (int i = std::max(0, der - int(ancho) - 4); i < der; ++i)
        if (blanco[size_t(i)] < 0.5) {
            izq = i;
            break;
        }
    const double medido = der - izq;
    if (izq < 0 || std::abs(medido - ancho) > 0.2 * ancho) return r;
    r.dx = der + x0 - derecha;
    // White runs inside: mass and centre (from the first stroke's left edge).
    struct Hueco {
        double masa = 0, centro = 0;
    };
    std::vector<Hueco> huecos;
    for (int i = izq; i < der;) {
        if (blanco[size_t(i)] < 0.5) {
            ++i;
            continue;
        }
        Hueco h;
        for (; i < der && blanco[size_t(i)] >= 0.5; ++i) {
            h.masa += blanco[size_t(i)];
            h.centro += (i - izq + 0.5) * blanco[size_t(i)];
        }
        h.centro = h.centro / h.masa * ancho / medido;
        huecos.push_back(h);
    }
    if (huecos.size() < 2) return r;
    std::sort(huecos.begin(), huecos.end(), [](const Hueco& p, const Hueco& q) { return p.masa > q.masa; });
    const double ca = std::min(huecos[0].centro, huecos[1].centro), cb = std::max(huecos[0].centro, huecos[1].centro);
    double e1 = 1e9, e2 = 1e9;
    for (char c : CaracteresCMC7()) {
        const int bits = CodigoCMC7(c);
        double centro = cmc7::kTrazo / 2 * dpi;
        std::vector<double> largos;
        for (int gap = 0; gap < 6; ++gap) {
            const bool largo = (bits >> (5 - gap)) & 1;
            const double paso = (largo ? cmc7::kLargo : cmc7::kCorto) * dpi;
            if (largo) largos.push_back(centro + paso / 2);
            centro += paso;
        }
        const double e = std::abs(ca - largos[0]) + std::abs(cb - largos[1]);
        if (e < e1) {
            e2 = e1, e1 = e;
            r.c = c;
        } else if (e < e2) {
            e2 = e;
        }
    }
    // In pixels of 200 dpi: the nearest other code is two or more away.
    const double k = dpi / 200;
    const double tercero = huecos.size() > 2 ? huecos[2].masa / huecos[1].masa : 0;
    r.puntos = std::clamp(1 - e1 / (4 * k), 0.0, 1.0);
    const double conf = std::min(1.0, (e2 - e1) / (2.5 * k)) * std::clamp(1 - e1 / (2.5 * k), 0.0, 1.0) *
                        std::clamp(1.5 * (1 - tercero), 0.0, 1.0);
    r.confianza = std::clamp(int(std::lround(100 * conf)), 0, 100);
    if (e1 > 1.5 * k || e2 - e1 < 1.2 * k || tercero > 0.8) r.c = KSM_MARCAJE_ILEGIBLE;
    return r;
}

// Ink in the band's columns [x0, x1] over the character rows.
int TintaEn(const Banda& bd, int x0, int x1, double alto) {
    int n = 0;
    const int y0 = std::max(0, bd.base - int(alto)), y1 = std::min(bd.b.h - 1, bd.base);
    for (int y = y0; y <= y1; ++y)
        for (int x = std::max(0, x0); x <= std::min(bd.b.w - 1, x1); ++x) n += bd.b.p[size_t(y) * bd.b.w + x];
    return n;
}

double DpiPlausible(int dpi) { return dpi >= 150 && dpi <= 650 ? dpi : 0; }

// The resolution from the characters' height, snapped to a usual one nearby.
double DpiDeAltura(double alto, char fuente) {
    const double d = alto / (fuente == KSM_MARCAJE_FUENTE_CMC7 ? cmc7::kAlto : e13b::kAlto) * 0.94;
    for (double u : {100.0, 150.0, 200.0, 240.0, 300.0, 400.0, 600.0})
        if (std::abs(d - u) < 0.09 * u) return u;
    return d;
}

struct Intento {
    KSM_LineaLeida lectura;
    double calidad = -1;
};

Intento Leer(const Binaria& img, int dpi_etiqueta, char fuente_pedida) {
    Intento r;
    double dpi = DpiPlausible(dpi_etiqueta);
    Renglon ren = BuscarRenglon(img, dpi);
    if (ren.Vacio()) return r;
    // Strokes much taller than wide: CMC-7.
    int trazos = 0;
    for (const auto& c : ren.miembros) trazos += c.Alto() >= 4 * c.Ancho();
    const char fuente = fuente_pedida ? fuente_pedida
                                      : (trazos * 2 > int(ren.miembros.size()) ? KSM_MARCAJE_FUENTE_CMC7
                                                                                : KSM_MARCAJE_FUENTE_E13B);
    if (dpi <= 0) {
        dpi = DpiDeAltura(ren.alto, fuente);
        if (dpi < 60) return r;
    }
    const bool cmc = fuente == KSM_MARCAJE_FUENTE_CMC7;
    const Banda bd = Enderezar(img, ren);
    const double paso_nominal = (cmc ? cmc7::kPaso : e13b::kPaso) * dpi;
    const double alto = e13b::kAlto * dpi;

    // Right edges of the characters: E-13B members are whole digits; CMC-7
    // strokes are gathered into characters across gaps narrower than the
    // space between characters.
    std::vector<double> bordes;
    if (cmc) {
        const double hueco = 0.024 * dpi;
        int fin = -1000000;
        for (const auto& c : ren.miembros) {
            if (c.x0 - fin > hueco && fin > -1000000) bordes.push_back(fin + 1);
            fin = std::max(fin, c.x1);
        }
        bordes.push_back(fin + 1);
    } else {
        for (const auto& c : ren.miembros)
            if (c.Ancho() < 0.85 * paso_nominal) bordes.push_back(c.x1 + 1);
    }
    if (bordes.empty()) return r;
    // Pitch and phase: the edges that fall on the grid of the edge most
    // others agree with, then least squares over their cell numbers.
    double paso = paso_nominal, fase = bordes[0];
    {
        int mas = -1;
        for (double e0 : bordes) {
            int n = 0;
            for (double e : bordes) {
                const double q = (e - e0) / paso_nominal;
                n += std::abs(q - std::round(q)) < 0.12;
            }
            if (n > mas) mas = n, fase = e0;
        }
    }
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0, m = 0;
        for (double e : bordes) {
            const double q = (e - fase) / paso, k = std::round(q);
            if (std::abs(q - k) > 0.15) continue;
            sx += k, sy += e, sxx += k * k, sxy += k * e, m += 1;
        }
        if (m < 1) break;
        const double d = m * sxx - sx * sx;
        if (d > 1e-9 && m >= 3) paso = std::clamp((m * sxy - sx * sy) / d, 0.97 * paso_nominal, 1.03 * paso_nominal);
        fase = (sy - paso * sx) / m;
    }
    // Cells with ink, from the first member's cell outwards while there is ink.
    const double ancho_letra = (cmc ? 0.095 : 0.091) * dpi;
    const int minimo_tinta = std::max(4, int(0.04 * ancho_letra * alto));
    auto derecha_de = [&](long k) { return int(std::lround(fase + k * paso)); };
    auto con_tinta = [&](long k) {
        const int d = derecha_de(k);
        return TintaEn(bd, d - int(ancho_letra), d - 1, alto) >= minimo_tinta;
    };
    long k0 = std::lround((ren.miembros.front().x1 + 1 - fase) / paso);
    long k1 = std::lround((ren.miembros.back().x1 + 1 - fase) / paso);

    const int margen = std::max(2, int(std::lround(0.01 * dpi)));
    const int holgura = std::max(2, int(std::lround(0.012 * dpi)));
    const std::vector<Plantilla> plantillas = cmc ? std::vector<Plantilla>{} : Plantillas(fuente, dpi, 0);
    KSM_LineaLeida& l = r.lectura;
    l.fuente = fuente;
    l.dpi = int(std::lround(dpi));
    l.inclinacion = std::atan(-ren.s) * 180 / M_PI;
    l.linea.assign(1, fuente);
    auto leer = [&](long k) {
        const int d = derecha_de(k);
        return cmc ? ClasificarCMC7(bd.b, d, bd.base, alto, dpi)
                   : Clasificar(bd.b, plantillas, d - 1, bd.base - 1, holgura, margen);
    };
    // Beyond the members' cells while cells hold characters: across up to
    // four blank cells, until a cell whose ink matches nothing of the font.
    const double parecido = cmc ? 0.1 : 0.36;
    std::vector<std::pair<long, Lectura>> celdas;
    // A cell with a little ink that matches nothing (a pen stroke across a
    // blank position) is no character.
    const double poca_tinta = 0.3 * ancho_letra * alto;
    for (long k = k0; k <= k1; ++k)
        if (con_tinta(k)) {
            Lectura lec = leer(k);
            const int d = derecha_de(k);
            if (lec.c == KSM_MARCAJE_ILEGIBLE && TintaEn(bd, d - int(ancho_letra), d - 1, alto) < poca_tinta) continue;
            celdas.emplace_back(k, lec);
        }
    for (int lado : {-1, 1}) {
        std::vector<std::pair<long, Lectura>> mas;
        int blancas = 0;
        int malas = 0;
        for (long k = (lado < 0 ? k0 : k1) + lado;; k += lado) {
            const int d = derecha_de(k);
            if (d - ancho_letra < 0 || d > img.w) break;
            if (!con_tinta(k)) {
                if (++blancas > 4) break;
                continue;
            }
            blancas = 0;
            Lectura lec = leer(k);
            // One cell that matches nothing may be a character under a
            // stroke; two in a row end the line.
            malas = lec.puntos < parecido ? malas + 1 : 0;
            if (malas > 1) break;
            mas.emplace_back(k, lec);
        }
        while (!mas.empty() && mas.back().second.puntos < parecido) mas.pop_back();
        if (lado < 0)
            celdas.insert(celdas.begin(), mas.rbegin(), mas.rend());
        else
            celdas.insert(celdas.end(), mas.begin(), mas.end());
    }
    double suma = 0;
    for (const auto& [k, mejor] : celdas) {
        const int d = derecha_de(k);
        KSM_CaracterLeido c;
        c.caracter = mejor.c;
        c.confianza = mejor.c == KSM_MARCAJE_ILEGIBLE ? std::min(mejor.confianza, 49) : mejor.confianza;
        const int x1 = d - 1 + mejor.dx, x0 = x1 - mejor.ancho + 1;
        const double xc = (x0 + x1) / 2.0;
        const int y1 = int(std::lround(ren.a + ren.s * xc)) - 1 + mejor.dy;
        c.caja = KSM_Rect(std::max(0, x0), std::max(0, int(y1 - alto + 1)), std::min(img.w - 1, x1),
                          std::min(img.h - 1, y1));
        l.caracteres.push_back(c);
        l.linea += c.caracter;
        suma += mejor.puntos;
    }
    if (l.caracteres.empty()) {
        l = KSM_LineaLeida();
        return r;
    }
    r.calidad = suma - 0.5 * l.Ilegibles();
    return r;
}

// Field checks: a failing routing number has its doubtful digits unread.
void ComprobarCampos(KSM_LineaLeida& l) {
    if (l.fuente == KSM_MARCAJE_FUENTE_CMC7) {
        l.campos_validos = CamposCMC7Validos(l.linea);
        return;
    }
    bool alguna = false, todas = true;
    auto& cs = l.caracteres;
    for (size_t i = 0; i + 10 < cs.size(); ++i) {
        if (cs[i].caracter != KSM_E13B_TRANSITO || cs[i + 10].caracter != KSM_E13B_TRANSITO) continue;
        std::string d;
        for (size_t j = i + 1; j <= i + 9; ++j) d += cs[j].caracter;
        if (d.find_first_not_of("0123456789") != std::string::npos) {
            todas = false;
            continue;
        }
        alguna = true;
        if (DigitoControlRuta(d)) continue;
        todas = false;
        size_t peor = i + 1;
        for (size_t j = i + 1; j <= i + 9; ++j) {
            if (cs[j].confianza < cs[peor].confianza) peor = j;
        }
        for (size_t j = i + 1; j <= i + 9; ++j)
            if (j == peor || cs[j].confianza < 60) {
                cs[j].caracter = KSM_MARCAJE_ILEGIBLE;
                cs[j].confianza = std::min(cs[j].confianza, 49);
                l.linea[j + 1] = KSM_MARCAJE_ILEGIBLE;
            }
    }
    l.campos_validos = alguna && todas;
}

}  // namespace

int KSM_LineaLeida::Ilegibles() const {
    return int(std::count_if(caracteres.begin(), caracteres.end(),
                             [](const KSM_CaracterLeido& c) { return c.caracter == KSM_MARCAJE_ILEGIBLE; }));
}

bool DigitoControlRuta(const std::string& d) {
    if (d.size() != 9 || d.find_first_not_of("0123456789") != std::string::npos) return false;
    static const int pesos[9] = {3, 7, 1, 3, 7, 1, 3, 7, 1};
    int s = 0;
    for (int i = 0; i < 9; ++i) s += pesos[i] * (d[i] - '0');
    return s % 10 == 0;
}

bool CamposCMC7Validos(const std::string& linea) {
    // S1 eight digits S1 ten digits S3 twelve digits S2 (font letter first).
    static const std::string forma = std::string(1, KSM_MARCAJE_FUENTE_CMC7) + KSM_CMC7_S1 + std::string(8, '9') +
                                     KSM_CMC7_S1 + std::string(10, '9') + KSM_CMC7_S3 + std::string(12, '9') +
                                     KSM_CMC7_S2;
    if (linea.size() != forma.size()) return false;
    for (size_t i = 0; i < forma.size(); ++i) {
        if (forma[i] == '9' ? !(linea[i] >= '0' && linea[i] <= '9') : linea[i] != forma[i]) return false;
    }
    return true;
}

KSM_LineaLeida LeerLineaCodigo(const KSM_Imagen& imagen, char fuente) {
    if (!imagen.TieneBitmap() || imagen.Ancho() <= 0 || imagen.Alto() <= 0)
        throw KSM_Excepcion(kObjeto, "LeerLineaCodigo", "Imagen sin bitmap");
    if (fuente != 0 && fuente != KSM_MARCAJE_FUENTE_E13B && fuente != KSM_MARCAJE_FUENTE_CMC7)
        throw KSM_Excepcion(kObjeto, "LeerLineaCodigo", "Fuente no valida");
    const Binaria b = DesdeImagen(imagen);
    Intento derecho = Leer(b, imagen.DPIY(), fuente);
    const auto& ld = derecho.lectura;
    // Turned when the upright read is missing or doubtful.
    if (ld.linea.empty() || ld.Ilegibles() * 5 > int(ld.caracteres.size())) {
        Intento vuelto = Leer(Girada(b), imagen.DPIY(), fuente);
        if (vuelto.calidad > derecho.calidad) {
            derecho = std::move(vuelto);
            derecho.lectura.girada = true;
            for (auto& c : derecho.lectura.caracteres) {
                const KSM_Rect k = c.caja;
                c.caja = KSM_Rect(b.w - 1 - k.x1, b.h - 1 - k.y1, b.w - 1 - k.x0, b.h - 1 - k.y0);
            }
        }
    }
    KSM_LineaLeida& l = derecho.lectura;
    if (l.linea.empty()) return l;
    ComprobarCampos(l);
    l.confianza = 100;
    for (const auto& c : l.caracteres) l.confianza = std::min(l.confianza, c.confianza);
    return l;
}
