// KSM_RemesaPerfil: the [remesa] section of an INI profile, options over it.
#include "KSM_RemesaPerfil.h"

#include <cctype>
#include <ctime>
#include <map>
#include <stdexcept>

#include <ini.h>

#include "KSM_RemesaFormato.h"

namespace remesa {

namespace {

// inih handler that keeps only the keys of the [remesa] section, in the map passed as user data. A
// repeated key keeps its last value. Returning 1 lets ini_parse go on.
int Guardar(void* usuario, const char* seccion, const char* clave, const char* valor) {
    if (std::string(seccion) == "remesa") (*static_cast<std::map<std::string, std::string>*>(usuario))[clave] = valor;
    return 1;
}

// Every validation failure ends here, so the exception text always names the key, its raw value
// and the expected form.
[[noreturn]] void Mal(const std::string& clave, const std::string& valor, const std::string& por_que) {
    throw std::invalid_argument("profile key " + clave + " = \"" + valor + "\": " + por_que);
}

bool Digitos(const std::string& s, size_t n) {
    if (s.size() != n) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Returns the value unchanged when it has at most largo bytes, each from space to tilde. Any byte
// outside that range is refused, including the bytes of an accented UTF-8 letter.
std::string Texto(const std::string& clave, const std::string& v, size_t largo) {
    if (v.size() > largo) Mal(clave, v, "longer than " + std::to_string(largo) + " characters");
    for (char c : v)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            Mal(clave, v, "not printable ASCII");
    return v;
}

// The range is inclusive. A negative result of Cifra is refused with the same message as an
// out-of-range number.
uint64_t Entero(const std::string& clave, const std::string& v, uint64_t minimo, uint64_t maximo) {
    const int64_t n = Cifra(v);
    if (n < 0 || uint64_t(n) < minimo || uint64_t(n) > maximo)
        Mal(clave, v, "a number from " + std::to_string(minimo) + " to " + std::to_string(maximo) + " expected");
    return uint64_t(n);
}

// Checks only for eight digits, a year from 1993, a month from 1 to 12 and a day from 1 to 31.
bool Fecha(const std::string& v) {
    if (!Digitos(v, 8)) return false;
    const int m = std::stoi(v.substr(4, 2)), d = std::stoi(v.substr(6, 2));
    return std::stoi(v.substr(0, 4)) >= 1993 && m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

// Accepts the UTF-8 "sí" as well as "si". Mal never returns, so any other value ends in an
// exception.
bool Si(const std::string& clave, const std::string& v) {
    if (v == "si" || v == "sí" || v == "1" || v == "yes") return true;
    if (v == "no" || v == "0") return false;
    Mal(clave, v, "si or no expected");
}

}  // namespace

const std::vector<std::string>& Claves() {
    static const std::vector<std::string> c = {
        "destino", "nombre_destino", "origen", "nombre_origen", "ece", "nombre_ece", "modo", "modificador",
        "fecha_negocio", "ciclo", "por_lote", "primera_secuencia", "nivel", "codigo", "id_carta", "contacto",
        "telefono", "addendum_c"};
    return c;
}

// Values from the file are loaded first, then each entry of ajustes overwrites its key, so a
// setting in ajustes wins over the file.
Perfil LeerPerfil(const std::string& ruta, const std::vector<std::string>& ajustes) {
    std::map<std::string, std::string> v;
    if (!ruta.empty()) {
        // ini_parse returns a negative value when the file cannot be read, and the number of the
        // first bad line when the file is not valid INI.
        const int r = ini_parse(ruta.c_str(), Guardar, &v);
        if (r < 0) throw std::invalid_argument(ruta + ": profile cannot be read");
        if (r > 0) throw std::invalid_argument(ruta + ": profile line " + std::to_string(r) + " is not INI");
    }
    for (const std::string& a : ajustes) {
        // Splits on the first '=', so a value may itself contain '='.
        const size_t igual = a.find('=');
        if (igual == std::string::npos) throw std::invalid_argument("setting \"" + a + "\" is not clave=valor");
        v[a.substr(0, igual)] = a.substr(igual + 1);
    }
    Perfil p;
    // std::map walks keys in byte order. With several bad keys, the one reported is the
    // alphabetically first, not the first in the file.
    for (const auto& [clave, valor] : v) {
        bool conocida = false;
        for (const std::string& c : Claves()) conocida |= c == clave;
        // An unknown key is an error rather than being ignored.
        if (!conocida) throw std::invalid_argument("profile key " + clave + " is not known");
        if (clave == "destino" || clave == "origen" || clave == "ece") {
            if (!RutaValida(valor)) Mal(clave, valor, "not a nine-digit routing number with its 3-7-1 check digit");
            (clave == "destino" ? p.destino : clave == "origen" ? p.origen : p.ece) = valor;
        } else if (clave == "nombre_destino") p.nombre_destino = Texto(clave, valor, 18);
        else if (clave == "nombre_origen") p.nombre_origen = Texto(clave, valor, 18);
        else if (clave == "nombre_ece") p.nombre_ece = Texto(clave, valor, 18);
        else if (clave == "modo") {
            if (valor != "T" && valor != "P") Mal(clave, valor, "T (test) or P (production) expected");
            p.modo = valor;
        } else if (clave == "modificador") {
            if (valor.size() != 1 || !std::isalnum(static_cast<unsigned char>(valor[0])))
                Mal(clave, valor, "one letter or digit expected");
            p.modificador = valor;
        } else if (clave == "fecha_negocio") {
            if (!Fecha(valor)) Mal(clave, valor, "a date YYYYMMDD expected");
            p.fecha_negocio = valor;
        } else if (clave == "ciclo") {
            Entero(clave, valor, 0, 99);
            // Entero only checks the range, and the text itself is kept, padded on the left to two
            // characters when it has one: "7" becomes "07".
            p.ciclo = (valor.size() == 1 ? "0" : "") + valor;
        } else if (clave == "por_lote") p.por_lote = long(Entero(clave, valor, 1, 9999));
        else if (clave == "primera_secuencia") p.primera_secuencia = Entero(clave, valor, 0, 999999999999999ULL);
        else if (clave == "nivel") {
            // "03" and "3" both select level 3.
            if (valor != "35" && valor != "03" && valor != "3") Mal(clave, valor, "35 or 03 expected");
            p.nivel = valor == "35" ? 35 : 3;
        } else if (clave == "codigo") {
            if (valor != "ebcdic" && valor != "ascii") Mal(clave, valor, "ebcdic or ascii expected");
            p.ascii = valor == "ascii";
        } else if (clave == "id_carta") p.id_carta = Texto(clave, valor, 8);
        else if (clave == "contacto") p.contacto = Texto(clave, valor, 14);
        else if (clave == "telefono") p.telefono = Texto(clave, valor, 10);
        else if (clave == "addendum_c") p.addendum_c = Si(clave, valor);
    }
    // Presence is checked in the raw map, so these three keys have no default. Their values were
    // already checked in the loop.
    for (const char* c : {"destino", "origen", "ece"})
        if (!v.count(c)) throw std::invalid_argument(std::string("profile key ") + c + " missing (a routing number)");
    // Without fecha_negocio, the local date of the run is used. "%Y%m%d" yields eight characters
    // plus the terminator, which fits in b.
    if (p.fecha_negocio.empty()) {
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        char b[16];
        std::strftime(b, sizeof b, "%Y%m%d", &tm);
        p.fecha_negocio = b;
    }
    return p;
}

}  // namespace remesa
