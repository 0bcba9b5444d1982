// defectos.cpp: the defect generator (defectos.h).
#include "defectos.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "KSM_CodecG4.h"
#include "KSM_Dispositivo.h"
#include "KSM_Fichero.h"
#include "KSM_Jpeg.h"
#include "escaneos.h"

namespace defectos {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Grey levels of the simulated capture: the tones images are mapped into for paper and ink, and
// the background around the paper, dark or light as Opciones::fondo_negro chooses.
constexpr int kTonoPapel = 230, kTonoTinta = 30, kFondoNegro = 15, kFondoBlanco = 250;

struct Nombre {
    const char* nombre;
    int prueba;
};
// Indexed by static_cast<int>(Clase), so the entries must stay in the enum's order. The second
// field is what PruebaDeClase returns.
constexpr Nombre kNombres[kClases] = {
    {"limpio", 0},        {"pequeno", 1},    {"esquina", 2},   {"borde", 3},      {"encuadre", 4},
    {"inclinacion", 5},   {"grande", 6},     {"superpuesto", 7}, {"desvaido", 8}, {"oscurecido", 9},
    {"rayas", 10},        {"comprimido_minimo", 11}, {"comprimido_maximo", 12},   {"motas", 13},
    {"distintos", 14},    {"calco", 15},     {"desenfoque", 16}};

// Grey images keep their pixel values. 1-bit images become 0 where the pixel equals the image's
// ink value and 255 elsewhere. A resolution of zero or less is taken as 200 dpi.
Papel DeImagen(const std::string& nombre, const KSM_Imagen& img) {
    Papel p;
    p.nombre = nombre;
    p.ancho = img.Ancho();
    p.alto = img.Alto();
    p.dpi = img.DPI() > 0 ? img.DPI() : 200;
    p.gris = img.BitsPorPixel() != 1;
    p.px.resize(size_t(p.ancho) * p.alto);
    for (int y = 0; y < p.alto; ++y)
        for (int x = 0; x < p.ancho; ++x)
            p.px[size_t(y) * p.ancho + x] =
                p.gris ? static_cast<uint8_t>(img.LeerPixel(x, y)) : (img.LeerPixel(x, y) == img.tinta ? 0 : 255);
    return p;
}

// Copies the w by h block at (x0, y0) row by row, so the block must lie inside p. The dpi comes
// from the caller rather than from p.
Papel Recorte(const Papel& p, const std::string& nombre, int x0, int y0, int w, int h, int dpi) {
    Papel r;
    r.nombre = nombre;
    r.ancho = w, r.alto = h, r.dpi = dpi, r.gris = p.gris;
    r.px.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        std::copy_n(&p.px[size_t(y0 + y) * p.ancho + x0], w, &r.px[size_t(y) * w]);
    return r;
}

// The virtual scanner's drawings: its 8 fronts and rears, 1-bit then grey.
std::vector<std::pair<Papel, Papel>> DelEscaner() {
    // Loads the scanner library and resolves its start and capture entry points. A missing symbol
    // or a negative start result throws.
    void* so = ::dlopen(KESMO_ESCANER_SO, RTLD_NOW | RTLD_LOCAL);
    if (so == nullptr) throw std::runtime_error(std::string("no se carga el escáner virtual: ") + ::dlerror());
    auto arrancar = reinterpret_cast<DISP_Arrancar_t>(::dlsym(so, "DISP_Arrancar"));
    auto capturar = reinterpret_cast<DISP_AlimentarCapturar_t>(::dlsym(so, "DISP_AlimentarCapturar"));
    if (arrancar == nullptr || capturar == nullptr || arrancar() < 0)
        throw std::runtime_error("el escáner virtual no arranca");
    const char* tmp = std::getenv("TMPDIR");
    // The process id in the temporary names keeps concurrent runs from sharing files.
    const std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/defectos_" + std::to_string(::getpid());
    std::vector<std::pair<Papel, Papel>> r;
    // tiff counts down from 1, so the first eight pairs are 1-bit captures read from TIFF and the
    // next eight are grey captures read from JPEG. PapelesLimpios relies on this order when it
    // takes r[0] and r[8].
    for (int tiff = 1; tiff >= 0; --tiff) {
        for (int v = 0; v < 8; ++v) {
            const std::string a = base + (tiff ? "_a.tif" : "_a.jpg"), b = base + (tiff ? "_r.tif" : "_r.jpg");
            uint8_t datos[DISP_LONGITUD_DATOS];
            char respuesta[DISP_LONGITUD_RESPUESTA];
            int v1 = 0, v2 = 0;
            // The 1-bit pass gives TIFF paths and null JPEG paths, and the grey pass the reverse.
            // Any non-zero status throws.
            const int16_t e = tiff ? capturar(a.c_str(), b.c_str(), nullptr, nullptr, datos, &v1, &v2, respuesta)
                                   : capturar(nullptr, nullptr, a.c_str(), b.c_str(), datos, &v1, &v2, respuesta);
            if (e != 0) throw std::runtime_error("el escáner virtual no captura: " + std::to_string(e));
            Papel lados[2];
            for (int i = 0; i < 2; ++i) {
                KSM_Fichero f;
                f.Abrir(i == 0 ? a : b, a_leer, f_null);
                lados[i] = DeImagen(std::string("escaner_") + (tiff ? "bn_" : "gris_") + std::to_string(v) +
                                        (i == 0 ? "_anverso" : "_reverso"),
                                    *f.LeerImagen(0));
                f.Cerrar();
            }
            ::unlink(a.c_str());
            ::unlink(b.c_str());
            r.emplace_back(std::move(lados[0]), std::move(lados[1]));
        }
    }
    return r;
}

// A rectangle of the paper's plane (paper pixels), half-open.
struct Caja {
    double u0, v0, u1, v1;
    bool Dentro(double u, double v) const { return u >= u0 && u < u1 && v >= v0 && v < v1; }
};

// A grey level below 128 becomes a set bit, which is ink.
uint8_t Umbral(int v) { return v < 128 ? 1 : 0; }

}  // namespace

