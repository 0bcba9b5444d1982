// The kesmo command's modules in-process: the scan reader against
// ImageMagick's decoding of the same files, damaged files refused, the
// ordered parallel work, the contact sheet's picture and PNG.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "entrada.h"
#include "hoja.h"
#include "lotes.h"

namespace fs = std::filesystem;

namespace {

std::string Datos(const std::string& nombre) { return std::string(KESMO_TESTDATA) + "/" + nombre; }

std::string Salida(const std::string& orden) {
    std::string s;
    FILE* p = ::popen(orden.c_str(), "r");
    if (p == nullptr) return s;
    char b[65536];
    for (size_t n; (n = std::fread(b, 1, sizeof b, p)) > 0;) s.append(b, n);
    ::pclose(p);
    return s;
}

// ImageMagick's RGB of the file, laid over white.
std::vector<uint8_t> RgbDeImageMagick(const std::string& ruta) {
    const std::string s = Salida("convert '" + ruta + "' -background white -alpha remove -alpha off -depth 8 rgb:-");
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The image's pixels as RGB (1 bit: ink black).
std::vector<uint8_t> Rgb(const KSM_Imagen& img) {
    std::vector<uint8_t> v;
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x) {
            const uint8_t* f = img.filas[y];
            switch (img.BitsPorPixel()) {
                case 1: {
                    const uint8_t g = ((f[x >> 3] >> (7 - (x & 7))) & 1) == img.tinta ? 0 : 255;
                    v.insert(v.end(), {g, g, g});
                    break;
                }
                case 8: v.insert(v.end(), {f[x], f[x], f[x]}); break;
                default: v.insert(v.end(), {f[3 * x + 2], f[3 * x + 1], f[3 * x]});
            }
        }
    return v;
}

struct Caso {
    const char* fichero;
    int bits;  // 8 or 24 as read; 1 for a 1-bit page
};

class Lectura : public ::testing::TestWithParam<Caso> {};

// Every kind of scan reads as the same picture ImageMagick decodes (16-bit
// samples may differ by one step in the cut to 8 bits, alpha in rounding).
TEST_P(Lectura, IgualQueImageMagick) {
    const Caso c = GetParam();
    const std::string ruta = Datos(c.fichero);
    ASSERT_EQ(kesmo::PaginasDe(ruta), 1);
    const auto img = kesmo::LeerPagina(ruta, 0);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->BitsPorPixel(), c.bits);
    const std::vector<uint8_t> nuestro = Rgb(*img), suyo = RgbDeImageMagick(ruta);
    ASSERT_EQ(nuestro.size(), suyo.size());
    int peor = 0;
    for (size_t i = 0; i < suyo.size(); ++i) peor = std::max(peor, std::abs(int(nuestro[i]) - int(suyo[i])));
    EXPECT_LE(peor, 1) << c.fichero;
}

INSTANTIATE_TEST_SUITE_P(
    Formatos, Lectura,
    ::testing::Values(Caso{"formats/minisblack-1c-8b.tiff", 8}, Caso{"formats/minisblack-1c-8b-tiled.tiff", 8},
                      Caso{"formats/minisblack-1c-16b.tiff", 8}, Caso{"formats/miniswhite-1c-1b.tiff", 1},
                      Caso{"formats/palette-1c-8b.tiff", 24}, Caso{"formats/palette-1c-4b.tiff", 24},
                      Caso{"formats/palette-1c-2b.tiff", 24}, Caso{"formats/rgb-3c-8b.tiff", 24},
                      Caso{"formats/rgba-4c-8b.tiff", 24}, Caso{"formats/palette-1c-8b.bmp", 24},
                      Caso{"formats/rgb-3c-8b.bmp", 24}, Caso{"formats/minisblack-1c-8b.png", 8},
                      Caso{"formats/minisblack-1c-16b.png", 8}, Caso{"formats/palette-1c-8b.png", 24},
                      Caso{"formats/rgba-4c-8b.png", 24}, Caso{"scans/w91frag.jpg", 8}),
    [](const ::testing::TestParamInfo<Caso>& i) {
        std::string n = fs::path(i.param.fichero).filename().string();
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Lectura, ResolucionDelFichero) {
    EXPECT_EQ(kesmo::LeerPagina(Datos("scans/feyn.tif"), 0)->DPI(), 300);
}

class Carpeta : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kesmo-modulos-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The first `n` bytes of a test file, as a new file.
    std::string Cortado(const std::string& nombre, size_t n) {
        std::ifstream f(Datos(nombre), std::ios::binary);
        std::string b(std::istreambuf_iterator<char>(f), {});
        const std::string ruta = (dir / ("cortado-" + fs::path(nombre).filename().string())).string();
        std::ofstream(ruta, std::ios::binary) << b.substr(0, n);
        return ruta;
    }
    fs::path dir;
};

