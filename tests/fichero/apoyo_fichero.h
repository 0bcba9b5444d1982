// Helpers of the file-class and file-component tests: a private folder,
// outside tools through the shell, file bytes, PNM parsing, test images,
// the pixels of an image and exception checks.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "KSM_Excepcion.h"
#include "KSM_Imagen.h"

namespace apoyo {

namespace fs = std::filesystem;

inline fs::path Datos(const std::string& relativo) { return fs::path(KESMO_TESTDATA) / relativo; }

inline std::string Comillas(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs a shell command; its standard output (binary) and exit status.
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

inline std::vector<uint8_t> LeerBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void EscribirBytes(const fs::path& p, const std::vector<uint8_t>& d) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
}

inline void EscribirTexto(const fs::path& p, const std::string& s) {
    EscribirBytes(p, std::vector<uint8_t>(s.begin(), s.end()));
}

inline uint32_t L32(const std::vector<uint8_t>& d, size_t i) {
    return uint32_t(d[i]) | uint32_t(d[i + 1]) << 8 | uint32_t(d[i + 2]) << 16 | uint32_t(d[i + 3]) << 24;
}
inline int L16(const std::vector<uint8_t>& d, size_t i) { return int16_t(uint16_t(d[i] | d[i + 1] << 8)); }

// A private folder, removed at the end of the test.
class Carpeta {
public:
    Carpeta() {
        std::string plantilla = (fs::temp_directory_path() / "kesmo-fichero-XXXXXX").string();
        if (mkdtemp(plantilla.data()) == nullptr) throw std::runtime_error("mkdtemp");
        ruta_ = plantilla;
    }
    ~Carpeta() {
        std::error_code ec;
        fs::remove_all(ruta_, ec);
    }
    fs::path operator/(const std::string& nombre) const { return ruta_ / nombre; }
    const fs::path& Ruta() const { return ruta_; }

private:
    fs::path ruta_;
};

// Binary PGM (P5) or PPM (P6) with maxval 255.
struct Pnm {
    int ancho = 0, alto = 0, canales = 0;
    std::vector<uint8_t> px;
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

// The pixels of (a page of) a file as ImageMagick decodes them: grey or RGB.
inline Pnm SegunImageMagick(const std::string& fuente, bool color) {
    Pnm r;
    int rc = 0;
    const std::string s =
        Ejecutar("convert '" + fuente + "' -strip -depth 8 " + (color ? "ppm:-" : "pgm:-") + " 2>/dev/null", &rc);
    EXPECT_EQ(rc, 0) << fuente;
    EXPECT_TRUE(LeerPnm(s, r)) << fuente;
    return r;
}

// The picture an image holds: grey for 1 bit (black 0, white 255, by the
// image's own colour table) and 8 bits, RGB for 24 bits.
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

// Largest difference between two pictures of the same size (-1 otherwise).
inline int DiferenciaMaxima(const Pnm& a, const Pnm& b) {
    if (a.ancho != b.ancho || a.alto != b.alto || a.canales != b.canales) return -1;
    int m = 0;
    for (size_t i = 0; i < a.px.size(); ++i) m = std::max(m, std::abs(int(a.px[i]) - int(b.px[i])));
    return m;
}

// The first `ancho` pixels of every row, 1 bit per pixel as stored.
inline std::vector<uint8_t> Bits(const KSM_Imagen& img, int ancho) {
    std::vector<uint8_t> r;
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < ancho; ++x) r.push_back((img.filas[y][x / 8] >> (7 - x % 8)) & 1);
    return r;
}

// Test images with content in every row and column.
inline std::unique_ptr<KSM_Imagen> Bitonal(int w, int h, int dpi = 200, int semilla = 0) {
    auto img = std::make_unique<KSM_Imagen>(w, h, 0, dpi, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img->EscribirPixel(x, y, ((x * 7 + y * 3 + semilla) % 11 < 4 || x == y) ? 1 : 0);
    return img;
}

inline std::unique_ptr<KSM_Imagen> Gris(int w, int h, int dpi = 200, int semilla = 0) {
    auto img = std::make_unique<KSM_ImagenGris>(w, h, dpi, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img->filas[y][x] = static_cast<uint8_t>(((x + semilla) * 255) / (w > 1 ? w - 1 : 1) ^ (y & 0x10));
    return img;
}

inline std::unique_ptr<KSM_Imagen> Color(int w, int h, int dpi = 200) {
    auto img = std::make_unique<KSM_ImagenColor>(w, h, dpi, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img->filas[y] + 3 * x;
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(y * 4);
            p[2] = static_cast<uint8_t>(255 - x * 2);
        }
    return img;
}

// Runs f, which must raise KSM_Excepcion with these texts (empty: not checked).
template <typename F>
void EsperaExcepcion(F&& f, const std::string& metodo, const std::string& detalles,
                     const std::string& objeto = "KSM_Fichero") {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << detalles;
    } catch (const KSM_Excepcion& e) {
        EXPECT_EQ(e.objeto, objeto);
        if (!metodo.empty()) {
            EXPECT_EQ(e.metodo, metodo) << e.detalles;
        }
        if (!detalles.empty()) {
            EXPECT_EQ(e.detalles, detalles);
        }
    }
}

}  // namespace apoyo