const char* NombreClase(Clase c) { return kNombres[static_cast<int>(c)].nombre; }
int PruebaDeClase(Clase c) { return kNombres[static_cast<int>(c)].prueba; }

// Returns the 16 scanner pairs followed by three more fronts: a test cheque and a crop of a 1-bit
// scan, both with the first 1-bit rear, and a crop of a grey JPEG with the first grey rear.
std::vector<std::pair<Papel, Papel>> PapelesLimpios() {
    std::vector<std::pair<Papel, Papel>> r = DelEscaner();
    const Papel reverso_bn = r[0].second, reverso_gris = r[8].second;
    const Papel cheque = DeImagen("cheque-e13b-200", *comun::LeerTiffBN(std::string(KESMO_TESTDATA) +
                                                                          "/cheques/cheque-e13b-200.tif", 200));
    r.emplace_back(cheque, reverso_bn);
    const Papel feyn = DeImagen("feyn", *comun::LeerTiffBN(comun::RutaEscaneo("feyn.tif"), 300));
    r.emplace_back(Recorte(feyn, "feyn_recorte", 300, 1500, 1800, 825, 300), reverso_bn);
    const Papel lucasta = DeImagen("lucasta", *comun::LeerJpegGris(comun::RutaEscaneo("lucasta.047.jpg")));
    r.emplace_back(Recorte(lucasta, "lucasta_recorte", 30, 700, 1000, 460, 167), reverso_gris);
    return r;
}

