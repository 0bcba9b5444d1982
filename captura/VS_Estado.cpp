// VS_Estado.cpp: the settings and configuration values, and the text copies
// between them and the host.
#include "VS_Estado.h"

#include <algorithm>
#include <cstring>

namespace vornscan {

// Function-local static, built on first call and kept until the process unloads. Configuracion
// below follows the same pattern.
AjustesHost& Ajustes() {
    static AjustesHost ajustes;
    return ajustes;
}

ValoresConfiguracion& Configuracion() {
    static ValoresConfiguracion valores;
    return valores;
}

// strnlen never reads past `limite` bytes. For example, a 150-character text with limit 99 keeps
// its first 99 characters, and an unterminated buffer longer than the limit is still safe to read.
void CopiarTexto(std::string& destino, const char* texto, size_t limite) {
    if (texto == nullptr) {
        destino.clear();
        return;
    }
    destino.assign(texto, strnlen(texto, limite));
}

// Writes at most 255 characters plus the terminator, so `destino` must hold 256 bytes. A null
// destination is ignored.
void DevolverTexto(const std::string& texto, char* destino) {
    if (destino == nullptr) return;
    const size_t n = std::min(texto.size(), kLongitudTextoHost - 1);
    std::memcpy(destino, texto.data(), n);
    destino[n] = '\0';
}

// The limit of 254 leaves room for the appended '/' within 255 characters.
void CopiarCarpeta(std::string& destino, const char* texto) {
    CopiarTexto(destino, texto, kLimiteCarpeta);
    if (!destino.empty() && destino.back() != '/') destino.push_back('/');
}

}  // namespace vornscan
