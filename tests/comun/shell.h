// shell.h: outside tools and files for the tests.
//
// - Ejecutar: runs a shell command, gives its standard output and status.
// - Comillas: a path quoted for the shell.
// - LeerBytes / EscribirBytes: whole files as bytes.
// - FicheroTemporal: a new empty file of a unique name in $TMPDIR or /tmp.
// - CarpetaTemporal: a private folder removed at the end of the test.
// - Pnm, LeerPnm: binary PGM (P5) / PPM (P6) pictures with maxval 255.
// - SegunImageMagick: a file's pixels as ImageMagick's convert decodes them.
// - Pixeles: the picture an image holds, as a Pnm.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "KSM_Imagen.h"

namespace comun {

namespace fs = std::filesystem;

// Runs a shell command; returns its standard output (binary), sets *rc.
inline std::string Ejecutar(const std::string& orden, int* rc = nullptr) {
    std::string salida;
    FILE* p = popen(orden.c_str(), "r");
    if (p == nullptr) {
        if (rc) *rc = -1;
        return salida;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) salida.append(buf, n);
    const int estado = pclose(p);
    if (rc) *rc = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    return salida;
}

inline std::string Comillas(const fs::path& p) { return "'" + p.string() + "'"; }

inline std::vector<uint8_t> LeerBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void EscribirBytes(const fs::path& p, const std::vector<uint8_t>& d) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
}

// A new empty file "<dir>/<prefijo>_XXXXXX<sufijo>", dir being $TMPDIR or
// /tmp; the caller removes it.
inline std::string FicheroTemporal(const std::string& prefijo, const char* sufijo) {
    const char* dir = std::getenv("TMPDIR");
    std::string plantilla = std::string(dir && *dir ? dir : "/tmp") + "/" + prefijo + "_XXXXXX" + sufijo;
    std::vector<char> b(plantilla.begin(), plantilla.end());
    b.push_back('\0');
    const int fd = mkstemps(b.data(), static_cast<int>(std::strlen(sufijo)));
    if (fd < 0) throw std::runtime_error("mkstemps");
    close(fd);
    return b.data();
}

// A private folder under the system's temporary one, removed at the end.
class CarpetaTemporal {
public:
    explicit CarpetaTemporal(const std::string& prefijo = "kesmo-prueba") {
        std::string plantilla = (fs::temp_directory_path() / (prefijo + "-XXXXXX")).string();
        if (mkdtemp(plantilla.data()) == nullptr) throw std::runtime_error("mkdtemp");
        ruta_ = plantilla;
    }
    ~CarpetaTemporal() {
        std::error_code ec;
        fs::remove_all(ruta_, ec);
    }
    CarpetaTemporal(const CarpetaTemporal&) = delete;
    CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

    fs::path operator/(const std::string& nombre) const { return ruta_ / nombre; }
    const fs::path& Ruta() const { return ruta_; }

private:
    fs::path ruta_;
};

// Binary PGM (P5) or PPM (P6) with maxval 255.
struct Pnm {
    int ancho = 0, alto = 0, canales = 0;
    std::vector<uint8_t> px;
    uint8_t En(int x, int y, int c = 0) const {
        return px[(static_cast<size_t>(y) * ancho + x) * canales + c];
    }
};

inline bool LeerPnm(const std::string& s, Pnm& r) {
    std::istringstream in(s);
    std::string magia;
    int maximo = 0;
    in >> magia >> r.ancho >> r.alto >> maximo;
    if ((magia != "P5" && magia != "P6") || maximo != 255) return false;
    in.get();
    r.canales = magia == "P5" ? 1 : 3;
    r.px.resize(static_cast<size_t>(r.ancho) * r.alto * r.canales);
    in.read(reinterpret_cast<char*>(r.px.data()), static_cast<std::streamsize>(r.px.size()));
    return in.gcount() == static_cast<std::streamsize>(r.px.size());
}

// The pixels of (a page of) a file as ImageMagick decodes them, grey (PGM)
// or RGB (PPM); `extra` goes right after the input name.
inline Pnm SegunImageMagick(const fs::path& p, bool color, const std::string& extra = "") {
    Pnm r;
    int rc = 0;
    const std::string s = Ejecutar("convert " + Comillas(p) + extra + " -strip -depth 8 " +
                                   (color ? "ppm:-" : "pgm:-") + " 2>/dev/null", &rc);
    EXPECT_EQ(rc, 0) << p;
    EXPECT_TRUE(LeerPnm(s, r)) << p;
    return r;
}

// The picture an image holds: grey for 1 bit (a pixel shows the grey of its
// colour-table entry) and 8 bits, RGB for 24 bits.
inline Pnm Pixeles(const KSM_Imagen& img) {
    Pnm p;
    p.ancho = img.Ancho();
    p.alto = img.Alto();
    p.canales = img.BitsPorPixel() == 24 ? 3 : 1;
    for (int y = 0; y < p.alto; ++y) {
        const uint8_t* f = img.filas[y];
        for (int x = 0; x < p.ancho; ++x) {
            switch (img.BitsPorPixel()) {
                case 1: p.px.push_back(img.bmi[40 + 4 * ((f[x / 8] >> (7 - x % 8)) & 1)]); break;
                case 8: p.px.push_back(f[x]); break;
                default: p.px.insert(p.px.end(), {f[3 * x + 2], f[3 * x + 1], f[3 * x]}); break;
            }
        }
    }
    return p;
}

}  // namespace comun
