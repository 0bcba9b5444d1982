// VS_Configuracion.cpp: the search of the configuration file and the reads
// of its sections and of the conditioning file.
#include "VS_Configuracion.h"

#include <ini.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <vector>

#include "VS_Estado.h"

namespace vornscan {

namespace {

// Values are cut to this many characters twice: when a key is stored by AlLeer and again inside
// ValorCorto.
constexpr size_t kLongitudValor = 99;

// Section and key, compared without regard to case (as profile files are).
struct Clave {
    std::string seccion, nombre;
    // Orders by section first, then by name, both compared with strcasecmp, so a lookup of
    // "GENERAL"/"Veces_Espera" finds a key written as "general"/"veces_espera".
    bool operator<(const Clave& o) const {
        const int s = strcasecmp(seccion.c_str(), o.seccion.c_str());
        return s != 0 ? s < 0 : strcasecmp(nombre.c_str(), o.nombre.c_str()) < 0;
    }
};
using Valores = std::map<Clave, std::string>;

// libinih calls this once per key. emplace leaves an existing entry untouched, so a later
// duplicate of a key, in any case, is dropped. Returning nonzero tells ini_parse the line was
// handled and parsing goes on.
int AlLeer(void* usuario, const char* seccion, const char* nombre, const char* valor) {
    auto* v = static_cast<Valores*>(usuario);
    // The first occurrence of a key wins.
    v->emplace(Clave{seccion, nombre}, std::string(valor).substr(0, kLongitudValor));
    return 1;
}

// Requires read access, so a file that exists but cannot be read counts as missing and the search
// moves on to the next folder.
bool Existe(const std::string& ruta) { return ::access(ruta.c_str(), R_OK) == 0; }

// Reads the file; false when it cannot be opened.
bool Leer(const std::string& ruta, Valores& v) { return !ruta.empty() && ini_parse(ruta.c_str(), AlLeer, &v) >= 0; }

// A key's short value, or `defecto` when the key is missing or empty.
short Corto(const Valores& v, const char* seccion, const char* nombre, short defecto) {
    // A key written as "Clave=" with nothing after it yields `defecto`, exactly as an absent key
    // does.
    const auto it = v.find(Clave{seccion, nombre});
    if (it == v.end() || it->second.empty()) return defecto;
    return ValorCorto(it->second);
}

std::string Texto(const Valores& v, const char* seccion, const char* nombre) {
    const auto it = v.find(Clave{seccion, nombre});
    return it == v.end() ? std::string() : it->second;
}

std::string CarpetaDelPrograma() {
    std::vector<char> b(4096);
    // readlink does not add a terminator, so the string is built from the returned length n; size
    // - 1 only caps that length. A failure or a path without '/' gives an empty folder, which the
    // caller skips.
    const ssize_t n = ::readlink("/proc/self/exe", b.data(), b.size() - 1);
    if (n <= 0) return {};
    std::string ruta(b.data(), static_cast<size_t>(n));
    const size_t barra = ruta.rfind('/');
    return barra == std::string::npos ? std::string() : ruta.substr(0, barra);
}

}  // namespace

// For example, "  -12abc" skips the two blanks, takes the minus sign, reads 1 and 2, and stops at
// 'a', giving -12. Text with no digits gives 0.
short ValorCorto(const std::string& texto) {
    const std::string t = texto.substr(0, kLongitudValor);
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    bool negativo = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negativo = t[i++] == '-';
    long long valor = 0;
    // Digits beyond INT_MAX are still consumed but no longer accumulated. The value therefore
    // stays below INT_MAX*10+10 and cannot overflow long long before it is clamped.
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
        if (valor <= INT_MAX) valor = valor * 10 + (t[i] - '0');
    if (valor > INT_MAX) valor = INT_MAX;  // saturates like an int conversion
    return static_cast<short>(negativo ? -valor : valor);
}

// Search order: the folder of the running executable, then ".", then each PATH entry in order. The
// first readable match wins.
std::string BuscarConfiguracion(const std::string& nombre) {
    if (nombre.empty()) return {};
    if (nombre.find('/') != std::string::npos) return Existe(nombre) ? nombre : std::string();
    std::vector<std::string> carpetas;
    const std::string programa = CarpetaDelPrograma();
    if (!programa.empty()) carpetas.push_back(programa);
    carpetas.push_back(".");
    if (const char* path = std::getenv("PATH")) {
        std::string p = path;
        size_t inicio = 0;
        // Using <= lets a trailing ':' produce a final empty entry, and empty entries are skipped.
        // For example, "/usr/bin::/bin" adds /usr/bin and /bin.
        while (inicio <= p.size()) {
            const size_t fin = p.find(':', inicio);
            const std::string c = p.substr(inicio, fin == std::string::npos ? std::string::npos : fin - inicio);
            if (!c.empty()) carpetas.push_back(c);
            if (fin == std::string::npos) break;
            inicio = fin + 1;
        }
    }
    for (const std::string& c : carpetas)
        if (Existe(c + "/" + nombre)) return c + "/" + nombre;
    return {};
}

// With no file, only the three timing values are reset. modo_simulacion, trazas and
// alimentacion_multiple keep whatever they held before.
bool LeerGeneral() {
    ValoresConfiguracion& c = Configuracion();
    Valores v;
    if (!Leer(BuscarConfiguracion(Ajustes().fichero_configuracion), v)) {
        c.veces_espera = 30;
        c.intervalo_espera = 100;
        c.intervalo_timer = 1000;
        return false;
    }
    c.veces_espera = Corto(v, "GENERAL", "Veces_Espera", 30);
    c.intervalo_espera = Corto(v, "GENERAL", "Intervalo_Espera", 100);
    c.intervalo_timer = Corto(v, "GENERAL", "Intervalo_Timer", 1000);
    c.modo_simulacion = Corto(v, "GENERAL", "Modo_Simulacion", 0);
    c.trazas = Corto(v, "GENERAL", "Trazas", 0);
    Ajustes().alimentacion_multiple = Corto(v, "GENERAL", "Alimentacion_Multiple", 0);
    return true;
}

// Searches for and parses the file again on every call. On failure the MICR/IMAGEN/PRINTER values
// keep their previous contents.
bool LeerSecciones() {
    Valores v;
    if (!Leer(BuscarConfiguracion(Ajustes().fichero_configuracion), v)) return false;
    ValoresConfiguracion& c = Configuracion();
    c.fuente = Corto(v, "MICR", "Fuente", 0);
    c.espacios = Corto(v, "MICR", "Espacios", 2);
    c.formato = Corto(v, "IMAGEN", "Formato", 1);
    c.resolucion = Corto(v, "IMAGEN", "Resolucion", 200);
    c.calidad = Corto(v, "IMAGEN", "Calidad", 90);
    c.threshold = Corto(v, "IMAGEN", "Threshold", 1);
    c.printer_enable = Corto(v, "PRINTER", "Enable", 1);
    c.printer_position = Corto(v, "PRINTER", "Position", 800);
    c.printer_image_path = Texto(v, "PRINTER", "Image_Path");
    return true;
}

// Fixed relative path, so it depends on the current directory. The result of Leer is ignored: with
// no file the map stays empty and the value falls to 0.
void LeerAcondicionado() {
    Valores v;
    Leer("./Cstconfi.ini", v);
    Configuracion().acondicionar_imagenes = Corto(v, "GENERAL", "AcondicionarImagenes", 0);
}

}  // namespace vornscan
