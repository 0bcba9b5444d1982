// KSM_Reducir / KSM_PromediarArea: sizes, resolutions and errors; grey
// results against OpenCV's INTER_AREA resize on whole ratios, and every depth
// against a plain floating-point reference of the covered areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "KSM_Reducir.h"
#include "comun/excepciones.h"

namespace {

// Smooth gradients with noise and a few hard edges: every kind of
// neighbourhood an average has to get right.
void Rellenar(KSM_Imagen& img, unsigned semilla) {
    std::mt19937 gen(semilla);
    std::uniform_int_distribution<int> ruido(-40, 40);
    const int canales = img.BitsPorPixel() == 24 ? 3 : 1;
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x)
            for (int c = 0; c < canales; ++c) {
                int v = (x * 7 + y * 3 + c * 50) % 256 + ruido(gen);
                if ((x / 13 + y / 17) % 5 == 0) v = c == 1 ? 255 : 0;
                img.filas[y][canales * x + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
}

void RellenarBN(KSM_Imagen& img, unsigned semilla) {
    std::mt19937 gen(semilla);
    std::bernoulli_distribution moneda(0.5);
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x) {
            const bool bloque = (x / 9 + y / 7) % 3 == 0;
            img.EscribirPixel(x, y, bloque ? 1 : (moneda(gen) ? 1 : 0));
        }
}

// Exact average of the source samples that result pixel (j, i) covers,
// channel c, from the covered lengths in floating point.
double Promedio(const KSM_Imagen& f, int wd, int hd, int j, int i, int c) {
    const int canales = f.BitsPorPixel() == 24 ? 3 : 1;
    const double sx = static_cast<double>(f.Ancho()) / wd, sy = static_cast<double>(f.Alto()) / hd;
    const double x0 = j * sx, x1 = (j + 1) * sx, y0 = i * sy, y1 = (i + 1) * sy;
    double suma = 0;
    for (int y = static_cast<int>(y0); y < f.Alto() && y < y1; ++y) {
        const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (int x = static_cast<int>(x0); x < f.Ancho() && x < x1; ++x) {
            const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
            const double v = f.BitsPorPixel() == 1 ? f.LeerPixel(x, y) : f.filas[y][canales * x + c];
            suma += v * wx * wy;
        }
    }
    return suma / (sx * sy);
}

// The same average of a grey or colour image in whole numbers, rounded half
// up: source pixel x spans [x wd, (x + 1) wd) and result pixel j spans
// [j wf, (j + 1) wf) (likewise for rows), so the overlaps are integers.
int PromedioRedondeado(const KSM_Imagen& f, int wd, int hd, int j, int i, int c) {
    const int canales = f.BitsPorPixel() == 24 ? 3 : 1;
    const int64_t wf = f.Ancho(), hf = f.Alto();
    auto solape = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
        return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
    };
    int64_t suma = 0;
    for (int64_t y = 0; y < hf; ++y) {
        const int64_t oy = solape(y * hd, (y + 1) * hd, i * hf, (i + 1) * hf);
        if (oy == 0) continue;
        for (int64_t x = 0; x < wf; ++x)
            suma += f.filas[y][canales * x + c] * oy * solape(x * wd, (x + 1) * wd, j * wf, (j + 1) * wf);
    }
    const int64_t total = wf * hf;
    return static_cast<int>((suma + total / 2) / total);
}

std::unique_ptr<KSM_Imagen> Nueva(int bits, int w, int h) {
    if (bits == 1) return std::make_unique<KSM_Imagen>(w, h, 0, 300, 0);
    if (bits == 8) return std::make_unique<KSM_ImagenGris>(w, h, 300, 0);
    return std::make_unique<KSM_ImagenColor>(w, h, 300, 0);
}

cv::Mat Vista(const KSM_Imagen& img) {
    return cv::Mat(img.Alto(), img.Ancho(), img.BitsPorPixel() == 24 ? CV_8UC3 : CV_8UC1, img.datos,
                   static_cast<size_t>(img.bytes_por_fila));
}

}  // namespace

TEST(Reducir, KeepsDepthClassAndResolutions) {
    for (int bits : {1, 8, 24}) {
        auto img = Nueva(bits, 1000, 800);
        img->PonerDPIX(300);
        img->PonerDPIY(150);
        const auto r = KSM_Reducir(*img, 500, 400);
        EXPECT_EQ(r->Ancho(), 500);
        EXPECT_EQ(r->Alto(), 400);
        EXPECT_EQ(r->BitsPorPixel(), bits);
        EXPECT_EQ(r->DPIX(), 300);
        EXPECT_EQ(r->DPIY(), 150);
        if (bits == 8) {
            EXPECT_NE(dynamic_cast<KSM_ImagenGris*>(r.get()), nullptr);
        }
        if (bits == 24) {
            EXPECT_NE(dynamic_cast<KSM_ImagenColor*>(r.get()), nullptr);
        }
    }
}

