// KSM_EscanerSANE.cpp: libKSM_EscanerSANE.so, the device library of the
// nine operations of KSM_Dispositivo.h over any scanner SANE drives
// (libsane), for libVornScan.so (VORNSCAN_DISPOSITIVO).
//
// Start-up (DISP_Arrancar) reads the configuration file handed over as
// setting 135, opens the device named in its [SANE] Dispositivo key, or the
// first one SANE lists, and applies the settings through SANE's
// well-known options: source (the feeder), duplex, mode and depth,
// resolution (setting 158 unless [SANE] Resolucion), page size and scan
// area, then the free options of [SANE_OPCIONES]; what the device lacks is
// skipped. The configuration step (setting 45) reads and applies them again.
//
// Feed-and-capture scans one sheet: the front frame, then the rear (the
// second frame when the device gives sides in pairs: duplex, or [SANE]
// Duplex=1 on a device without a duplex option; otherwise a blank page of
// the front's size). The TIFF pair gets 1-bit CCITT Group 4 (the device's
// lineart, or its grey thresholded with the project's advanced threshold),
// the JPEG pair 8-bit grey, both at the resolution the device scanned at.
// The code line is left empty (LeerCodigoLinea).
//
// SANE statuses become the device codes libVornScan.so classifies:
//   SANE_STATUS_NO_DOCS      -212  feeder empty (result 1, message 66)
//   SANE_STATUS_JAMMED       -542  jam (result 2, message 43; clearing the
//                                  paper path cancels, closes and reopens)
//   SANE_STATUS_COVER_OPEN   -618  device error (result 3, message 25)
//   SANE_STATUS_DEVICE_BUSY  -619  device error (result 3, message 25)
//   anything else, a frame   -100  device error (result 3, message 25)
//   over its time or unusable
// and each failure's sane_strstatus text goes to the trace. Every frame
// runs under a watchdog that cancels it after [SANE] Espera seconds. Lines
// go to the scanner library's trace file (VORNSCAN_TRAZA, else its fixed
// path) when [GENERAL] Trazas is above 0, each prefixed "SANE: ".
#include <fcntl.h>
#include <ini.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KSM_Bandas.h"
#include "KSM_Dispositivo.h"
#include "KSM_Excepcion.h"
#include "KSM_Fichero.h"
#include "KSM_Imagen.h"
#include "KSM_Limpieza.h"
#include "KSM_Umbralizado.h"
#include "SANE_Opciones.h"

#define DISP_EXPORTAR extern "C" __attribute__((visibility("default")))

