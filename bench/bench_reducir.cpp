// Area-averaging reduction against OpenCV's cv::resize with INTER_AREA, on a
// 300 dpi A4 grey page (2480 x 3508: the scanned book page lucasta.047.jpg
// enlarged to that size): to 150 dpi (exact 2x), to 100 dpi (827 x 1169),
// exact 3x and 4x, and a factor of 0.7. Warm, ours stretches into a ready
// image (KSM_PromediarArea) and OpenCV into a ready matrix; cold, ours makes
// a new image at every call (KSM_Reducir) and OpenCV a new matrix. Both
// sides run with their default threads (ours: bands of result rows over
// KSM_HilosDeTrabajo() threads from A4 size up) and with one. Prints the
// ratios OpenCV / ours of the medians of wall time (above 1: ours faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "KSM_Bandas.h"
#include "KSM_Reducir.h"
#include "comun.h"

namespace {

constexpr int kAncho = 2480, kAlto = 3508;

struct Caso {
    const char* nombre;
    int ancho, alto;  // source (a crop of the page for the exact ratios)
    int ancho_destino, alto_destino;
};

const std::vector<Caso>& Casos() {
    static const std::vector<Caso> casos = {
        {"a4_a_150ppp_2x", kAncho, kAlto, kAncho / 2, kAlto / 2},
        {"a4_a_100ppp", kAncho, kAlto, 827, 1169},
        {"a4_3x_exacto", 2478, 3507, 826, 1169},
        {"a4_4x_exacto", kAncho, kAlto, kAncho / 4, kAlto / 4},
        {"a4_x0.7", kAncho, kAlto, 1736, 2456},
    };
    return casos;
}

const KSM_ImagenGris& Pagina() {
    static const std::unique_ptr<KSM_ImagenGris> pagina = [] {
        const cv::Mat libro =
            cv::imread(std::string(KESMO_TESTDATA) + "/scans/lucasta.047.jpg", cv::IMREAD_GRAYSCALE);
        if (libro.empty()) throw std::runtime_error("lucasta.047.jpg no se lee");
        cv::Mat a4;
        cv::resize(libro, a4, cv::Size(kAncho, kAlto), 0, 0, cv::INTER_LINEAR);
        auto g = std::make_unique<KSM_ImagenGris>(kAncho, kAlto, 300, 0);
        for (int y = 0; y < kAlto; ++y) std::memcpy(g->filas[y], a4.ptr(y), kAncho);
        return g;
    }();
    return *pagina;
}

// The source of a case: the page or a crop of it sharing its rows.
cv::Mat VistaFuente(const Caso& c) {
    const KSM_ImagenGris& p = Pagina();
    return cv::Mat(c.alto, c.ancho, CV_8UC1, p.datos, static_cast<size_t>(p.bytes_por_fila));
}

std::unique_ptr<KSM_ImagenGris> Fuente(const Caso& c) {
    if (c.ancho == kAncho && c.alto == kAlto) return std::make_unique<KSM_ImagenGris>(Pagina());
    return std::make_unique<KSM_ImagenGris>(&Pagina(), KSM_Rect(0, 0, c.ancho - 1, c.alto - 1));
}

void Nuestro(benchmark::State& estado, int i, int hilos) {
    const Caso& c = Casos()[static_cast<size_t>(i)];
    const auto fuente = Fuente(c);
    const bool frio = comun::Frio();
    KSM_FijarHilos(hilos);
    KSM_ImagenGris destino(c.ancho_destino, c.alto_destino, 300, 0);
    for (auto _ : estado) {
        if (frio) {
            auto r = KSM_Reducir(*fuente, c.ancho_destino, c.alto_destino);
            benchmark::DoNotOptimize(r->datos);
        } else {
            KSM_PromediarArea(*fuente, destino);
            benchmark::DoNotOptimize(destino.datos);
        }
    }
    KSM_FijarHilos(0);
}

void OpenCv(benchmark::State& estado, int i, int hilos) {
    const Caso& c = Casos()[static_cast<size_t>(i)];
    const cv::Mat fuente = VistaFuente(c);
    const int antes = cv::getNumThreads();
    if (hilos > 0) cv::setNumThreads(hilos);
    const bool frio = comun::Frio();
    cv::Mat destino(c.alto_destino, c.ancho_destino, CV_8UC1);
    for (auto _ : estado) {
        if (frio) destino = cv::Mat();
        cv::resize(fuente, destino, cv::Size(c.ancho_destino, c.alto_destino), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(destino.data);
    }
    cv::setNumThreads(antes);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Pagina();
    for (size_t i = 0; i < Casos().size(); ++i) {
        const std::string n = Casos()[i].nombre;
        const int k = static_cast<int>(i);
        comun::RegistrarConHilos(n, k, "KESMO_reducir", Nuestro, "OpenCV_INTER_AREA", OpenCv);
    }
    comun::Tiempos informe(comun::Tiempos::Reloj::Real);
    benchmark::RunSpecifiedBenchmarks(&informe);
    comun::ImprimirCabeceraHilos("OpenCV", cv::getNumThreads(), KSM_HilosDeTrabajo(), kPixelesParaHilos);
    comun::ImprimirModo();
    for (const Caso& c : Casos())
        comun::ImprimirRatiosHilos(informe, 16, c.nombre, c.ancho_destino, c.alto_destino, "KESMO_reducir",
                                   "OpenCV_INTER_AREA", "OpenCV");
    benchmark::Shutdown();
    return 0;
}