namespace {

// One side through the simulated capture.
struct Lado {
    std::unique_ptr<KSM_Imagen> img;
    int64_t bytes = 0;
};

// Renders one side as the scanner would see it. The paper is possibly reshaped, turned by the
// angle and placed within margins, and each output pixel is mapped back to paper coordinates.
// defecto says whether the class's defect applies to this side. verdad receives the measures of
// that defect.
Lado CapturarLado(const Papel& p, Clase clase, double t, const Opciones& o, bool defecto,
                  std::map<std::string, double>& verdad) {
    // Seeded from the options, with the defective and the clean side on different streams, so a
    // given seed reproduces the same image.
    std::mt19937 azar(o.semilla * 7919u + (defecto ? 1u : 2u));
    const double dpi = p.dpi;
    double w = p.ancho, h = p.alto;
    double angulo = o.angulo;
    double margen[4];
    // Margins are in inches. Index 0 is top, 1 bottom, 2 left and 3 right, as the origin and
    // output size below use them.
    for (int k = 0; k < 4; ++k) margen[k] = o.margen[k] * dpi;
    std::vector<Caja> cajas;
    // The meaning of t depends on the class. For pequeno and grande it is the new width in inches;
    // for distintos, the inches taken off the width; for inclinacion, the angle in degrees; for
    // encuadre, the margin at side o.donde.
    if (defecto && clase == Clase::pequeno) w = t * dpi;
    if (defecto && clase == Clase::grande) w = t * dpi;
    if (defecto && clase == Clase::distintos) w -= t * dpi;
    if (defecto && clase == Clase::inclinacion) angulo = t;
    if (defecto && clase == Clase::encuadre) margen[o.donde] = t * dpi;
    cajas.push_back({0, 0, w, h});
    if (defecto && clase == Clase::superpuesto)  // a second document sticking out above
        cajas.push_back({0.55 * w, -t * dpi, 0.95 * w, h - 0.4 * dpi - t * dpi});
    // Torn corner: a triangle of legs a (along the width) and b.
    const double ea = 1.0 * t * dpi, eb = 0.75 * t * dpi;
    const int esquina = o.donde;
    // Torn edge: a notch, length 2.5 t, depth t, off the middle of the edge.
    const double nl = 2.5 * t * dpi, nd = t * dpi;
    // Carbon band in the paper's middle.
    const double c0 = h * 0.45, c1 = c0 + t * dpi;
    if (defecto) {
        switch (clase) {
            case Clase::pequeno: case Clase::grande: verdad["ancho_pulgadas"] = w / dpi; break;
            case Clase::distintos: verdad["diferencia_ancho_pulgadas"] = t; break;
            case Clase::inclinacion: verdad["angulo_grados"] = t; break;
            case Clase::encuadre: verdad["margen_pulgadas"] = t; break;
            case Clase::superpuesto: verdad["escalon_pulgadas"] = t; break;
            case Clase::esquina:
                verdad["ancho_pulgadas"] = ea / dpi;
                verdad["alto_pulgadas"] = eb / dpi;
                verdad["lado_cuadrado_pulgadas"] = ea * eb / (ea + eb) / dpi;
                break;
            case Clase::borde:
                verdad["longitud_pulgadas"] = nl / dpi;
                verdad["profundidad_pulgadas"] = nd / dpi;
                break;
            case Clase::calco: verdad["alto_maximo_pulgadas"] = t; break;
            case Clase::rayas: verdad["bandas"] = std::round(t); break;
            case Clase::motas: verdad["motas_por_pulgada_cuadrada"] = t; break;
            case Clase::desvaido: case Clase::oscurecido: verdad["factor"] = t; break;
            case Clase::desenfoque: verdad["sigma_pixeles"] = t; break;
            default: break;
        }
    }
    auto falta = [&](double u, double v) {
        if (!defecto) return false;
        if (clase == Clase::esquina) {
            // esquina picks the corner: even values measure from the left, odd from the right; 0
            // and 1 are at the top, 2 and 3 at the bottom. Points inside the triangle's hypotenuse
            // are removed.
            const double du = esquina % 2 == 0 ? u : w - u, dv = esquina < 2 ? v : h - v;
            return du / ea + dv / eb < 1.0;
        }
        if (clase == Clase::borde) {
            // donde 0 and 1 notch the top and bottom edges, 2 and 3 the left and right. The notch
            // starts at 40% of the edge's length.
            const bool horizontal = o.donde < 2;
            const double largo = horizontal ? w : h, pos = horizontal ? u : v;
            const double hondo = o.donde == 0 ? v : o.donde == 1 ? h - v : o.donde == 2 ? u : w - u;
            const double a = 0.4 * largo;
            return pos >= a && pos < a + nl && hondo < nd;
        }
        return false;
    };
    // Points outside the source image read as plain paper. Grey sources are scaled to 0..230, and
    // 1-bit ones map black to 30 and white to 230.
    auto tono = [&](double u, double v) -> int {
        const int x = std::clamp(static_cast<int>(u), 0, p.ancho - 1), y = std::clamp(static_cast<int>(v), 0, p.alto - 1);
        if (u >= p.ancho || u < 0 || v < 0 || v >= p.alto) return kTonoPapel;
        const int q = p.px[size_t(y) * p.ancho + x];
        int valor = p.gris ? q * kTonoPapel / 255 : kTonoTinta + q * (kTonoPapel - kTonoTinta) / 255;
        if (!defecto) return valor;
        switch (clase) {
            case Clase::comprimido_minimo: return kTonoPapel;
            // Pulls the tone toward paper by t. Example: ink 30 with t = 0.5 gives 230 − 200·0.5 =
            // 130.
            case Clase::desvaido: return static_cast<int>(kTonoPapel - (kTonoPapel - valor) * (1.0 - t));
            default: return valor;
        }
    };
    // Output geometry: the turned shapes' bounds plus the margins.
    const double a = angulo * kPi / 180, c = std::cos(a), s = std::sin(a);
    const double cu = w / 2, cv = h / 2;
    double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
    for (const Caja& k : cajas)
        for (double u : {k.u0, k.u1})
            for (double v : {k.v0, k.v1}) {
                const double X = (u - cu) * c + (v - cv) * s, Y = -(u - cu) * s + (v - cv) * c;
                xmin = std::min(xmin, X), xmax = std::max(xmax, X), ymin = std::min(ymin, Y), ymax = std::max(ymax, Y);
            }
    const int W = static_cast<int>(std::ceil(xmax - xmin + margen[2] + margen[3]));
    const int H = static_cast<int>(std::ceil(ymax - ymin + margen[0] + margen[1]));
    const double ox = margen[2] - xmin, oy = margen[0] - ymin;
    const int fondo = o.fondo_negro ? kFondoNegro : kFondoBlanco;
    std::vector<int> g(size_t(W) * H, fondo);
    std::vector<uint8_t> papel(size_t(W) * H, 0);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            const double dx = X + 0.5 - ox, dy = Y + 0.5 - oy;
            // Inverse of the rotation above, taken at the pixel centre, so each output pixel
            // samples one paper point.
            const double u = dx * c - dy * s + cu, v = dx * s + dy * c + cv;
            bool dentro = false;
            for (const Caja& k : cajas) dentro |= k.Dentro(u, v);
            if (!dentro || falta(u, v)) continue;
            papel[size_t(Y) * W + X] = 1;
            // Only the first box carries the image; the overlapping document of superpuesto is
            // blank paper.
            int valor = cajas[0].Dentro(u, v) ? tono(u, v) : kTonoPapel;
            if (defecto && clase == Clase::calco && v >= c0 && v < c1) {
                // In grey, the carbon band caps tones at 132..148. In 1-bit, it puts ink on about
                // 40% of the band's pixels.
                if (o.gris) valor = std::min(valor, 140 + static_cast<int>(azar() % 17) - 8);
                else if (u01(azar) < 0.4) valor = kTonoTinta;
            }
            // comprimido_maximo turns about half the paper pixels into random ink, making the
            // image hard to compress. comprimido_minimo leaves blank paper, which compresses
            // smallest.
            if (defecto && clase == Clase::comprimido_maximo && u01(azar) < 0.5) valor = kTonoTinta;
            if (defecto && clase == Clase::oscurecido) {
                if (o.gris) valor = static_cast<int>(valor * (1.0 - t));
                else if (u01(azar) < t) valor = kTonoTinta;
            }
            g[size_t(Y) * W + X] = valor;
        }
    // Streaks: two-row dark lines across the image in the paper's middle.
    if (defecto && clase == Clase::rayas) {
        const int n = static_cast<int>(std::round(t));
        for (int i = 0; i < n; ++i) {
            // oy + ymin equals the top margin. The n streaks therefore start 35% of the paper's
            // height below it and spread over the next 30%.
            const int y = static_cast<int>(oy + ymin + h * 0.35 + i * (h * 0.3 / std::max(1, n)));
            for (int Y = y; Y < y + 2 && Y < H; ++Y)
                for (int X = 0; X < W; ++X)
                    if (papel[size_t(Y) * W + X]) g[size_t(Y) * W + X] = 20;
        }
    }
    // Specks: single pixels, off the edges.
    if (defecto && clase == Clase::motas) {
        // t specks per square inch of paper. Example: t = 2 on 8 by 3.5 inches gives 56 tries.
        const int n = static_cast<int>(t * (w / dpi) * (h / dpi));
        for (int i = 0; i < n;) {
            const int X = static_cast<int>(azar() % W), Y = static_cast<int>(azar() % H);
            bool lejos = true;
            // A speck needs its whole 9 by 9 neighbourhood (clipped at the image border) to be
            // paper lighter than 128. This keeps specks off ink and away from the paper's edge.
            for (int yy = std::max(0, Y - 4); yy <= std::min(H - 1, Y + 4) && lejos; ++yy)
                for (int xx = std::max(0, X - 4); xx <= std::min(W - 1, X + 4) && lejos; ++xx)
                    lejos = papel[size_t(yy) * W + xx] && g[size_t(yy) * W + xx] > 128;
            if (!lejos) {
                ++i;  // on ink or near an edge: counted as tried, not placed
                continue;
            }
            g[size_t(Y) * W + X] = 20;
            ++i;
        }
    }
    // Blur: three box passes each way (a Gaussian of sigma t).
    if (defecto && clase == Clase::desenfoque && o.gris) {
        // Three passes of a box of width 2r+1 have variance r(r+1), so r solves r(r+1) = t².
        // Example: t = 2 gives 1.56, which rounds to 2. Pixels past the image border repeat the
        // edge.
        const int r = std::max(1, static_cast<int>(std::lround((std::sqrt(4.0 * t * t + 1.0) - 1.0) / 2.0)));
        std::vector<int> tmp(g.size());
        for (int pasada = 0; pasada < 3; ++pasada) {
            for (int Y = 0; Y < H; ++Y)
                for (int X = 0; X < W; ++X) {
                    int suma = 0, n = 0;
                    for (int k = -r; k <= r; ++k) {
                        const int xx = std::clamp(X + k, 0, W - 1);
                        suma += g[size_t(Y) * W + xx], ++n;
                    }
                    tmp[size_t(Y) * W + X] = suma / n;
                }
            for (int Y = 0; Y < H; ++Y)
                for (int X = 0; X < W; ++X) {
                    int suma = 0, n = 0;
                    for (int k = -r; k <= r; ++k) {
                        const int yy = std::clamp(Y + k, 0, H - 1);
                        suma += tmp[size_t(yy) * W + X], ++n;
                    }
                    g[size_t(Y) * W + X] = suma / n;
                }
        }
    }
    Lado l;
    const int d = static_cast<int>(dpi);
    if (o.gris) {
        auto img = std::make_unique<KSM_ImagenGris>(W, H, d, d);
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X) img->filas[Y][X] = static_cast<uint8_t>(std::clamp(g[size_t(Y) * W + X], 0, 255));
        // bytes is the size at JPEG quality 80, or the Group 4 size for 1-bit. The compressed-size
        // classes record it in verdad.
        l.bytes = static_cast<int64_t>(KSM_JpegComprimir(*img, 80).size());
        l.img = std::move(img);
    } else {
        auto img = std::make_unique<KSM_Imagen>(W, H, 0, d, d);
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X)
                if (Umbral(g[size_t(Y) * W + X])) img->filas[Y][X >> 3] |= static_cast<uint8_t>(0x80 >> (X & 7));
        l.bytes = static_cast<int64_t>(
            KSM_CodecG4::Codificar(img->datos, W, H, static_cast<size_t>(img->bytes_por_fila)).size());
        l.img = std::move(img);
    }
    if (defecto && (clase == Clase::comprimido_minimo || clase == Clase::comprimido_maximo))
        verdad["bytes"] = static_cast<double>(l.bytes);
    return l;
}

}  // namespace

// Applies the defect to the front, except for distintos, which narrows the rear. The rear is
// turned by −o.angulo with the next seed, and only the defective side writes to d.verdad.
Documento Capturar(const Papel& anverso, const Papel& reverso, Clase clase, double tamano, const Opciones& o) {
    Documento d;
    std::map<std::string, double> nada;
    const bool en_reverso = clase == Clase::distintos;
    Lado a = CapturarLado(anverso, clase, tamano, o, !en_reverso, d.verdad);
    Opciones orev = o;
    orev.angulo = -o.angulo;
    orev.semilla = o.semilla + 1;
    Lado r = CapturarLado(reverso, clase, tamano, orev, en_reverso, en_reverso ? d.verdad : nada);
    d.anverso = std::move(a.img);
    d.bytes_anverso = a.bytes;
    d.reverso = std::move(r.img);
    d.bytes_reverso = r.bytes;
    return d;
}

}  // namespace defectos
