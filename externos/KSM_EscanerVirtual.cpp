// KSM_EscanerVirtual.cpp: the virtual cheque scanner, libKSM_EscanerVirtual.so,
// the project's device library behind the nine operations of
// KSM_Dispositivo.h.
//
// Feed-and-capture writes a front and a rear image of a synthetic cheque
// (1-bit CCITT Group 4 TIFF through the TIFF pair of names, 8-bit grey JPEG
// through the JPEG pair; both made with the file class KSM_Fichero) and puts
// the cheque's code line at the start of the data area. Cheques come in
// kVariantes drawings per format, made once and then written as bytes; code
// lines differ per document.
//
// The script named by VORNSCAN_GUION, read at every start-up, sets the
// feeder and the faults; one directive per line, "#" starts a comment.
// Feeds are counted from 1 in the session (every feed call counts):
//   documentos N          N documents in the feeder (default: no end)
//   arranque CODIGO       the start-up call returns CODIGO
//   habilitar CODIGO      the enabling setting (104, 1) returns CODIGO
//   modelo N              the model number (setting 167; default 500)
//   estado K CODIGO [V]   the status read before feed K is CODIGO, V times
//                         (default 1), then the idle status 409
//   atasco K [CODIGO]     feed K fails with CODIGO (default -542, a jam);
//                         the document stays in the feeder
//   lleno K               at feed K the disk is full: the image files are
//                         not written (none is left) and the feed fails
//                         with -100
//   codigo K TEXTO        the code line of the document fed at feed K
//   defecto K CLASE       the front fed at feed K has an image defect, for
//                         the image-quality checks: rayas (three dark
//                         streaks across), oscuro (the whole page darkened),
//                         estrecho (a document 4 inches long)
// Every call received is appended, one line each, to the file named by
// VORNSCAN_LLAMADAS (when set): "<ordinal> <name> <arguments>".
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KSM_Dispositivo.h"
#include "KSM_NotacionMarcaje.h"
#include "KSM_Fichero.h"
#include "KSM_Imagen.h"

#define DISP_EXPORTAR extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kVariantes = 8;
constexpr int kAncho = 1200, kAlto = 550, kDpi = 200;  // 6 x 2.75 inches
constexpr int16_t kEstadoLibre = 409;
constexpr int16_t kAtasco = -542, kSinDocumentos = -212, kErrorDispositivo = -100, kParametro = -1;

struct Guion {
    long documentos = -1;
    int arranque = 0;
    int habilitar = 0;
    int modelo = 500;
    std::map<long, std::pair<int, int>> estados;  // feed -> code, times left
    std::map<long, int> atascos;
    std::set<long> llenos;
    std::map<long, std::string> codigos;
    std::map<long, std::string> defectos;
};

struct Escaner {
    Guion guion;
    bool arrancado = false;
    long alimentaciones = 0;
    long capturados = 0;
    std::map<int, std::string> ajustes_texto;
    std::map<int, int> ajustes;
    // (tiff, variant) -> front and rear file bytes.
    std::map<std::pair<bool, int>, std::pair<std::string, std::string>> imagenes;
};

Escaner& El() {
    static Escaner e;
    return e;
}