// A damaged or foreign file is refused with a reason, never read as pixels.
TEST_F(Carpeta, DanadosRechazados) {
    const std::string texto = (dir / "texto.tif").string();
    std::ofstream(texto) << "no es una imagen\n";
    const std::vector<std::string> rutas = {
        Cortado("formats/rgba-4c-8b.png", 20000), Cortado("formats/rgba-4c-8b.tiff", 40000),
        Cortado("formats/minisblack-1c-8b-tiled.tiff", 9000), Cortado("scans/w91frag.jpg", 30000), texto,
        (dir / "no-existe.png").string()};
    for (const std::string& r : rutas) {
        try {
            kesmo::PaginasDe(r);
            kesmo::LeerPagina(r, 0);
            ADD_FAILURE() << r << " leido";
        } catch (const std::runtime_error& e) {
            EXPECT_GT(std::string(e.what()).size(), 3u) << r;
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << r;
        }
    }
}

// A PNG chunk: length, type, data, CRC.
std::string Trozo(const std::string& tipo, const std::string& datos) {
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const std::string cuerpo = tipo + datos;
    const uint32_t crc = static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(cuerpo.data()), static_cast<uInt>(cuerpo.size())));
    return be32(static_cast<uint32_t>(datos.size())) + cuerpo + be32(crc);
}

// A page of 9000 x 8000 pixels (a few bytes of file) is refused before its
// pixels are allocated.
TEST_F(Carpeta, DemasiadoGrande) {
    std::string ihdr = {0, 0, 0x23, 0x28, 0, 0, 0x1F, 0x40, 8, 0, 0, 0, 0};  // 9000 x 8000, 8-bit grey
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + Trozo("IHDR", ihdr) + Trozo("IDAT", "x") +
                            Trozo("IEND", "");
    const std::string ruta = (dir / "grande.png").string();
    std::ofstream(ruta, std::ios::binary) << png;
    try {
        kesmo::LeerPagina(ruta, 0);
        ADD_FAILURE() << "leido";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("demasiado grande"), std::string::npos) << e.what();
    }
}

TEST_F(Carpeta, PaginaQueNoHay) {
    const std::string doble = (dir / "doble.tif").string();
    ASSERT_EQ(std::system(("tiffcp '" + Datos("formats/rgba-4c-8b.tiff") + "' '" +
                           Datos("formats/minisblack-1c-16b.tiff") + "' '" + doble + "'")
                              .c_str()),
              0);
    EXPECT_EQ(kesmo::PaginasDe(doble), 2);
    EXPECT_EQ(kesmo::LeerPagina(doble, 1)->BitsPorPixel(), 8);
    EXPECT_THROW(kesmo::LeerPagina(doble, 2), std::runtime_error);
}

// Results come in input order whatever the threads and their timing; an
// item's exception reaches its own delivery.
TEST(EnOrden, OrdenYErrores) {
    for (int hilos : {1, 2, 3, 8}) {
        std::vector<size_t> entregados;
        std::vector<std::string> errores;
        kesmo::EnOrden<size_t>(
            50, hilos,
            [](size_t i) {
                std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 13 * 100));
                if (i % 10 == 3) throw std::runtime_error("fallo " + std::to_string(i));
                return i * i;
            },
            [&](size_t i, std::optional<size_t>& v, const std::exception_ptr& e) {
                if (e) {
                    errores.push_back(kesmo::Motivo(e));
                    EXPECT_FALSE(v.has_value());
                    return;
                }
                EXPECT_EQ(*v, i * i);
                entregados.push_back(i);
            });
        ASSERT_EQ(entregados.size(), 45u) << hilos;
        for (size_t k = 1; k < entregados.size(); ++k) EXPECT_LT(entregados[k - 1], entregados[k]);
        EXPECT_EQ(errores, (std::vector<std::string>{"fallo 3", "fallo 13", "fallo 23", "fallo 33", "fallo 43"}));
    }
}

