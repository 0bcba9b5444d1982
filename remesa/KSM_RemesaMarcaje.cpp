// KSM_RemesaMarcaje: stored E-13B code lines <-> the MICR fields of record 25.
#include "KSM_RemesaMarcaje.h"

#include "KSM_NotacionMarcaje.h"
#include "KSM_RemesaFormato.h"

namespace remesa {

namespace {

// The X9 spelling of the stored characters inside the on-us fields.
char AX9(char c) {
    // Maps the stored on-us and unreadable characters to the '/' and '*' spelling that record 25
    // uses. DeX9 below maps them back the other way.
    if (c == KSM_E13B_CUENTA) return '/';
    if (c == KSM_MARCAJE_ILEGIBLE) return '*';
    return c;  // digits, KSM_E13B_GUION ('-'), blank
}

char DeX9(char c) {
    if (c == '/') return KSM_E13B_CUENTA;
    if (c == '*') return KSM_MARCAJE_ILEGIBLE;
    return c;
}

// True for an empty string, so an empty routing field or check digit counts as all digits.
bool Digitos(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Strips leading and trailing blanks only, and an empty or all-blank string gives "". Example: "
// 12 " gives "12".
std::string Recortar(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

// c is reset first and indicador_micr starts at '4', so every exit leaves c defined. The early
// failures (empty, CMC-7, unknown font, no routing field) return with that '4'.
bool Analizar(const std::string& linea, CamposMicr& c, std::string& motivo) {
    c = CamposMicr{};
    c.indicador_micr = '4';
    if (linea.empty()) {
        motivo = "no code line";
        return false;
    }
    if (linea[0] == KSM_MARCAJE_FUENTE_CMC7) {
        motivo = "CMC-7 code line";
        return false;
    }
    if (linea[0] != KSM_MARCAJE_FUENTE_E13B) {
        motivo = "code line of unknown font";
        return false;
    }
    // l is the line after the font character with every blank dropped. All later positions
    // therefore count only symbols, digits and unreadable marks.
    std::string l;
    for (size_t i = 1; i < linea.size(); ++i)
        if (linea[i] != ' ') l += linea[i];
    const bool ilegible = l.find(KSM_MARCAJE_ILEGIBLE) != std::string::npos;
    const size_t t1 = l.find(KSM_E13B_TRANSITO);
    const size_t t2 = t1 == std::string::npos ? t1 : l.find(KSM_E13B_TRANSITO, t1 + 1);
    if (t2 == std::string::npos || t2 - t1 - 1 != 9) {
        motivo = "code line without a routing field between two transit symbols";
        return false;
    }
    // Exactly nine characters sit between the first two transit symbols. For "011000015", ruta
    // becomes "01100001" and digito "5".
    const std::string ruta = l.substr(t1 + 1, 9);
    c.ruta = ruta.substr(0, 8);
    c.digito = ruta.substr(8);
    for (char& x : c.ruta) x = AX9(x);
    for (char& x : c.digito) x = AX9(x);
    // Left of the routing field: [on-us aux on-us] [EPC].
    std::string izquierda = l.substr(0, t1);
    // forma gathers every shape fault instead of returning at once. That way the fields read so
    // far still reach the caller in c.
    bool forma = true;
    // A trailing digit is the EPC when it stands alone or right after the closing on-us symbol.
    // Example: on-us, 123, on-us, 4 gives epc "4" and auxiliar "123".
    if (!izquierda.empty() && izquierda.back() >= '0' && izquierda.back() <= '9' &&
        (izquierda.size() == 1 || izquierda[izquierda.size() - 2] == KSM_E13B_CUENTA)) {
        c.epc = izquierda.substr(izquierda.size() - 1);
        izquierda.pop_back();
    }
    if (!izquierda.empty()) {
        if (izquierda.size() < 2 || izquierda.front() != KSM_E13B_CUENTA || izquierda.back() != KSM_E13B_CUENTA)
            forma = false;
        else
            for (char x : izquierda.substr(1, izquierda.size() - 2)) c.auxiliar += AX9(x);
    }
    // Right of it: the on-us field, then the amount field.
    std::string derecha = l.substr(t2 + 1);
    const size_t a1 = derecha.find(KSM_E13B_IMPORTE);
    // The amount must run from the first amount symbol to the end as symbol, ten characters,
    // symbol: twelve in all. Anything after the closing symbol breaks the shape.
    if (a1 != std::string::npos) {
        const std::string resto = derecha.substr(a1);
        if (resto.size() != 12 || resto.back() != KSM_E13B_IMPORTE) forma = false;
        else c.importe = resto.substr(1, 10);
        for (char& x : c.importe) x = AX9(x);
        derecha = derecha.substr(0, a1);
    }
    // What remains between the second transit symbol and the amount is the on-us field. It may be
    // empty, which on success gives indicador_micr '2' instead of '1'.
    for (char x : derecha) {
        if (!(x >= '0' && x <= '9') && x != KSM_E13B_CUENTA && x != KSM_E13B_GUION && x != KSM_MARCAJE_ILEGIBLE)
            forma = false;
        c.cuenta += AX9(x);
    }
    if (c.auxiliar.size() > 15 || c.cuenta.size() > 20) forma = false;
    const bool ruta_leida = Digitos(c.ruta) && Digitos(c.digito);
    // Checks run in a fixed order. Shape comes first and leaves the indicator at '4'. Unreadable
    // characters come next, then a routing field that is not all digits or fails RutaValida, and
    // both of these set '3'.
    if (!forma) {
        motivo = "code line of an unexpected shape";
        return false;
    }
    if (ilegible) {
        c.indicador_micr = '3';
        motivo = "code line with unreadable characters";
        return false;
    }
    if (!ruta_leida || !RutaValida(c.ruta + c.digito)) {
        c.indicador_micr = '3';
        motivo = "routing number " + c.ruta + c.digito + " fails its check digit";
        return false;
    }
    c.indicador_micr = c.cuenta.empty() ? '2' : '1';
    return true;
}

// Builds the line with no blanks. The auxiliary field gets its on-us symbols only when it is not
// blank. Routing is copied untrimmed. The amount is added only when asked for and present, and it
// is copied as stored, without DeX9.
std::string Reconstruir(const CamposMicr& c, bool con_importe) {
    std::string l(1, KSM_MARCAJE_FUENTE_E13B);
    const std::string aux = Recortar(c.auxiliar);
    if (!aux.empty()) {
        l += KSM_E13B_CUENTA;
        for (char x : aux) l += DeX9(x);
        l += KSM_E13B_CUENTA;
    }
    l += Recortar(c.epc);
    l += KSM_E13B_TRANSITO;
    for (char x : c.ruta + c.digito) l += DeX9(x);
    l += KSM_E13B_TRANSITO;
    for (char x : Recortar(c.cuenta)) l += DeX9(x);
    if (con_importe && !c.importe.empty()) {
        l += KSM_E13B_IMPORTE;
        l += c.importe;
        l += KSM_E13B_IMPORTE;
    }
    return l;
}

}  // namespace remesa
