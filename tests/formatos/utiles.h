// Helpers of the format tests: outside tools through the shell, PNM parsing,
// a private temporary folder, test images and exception checks.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KSM_Excepcion.h"
#include "KSM_Imagen.h"

namespace prueba {

namespace fs = std::filesystem;

inline fs::path DatosDePrueba() { return fs::path(KESMO_TESTDATA); }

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

inline std::vector<uint8_t> LeerFichero(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void EscribirFichero(const fs::path& p, const std::vector<uint8_t>& d) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
}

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

// The pixels of a file as ImageMagick decodes them, grey (PGM) or RGB (PPM).
inline Pnm SegunImageMagick(const fs::path& p, bool color, const std::string& extra = "") {
    Pnm r;
    int rc = 0;
    const std::string s = Ejecutar("convert " + Comillas(p) + extra + " -strip -depth 8 " +
                                   (color ? "ppm:-" : "pgm:-") + " 2>/dev/null", &rc);
    EXPECT_EQ(rc, 0) << p;
    EXPECT_TRUE(LeerPnm(s, r)) << p;
    return r;
}

// What f writes to the process' standard error (file descriptor 2).
template <typename F>
std::string CapturarStderr(F&& f) {
    std::fflush(stderr);
    FILE* t = std::tmpfile();
    const int copia = dup(2);
    dup2(fileno(t), 2);
    f();
    std::fflush(stderr);
    dup2(copia, 2);
    close(copia);
    std::string r;
    std::rewind(t);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, t)) > 0) r.append(buf, n);
    std::fclose(t);
    return r;
}

// A private folder, removed at the end of the test.
class CarpetaTemporal {
public:
    CarpetaTemporal() {
        std::string plantilla = (fs::temp_directory_path() / "kesmo-formatos-XXXXXX").string();
        if (mkdtemp(plantilla.data()) == nullptr) throw std::runtime_error("mkdtemp");
        ruta_ = plantilla;
    }
    ~CarpetaTemporal() {
        std::error_code ec;
        fs::remove_all(ruta_, ec);
    }
    fs::path operator/(const std::string& nombre) const { return ruta_ / nombre; }
    const fs::path& Ruta() const { return ruta_; }

private:
    fs::path ruta_;
};

// Test images with content in every row and column, padding left at zero.
inline std::unique_ptr<KSM_Imagen> Bitonal(int w, int h, int dpi = 200, int dpi_y = 0) {
    auto img = std::make_unique<KSM_Imagen>(w, h, 0, dpi, dpi_y);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->EscribirPixel(x, y, ((x * 7 + y * 3) % 11 < 4 || x == y) ? 1 : 0);
    return img;
}

inline std::unique_ptr<KSM_Imagen> Gris(int w, int h, int dpi = 200, int dpi_y = 0) {
    auto img = std::make_unique<KSM_ImagenGris>(w, h, dpi, dpi_y);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->filas[y][x] = static_cast<uint8_t>((x * 255) / (w > 1 ? w - 1 : 1) ^ (y & 0x10));
    return img;
}

inline std::unique_ptr<KSM_Imagen> Color(int w, int h, int dpi = 200, int dpi_y = 0) {
    auto img = std::make_unique<KSM_ImagenColor>(w, h, dpi, dpi_y);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img->filas[y] + 3 * x;
            p[0] = static_cast<uint8_t>(x * 4);        // blue
            p[1] = static_cast<uint8_t>(y * 4);        // green
            p[2] = static_cast<uint8_t>(255 - x * 2);  // red
        }
    return img;
}

// Runs f, which must raise KSM_Excepcion; checks the texts that are not empty.
template <typename F>
void EsperaExcepcion(F&& f, const std::string& metodo, const std::string& detalles,
                     const std::string& objeto = "KSM_Fichero") {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << detalles;
    } catch (const KSM_Excepcion& e) {
        EXPECT_EQ(e.objeto, objeto);
        if (!metodo.empty()) {
            EXPECT_EQ(e.metodo, metodo);
        }
        if (!detalles.empty()) {
            EXPECT_EQ(e.detalles, detalles);
        }
    }
}

}  // namespace prueba

namespace prueba {

// The picture of an image as a PNM: grey for 1 and 8 bits (a 1-bit pixel
// shows the colour its colour-table entry gives), RGB for 24 bits.
inline Pnm Imagen(const KSM_Imagen& img) {
    Pnm p;
    p.ancho = img.Ancho();
    p.alto = img.Alto();
    p.canales = img.BitsPorPixel() == 24 ? 3 : 1;
    for (int y = 0; y < p.alto; ++y)
        for (int x = 0; x < p.ancho; ++x) {
            const uint8_t* f = img.filas[y];
            switch (img.BitsPorPixel()) {
                case 1: p.px.push_back(img.bmi[40 + 4 * ((f[x / 8] >> (7 - x % 8)) & 1)]); break;
                case 8: p.px.push_back(f[x]); break;
                default: p.px.insert(p.px.end(), {f[3 * x + 2], f[3 * x + 1], f[3 * x]}); break;
            }
        }
    return p;
}

inline std::vector<uint8_t> ComoFichero(const Pnm& p) {
    const std::string cab = (p.canales == 1 ? "P5\n" : "P6\n") + std::to_string(p.ancho) + " " +
                            std::to_string(p.alto) + "\n255\n";
    std::vector<uint8_t> d(cab.begin(), cab.end());
    d.insert(d.end(), p.px.begin(), p.px.end());
    return d;
}

// Number of differing samples.
inline size_t Diferencias(const Pnm& a, const Pnm& b) {
    if (a.ancho != b.ancho || a.alto != b.alto || a.canales != b.canales) return SIZE_MAX;
    size_t n = 0;
    for (size_t i = 0; i < a.px.size(); ++i) n += a.px[i] != b.px[i];
    return n;
}

}  // namespace prueba