namespace {

using namespace sane_kesmo;

constexpr int kSinDocumentos = -212, kAtasco = -542, kCubiertaAbierta = -618, kOcupado = -619,
              kErrorDispositivo = -100, kParametro = -1;
constexpr int16_t kEstadoLibre = 409;
// A frame larger than this is refused (no scanner page comes near it).
constexpr size_t kMaximoMarco = size_t{512} << 20;

// What the configuration file says to this library.
struct Configuracion {
    int trazas = 0;          // [GENERAL] Trazas
    int calidad = 90;        // [IMAGEN] Calidad: JPEG quality
    std::string dispositivo; // [SANE] Dispositivo: SANE device name; empty: the first listed
    std::string origen;      // [SANE] Origen: source; empty: the feeder
    int resolucion = 0;      // [SANE] Resolucion, dpi; 0: setting 158
    int duplex = -1;         // [SANE] Duplex: 0 simplex, 1 both sides; -1: as the device offers
    int lineart = 1;         // [SANE] Lineart: 0 always grey, thresholded here for TIFF
    double izquierda = 0, arriba = 0, ancho = 0, alto = 0;  // [SANE] scan area, mm; 0 x 0: the device's
    int espera = 60;         // [SANE] Espera: seconds a frame may take
    std::vector<std::pair<std::string, std::string>> libres;  // [SANE_OPCIONES] name = value
};

struct Escaner {
    std::map<int, std::string> ajustes_texto;
    Configuracion conf;
    bool iniciado = false;  // sane_init done
    SANE_Handle h = nullptr;
    std::string nombre;
    std::string identificacion;
    bool en_lote = false;         // sane_start called since the last cancel
    bool pares = false;           // each sheet gives two frames
    int modo = -1;                // options applied for: 0 grey, 1 lineart, -1 none yet
    bool lineart_dispositivo = false;  // the device gives 1-bit frames
    int dpi = 0;
};

Escaner& El() {
    static Escaner e;
    return e;
}

// ---- Trace.

std::string RutaTraza() {
    const char* ruta = std::getenv("VORNSCAN_TRAZA");
    return ruta != nullptr && *ruta != '\0' ? ruta : "/VORN/KESMOFELDSPARIX/VornScan.trz";
}

void Trazar(const std::string& texto) {
    if (El().conf.trazas <= 0) return;
    const int fd = ::open(RutaTraza().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::time_t t = std::time(nullptr);
    std::tm h{};
    localtime_r(&t, &h);
    char sello[32];
    std::snprintf(sello, sizeof sello, "%02d/%02d/%04d %02d:%02d:%02d", h.tm_mday, h.tm_mon + 1, h.tm_year + 1900,
                  h.tm_hour, h.tm_min, h.tm_sec);
    const std::string linea = std::string(sello) + "  SANE: " + texto + "\n";
    const ssize_t n = ::write(fd, linea.data(), linea.size());
    (void)n;
    ::close(fd);
}

// ---- Configuration.

int Entero(const char* v) { return static_cast<int>(std::strtol(v, nullptr, 10)); }

int AlLeer(void* usuario, const char* seccion, const char* clave, const char* valor) {
    Configuracion& c = *static_cast<Configuracion*>(usuario);
    const auto es = [&](const char* s, const char* k) {
        return ::strcasecmp(seccion, s) == 0 && ::strcasecmp(clave, k) == 0;
    };
    if (es("GENERAL", "Trazas")) c.trazas = Entero(valor);
    else if (es("IMAGEN", "Calidad")) c.calidad = Entero(valor);
    else if (es("SANE", "Dispositivo")) c.dispositivo = valor;
    else if (es("SANE", "Origen")) c.origen = valor;
    else if (es("SANE", "Resolucion")) c.resolucion = Entero(valor);
    else if (es("SANE", "Duplex")) c.duplex = Entero(valor);
    else if (es("SANE", "Lineart")) c.lineart = Entero(valor);
    else if (es("SANE", "Izquierda")) c.izquierda = std::strtod(valor, nullptr);
    else if (es("SANE", "Arriba")) c.arriba = std::strtod(valor, nullptr);
    else if (es("SANE", "Ancho")) c.ancho = std::strtod(valor, nullptr);
    else if (es("SANE", "Alto")) c.alto = std::strtod(valor, nullptr);
    else if (es("SANE", "Espera")) c.espera = Entero(valor);
    else if (::strcasecmp(seccion, "SANE_OPCIONES") == 0) c.libres.emplace_back(clave, valor);
    return 1;
}

void LeerConfiguracion() {
    Escaner& e = El();
    Configuracion c;
    const auto it = e.ajustes_texto.find(135);
    if (it != e.ajustes_texto.end() && !it->second.empty()) ini_parse(it->second.c_str(), AlLeer, &c);
    if (c.calidad < 1 || c.calidad > 100) c.calidad = 90;
    if (c.espera < 1) c.espera = 60;
    e.conf = c;
}

// ---- Options.

int CodigoDeEstado(SANE_Status s) {
    switch (s) {
        case SANE_STATUS_NO_DOCS: return kSinDocumentos;
        case SANE_STATUS_JAMMED: return kAtasco;
        case SANE_STATUS_COVER_OPEN: return kCubiertaAbierta;
        case SANE_STATUS_DEVICE_BUSY: return kOcupado;
        default: return kErrorDispositivo;
    }
}

void Cancelar() {
    Escaner& e = El();
    if (e.h != nullptr && e.en_lote) sane_cancel(e.h);
    e.en_lote = false;
}

std::string Medida(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// A length option from millimetres (in pixels when the device counts so).
void PonerMedida(const char* nombre, double mm) {
    Escaner& e = El();
    const SANE_Option_Descriptor* d = BuscarOpcion(e.h, nombre, nullptr);
    if (d == nullptr || !Ajustable(d)) {
        Trazar(std::string(nombre) + ": no disponible");
        return;
    }
    const bool pixeles = d->unit == SANE_UNIT_PIXEL;
    const double valor = pixeles ? mm / 25.4 * (e.dpi > 0 ? e.dpi : 200) : mm;
    const auto puesto = PonerNumero(e.h, nombre, valor);
    Trazar(std::string(nombre) + " = " + (puesto ? Medida(*puesto) + (pixeles ? " px" : " mm") : "no aceptado"));
}

const std::vector<std::string> kFeeder = {"adf", "feeder", "alimentador"};

// The source: the one configured, else a duplex feeder when both sides are
// wanted and offered, else a simplex feeder, else the first feeder listed.
void PonerOrigen(bool duplex) {
    Escaner& e = El();
    const SANE_Option_Descriptor* d = BuscarOpcion(e.h, SANE_NAME_SCAN_SOURCE, nullptr);
    if (d == nullptr || !Ajustable(d)) {
        Trazar("source: no disponible");
        return;
    }
    std::string elegido = e.conf.origen;
    if (elegido.empty()) {
        for (const std::string& s : Textos(d))
            if (elegido.empty() && duplex && ::strcasestr(s.c_str(), "duplex")) elegido = s;
        for (const std::string& s : Textos(d)) {
            const bool feeder = ::strcasestr(s.c_str(), "adf") || ::strcasestr(s.c_str(), "feeder");
            if (elegido.empty() && feeder && !::strcasestr(s.c_str(), "duplex")) elegido = s;
        }
    }
    const auto puesto = PonerTexto(e.h, SANE_NAME_SCAN_SOURCE, elegido, e.conf.origen.empty() ? kFeeder
                                                                                            : std::vector<std::string>{});
    Trazar("source = " + (puesto ? *puesto : "sin cambio (" + (elegido.empty() ? "sin alimentador" : elegido) + ")"));
}

bool OfreceDuplex() {
    Escaner& e = El();
    if (Ajustable(BuscarOpcion(e.h, "duplex", nullptr))) return true;
    for (const std::string& s : Textos(BuscarOpcion(e.h, SANE_NAME_SCAN_SOURCE, nullptr)))
        if (::strcasestr(s.c_str(), "duplex")) return true;
    return false;
}

// Mode and depth for 1-bit (lineart) or 8-bit grey frames.
void PonerModo(bool lineart) {
    Escaner& e = El();
    e.lineart_dispositivo = false;
    std::optional<std::string> modo;
    if (lineart && e.conf.lineart > 0) {
        modo = PonerTexto(e.h, SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_LINEART, {"lineart", "binary"});
        e.lineart_dispositivo = modo.has_value();
    }
    if (!e.lineart_dispositivo)
        modo = PonerTexto(e.h, SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_GRAY, {"gray", "grey"});
    std::optional<double> profundidad;
    if (lineart && e.conf.lineart > 0 && !e.lineart_dispositivo) {
        profundidad = PonerNumero(e.h, SANE_NAME_BIT_DEPTH, 1);
        e.lineart_dispositivo = profundidad && *profundidad == 1;
    }
    if (!e.lineart_dispositivo) profundidad = PonerNumero(e.h, SANE_NAME_BIT_DEPTH, 8);
    Trazar("mode = " + (modo ? *modo : std::string("no disponible")) +
           ", depth = " + (profundidad ? Medida(*profundidad) : std::string("no disponible")) +
           (lineart && !e.lineart_dispositivo ? " (gris umbralizado por KESMO)" : ""));
}

// Every setting, for 1-bit (lineart) or grey capture.
void AplicarOpciones(bool lineart) {
    Escaner& e = El();
    if (e.h == nullptr) return;
    Cancelar();
    const Configuracion& c = e.conf;
    const bool ofrece = OfreceDuplex();
    const bool duplex = c.duplex < 0 ? ofrece : c.duplex > 0;
    PonerOrigen(duplex);
    bool duplex_puesto = false;
    if (Ajustable(BuscarOpcion(e.h, "duplex", nullptr))) {
        const auto d = PonerBooleano(e.h, "duplex", duplex);
        duplex_puesto = d.value_or(false);
        Trazar(std::string("duplex = ") + (d ? (*d ? "yes" : "no") : "no aceptado"));
    }
    char origen[256] = {};
    SANE_Int n = 0;
    const SANE_Option_Descriptor* fuente = BuscarOpcion(e.h, SANE_NAME_SCAN_SOURCE, &n);
    if (fuente != nullptr && fuente->type == SANE_TYPE_STRING && fuente->size > 0 &&
        static_cast<size_t>(fuente->size) <= sizeof origen &&
        sane_control_option(e.h, n, SANE_ACTION_GET_VALUE, origen, nullptr) == SANE_STATUS_GOOD)
        duplex_puesto |= ::strcasestr(origen, "duplex") != nullptr;
    e.pares = duplex;
    if (duplex && !duplex_puesto)
        Trazar(ofrece ? "duplex no aceptado: cada hoja da dos marcos seguidos (anverso y reverso)"
                      : "sin duplex en el dispositivo: cada hoja da dos marcos seguidos (anverso y reverso)");
    if (!duplex) Trazar("simplex: el reverso es una pagina en blanco del tamano del anverso");
    PonerModo(lineart);
    const auto a158 = e.ajustes_texto.find(158);
    int pedida = c.resolucion > 0 ? c.resolucion : a158 != e.ajustes_texto.end() ? Entero(a158->second.c_str()) : 0;
    if (pedida <= 0) pedida = 200;
    const auto puesta = PonerNumero(e.h, SANE_NAME_SCAN_RESOLUTION, pedida);
    const auto leida = LeerNumero(e.h, SANE_NAME_SCAN_RESOLUTION);
    e.dpi = leida ? static_cast<int>(*leida + 0.5) : pedida;
    Trazar("resolution = " + (puesta ? Medida(*puesta) : "no disponible") + " (pedida " + std::to_string(pedida) +
           ", imagen a " + std::to_string(e.dpi) + " dpi)");
    if (c.ancho > 0 && c.alto > 0) {
        if (BuscarOpcion(e.h, SANE_NAME_PAGE_WIDTH, nullptr) != nullptr) {
            PonerMedida(SANE_NAME_PAGE_WIDTH, c.izquierda + c.ancho);
            PonerMedida(SANE_NAME_PAGE_HEIGHT, c.arriba + c.alto);
        }
        PonerMedida(SANE_NAME_SCAN_TL_X, c.izquierda);
        PonerMedida(SANE_NAME_SCAN_TL_Y, c.arriba);
        PonerMedida(SANE_NAME_SCAN_BR_X, c.izquierda + c.ancho);
        PonerMedida(SANE_NAME_SCAN_BR_Y, c.arriba + c.alto);
    }
    for (const auto& [nombre, valor] : c.libres) {
        const auto puesto = PonerComoTexto(e.h, nombre.c_str(), valor);
        Trazar(nombre + " = " + (puesto ? *puesto : valor + " no aceptado"));
    }
    e.modo = lineart ? 1 : 0;
}

// ---- Frames.

// Cancels the scan when it has not ended within its time.
class Vigilante {
public:
    Vigilante(SANE_Handle h, int segundos)
        : hilo_([this, h, segundos] {
              std::unique_lock<std::mutex> l(m_);
              if (!cv_.wait_for(l, std::chrono::seconds(segundos), [this] { return fin_; })) {
                  vencido_ = true;
                  sane_cancel(h);
              }
          }) {}
    ~Vigilante() { Terminar(); }
    // Stops watching; whether the time ran out.
    bool Terminar() {
        if (hilo_.joinable()) {
            {
                std::lock_guard<std::mutex> l(m_);
                fin_ = true;
            }
            cv_.notify_all();
            hilo_.join();
        }
        return vencido_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool fin_ = false;
    std::atomic<bool> vencido_{false};
    std::thread hilo_;
};

struct Marco {
    SANE_Parameters p{};
    std::vector<uint8_t> datos;
};

enum class Fin { bien, estado, tiempo, invalido };

struct Resultado {
    Fin fin = Fin::bien;
    SANE_Status estado = SANE_STATUS_GOOD;
    std::string detalle;
};

bool ParametrosValidos(const SANE_Parameters& p) {
    if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0) return false;
    const int64_t ppl = p.pixels_per_line;
    if (p.format == SANE_FRAME_GRAY) {
        if (p.depth == 1) return p.bytes_per_line >= (ppl + 7) / 8;
        if (p.depth == 8) return p.bytes_per_line >= ppl;
        if (p.depth == 16) return p.bytes_per_line >= ppl * 2;
    } else if (p.format == SANE_FRAME_RGB) {
        if (p.depth == 8) return p.bytes_per_line >= ppl * 3;
        if (p.depth == 16) return p.bytes_per_line >= ppl * 6;
    }
    return false;
}

Resultado Escanear(Marco& m) {
    Escaner& e = El();
    Resultado r;
    Vigilante vigilante(e.h, e.conf.espera);
    SANE_Status s = sane_start(e.h);
    if (s == SANE_STATUS_GOOD) {
        e.en_lote = true;
        s = sane_get_parameters(e.h, &m.p);
    }
    if (s == SANE_STATUS_GOOD && !ParametrosValidos(m.p)) {
        r.fin = Fin::invalido;
        r.detalle = "marco de formato " + std::to_string(m.p.format) + ", " + std::to_string(m.p.depth) +
                    " bits, no soportado";
    }
    std::vector<uint8_t> trozo(size_t{1} << 16);
    while (s == SANE_STATUS_GOOD && r.fin == Fin::bien) {
        SANE_Int n = 0;
        s = sane_read(e.h, trozo.data(), static_cast<SANE_Int>(trozo.size()), &n);
        if (s != SANE_STATUS_GOOD) break;
        if (n < 0 || static_cast<size_t>(n) > trozo.size() || m.datos.size() + static_cast<size_t>(n) > kMaximoMarco) {
            r.fin = Fin::invalido;
            r.detalle = "marco de mas de " + std::to_string(kMaximoMarco >> 20) + " MB";
            break;
        }
        m.datos.insert(m.datos.end(), trozo.begin(), trozo.begin() + n);
    }
    const bool vencido = vigilante.Terminar();
    if (r.fin != Fin::bien) return r;
    if (vencido) {
        r.fin = Fin::tiempo;
        return r;
    }
    if (s != SANE_STATUS_EOF) {
        r.fin = Fin::estado;
        r.estado = s;
        return r;
    }
    if (m.datos.size() < static_cast<size_t>(m.p.bytes_per_line)) {
        r.fin = Fin::invalido;
        r.detalle = "marco sin lineas";
    }
    return r;
}

// The device code of a failed frame, after cancelling the scan.
int Fallo(const char* cara, const Resultado& r) {
    Cancelar();
    switch (r.fin) {
        case Fin::tiempo:
            Trazar(std::string(cara) + ": tiempo de espera de " + std::to_string(El().conf.espera) +
                   " s superado, escaneo cancelado -> " + std::to_string(kErrorDispositivo));
            return kErrorDispositivo;
        case Fin::invalido:
            Trazar(std::string(cara) + ": " + r.detalle + " -> " + std::to_string(kErrorDispositivo));
            return kErrorDispositivo;
        default: {
            const int codigo = CodigoDeEstado(r.estado);
            Trazar(std::string(cara) + ": " + TextoDeEstado(r.estado) + " -> " + std::to_string(codigo));
            return codigo;
        }
    }
}

// The frame as a 1-bit image (ink 1 on background 0) or an 8-bit grey one.
std::unique_ptr<KSM_Imagen> Imagen(const Marco& m, int dpi) {
    const SANE_Parameters& p = m.p;
    const int ancho = p.pixels_per_line;
    const size_t bpl = static_cast<size_t>(p.bytes_per_line);
    const int alto = static_cast<int>(m.datos.size() / bpl);
    if (p.format == SANE_FRAME_GRAY && p.depth == 1) {
        auto img = std::make_unique<KSM_Imagen>(ancho, alto, 0, dpi, dpi);
        const size_t bytes = (static_cast<size_t>(ancho) + 7) / 8;
        const uint8_t mascara = static_cast<uint8_t>(0xFF << ((8 - ancho % 8) % 8));
        for (int y = 0; y < alto; ++y) {
            std::memcpy(img->filas[y], &m.datos[y * bpl], bytes);
            img->filas[y][bytes - 1] &= mascara;
        }
        return img;
    }
    auto img = std::make_unique<KSM_ImagenGris>(ancho, alto, dpi, dpi);
    const bool rgb = p.format == SANE_FRAME_RGB, d16 = p.depth == 16;
    for (int y = 0; y < alto; ++y) {
        const uint8_t* fila = &m.datos[y * bpl];
        uint8_t* destino = img->filas[y];
        for (int x = 0; x < ancho; ++x) {
            const auto muestra = [&](int i) -> unsigned {
                if (!d16) return fila[i];
                uint16_t v;
                std::memcpy(&v, fila + 2 * i, 2);  // native byte order
                return v >> 8;
            };
            destino[x] = static_cast<uint8_t>(
                rgb ? (77 * muestra(3 * x) + 150 * muestra(3 * x + 1) + 29 * muestra(3 * x + 2)) >> 8 : muestra(x));
        }
    }
    return img;
}

// A white page of the size, kind and resolution of `modelo`.
std::unique_ptr<KSM_Imagen> EnBlanco(const KSM_Imagen& modelo) {
    if (modelo.BitsPorPixel() == 1)
        return std::make_unique<KSM_Imagen>(modelo.Ancho(), modelo.Alto(), 0, modelo.DPIX(), modelo.DPIY());
    return std::make_unique<KSM_ImagenGris>(modelo.Ancho(), modelo.Alto(), modelo.DPIX(), modelo.DPIY());
}

void Guardar(const KSM_Imagen& img, const char* ruta, bool tiff) {
    std::unique_ptr<KSM_Imagen> convertida;
    const KSM_Imagen* salida = &img;
    if (tiff && img.BitsPorPixel() == 8) {
        convertida = std::make_unique<KSM_Imagen>();
        const auto tonos = TablaDeTonos();
        UmbralizadoLocal(img, *convertida, tonos.data(), kVentanaUmbralAvanzado);
        salida = convertida.get();
    } else if (!tiff && img.BitsPorPixel() == 1) {
        convertida = std::make_unique<KSM_ImagenGris>(img.Ancho(), img.Alto(), img.DPIX(), img.DPIY());
        for (int y = 0; y < img.Alto(); ++y)
            for (int x = 0; x < img.Ancho(); ++x)
                if (img.LeerPixel(x, y) == img.tinta) convertida->filas[y][x] = 0;
        salida = convertida.get();
    }
    KSM_Fichero f;
    f.Abrir(ruta, a_escribir, tiff ? f_tiff : f_jfif);
    f.GuardarImagen(*salida, tiff ? mc_ccitt4 : mc_jpeg, El().conf.calidad);
    f.Cerrar();
}

// The code line read from the front image. SANE gives none: this is where
// a code-line recogniser reads it; until then the line is empty.
std::string LeerCodigoLinea(const KSM_Imagen& anverso) {
    (void)anverso;
    return {};
}

void CerrarDispositivo() {
    Escaner& e = El();
    Cancelar();
    if (e.h != nullptr) sane_close(e.h);
    e.h = nullptr;
    e.modo = -1;
}

void Salir() {
    Escaner& e = El();
    CerrarDispositivo();
    if (e.iniciado) sane_exit();
    e.iniciado = false;
}

// Opens the device by name; 0 or a device code.
int Abrir(const std::string& nombre) {
    Escaner& e = El();
    SANE_Handle h = nullptr;
    const SANE_Status s = sane_open(nombre.c_str(), &h);
    if (s != SANE_STATUS_GOOD || h == nullptr) {
        const int codigo = CodigoDeEstado(s);
        Trazar("no se puede abrir " + nombre + ": " + TextoDeEstado(s) + " -> " + std::to_string(codigo));
        return codigo;
    }
    e.h = h;
    e.nombre = nombre;
    return 0;
}

template <class F>
auto Protegido(F f, decltype(f()) si_falla) -> decltype(f()) {
    try {
        return f();
    } catch (const KSM_Excepcion& x) {
        Trazar("error: " + x.detalles);
    } catch (const std::exception& x) {
        Trazar(std::string("error: ") + x.what());
    } catch (...) {
        Trazar("error desconocido");
    }
    return si_falla;
}

}  // namespace

DISP_EXPORTAR int DISP_PonerAjusteTexto(int ajuste, const char* valor) {
    return Protegido(
        [&] {
            El().ajustes_texto[ajuste] = valor != nullptr ? valor : "";
            return 0;
        },
        kParametro);
}

DISP_EXPORTAR int DISP_Arrancar(void) {
    return Protegido(
        [] {
            Escaner& e = El();
            Salir();
            KSM_FijarHilos(1);  // all filter work on the caller's thread
            LeerConfiguracion();
            SANE_Int version = 0;
            const SANE_Status s = sane_init(&version, nullptr);
            if (s != SANE_STATUS_GOOD) {
                Trazar("sane_init: " + TextoDeEstado(s));
                return kErrorDispositivo;
            }
            e.iniciado = true;
            Trazar("libsane " + std::to_string(SANE_VERSION_MAJOR(version)) + "." +
                   std::to_string(SANE_VERSION_MINOR(version)) + "." + std::to_string(SANE_VERSION_BUILD(version)));
            std::string nombre = e.conf.dispositivo;
            std::string descripcion;
            const SANE_Device** lista = nullptr;
            if (sane_get_devices(&lista, SANE_FALSE) == SANE_STATUS_GOOD && lista != nullptr) {
                for (int i = 0; lista[i] != nullptr; ++i) {
                    const SANE_Device* d = lista[i];
                    if (d->name == nullptr) continue;
                    if (nombre.empty()) nombre = d->name;
                    if (nombre == d->name) {
                        descripcion = std::string(d->vendor ? d->vendor : "") + " " + (d->model ? d->model : "");
                        break;
                    }
                }
            }
            if (nombre.empty()) {
                Trazar("SANE no encuentra ningun dispositivo");
                Salir();
                return kErrorDispositivo;
            }
            const int r = Abrir(nombre);
            if (r != 0) {
                Salir();
                return r;
            }
            e.identificacion = descripcion.empty() ? nombre : descripcion + " (" + nombre + ")";
            Trazar("dispositivo " + e.identificacion + (e.conf.dispositivo.empty() ? ", el primero de la lista" : ""));
            AplicarOpciones(false);
            return 0;
        },
        kErrorDispositivo);
}

DISP_EXPORTAR int DISP_LeerAjuste(int ajuste) {
    (void)ajuste;
    return 0;
}

DISP_EXPORTAR void DISP_Identificacion(char* texto, int* valor1, int* valor2) {
    if (texto != nullptr) std::snprintf(texto, DISP_LONGITUD_IDENTIFICACION, "%s", El().identificacion.c_str());
    if (valor1 != nullptr) *valor1 = 0;
    if (valor2 != nullptr) *valor2 = 0;
}

DISP_EXPORTAR int DISP_PonerAjuste(int ajuste, int valor) {
    return Protegido(
        [&] {
            Escaner& e = El();
            if (ajuste == 104 && valor == 1) return e.h != nullptr ? 1 : kErrorDispositivo;
            if (ajuste == 45 && e.h != nullptr) {
                // The configuration step: the file is read and applied again.
                LeerConfiguracion();
                AplicarOpciones(e.modo == 1);
            }
            return 0;
        },
        kErrorDispositivo);
}

DISP_EXPORTAR int16_t DISP_Estado(void) { return El().h != nullptr ? kEstadoLibre : kErrorDispositivo; }

DISP_EXPORTAR int16_t DISP_AlimentarCapturar(const char* anverso_tiff, const char* reverso_tiff,
                                             const char* anverso_jpeg, const char* reverso_jpeg, uint8_t* datos,
                                             int* valor1, int* valor2, char* respuesta) {
    if (valor1 != nullptr) *valor1 = 0;
    if (valor2 != nullptr) *valor2 = 0;
    if (respuesta != nullptr) respuesta[0] = '\0';
    const bool tiff = anverso_tiff != nullptr && reverso_tiff != nullptr;
    const char* anverso = tiff ? anverso_tiff : anverso_jpeg;
    const char* reverso = tiff ? reverso_tiff : reverso_jpeg;
    if (anverso == nullptr || reverso == nullptr || datos == nullptr) return kParametro;
    const int codigo = Protegido(
        [&] {
            Escaner& e = El();
            if (e.h == nullptr) {
                Trazar("sin dispositivo abierto");
                return kErrorDispositivo;
            }
            if (e.modo != (tiff ? 1 : 0)) AplicarOpciones(tiff);
            Marco marco;
            Resultado r = Escanear(marco);
            if (r.fin != Fin::bien) return Fallo("anverso", r);
            const std::unique_ptr<KSM_Imagen> frente = Imagen(marco, e.dpi);
            std::unique_ptr<KSM_Imagen> detras;
            if (e.pares) {
                Marco segundo;
                r = Escanear(segundo);
                if (r.fin == Fin::estado && r.estado == SANE_STATUS_NO_DOCS) {
                    Cancelar();
                    Trazar("reverso: el dispositivo no dio segundo marco, reverso en blanco");
                } else if (r.fin != Fin::bien) {
                    return Fallo("reverso", r);
                } else {
                    detras = Imagen(segundo, e.dpi);
                }
            }
            if (!detras) detras = EnBlanco(*frente);
            try {
                Guardar(*frente, anverso, tiff);
                Guardar(*detras, reverso, tiff);
            } catch (const KSM_Excepcion& x) {
                ::unlink(anverso);
                ::unlink(reverso);
                Trazar("no se pueden grabar las imagenes: " + x.detalles);
                return kErrorDispositivo;
            }
            const std::string linea = LeerCodigoLinea(*frente);
            std::memset(datos, 0, DISP_LONGITUD_DATOS);
            std::memcpy(datos, linea.data(), std::min<size_t>(linea.size(), 99));
            Trazar("hoja capturada: " + std::to_string(frente->Ancho()) + " x " + std::to_string(frente->Alto()) +
                   " a " + std::to_string(e.dpi) + " dpi, " + (tiff ? "TIFF Group 4" : "JPEG gris"));
            return 0;
        },
        kErrorDispositivo);
    if (codigo != 0 && respuesta != nullptr)
        std::snprintf(respuesta, DISP_LONGITUD_RESPUESTA, "SANE %d", codigo);
    return static_cast<int16_t>(codigo);
}

DISP_EXPORTAR void DISP_LimpiarTrack(void) {
    Protegido(
        [] {
            Escaner& e = El();
            if (e.h == nullptr) return 0;
            // Cancel, then close and open the device again with the same settings.
            const std::string nombre = e.nombre;
            const int modo = e.modo;
            Trazar("limpiar el recorrido: cancelar y reabrir " + nombre);
            CerrarDispositivo();
            if (Abrir(nombre) == 0) AplicarOpciones(modo == 1);
            return 0;
        },
        0);
}

DISP_EXPORTAR void DISP_Liberar(void) {
    Protegido(
        [] {
            Trazar("liberar: cerrar el dispositivo y salir de SANE");
            Salir();
            return 0;
        },
        0);
}
