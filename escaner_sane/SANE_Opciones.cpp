// SANE_Opciones.cpp: setting and describing the options of a SANE device.
#include "SANE_Opciones.h"

#include <sane/saneopts.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sane_kesmo {

namespace {

// Case is ignored only for ASCII letters, since strcasecmp compares bytes in the current locale.
bool IgualSinCaso(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

// True when `parte` occurs anywhere in `texto`, ignoring case; an empty `parte` matches any text.
bool ContieneSinCaso(const std::string& texto, const std::string& parte) {
    return ::strcasestr(texto.c_str(), parte.c_str()) != nullptr;
}

// Only options holding exactly one word pass, not arrays. PonerPalabra and LeerNumero depend on
// this because they pass a single SANE_Word's address to sane_control_option.
bool Escalar(const SANE_Option_Descriptor* d) {
    return (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED || d->type == SANE_TYPE_BOOL) &&
           d->size == static_cast<SANE_Int>(sizeof(SANE_Word));
}

// FIXED words are 16.16 fixed point, so SANE_UNFIX turns them back into millimetres or dpi; INT
// and BOOL words are used as they are.
double DePalabra(const SANE_Option_Descriptor* d, SANE_Word w) {
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w);
}

// INT words are rounded to the nearest whole number, so 199.6 becomes 200; FIXED values keep their
// fraction.
SANE_Word APalabra(const SANE_Option_Descriptor* d, double v) {
    return d->type == SANE_TYPE_FIXED ? SANE_FIX(v) : static_cast<SANE_Word>(std::lround(v));
}

// The allowed value nearest to `v`.
SANE_Word Permitido(const SANE_Option_Descriptor* d, double v) {
    // A range clamps first and then snaps to the nearest step counted from min. With min 50, max
    // 600 and quant 25, asking for 212 gives (212-50+12)/25 = 6, so the result is 50+150 = 200.
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range != nullptr) {
        const SANE_Range* r = d->constraint.range;
        SANE_Word w = APalabra(d, v);
        if (w < r->min) w = r->min;
        if (w > r->max) w = r->max;
        // Rounding can overshoot a max that is off the grid. With min 0, max 613 and quant 25,
        // asking for 613 gives 625, which the next line caps to 613.
        if (r->quant > 0) w = r->min + (w - r->min + r->quant / 2) / r->quant * r->quant;
        return w > r->max ? r->max : w;
    }
    // word_list[0] is the count of entries. The entry with the smallest distance wins, and the
    // strict < keeps the earlier one on a tie. With 150|300|600, asking for 200 picks 150.
    if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list != nullptr &&
        d->constraint.word_list[0] > 0) {
        const SANE_Word* lista = d->constraint.word_list;
        SANE_Word mejor = lista[1];
        for (SANE_Int i = 1; i <= lista[0]; ++i)
            if (std::fabs(DePalabra(d, lista[i]) - v) < std::fabs(DePalabra(d, mejor) - v)) mejor = lista[i];
        return mejor;
    }
    // Without a numeric constraint, the value is passed as is and the device decides whether to
    // accept it.
    return APalabra(d, v);
}

// After a set that changed other options, SANE wants the descriptors read
// again before any value is.
void Recargar(SANE_Handle h, SANE_Int info) {
    // Nothing is done unless the set reported SANE_INFO_RELOAD_OPTIONS. The loop body is empty
    // because fetching each descriptor until the first null is the whole work.
    if ((info & SANE_INFO_RELOAD_OPTIONS) == 0) return;
    for (SANE_Int i = 1; sane_get_option_descriptor(h, i) != nullptr; ++i) {
    }
}

// The value is set and then read back, so callers get what the device kept, which may differ from
// what was sent. The result is nullopt when the option is missing, inactive, read-only or not a
// single word, or when either call fails.
std::optional<SANE_Word> PonerPalabra(SANE_Handle h, const char* nombre, SANE_Word w) {
    SANE_Int n = 0;
    const SANE_Option_Descriptor* d = BuscarOpcion(h, nombre, &n);
    if (d == nullptr || !Ajustable(d) || !Escalar(d)) return std::nullopt;
    SANE_Int info = 0;
    if (sane_control_option(h, n, SANE_ACTION_SET_VALUE, &w, &info) != SANE_STATUS_GOOD) return std::nullopt;
    Recargar(h, info);
    SANE_Word leido = 0;
    if (sane_control_option(h, n, SANE_ACTION_GET_VALUE, &leido, nullptr) != SANE_STATUS_GOOD) return std::nullopt;
    return leido;
}

