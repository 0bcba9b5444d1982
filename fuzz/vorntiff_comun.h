// vorntiff_comun.h: what the conversion library's fuzz targets share.
//
// - Carpeta: a private folder in $TMPDIR (else /tmp), removed at exit.
// - Escribir: the input as a file of that folder.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fuzz_vt {

struct Carpeta {
    std::string ruta;
    explicit Carpeta(const char* prefijo) {
        const char* t = std::getenv("TMPDIR");
        ruta = std::string(t != nullptr && *t != '\0' ? t : "/tmp") + "/" + prefijo + "XXXXXX";
        if (mkdtemp(ruta.data()) == nullptr) ruta.clear();
    }
    ~Carpeta() {
        std::error_code e;
        if (!ruta.empty()) std::filesystem::remove_all(ruta, e);
    }
};

inline bool Escribir(const std::string& nombre, const uint8_t* datos, size_t n) {
    std::FILE* f = std::fopen(nombre.c_str(), "wb");
    if (f == nullptr) return false;
    const bool bien = n == 0 || std::fwrite(datos, 1, n, f) == n;
    return std::fclose(f) == 0 && bien;
}

}  // namespace fuzz_vt
