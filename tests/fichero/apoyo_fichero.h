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
#include "comun/excepciones.h"
#include "comun/shell.h"

namespace apoyo {

namespace fs = std::filesystem;

inline fs::path Datos(const std::string& relativo) { return fs::path(KESMO_TESTDATA) / relativo; }

using comun::Comillas;
using comun::EscribirBytes;
using comun::Ejecutar;
using comun::LeerBytes;
using comun::LeerPnm;
using comun::Pixeles;
using comun::Pnm;

inline void EscribirTexto(const fs::path& p, const std::string& s) {
    EscribirBytes(p, std::vector<uint8_t>(s.begin(), s.end()));
}

inline uint32_t L32(const std::vector<uint8_t>& d, size_t i) {
    return uint32_t(d[i]) | uint32_t(d[i + 1]) << 8 | uint32_t(d[i + 2]) << 16 | uint32_t(d[i + 3]) << 24;
}
inline int L16(const std::vector<uint8_t>& d, size_t i) { return int16_t(uint16_t(d[i] | d[i + 1] << 8)); }

// A private folder, removed at the end of the test.
class Carpeta : public comun::CarpetaTemporal {
public:
    Carpeta() : CarpetaTemporal("kesmo-fichero") {}
};

// The pixels of (a page of) a file as ImageMagick decodes them: grey or RGB.
inline Pnm SegunImageMagick(const std::string& fuente, bool color) { return comun::SegunImageMagick(fuente, color); }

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
    comun::ExcepcionConTextos(std::forward<F>(f), objeto, metodo, detalles);
}

}  // namespace apoyo
