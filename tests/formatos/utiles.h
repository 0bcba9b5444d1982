// Helpers of the format tests, on top of comun/shell.h: outside tools, PNM
// pictures, a private temporary folder, test images and exception checks.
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
#include "comun/excepciones.h"
#include "comun/shell.h"

namespace prueba {

namespace fs = std::filesystem;

inline fs::path DatosDePrueba() { return fs::path(KESMO_TESTDATA); }

using comun::Comillas;
using comun::Ejecutar;
using comun::LeerPnm;
using comun::Pnm;
using comun::SegunImageMagick;

inline std::vector<uint8_t> LeerFichero(const fs::path& p) { return comun::LeerBytes(p); }
inline void EscribirFichero(const fs::path& p, const std::vector<uint8_t>& d) { comun::EscribirBytes(p, d); }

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
class CarpetaTemporal : public comun::CarpetaTemporal {
public:
    CarpetaTemporal() : comun::CarpetaTemporal("kesmo-formatos") {}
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
    comun::ExcepcionConTextos(std::forward<F>(f), objeto, metodo, detalles);
}

}  // namespace prueba

namespace prueba {

// The picture of an image as a PNM: grey for 1 and 8 bits (a 1-bit pixel
// shows the colour its colour-table entry gives), RGB for 24 bits.
inline Pnm Imagen(const KSM_Imagen& img) { return comun::Pixeles(img); }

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
