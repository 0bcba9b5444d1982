// datos_aparte: user data in a side file NAME.json beside exported files.
#include "datos_aparte.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "KSM_Excepcion.h"
#include "comun.h"
#include "contenedor.h"

namespace kesmo {

namespace {

// Two lowercase digits per byte, high nibble first, so bytes 01 AB give "01ab".
std::string Hex(const std::string& v) {
    static const char* const d = "0123456789abcdef";
    std::string r;
    for (unsigned char c : v) {
        r += d[c >> 4];
        r += d[c & 15];
    }
    return r;
}

// Either letter case is accepted, so "4A" gives 4*16+10 = 74. An odd length is refused before
// anything is decoded.
std::string DeHex(const std::string& h, const std::string& ruta) {
    auto valor = [&](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw Fallo(ruta, "user data: not hexadecimal: \"" + Legible(h) + "\"");
    };
    if (h.size() % 2 != 0) throw Fallo(ruta, "user data: odd hexadecimal length");
    std::string r;
    for (size_t i = 0; i < h.size(); i += 2) r += static_cast<char>(valor(h[i]) * 16 + valor(h[i + 1]));
    return r;
}

bool Existe(const std::string& ruta) {
    struct stat st {};
    // Only a regular file counts, so a folder named NAME.json is ignored.
    return ::stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Seal fields of both kinds are left out of the data, and their names are kept in the order
// Datos() gives them.
DatosAparte Separar(const KSM_Info& info) {
    DatosAparte d;
    for (const auto& [campo, valor] : info.Datos()) {
        if (EsSello(valor) || EsSelloFuerte(valor))
            d.sellos.push_back(campo);
        else
            d.datos.PonDato(campo, valor);
    }
    return d;
}

std::string Json(const KSM_Info& datos) {
    nlohmann::ordered_json campos = nlohmann::ordered_json::object();
    for (const auto& [campo, valor] : datos.Datos()) {
        // A name or value is written as text only when Legible leaves it unchanged. Anything with
        // a control byte, DEL, a backslash or invalid UTF-8 becomes hex.
        const std::string clave = Legible(campo) == campo ? campo : "hex:" + Hex(campo);
        if (Legible(valor) == valor)
            campos[clave] = valor;
        else
            campos[clave] = {{"hex", Hex(valor)}};
    }
    nlohmann::ordered_json j;
    j["datos"] = campos;
    // ordered_json keeps the fields in the order Datos() gave them, and dump(2) indents by two
    // spaces.
    return j.dump(2) + "\n";
}

KSM_Info LeerAparte(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) throw Fallo(ruta, "cannot be read");
    std::stringstream s;
    s << f.rdbuf();
    KSM_Info info;
    try {
        // This parses into plain nlohmann::json, whose objects are kept sorted by key, so items()
        // yields fields in key order.
        const nlohmann::json j = nlohmann::json::parse(s.str());
        if (!j.is_object() || !j.contains("datos") || !j["datos"].is_object())
            throw Fallo(ruta, "user data: not a side file of kesmo exportar (no object \"datos\")");
        for (const auto& [clave, v] : j["datos"].items()) {
            // A key starting "hex:" is decoded from the hex that follows it, and any other key is
            // used as written.
            const std::string campo = clave.rfind("hex:", 0) == 0 ? DeHex(clave.substr(4), ruta) : clave;
            std::string valor;
            if (v.is_string())
                valor = v.get<std::string>();
            else if (v.is_object() && v.contains("hex") && v["hex"].is_string())
                valor = DeHex(v["hex"].get<std::string>(), ruta);
            else
                throw Fallo(ruta, "user data: field \"" + Legible(campo) + "\" is neither text nor {\"hex\": ...}");
            info.PonDato(campo, valor);
        }
    } catch (const nlohmann::json::exception& e) {
        // Parse and type errors from the JSON library, and errors from KSM_Info, are both reported
        // as Fallo naming the side file.
        throw Fallo(ruta, std::string("user data: ") + e.what());
    } catch (const KSM_Excepcion& e) {
        throw Fallo(ruta, "user data: " + e.detalles);
    }
    return info;
}

std::string AparteDe(const std::string& fichero) {
    const size_t barra = fichero.find_last_of('/');
    const size_t punto = fichero.find_last_of('.');
    // The extension is stripped only when the last dot comes after the last slash, so "dir.v/scan"
    // keeps its whole name.
    std::string base = punto == std::string::npos || (barra != std::string::npos && punto < barra)
                           ? fichero
                           : fichero.substr(0, punto);
    if (Existe(base + ".json")) return base + ".json";
    // For example, "out/d1_anverso.tif" tries "out/d1_anverso.json" and then "out/d1.json". A name
    // ending in _reverso is treated the same way.
    for (const char* lado : {"_anverso", "_reverso"})
        if (base.ends_with(lado) && Existe(base.substr(0, base.size() - std::string(lado).size()) + ".json"))
            return base.substr(0, base.size() - std::string(lado).size()) + ".json";
    return "";
}

}  // namespace kesmo