TEST(Reducir, SizeLimits) {
    const std::string objeto = "KSM_Filtros_COM", metodo = "Reducir";
    const std::string mayor = "La imagen resultado es más grande.";
    KSM_ImagenGris g(40, 30, 200, 0);
    Rellenar(g, 1);
    // Exactly the source size: an identical copy.
    const auto igual = KSM_Reducir(g, 40, 30);
    for (int y = 0; y < 30; ++y) EXPECT_EQ(0, std::memcmp(igual->filas[y], g.filas[y], 40));
    const std::vector<std::pair<int, int>> malos = {{41, 30}, {40, 31}, {-1, 10}, {10, -1}};
    for (auto [w, h] : malos) comun::ExcepcionExacta([&] { KSM_Reducir(g, w, h); }, objeto, metodo, mayor);
    // Zero sizes are allowed and give an image without pixels to compute.
    EXPECT_EQ(KSM_Reducir(g, 0, 10)->Ancho(), 0);
    EXPECT_EQ(KSM_Reducir(g, 10, 0)->Alto(), 0);
    KSM_Imagen vacia;
    comun::ExcepcionExacta([&] { KSM_Reducir(vacia, 1, 1); }, objeto, metodo, "la imagen debe tener 1,8 o 24 bits por pixel");
    // The stretch itself refuses mismatched pairs.
    KSM_Imagen bn(10, 10, 0, 200, 0);
    comun::ExcepcionExacta([&] { KSM_PromediarArea(g, bn); }, "KSM_Reducir", "KSM_PromediarArea",
                "Las imagenes no son compatibles");
    KSM_ImagenGris grande(50, 10, 200, 0);
    comun::ExcepcionExacta([&] { KSM_PromediarArea(g, grande); }, "KSM_Reducir", "KSM_PromediarArea",
                "Las imagenes no son compatibles");
}

// Whole ratios: within one grey level of OpenCV (which rounds halves to even).
TEST(Reducir, GreyMatchesOpenCvAreaOnWholeRatios) {
    for (int k : {2, 3, 4}) {
        for (auto [w, h] : {std::pair{240, 180}, std::pair{252, 96}}) {
            KSM_ImagenGris g(w, h, 300, 0);
            Rellenar(g, static_cast<unsigned>(k * 1000 + w));
            const auto r = KSM_Reducir(g, w / k, h / k);
            cv::Mat esperado;
            cv::resize(Vista(g), esperado, cv::Size(w / k, h / k), 0, 0, cv::INTER_AREA);
            const cv::Mat obtenido = Vista(*r);
            cv::Mat diferencia;
            cv::absdiff(obtenido, esperado, diferencia);
            double maximo = 0;
            cv::minMaxLoc(diferencia, nullptr, &maximo);
            EXPECT_LE(maximo, 1.0) << "ratio " << k << " size " << w << "x" << h;
        }
    }
}

TEST(Reducir, ColourMatchesOpenCvAreaOnWholeRatios) {
    for (int k : {2, 3, 4}) {
        KSM_ImagenColor c(120, 96, 300, 0);
        Rellenar(c, static_cast<unsigned>(k));
        const auto r = KSM_Reducir(c, 120 / k, 96 / k);
        cv::Mat esperado, diferencia;
        cv::resize(Vista(c), esperado, cv::Size(120 / k, 96 / k), 0, 0, cv::INTER_AREA);
        cv::absdiff(Vista(*r), esperado, diferencia);
        double maximo = 0;
        cv::minMaxLoc(diferencia.reshape(1), nullptr, &maximo);
        EXPECT_LE(maximo, 1.0) << "ratio " << k;
    }
}

