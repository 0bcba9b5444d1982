// Local threshold (32 x 32 window, tone table) against OpenCV's
// adaptiveThreshold with ADAPTIVE_THRESH_MEAN_C and a 33 x 33 block, on a
// 200 dpi grey cheque (1700 x 800) and a 300 dpi grey A4 page (2480 x 3508),
// both made from the real book-page scan. Both sides run with their default
// threads (ours: row bands over KSM_HilosDeTrabajo() threads from A4 size
// up) and with one; warm, both write into the result of the previous call;
// cold, into a new one at every call. The ratios are printed at the end
// (ratio = OpenCV time / KESMO time, medians of wall time: above 1 means
// KESMO is faster).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "KSM_Bandas.h"
#include "KSM_Umbralizado.h"
#include "comun.h"

namespace {

struct Caso {
    std::string nombre;
    cv::Mat mat;
    std::unique_ptr<KSM_ImagenGris> imagen;
};

Caso Hacer(const std::string& nombre, const cv::Mat& fuente, cv::Rect recorte, cv::Size tamano, int dpi) {
    Caso c;
    c.nombre = nombre;
    cv::resize(fuente(recorte), c.mat, tamano, 0, 0, cv::INTER_LINEAR);
    c.imagen = std::make_unique<KSM_ImagenGris>(tamano.width, tamano.height, dpi, 0);
    for (int y = 0; y < tamano.height; ++y) std::memcpy(c.imagen->filas[y], c.mat.ptr(y), tamano.width);
    return c;
}

std::vector<Caso>& Casos() {
    static std::vector<Caso> casos = [] {
        const cv::Mat libro =
            cv::imread(std::string(KESMO_TESTDATA) + "/scans/lucasta.047.jpg", cv::IMREAD_GRAYSCALE);
        if (libro.empty()) throw std::runtime_error("no se lee lucasta.047.jpg");
        std::vector<Caso> v;
        v.push_back(Hacer("cheque_200ppp", libro, cv::Rect(0, 300, libro.cols, libro.cols * 8 / 17),
                          cv::Size(1700, 800), 200));
        v.push_back(Hacer("A4_300ppp", libro, cv::Rect(0, 0, libro.cols, libro.rows), cv::Size(2480, 3508), 300));
        return v;
    }();
    return casos;
}

void Kesmo(benchmark::State& estado, int i, int hilos) {
    const Caso& c = Casos()[i];
    const auto tabla = TablaDeTonos();
    const bool frio = comun::Frio();
    KSM_FijarHilos(hilos);
    auto resultado = std::make_unique<KSM_Imagen>();
    for (auto _ : estado) {
        if (frio) resultado = std::make_unique<KSM_Imagen>();
        UmbralizadoLocal(*c.imagen, *resultado, tabla.data(), 5);
        benchmark::DoNotOptimize(resultado->datos);
    }
    KSM_FijarHilos(0);
}

void OpenCV(benchmark::State& estado, int i, int hilos) {
    const Caso& c = Casos()[i];
    const int antes = cv::getNumThreads();
    if (hilos > 0) cv::setNumThreads(hilos);
    const bool frio = comun::Frio();
    cv::Mat salida(c.mat.size(), CV_8UC1);
    for (auto _ : estado) {
        if (frio) salida = cv::Mat();
        cv::adaptiveThreshold(c.mat, salida, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 33, 0);
        benchmark::DoNotOptimize(salida.data);
    }
    cv::setNumThreads(antes);
}

}  // namespace

int main(int argc, char** argv) {
    for (size_t i = 0; i < Casos().size(); ++i) {
        const std::string& n = Casos()[i].nombre;
        const int k = static_cast<int>(i);
        comun::RegistrarConHilos(n, k, "KESMO_UmbralizadoLocal32", Kesmo, "OpenCV_adaptiveMean33", OpenCV);
    }
    benchmark::Initialize(&argc, argv);
    comun::Tiempos registro(comun::Tiempos::Reloj::Real);
    benchmark::RunSpecifiedBenchmarks(&registro);
    comun::ImprimirCabeceraHilos("OpenCV", cv::getNumThreads(), KSM_HilosDeTrabajo(), kPixelesParaHilos);
    comun::ImprimirModo();
    for (const Caso& c : Casos())
        comun::ImprimirRatiosHilos(registro, 14, c.nombre, c.imagen->Ancho(), c.imagen->Alto(),
                                   "KESMO_UmbralizadoLocal32", "OpenCV_adaptiveMean33", "OpenCV");
    benchmark::Shutdown();
    return 0;
}