void Anotar(const std::string& linea) {
    const char* ruta = std::getenv("VORNSCAN_LLAMADAS");
    if (ruta == nullptr || *ruta == '\0') return;
    const int fd = ::open(ruta, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string l = linea + "\n";
    ssize_t n = ::write(fd, l.data(), l.size());
    (void)n;
    ::close(fd);
}

Guion LeerGuion() {
    Guion g;
    const char* ruta = std::getenv("VORNSCAN_GUION");
    if (ruta == nullptr || *ruta == '\0') return g;
    std::ifstream f(ruta);
    std::string linea;
    while (std::getline(f, linea)) {
        const size_t almohadilla = linea.find('#');
        if (almohadilla != std::string::npos) linea.resize(almohadilla);
        std::istringstream in(linea);
        std::string orden;
        if (!(in >> orden)) continue;
        long k = 0;
        int codigo = 0, veces = 1;
        if (orden == "documentos") {
            in >> g.documentos;
        } else if (orden == "arranque") {
            in >> g.arranque;
        } else if (orden == "habilitar") {
            in >> g.habilitar;
        } else if (orden == "modelo") {
            in >> g.modelo;
        } else if (orden == "estado" && in >> k >> codigo) {
            if (!(in >> veces)) veces = 1;
            g.estados[k] = {codigo, veces};
        } else if (orden == "atasco" && in >> k) {
            if (!(in >> codigo)) codigo = kAtasco;
            g.atascos[k] = codigo;
        } else if (orden == "lleno" && in >> k) {
            g.llenos.insert(k);
        } else if (orden == "defecto" && in >> k) {
            in >> g.defectos[k];
        } else if (orden == "codigo" && in >> k) {
            std::string texto;
            in >> texto;
            g.codigos[k] = texto;
        }
    }
    return g;
}

// ---- Drawing of a synthetic cheque, grey, 255 white.

struct Lienzo {
    int ancho, alto;
    std::vector<uint8_t> px;
    void Rect(int x0, int y0, int x1, int y1, uint8_t v) {
        for (int y = std::max(0, y0); y <= std::min(alto - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(ancho - 1, x1); ++x) px[size_t(y) * ancho + x] = v;
    }
    // A line of text-like marks from x0 to x1 at row y.
    void Texto(std::mt19937& r, int x0, int x1, int y, int alto_letra, uint8_t tinta) {
        for (int x = x0; x < x1;) {
            const int w = alto_letra / 2 + static_cast<int>(r() % (alto_letra / 2 + 1));
            const int h = alto_letra - static_cast<int>(r() % (alto_letra / 3 + 1));
            Rect(x, y + alto_letra - h, std::min(x + w, x1), y + alto_letra, tinta);
            x += w + 3 + (r() % 6 == 0 ? alto_letra : 0);
        }
    }
};

// The drawing turned by `grados` about its centre on a light surround, as a
// document lies a little askew on the track.
Lienzo Torcer(const Lienzo& l, double grados) {
    Lienzo t{l.ancho, l.alto, std::vector<uint8_t>(l.px.size(), 250)};
    const double a = grados * M_PI / 180, c = std::cos(a), s = std::sin(a);
    // Shrunk a little so the corners stay in the picture.
    const double k = 1.0 / (1.0 - 2.5 * std::fabs(s));
    for (int y = 0; y < l.alto; ++y)
        for (int x = 0; x < l.ancho; ++x) {
            const double dx = (x - l.ancho / 2.0) * k, dy = (y - l.alto / 2.0) * k;
            const int sx = static_cast<int>(std::lround(c * dx + s * dy + l.ancho / 2.0));
            const int sy = static_cast<int>(std::lround(-s * dx + c * dy + l.alto / 2.0));
            if (sx >= 0 && sy >= 0 && sx < l.ancho && sy < l.alto)
                t.px[size_t(y) * l.ancho + x] = l.px[size_t(sy) * l.ancho + sx];
        }
    return t;
}

double Inclinacion(int variante) { return (variante % 5 - 2) * 0.6; }

Lienzo DibujarAnverso(int variante) {
    std::mt19937 r(1000 + variante);
    Lienzo l{kAncho, kAlto, std::vector<uint8_t>(size_t(kAncho) * kAlto, 0)};
    // Security background: a soft diagonal guilloche.
    for (int y = 0; y < kAlto; ++y)
        for (int x = 0; x < kAncho; ++x)
            l.px[size_t(y) * kAncho + x] =
                static_cast<uint8_t>(222 + 14 * std::sin((x + y) * 0.05 + variante) * std::cos((x - y) * 0.021));
    l.Rect(8, 8, kAncho - 9, 11, 60);  // frame
    l.Rect(8, kAlto - 12, kAncho - 9, kAlto - 9, 60);
    l.Rect(8, 8, 11, kAlto - 9, 60);
    l.Rect(kAncho - 12, 8, kAncho - 9, kAlto - 9, 60);
    l.Texto(r, 40, 360 + 20 * variante, 30, 26, 25);  // bank name
    l.Texto(r, 40, 260, 70, 14, 50);                   // branch
    l.Rect(850, 40, 1160, 43, 30);                     // amount box
    l.Rect(850, 100, 1160, 103, 30);
    l.Rect(850, 40, 853, 103, 30);
    l.Rect(1157, 40, 1160, 103, 30);
    l.Texto(r, 880, 960 + 25 * variante, 58, 26, 15);  // amount
    l.Rect(40, 200, 1000, 201, 70);                    // payee line
    l.Texto(r, 60, 500 + 40 * variante, 170, 22, 20);
    l.Rect(40, 260, 1000, 261, 70);  // amount in words
    l.Texto(r, 60, 700 + 30 * (variante % 3), 230, 22, 20);
    for (int x = 720; x < 1080; ++x) {  // signature
        const int y = 370 + static_cast<int>(22 * std::sin(x * (0.04 + 0.004 * variante)) +
                                              9 * std::sin(x * 0.17));
        l.Rect(x, y, x + 2, y + 2, 10);
    }
    l.Texto(r, 100, 1100, 480, 30, 5);  // the code line band
    return Torcer(l, Inclinacion(variante));
}

Lienzo DibujarReverso(int variante) {
    std::mt19937 r(2000 + variante);
    Lienzo l{kAncho, kAlto, std::vector<uint8_t>(size_t(kAncho) * kAlto, 245)};
    const int x0 = 300 + 60 * variante, y0 = 120 + 15 * variante;  // endorsement stamp
    l.Rect(x0, y0, x0 + 360, y0 + 3, 40);
    l.Rect(x0, y0 + 140, x0 + 360, y0 + 143, 40);
    l.Rect(x0, y0, x0 + 3, y0 + 143, 40);
    l.Rect(x0 + 357, y0, x0 + 360, y0 + 143, 40);
    for (int i = 0; i < 3; ++i) l.Texto(r, x0 + 20, x0 + 340, y0 + 20 + 40 * i, 20, 35);
    return Torcer(l, -Inclinacion(variante));
}

// A front with one of the script's defects.
Lienzo ConDefecto(Lienzo l, const std::string& clase) {
    if (clase == "rayas") {
        for (int y : {150, 300, 420}) l.Rect(0, y, l.ancho - 1, y + 2, 10);
    } else if (clase == "oscuro") {
        for (uint8_t& v : l.px) v = static_cast<uint8_t>(v * 45 / 100);
    } else if (clase == "estrecho") {
        const int ancho = 4 * kDpi;
        Lienzo c{ancho, l.alto, std::vector<uint8_t>(size_t(ancho) * l.alto)};
        for (int y = 0; y < l.alto; ++y)
            std::copy_n(&l.px[size_t(y) * l.ancho], ancho, &c.px[size_t(y) * ancho]);
        return c;
    }
    return l;
}

std::string LeerTodo(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The bytes the file class writes for a drawing: Group 4 TIFF of the
// drawing thresholded, or grey JPEG.
std::string Codificar(const Lienzo& l, bool tiff) {
    const char* dir = std::getenv("TMPDIR");
    std::string plantilla = std::string(dir && *dir ? dir : "/tmp") + "/escaner_virtual_XXXXXX" + (tiff ? ".tif" : ".jpg");
    const int fd = ::mkstemps(plantilla.data(), 4);
    if (fd < 0) return {};
    ::close(fd);
    std::string bytes;
    try {
        std::unique_ptr<KSM_Imagen> img;
        if (tiff) {
            img = std::make_unique<KSM_Imagen>(l.ancho, l.alto, 0, kDpi, kDpi);  // background bit 0, white
            for (int y = 0; y < l.alto; ++y)
                for (int x = 0; x < l.ancho; ++x)
                    if (l.px[size_t(y) * l.ancho + x] < 128) img->EscribirPixel(x, y, img->tinta);
        } else {
            img = std::make_unique<KSM_ImagenGris>(l.ancho, l.alto, kDpi, kDpi);
            for (int y = 0; y < l.alto; ++y) std::memcpy(img->filas[y], &l.px[size_t(y) * l.ancho], l.ancho);
        }
        KSM_Fichero f;
        f.Abrir(plantilla, a_escribir, tiff ? f_tiff : f_jfif);
        f.GuardarImagen(*img, tiff ? mc_ccitt4 : mc_jpeg, 80);
        f.Cerrar();
        bytes = LeerTodo(plantilla);
    } catch (const KSM_Excepcion&) {
        bytes.clear();
    }
    ::unlink(plantilla.c_str());
    return bytes;
}

const std::pair<std::string, std::string>& Imagenes(bool tiff, int variante) {
    auto& cache = El().imagenes;
    const auto clave = std::make_pair(tiff, variante);
    auto it = cache.find(clave);
    if (it == cache.end())
        it = cache.emplace(clave, std::make_pair(Codificar(DibujarAnverso(variante), tiff),
                                                 Codificar(DibujarReverso(variante), tiff)))
                 .first;
    return it->second;
}

bool Escribir(const char* ruta, const std::string& bytes) {
    const int fd = ::open(ruta, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t hecho = 0;
    while (hecho < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + hecho, bytes.size() - hecho);
        if (n <= 0) break;
        hecho += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && hecho == bytes.size() && !bytes.empty();
}

// A code line: font letter ("C" CMC-7, "E" E-13B) and the fields between
// the symbols the translation tables know.
// A realistic E-13B line in the device's characters: a routing number with
// its 3-7-1 check digit between transit symbols, the account and the cheque
// serial in the on-us field (business cheques: the serial in an auxiliary
// on-us field on the left), and on two documents in three an amount field.
std::string CodigoLinea(long documento) {
    static const char* const kRutas[] = {"02100002", "01100001", "12200066", "02607315", "06100014"};
    std::string ruta = kRutas[documento % 5];
    static constexpr int kPesos[8] = {3, 7, 1, 3, 7, 1, 3, 7};
    int suma = 0;
    for (int i = 0; i < 8; ++i) suma += (ruta[size_t(i)] - '0') * kPesos[i];
    ruta += char('0' + (10 - suma % 10) % 10);
    const char t = KSM_E13B_DISPOSITIVO_TRANSITO, c = KSM_E13B_DISPOSITIVO_CUENTA, a = KSM_E13B_DISPOSITIVO_IMPORTE;
    char b[DISP_LONGITUD_DATOS];
    if (documento % 3 == 0)
        std::snprintf(b, sizeof b, "%c%c%06ld%c%c%s%c%010ld%c", KSM_MARCAJE_FUENTE_E13B, c, documento % 1000000, c, t,
                      ruta.c_str(), t, 4000123456L + documento * 7, c);
    else
        std::snprintf(b, sizeof b, "%c%c%s%c%09ld%c%04ld", KSM_MARCAJE_FUENTE_E13B, t, ruta.c_str(), t,
                      100123456L + documento * 7, c, documento % 10000);
    std::string linea = b;
    if (documento % 3 != 2) {
        std::snprintf(b, sizeof b, "%c%010ld%c", a, 1000L + documento * 1234L, a);
        linea += b;
    }
    return linea;
}

}  // namespace

DISP_EXPORTAR int DISP_PonerAjusteTexto(int ajuste, const char* valor) {
    Anotar("67 PonerAjusteTexto " + std::to_string(ajuste) + " " + (valor ? valor : "(null)"));
    El().ajustes_texto[ajuste] = valor ? valor : "";
    return 0;
}

DISP_EXPORTAR int DISP_Arrancar(void) {
    Anotar("3 Arrancar");
    Escaner& e = El();
    e.guion = LeerGuion();
    e.alimentaciones = 0;
    e.capturados = 0;
    e.arrancado = e.guion.arranque >= 0;
    return e.guion.arranque;
}

DISP_EXPORTAR int DISP_LeerAjuste(int ajuste) {
    Anotar("9 LeerAjuste " + std::to_string(ajuste));
    return ajuste == 167 ? El().guion.modelo : 0;
}

DISP_EXPORTAR void DISP_Identificacion(char* texto, int* valor1, int* valor2) {
    Anotar("58 Identificacion");
    if (texto) std::snprintf(texto, DISP_LONGITUD_IDENTIFICACION, "KESMO-VIRTUAL-%d-0001", El().guion.modelo);
    if (valor1) *valor1 = 0;
    if (valor2) *valor2 = 0;
}

DISP_EXPORTAR int DISP_PonerAjuste(int ajuste, int valor) {
    Anotar("8 PonerAjuste " + std::to_string(ajuste) + " " + std::to_string(valor));
    Escaner& e = El();
    e.ajustes[ajuste] = valor;
    if (ajuste == 104 && valor == 1) {
        e.arrancado = e.arrancado && e.guion.habilitar >= 0;
        return e.guion.habilitar >= 0 ? 1 : e.guion.habilitar;
    }
    return 0;
}

DISP_EXPORTAR int16_t DISP_Estado(void) {
    Anotar("2 Estado");
    Escaner& e = El();
    auto it = e.guion.estados.find(e.alimentaciones + 1);
    if (it != e.guion.estados.end() && it->second.second > 0) {
        --it->second.second;
        return static_cast<int16_t>(it->second.first);
    }
    return kEstadoLibre;
}

DISP_EXPORTAR int16_t DISP_AlimentarCapturar(const char* anverso_tiff, const char* reverso_tiff,
                                             const char* anverso_jpeg, const char* reverso_jpeg, uint8_t* datos,
                                             int* valor1, int* valor2, char* respuesta) {
    const bool tiff = anverso_tiff != nullptr && reverso_tiff != nullptr;
    const char* anverso = tiff ? anverso_tiff : anverso_jpeg;
    const char* reverso = tiff ? reverso_tiff : reverso_jpeg;
    Anotar(std::string("79 AlimentarCapturar ") + (tiff ? "TIFF " : "JPEG ") + (anverso ? anverso : "(null)") + " " +
           (reverso ? reverso : "(null)"));
    Escaner& e = El();
    const long k = ++e.alimentaciones;
    if (valor1) *valor1 = 0;
    if (valor2) *valor2 = 0;
    if (respuesta) respuesta[0] = '\0';
    if (!e.arrancado) return kErrorDispositivo;
    if (anverso == nullptr || reverso == nullptr || datos == nullptr) return kParametro;
    if (const auto it = e.guion.atascos.find(k); it != e.guion.atascos.end()) return static_cast<int16_t>(it->second);
    if (e.guion.documentos >= 0 && e.capturados >= e.guion.documentos) return kSinDocumentos;
    const int variante = static_cast<int>(e.capturados % kVariantes);
    const auto& imagenes = Imagenes(tiff, variante);
    const auto defecto = e.guion.defectos.find(k);
    const std::string frente = defecto == e.guion.defectos.end()
                                   ? imagenes.first
                                   : Codificar(ConDefecto(DibujarAnverso(variante), defecto->second), tiff);
    if (e.guion.llenos.count(k) || !Escribir(anverso, frente) || !Escribir(reverso, imagenes.second)) {
        ::unlink(anverso);
        ::unlink(reverso);
        return kErrorDispositivo;
    }
    const long documento = ++e.capturados;
    const auto codigo = e.guion.codigos.find(k);
    const std::string linea = codigo != e.guion.codigos.end() ? codigo->second : CodigoLinea(documento);
    std::memset(datos, 0, DISP_LONGITUD_DATOS);
    std::memcpy(datos, linea.data(), std::min<size_t>(linea.size(), 99));
    if (respuesta) std::snprintf(respuesta, DISP_LONGITUD_RESPUESTA, "DOC %ld", documento);
    return 0;
}

DISP_EXPORTAR void DISP_LimpiarTrack(void) { Anotar("30 LimpiarTrack"); }

DISP_EXPORTAR void DISP_Liberar(void) {
    Anotar("4 Liberar");
    El().arrancado = false;
}