// A real scanned page, 300 to 100 dpi.
TEST(Reducir, ScannedPageMatchesOpenCv) {
    cv::Mat pagina = cv::imread(std::string(KESMO_TESTDATA) + "/scans/lucasta.047.jpg", cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(pagina.empty());
    const int w = pagina.cols / 3 * 3, h = pagina.rows / 3 * 3;
    KSM_ImagenGris g(w, h, 300, 0);
    for (int y = 0; y < h; ++y) std::memcpy(g.filas[y], pagina.ptr(y), static_cast<size_t>(w));
    const auto r = KSM_Reducir(g, w / 3, h / 3);
    cv::Mat esperado, diferencia;
    cv::resize(Vista(g), esperado, cv::Size(w / 3, h / 3), 0, 0, cv::INTER_AREA);
    cv::absdiff(Vista(*r), esperado, diferencia);
    double maximo = 0;
    cv::minMaxLoc(diferencia, nullptr, &maximo);
    EXPECT_LE(maximo, 1.0);
}

// Any ratio: the grey or colour level is the covered average rounded to the
// nearest level; a 1-bit pixel follows the majority of the covered area.
TEST(Reducir, AnyRatioMatchesCoveredAverage) {
    const std::vector<std::tuple<int, int, int, int>> tamanos = {
        {101, 77, 40, 33}, {50, 40, 25, 20}, {150, 64, 75, 32}, {97, 61, 96, 60}, {64, 64, 1, 1},
        {50, 31, 7, 31},   {33, 40, 33, 13}, {120, 90, 83, 37}, {248, 38, 173, 37}};
    for (int bits : {1, 8, 24}) {
        for (auto [wf, hf, wd, hd] : tamanos) {
            auto f = Nueva(bits, wf, hf);
            if (bits == 1)
                RellenarBN(*f, static_cast<unsigned>(wf + hd));
            else
                Rellenar(*f, static_cast<unsigned>(wf * hd));
            const auto r = KSM_Reducir(*f, wd, hd);
            const int canales = bits == 24 ? 3 : 1;
            int fallos = 0;
            for (int i = 0; i < hd; ++i)
                for (int j = 0; j < wd; ++j)
                    for (int c = 0; c < canales; ++c) {
                        const double p = Promedio(*f, wd, hd, j, i, c);
                        if (bits == 1) {
                            const int v = r->LeerPixel(j, i);
                            if (p > 0.5 + 1e-9 && v != 1) ++fallos;
                            if (p < 0.5 - 1e-9 && v != 0) ++fallos;
                        } else {
                            const int v = r->filas[i][canales * j + c];
                            if (std::abs(v - p) > 0.5 + 1e-9) ++fallos;
                            if (v != PromedioRedondeado(*f, wd, hd, j, i, c)) ++fallos;
                        }
                    }
            EXPECT_EQ(fallos, 0) << bits << " bits " << wf << "x" << hf << " -> " << wd << "x" << hd;
        }
    }
}

// A result's row padding is what a size-constructed image of its kind
// holds (grey 255, colour 0): on the halving path and the general one.
TEST(Reducir, FreshResultPaddingAsTheSizeConstructors) {
    const std::vector<std::tuple<int, int, int, int, int>> casos = {
        {8, 166, 40, 83, 20}, {8, 200, 90, 61, 37}, {24, 100, 50, 33, 21}};
    for (auto [bits, wf, hf, wd, hd] : casos) {
        auto f = Nueva(bits, wf, hf);
        Rellenar(*f, static_cast<unsigned>(wd));
        const auto r = KSM_Reducir(*f, wd, hd);
        const auto vacia = Nueva(bits, wd, hd);
        const size_t util = static_cast<size_t>(wd) * static_cast<size_t>(bits / 8);
        ASSERT_EQ(r->bytes_por_fila, vacia->bytes_por_fila);
        ASSERT_GT(static_cast<size_t>(r->bytes_por_fila), util);
        int distintas = 0;
        for (int y = 0; y < hd; ++y)
            distintas += std::memcmp(r->filas[y] + util, vacia->filas[y] + util, r->bytes_por_fila - util) != 0;
        EXPECT_EQ(distintas, 0) << bits << " bits " << wf << "x" << hf << " -> " << wd << "x" << hd;
    }
}

// A tie in a 1-bit result goes to the image's ink value.
TEST(Reducir, BilevelTiesGoToInk) {
    for (int fondo : {0, 1}) {
        KSM_Imagen f(4, 2, fondo, 200, 0);
        f.EscribirPixel(0, 0, 1);
        f.EscribirPixel(1, 1, 1);
        f.EscribirPixel(2, 0, 0);
        f.EscribirPixel(3, 1, 0);
        f.EscribirPixel(2, 1, 1);
        f.EscribirPixel(3, 0, 1);
        f.EscribirPixel(0, 1, 0);
        f.EscribirPixel(1, 0, 0);
        const auto r = KSM_Reducir(f, 2, 1);
        EXPECT_EQ(r->que_es_fondo, fondo);
        EXPECT_EQ(r->LeerPixel(0, 0), 1 - fondo);
        EXPECT_EQ(r->LeerPixel(1, 0), 1 - fondo);
    }
}
