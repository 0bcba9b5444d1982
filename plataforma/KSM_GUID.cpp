// KSM_GUID.cpp: text form of GUIDs.
#include <cstdio>

#include "KSM_TiposCOM.h"

// Produces the braced, upper-case form with 36 hex-and-dash characters plus two braces, 38 in all,
// which fits `texto` with its terminator; for example, Data1 = 0x1 and Data2 = 0x2A give
// "{00000001-002A-...". The eight Data4 bytes print in array order: two before the fourth dash and
// six after it.
std::string KSM_GuidATexto(const GUID& g) {
    char texto[40];
    std::snprintf(texto, sizeof texto, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2),
                  static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return texto;
}

namespace {

int ValorHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads n hex digits at t[pos]; false when any is missing or not hex.
bool LeerHex(std::string_view t, size_t pos, int n, uint64_t& valor) {
    if (pos + n > t.size()) return false;
    valor = 0;
    for (int i = 0; i < n; ++i) {
        int v = ValorHex(t[pos + i]);
        if (v < 0) return false;
        valor = (valor << 4) | static_cast<uint64_t>(v);
    }
    return true;
}

}  // namespace

// Accepts the 38-character braced form or the 36-character bare form, with hex digits in either
// case. The result is built in a local and copied to `guid` only when every field parses, so on
// false `guid` is unchanged.
bool KSM_GuidDeTexto(std::string_view t, GUID& guid) {
    if (t.size() == 38) {
        if (t.front() != '{' || t.back() != '}') return false;
        t = t.substr(1, 36);
    }
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
    GUID g{};
    uint64_t v;
    if (!LeerHex(t, 0, 8, v)) return false;
    g.Data1 = static_cast<uint32_t>(v);
    if (!LeerHex(t, 9, 4, v)) return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!LeerHex(t, 14, 4, v)) return false;
    g.Data3 = static_cast<uint16_t>(v);
    // These are the offsets of the Data4 hex pairs in the bare form: 19 and 21 come before the
    // dash at 23, and the other six pairs follow it.
    const size_t posiciones[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!LeerHex(t, posiciones[i], 2, v)) return false;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    guid = g;
    return true;
}