// %g drops trailing zeros, so 300.0 prints as "300" and 25.4 as "25.4".
std::string Numero(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

// "min..max (step q) unit" or "a|b|c unit" of a numeric option.
std::string Valores(const SANE_Option_Descriptor* d) {
    // Only dpi, mm, px and bit get a suffix; every other unit is shown bare.
    const char* unidad = d->unit == SANE_UNIT_DPI ? " dpi" : d->unit == SANE_UNIT_MM ? " mm"
                         : d->unit == SANE_UNIT_PIXEL ? " px" : d->unit == SANE_UNIT_BIT ? " bit" : "";
    std::string t;
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range != nullptr) {
        const SANE_Range* r = d->constraint.range;
        t = Numero(DePalabra(d, r->min)) + ".." + Numero(DePalabra(d, r->max));
        // For example, this gives "50..600 (step 25) dpi".
        if (r->quant > 0) t += " (step " + Numero(DePalabra(d, r->quant)) + ")";
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list != nullptr) {
        // For example, this gives "75|150|300 dpi"; an empty list leaves only the unit.
        for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i)
            t += (i > 1 ? "|" : "") + Numero(DePalabra(d, d->constraint.word_list[i]));
    } else {
        t = "any";
    }
    return t + unidad;
}

}  // namespace

// The search starts at 1 because SANE reserves option 0 for the option count. Names must match
// exactly, with case, and group entries are skipped. `numero` is written only on a match.
const SANE_Option_Descriptor* BuscarOpcion(SANE_Handle h, const char* nombre, SANE_Int* numero) {
    if (h == nullptr) return nullptr;
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
        if (d == nullptr) return nullptr;
        if (d->name != nullptr && std::strcmp(d->name, nombre) == 0 && d->type != SANE_TYPE_GROUP) {
            if (numero != nullptr) *numero = i;
            return d;
        }
    }
}

// A null descriptor gives false, so a BuscarOpcion result can be tested directly.
bool Ajustable(const SANE_Option_Descriptor* d) {
    return d != nullptr && SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap);
}

// The result is empty for null, non-string or unconstrained options; the device's list ends at a
// null entry.
std::vector<std::string> Textos(const SANE_Option_Descriptor* d) {
    std::vector<std::string> v;
    if (d != nullptr && d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST &&
        d->constraint.string_list != nullptr)
        for (const SANE_String_Const* s = d->constraint.string_list; *s != nullptr; ++s) v.emplace_back(*s);
    return v;
}

// An exact case-insensitive match of `valor` is tried first. After that, each part of `contiene`
// is tried in order against the list. For example, with "Lineart" absent, {"lineart","binary"}
// picks "Binary" from Gray|Binary. An unconstrained option takes `valor` as it is.
std::optional<std::string> PonerTexto(SANE_Handle h, const char* nombre, const std::string& valor,
                                      const std::vector<std::string>& contiene) {
    SANE_Int n = 0;
    const SANE_Option_Descriptor* d = BuscarOpcion(h, nombre, &n);
    if (d == nullptr || !Ajustable(d) || d->type != SANE_TYPE_STRING || d->size <= 0) return std::nullopt;
    std::string elegido;
    const std::vector<std::string> lista = Textos(d);
    if (lista.empty()) {
        elegido = valor;
    } else {
        for (const std::string& s : lista)
            if (elegido.empty() && !valor.empty() && IgualSinCaso(s, valor)) elegido = s;
        for (const std::string& parte : contiene)
            for (const std::string& s : lista)
                if (elegido.empty() && ContieneSinCaso(s, parte)) elegido = s;
    }
    // `size` counts the terminating NUL, so the chosen text must be strictly shorter than it. An
    // empty choice is refused.
    if (elegido.empty() || elegido.size() >= static_cast<size_t>(d->size)) return std::nullopt;
    std::vector<char> b(static_cast<size_t>(d->size), '\0');
    std::memcpy(b.data(), elegido.data(), elegido.size());
    SANE_Int info = 0;
    if (sane_control_option(h, n, SANE_ACTION_SET_VALUE, b.data(), &info) != SANE_STATUS_GOOD) return std::nullopt;
    Recargar(h, info);
    std::fill(b.begin(), b.end(), '\0');
    if (sane_control_option(h, n, SANE_ACTION_GET_VALUE, b.data(), nullptr) != SANE_STATUS_GOOD) return std::nullopt;
    // This guarantees termination even if the device filled the whole buffer.
    b.back() = '\0';
    return std::string(b.data());
}

// Settability is checked later, in PonerPalabra. Here the value is only snapped to what the device
// allows, and the result comes back in the option's own units.
std::optional<double> PonerNumero(SANE_Handle h, const char* nombre, double valor) {
    const SANE_Option_Descriptor* d = BuscarOpcion(h, nombre, nullptr);
    if (d == nullptr || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED)) return std::nullopt;
    const auto w = PonerPalabra(h, nombre, Permitido(d, valor));
    if (!w) return std::nullopt;
    return DePalabra(d, *w);
}

