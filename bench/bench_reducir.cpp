// Area-averaging reduction (KSM_PromediarArea, and KSM_Reducir with the
// allocation of its result) against OpenCV's cv::resize with INTER_AREA, on a
// 300 dpi A4 grey page (2480 x 3508: the scanned book page lucasta.047.jpg
// enlarged to that size): to 150 dpi (exact 2x), to 100 dpi (827 x 1169),
// exact 3x and 4x, and a factor of 0.7. OpenCV runs on one thread, as ours
// does. Prints the CPU time ratios ours / OpenCV (CPU time: the machine may
// be shared).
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

void Nuestro(benchmark::State& estado) {
    const Caso& c = Casos()[static_cast<size_t>(estado.range(0))];
    const auto fuente = Fuente(c);
    KSM_ImagenGris destino(c.ancho_destino, c.alto_destino, 300, 0);
    for (auto _ : estado) {
        KSM_PromediarArea(*fuente, destino);
        benchmark::DoNotOptimize(destino.datos);
    }
}

void NuestroReducir(benchmark::State& estado) {
    const Caso& c = Casos()[static_cast<size_t>(estado.range(0))];
    const auto fuente = Fuente(c);
    for (auto _ : estado) {
        auto r = KSM_Reducir(*fuente, c.ancho_destino, c.alto_destino);
        benchmark::DoNotOptimize(r->datos);
    }
}

void OpenCv(benchmark::State& estado) {
    const Caso& c = Casos()[static_cast<size_t>(estado.range(0))];
    const cv::Mat fuente = VistaFuente(c);
    cv::Mat destino(c.alto_destino, c.ancho_destino, CV_8UC1);
    for (auto _ : estado) {
        cv::resize(fuente, destino, destino.size(), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(destino.data);
    }
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    Pagina();
    for (size_t i = 0; i < Casos().size(); ++i) {
        const std::string n = Casos()[i].nombre;
        benchmark::RegisterBenchmark(("promediar/nuestro/" + n).c_str(), Nuestro)->Arg(static_cast<int>(i))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("reducir/nuestro/" + n).c_str(), NuestroReducir)->Arg(static_cast<int>(i))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("promediar/opencv/" + n).c_str(), OpenCv)->Arg(static_cast<int>(i))
            ->Unit(benchmark::kMillisecond);
    }
    comun::Tiempos informe(comun::Tiempos::Reloj::Cpu);
    benchmark::RunSpecifiedBenchmarks(&informe);
    std::printf("\nRatio tiempo de CPU nuestro / OpenCV INTER_AREA (menor que 1: mas rapido que OpenCV)\n");
    for (size_t i = 0; i < Casos().size(); ++i) {
        const std::string n = Casos()[i].nombre, arg = "/" + std::to_string(i);
        for (const char* nuestro : {"promediar", "reducir"}) {
            const double r = informe.Ratio(std::string(nuestro) + "/nuestro/" + n + arg, "promediar/opencv/" + n + arg);
            if (r > 0) std::printf("  %-10s %-16s %.3f\n", nuestro, n.c_str(), r);
        }
    }
    benchmark::Shutdown();
    return 0;
}