// A delivery that throws stops the work: no later item is delivered, the
// threads end and the exception leaves EnOrden; memory stays bounded.
TEST(EnOrden, EntregaQueLanza) {
    std::atomic<size_t> empezados{0};
    size_t ultimo = 0;
    EXPECT_THROW(kesmo::EnOrden<int>(
                     1000, 2,
                     [&](size_t) {
                         ++empezados;
                         return 1;
                     },
                     [&](size_t i, std::optional<int>&, const std::exception_ptr&) {
                         ultimo = i;
                         if (i == 5) throw std::runtime_error("disco lleno");
                     }),
                 std::runtime_error);
    EXPECT_EQ(ultimo, 5u);
    EXPECT_LE(empezados.load(), 6u + 4u);  // at most 2 * threads beyond the last delivered
    kesmo::EnOrden<int>(
        0, 4, [](size_t) { return 0; }, [](size_t, std::optional<int>&, const std::exception_ptr&) { FAIL(); });
}

// The 5 x 7 font's dots where its table puts them ('1': columns 00 42 7F 40
// 00, the stem in the middle column, the base from column 1 to 3), scaled.
TEST_F(Carpeta, LienzoTextoYPng) {
    kesmo::Lienzo hoja(40, 20, 200);
    EXPECT_EQ(hoja.Texto(2, 3, "1", 2), 2 + 12);
    for (int fila = 0; fila < 7; ++fila) {
        const uint8_t* p = hoja.Pixel(2 + 2 * 2, 3 + 2 * fila);  // middle column
        EXPECT_EQ(p[0], 0) << fila;
    }
    EXPECT_EQ(hoja.Pixel(2 + 2, 3 + 12)[0], 0);     // base row, column 1
    EXPECT_EQ(hoja.Pixel(2 + 7, 3 + 13)[0], 0);     // base row, column 3, lower dot row
    EXPECT_EQ(hoja.Pixel(2, 3 + 12)[0], 200);       // column 0: empty
    EXPECT_EQ(hoja.Pixel(2 + 2, 3 + 2)[0], 0);      // the flag at row 1, column 1
    EXPECT_EQ(hoja.Pixel(2 + 2, 3)[0], 200);        // not at row 0
    EXPECT_EQ(hoja.Pixel(2 + 11, 3 + 12)[0], 200);  // the space column
    const std::string png = (dir / "t.png").string();
    hoja.GuardarPng(png);
    EXPECT_EQ(Salida("identify -format '%m %w %h %[channels]' '" + png + "'"), "PNG 40 20 srgb");
    EXPECT_THROW(hoja.GuardarPng((dir / "no" / "t.png").string()), std::runtime_error);
}

// A thumbnail keeps the proportions, is never enlarged, and 1-bit ink shows dark.
TEST(Lienzo, Miniatura) {
    KSM_Imagen bn(400, 100, 0, 200, 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) bn.EscribirPixel(x, y, 1);  // left half ink
    kesmo::Lienzo hoja(300, 300, 128);
    const auto [w, h] = hoja.Pegar(bn, 10, 10, 200, 200);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 50);
    EXPECT_EQ(hoja.Pixel(20, 20)[0], 0);
    EXPECT_EQ(hoja.Pixel(190, 20)[0], 255);
    EXPECT_EQ(hoja.Pixel(10, 70)[0], 128);
    KSM_ImagenGris pequena(20, 10, 200, 0);
    EXPECT_EQ(hoja.Pegar(pequena, 0, 0, 200, 200), std::make_pair(20, 10));
}

}  // namespace