// Any nonzero word read back counts as true.
std::optional<bool> PonerBooleano(SANE_Handle h, const char* nombre, bool valor) {
    const SANE_Option_Descriptor* d = BuscarOpcion(h, nombre, nullptr);
    if (d == nullptr || d->type != SANE_TYPE_BOOL) return std::nullopt;
    const auto w = PonerPalabra(h, nombre, valor ? SANE_TRUE : SANE_FALSE);
    if (!w) return std::nullopt;
    return *w != SANE_FALSE;
}

// This converts free text to the option's type. For booleans, only "yes", "true" and "1" mean
// true, so "on" sets false. For numbers, strtod reads a leading number, so "300dpi" sets 300,
// while text with no number is refused. Other types are refused as well.
std::optional<std::string> PonerComoTexto(SANE_Handle h, const char* nombre, const std::string& valor) {
    const SANE_Option_Descriptor* d = BuscarOpcion(h, nombre, nullptr);
    if (d == nullptr) return std::nullopt;
    if (d->type == SANE_TYPE_STRING) return PonerTexto(h, nombre, valor);
    if (d->type == SANE_TYPE_BOOL) {
        const bool si = IgualSinCaso(valor, "yes") || IgualSinCaso(valor, "true") || valor == "1";
        const auto b = PonerBooleano(h, nombre, si);
        if (!b) return std::nullopt;
        return std::string(*b ? "yes" : "no");
    }
    if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) {
        char* fin = nullptr;
        const double v = std::strtod(valor.c_str(), &fin);
        if (fin == valor.c_str()) return std::nullopt;
        const auto n = PonerNumero(h, nombre, v);
        if (!n) return std::nullopt;
        return Numero(*n);
    }
    return std::nullopt;
}

// Reading only needs the option to be active, not settable. Boolean options are refused.
std::optional<double> LeerNumero(SANE_Handle h, const char* nombre) {
    SANE_Int n = 0;
    const SANE_Option_Descriptor* d = BuscarOpcion(h, nombre, &n);
    if (d == nullptr || !SANE_OPTION_IS_ACTIVE(d->cap) || !Escalar(d) || d->type == SANE_TYPE_BOOL)
        return std::nullopt;
    SANE_Word w = 0;
    if (sane_control_option(h, n, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD) return std::nullopt;
    return DePalabra(d, w);
}

// One line is produced per option the device has, for example "resolutions: 75|150|300 dpi
// (inactive)"; absent options give no line.
std::vector<std::string> DescribirDispositivo(SANE_Handle h) {
    std::vector<std::string> lineas;
    const auto lista = [&](const char* titulo, const char* nombre) {
        const SANE_Option_Descriptor* d = BuscarOpcion(h, nombre, nullptr);
        if (d == nullptr) return;
        std::string t;
        if (d->type == SANE_TYPE_STRING) {
            for (const std::string& s : Textos(d)) t += (t.empty() ? "" : "|") + s;
            if (t.empty()) t = "any text";
        } else if (d->type == SANE_TYPE_BOOL) {
            t = "yes|no";
        } else {
            t = Valores(d);
        }
        lineas.push_back(std::string(titulo) + ": " + t + (SANE_OPTION_IS_ACTIVE(d->cap) ? "" : " (inactive)"));
    };
    lista("sources", SANE_NAME_SCAN_SOURCE);
    lista("modes", SANE_NAME_SCAN_MODE);
    lista("depths", SANE_NAME_BIT_DEPTH);
    lista("resolutions", SANE_NAME_SCAN_RESOLUTION);
    lista("duplex", "duplex");
    lista("page width", SANE_NAME_PAGE_WIDTH);
    lista("page height", SANE_NAME_PAGE_HEIGHT);
    lista("area x", SANE_NAME_SCAN_BR_X);
    lista("area y", SANE_NAME_SCAN_BR_Y);
    // Duplex offered as a source of its own.
    const SANE_Option_Descriptor* fuente = BuscarOpcion(h, SANE_NAME_SCAN_SOURCE, nullptr);
    // A separate line is added when any listed source name contains "duplex".
    bool duplex_en_fuente = false;
    for (const std::string& s : Textos(fuente)) duplex_en_fuente |= ContieneSinCaso(s, "duplex");
    if (duplex_en_fuente) lineas.push_back("duplex: through the source");
    return lineas;
}

// When sane_strstatus gives null, the text falls back to the numeric status.
std::string TextoDeEstado(SANE_Status s) {
    const char* t = sane_strstatus(s);
    return t != nullptr ? t : "status " + std::to_string(static_cast<int>(s));
}

}  // namespace sane_kesmo
