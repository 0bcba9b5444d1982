// Labelling benchmark: EtiquetarConCajas (8-connectivity, label map and
// boxes) against OpenCV's connectedComponentsWithStats on the same pixels,
// on a 300 dpi A4 page (feyn.tif) and a cheque-sized cut of it, plus a
// random half-ink image as a worst case. Both sides run with their default
// threads (ours: row bands over KSM_HilosDeTrabajo() threads from A4 size
// up) and with one; warm, both write into the map and boxes of the previous
// call; cold, into new ones at every call. The ratios are printed at the end
// (ratio = OpenCV time / our time, medians of wall time: above 1 means we
// are faster).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "KSM_Bandas.h"
#include "KSM_Etiquetado.h"
#include "comun.h"

namespace {

cv::Mat AMat(const KSM_Imagen& img) {
    cv::Mat m(img.Alto(), img.Ancho(), CV_8U);
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x)
            m.at<uint8_t>(y, x) = ((img.filas[y][x >> 3] >> (7 - (x & 7))) & 1) == img.tinta ? 1 : 0;
    return m;
}

struct Caso {
    std::string nombre;
    std::unique_ptr<KSM_Imagen> imagen;
    cv::Mat mat;
};

std::vector<Caso>& Casos() {
    static std::vector<Caso> casos = [] {
        std::vector<Caso> c;
        auto feyn = comun::LeerTiffBN(comun::RutaEscaneo("feyn.tif"), 300);
        // A cheque at 300 dpi is about 1800 x 830 pixels: a text cut of the page.
        auto cheque = std::make_unique<KSM_Imagen>(feyn.get(), KSM_Rect(300, 900, 2099, 1729));
        auto aleatoria = std::make_unique<KSM_Imagen>(1800, 830, 0, 300, 0);
        std::mt19937 gen(7);
        for (int y = 0; y < 830; ++y)
            for (int b = 0; b < aleatoria->bytes_por_fila; ++b) aleatoria->filas[y][b] = static_cast<uint8_t>(gen());
        c.push_back({"pagina_A4_feyn", std::move(feyn), {}});
        c.push_back({"cheque_feyn", std::move(cheque), {}});
        c.push_back({"cheque_aleatorio", std::move(aleatoria), {}});
        for (Caso& k : c) k.mat = AMat(*k.imagen);
        return c;
    }();
    return casos;
}

void Nuestro(benchmark::State& st, int i, int hilos) {
    const Caso& c = Casos()[static_cast<size_t>(i)];
    const bool frio = comun::Frio();
    KSM_FijarHilos(hilos);
    auto mapa = std::make_unique<std::vector<int32_t>>();
    auto cajas = std::make_unique<std::vector<KSM_Rect>>();
    int n = 0;
    for (auto _ : st) {
        if (frio) {
            mapa = std::make_unique<std::vector<int32_t>>();
            cajas = std::make_unique<std::vector<KSM_Rect>>();
        }
        n = EtiquetarConCajas(*c.imagen, 8, *mapa, *cajas);
        benchmark::DoNotOptimize(mapa->data());
    }
    KSM_FijarHilos(0);
    st.counters["componentes"] = n;
}

void OpenCV(benchmark::State& st, int i, int hilos) {
    const Caso& c = Casos()[static_cast<size_t>(i)];
    const int antes = cv::getNumThreads();
    if (hilos > 0) cv::setNumThreads(hilos);
    const bool frio = comun::Frio();
    cv::Mat etiquetas, stats, centros;
    int n = 0;
    for (auto _ : st) {
        if (frio) etiquetas = stats = centros = cv::Mat();
        n = cv::connectedComponentsWithStats(c.mat, etiquetas, stats, centros, 8, CV_32S);
        benchmark::DoNotOptimize(etiquetas.data);
    }
    cv::setNumThreads(antes);
    st.counters["componentes"] = n - 1;
}

}  // namespace

int main(int argc, char** argv) {
    for (size_t i = 0; i < Casos().size(); ++i) {
        const std::string& n = Casos()[i].nombre;
        const int k = static_cast<int>(i);
        comun::RegistrarConHilos(n, k, "KESMO_EtiquetarConCajas8", Nuestro, "OpenCV_WithStats8", OpenCV);
    }
    benchmark::Initialize(&argc, argv);
    comun::Tiempos registro(comun::Tiempos::Reloj::Real);
    benchmark::RunSpecifiedBenchmarks(&registro);
    comun::ImprimirCabeceraHilos("OpenCV", cv::getNumThreads(), KSM_HilosDeTrabajo(), kPixelesParaHilos);
    comun::ImprimirModo();
    for (const Caso& c : Casos())
        comun::ImprimirRatiosHilos(registro, 18, c.nombre, c.imagen->Ancho(), c.imagen->Alto(),
                                   "KESMO_EtiquetarConCajas8", "OpenCV_WithStats8", "OpenCV");
    benchmark::Shutdown();
    return 0;
}
