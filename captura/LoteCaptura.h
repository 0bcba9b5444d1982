// LoteCaptura.h: reading a capture batch file back (header only, for the
// tools and tests of this tree; not installed). A record is a 61-byte header
// ("CABECERA_VORNSCAN" padded to 20 bytes, the identifier in 32 bytes, the
// image type, the front and rear lengths as 32-bit little-endian) followed by
// the front and rear bytes.
//
//   LeerLoteCaptura  every whole record of a file's bytes; `entero` tells
//                    whether the bytes end exactly after the last record
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct RegistroCaptura {
    std::string marcador;       // the 20 bytes up to the first NUL
    std::string identificador;  // up to the first NUL of its 32 bytes
    uint8_t tipo = 0;           // 1 black and white, 7 grey
    int32_t longitud_anverso = 0, longitud_reverso = 0;
    std::vector<uint8_t> anverso, reverso;
};

inline std::vector<RegistroCaptura> LeerLoteCaptura(const std::vector<uint8_t>& b, bool* entero = nullptr) {
    auto entero32 = [](const uint8_t* p) {
        return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                    uint32_t(p[3]) << 24);
    };
    auto texto = [](const uint8_t* p, size_t n) {
        const char* c = reinterpret_cast<const char*>(p);
        return std::string(c, strnlen(c, n));
    };
    std::vector<RegistroCaptura> registros;
    size_t p = 0;
    bool completo = true;
    while (p < b.size()) {
        if (b.size() - p < 61) {
            completo = false;
            break;
        }
        RegistroCaptura r;
        r.marcador = texto(&b[p], 20);
        r.identificador = texto(&b[p + 20], 32);
        r.tipo = b[p + 52];
        r.longitud_anverso = entero32(&b[p + 53]);
        r.longitud_reverso = entero32(&b[p + 57]);
        p += 61;
        if (r.longitud_anverso < 0 || r.longitud_reverso < 0 ||
            b.size() - p < static_cast<size_t>(r.longitud_anverso) + static_cast<size_t>(r.longitud_reverso)) {
            completo = false;
            break;
        }
        r.anverso.assign(b.begin() + p, b.begin() + p + r.longitud_anverso);
        p += static_cast<size_t>(r.longitud_anverso);
        r.reverso.assign(b.begin() + p, b.begin() + p + r.longitud_reverso);
        p += static_cast<size_t>(r.longitud_reverso);
        registros.push_back(std::move(r));
    }
    if (entero) *entero = completo;
    return registros;
}
