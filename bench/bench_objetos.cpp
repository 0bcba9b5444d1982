// Object search (KSM_BuscarObjetos over the whole page) against the same
// steps done with OpenCV, on a 300 dpi A4 text page (feyn.tif, 2528 x 3300,
// read with libtiff): 1-bit, and as a grey page (ink 0 on 255) that goes
// through the local threshold. The OpenCV peer works on an 8-bit mask (the
// unpacking is not timed): dilation with a 5 x 5 kernel anchored at (1, 1),
// 8-connected components with statistics, boxes of the components of at
// least 5000 and of at least 200 pixels; for the grey page a mean adaptive
// threshold over a 33 x 33 window first. OpenCV runs on one thread, as ours
// does. Prints the CPU time ratios ours / OpenCV.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "KSM_BuscarObjetos.h"
#include "comun.h"

namespace {

const KSM_Imagen& FeynBN() {
    static const std::unique_ptr<KSM_Imagen> img = comun::LeerTiffBN(comun::RutaEscaneo("feyn.tif"), 300);
    return *img;
}

const KSM_ImagenGris& FeynGris() {
    static const std::unique_ptr<KSM_ImagenGris> img = [] {
        const KSM_Imagen& bn = FeynBN();
        auto g = std::make_unique<KSM_ImagenGris>(bn.Ancho(), bn.Alto(), 300, 0);
        for (int y = 0; y < bn.Alto(); ++y)
            for (int x = 0; x < bn.Ancho(); ++x) g->filas[y][x] = bn.LeerPixel(x, y) ? 0 : 255;
        return g;
    }();
    return *img;
}

// Ink as 255 on 0, the mask OpenCV's morphology and labelling take.
const cv::Mat& MascaraFeyn() {
    static const cv::Mat m = [] {
        const KSM_Imagen& bn = FeynBN();
        cv::Mat r(bn.Alto(), bn.Ancho(), CV_8UC1);
        for (int y = 0; y < bn.Alto(); ++y)
            for (int x = 0; x < bn.Ancho(); ++x) r.at<uint8_t>(y, x) = bn.LeerPixel(x, y) ? 255 : 0;
        return r;
    }();
    return m;
}

const cv::Mat& GrisFeyn() {
    static const cv::Mat m = [] {
        const KSM_ImagenGris& g = FeynGris();
        return cv::Mat(g.Alto(), g.Ancho(), CV_8UC1, g.datos, static_cast<size_t>(g.bytes_por_fila)).clone();
    }();
    return m;
}

void Nuestro(benchmark::State& estado, const KSM_Imagen* img) {
    std::vector<KSM_Rect> objetos;
    for (auto _ : estado) {
        const int n = KSM_BuscarObjetos(*img, 0, 0, img->Ancho() - 1, img->Alto() - 1, objetos);
        benchmark::DoNotOptimize(n);
    }
    estado.counters["objetos"] = static_cast<double>(objetos.size());
}

void PasosOpenCv(const cv::Mat& mascara, std::vector<cv::Rect>& grandes, std::vector<cv::Rect>& medianos) {
    static const cv::Mat nucleo = cv::Mat::ones(5, 5, CV_8UC1);
    cv::Mat dilatada, etiquetas, estadisticas, centros;
    cv::dilate(mascara, dilatada, nucleo, cv::Point(1, 1));
    const int n = cv::connectedComponentsWithStats(dilatada, etiquetas, estadisticas, centros, 8, CV_32S);
    grandes.clear();
    medianos.clear();
    for (int i = 1; i < n; ++i) {
        const int* s = estadisticas.ptr<int>(i);
        const cv::Rect r(s[cv::CC_STAT_LEFT], s[cv::CC_STAT_TOP], s[cv::CC_STAT_WIDTH], s[cv::CC_STAT_HEIGHT]);
        if (s[cv::CC_STAT_AREA] >= 5000) grandes.push_back(r);
        if (s[cv::CC_STAT_AREA] >= 200) medianos.push_back(r);
    }
}

void OpenCvBN(benchmark::State& estado) {
    const cv::Mat& mascara = MascaraFeyn();
    std::vector<cv::Rect> grandes, medianos;
    for (auto _ : estado) {
        PasosOpenCv(mascara, grandes, medianos);
        benchmark::DoNotOptimize(grandes.data());
    }
    estado.counters["objetos"] = static_cast<double>(grandes.size());
}

void OpenCvGris(benchmark::State& estado) {
    const cv::Mat& gris = GrisFeyn();
    std::vector<cv::Rect> grandes, medianos;
    cv::Mat mascara;
    for (auto _ : estado) {
        cv::adaptiveThreshold(gris, mascara, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 33, 10);
        PasosOpenCv(mascara, grandes, medianos);
        benchmark::DoNotOptimize(grandes.data());
    }
    estado.counters["objetos"] = static_cast<double>(grandes.size());
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    benchmark::Initialize(&argc, argv);
    MascaraFeyn();
    GrisFeyn();
    benchmark::RegisterBenchmark("objetos/nuestro/feyn_bn", Nuestro, &FeynBN())->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("objetos/opencv/feyn_bn", OpenCvBN)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("objetos/nuestro/feyn_gris", Nuestro, &FeynGris())->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("objetos/opencv/feyn_gris", OpenCvGris)->Unit(benchmark::kMillisecond);
    comun::Tiempos informe(comun::Tiempos::Reloj::Cpu);
    benchmark::RunSpecifiedBenchmarks(&informe);
    std::printf("\nRatio tiempo de CPU nuestro / OpenCV (menor que 1: mas rapido que OpenCV)\n");
    for (const char* caso : {"feyn_bn", "feyn_gris"}) {
        const double r = informe.Ratio(std::string("objetos/nuestro/") + caso, std::string("objetos/opencv/") + caso);
        if (r > 0) std::printf("  %-10s %.3f\n", caso, r);
    }
    benchmark::Shutdown();
    return 0;
}
