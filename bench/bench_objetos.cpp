// Object search (KSM_BuscarObjetos over the whole page) against the same
// steps done with OpenCV, on a 300 dpi A4 text page (feyn.tif, 2528 x 3300,
// read with libtiff): 1-bit, and as a grey page (ink 0 on 255) that goes
// through the local threshold. The OpenCV peer works on an 8-bit mask (the
// unpacking is not timed): dilation with a 5 x 5 kernel anchored at (1, 1),
// 8-connected components with statistics, boxes of the components of at
// least 5000 and of at least 200 pixels; for the grey page a mean adaptive
// threshold over a 33 x 33 window first. OpenCV runs on one thread, as ours
// does (KSM_FijarHilos(1)). Warm, both sides keep their result lists and OpenCV its matrices
// from one call to the next; cold, every call starts with new ones. Prints
// the ratios ours / OpenCV of the medians of CPU time.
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

#include "KSM_Bandas.h"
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
    const bool frio = comun::Frio();
    auto objetos = std::make_unique<std::vector<KSM_Rect>>();
    for (auto _ : estado) {
        if (frio) objetos = std::make_unique<std::vector<KSM_Rect>>();
        const int n = KSM_BuscarObjetos(*img, 0, 0, img->Ancho() - 1, img->Alto() - 1, *objetos);
        benchmark::DoNotOptimize(n);
    }
    estado.counters["objetos"] = static_cast<double>(objetos->size());
}

// OpenCV's matrices and lists, kept from one call to the next when warm.
struct Trabajo {
    cv::Mat mascara, dilatada, etiquetas, estadisticas, centros;
    std::vector<cv::Rect> grandes, medianos;
};

void PasosOpenCv(const cv::Mat& mascara, Trabajo& t) {
    static const cv::Mat nucleo = cv::Mat::ones(5, 5, CV_8UC1);
    cv::dilate(mascara, t.dilatada, nucleo, cv::Point(1, 1));
    const int n = cv::connectedComponentsWithStats(t.dilatada, t.etiquetas, t.estadisticas, t.centros, 8, CV_32S);
    t.grandes.clear();
    t.medianos.clear();
    for (int i = 1; i < n; ++i) {
        const int* s = t.estadisticas.ptr<int>(i);
        const cv::Rect r(s[cv::CC_STAT_LEFT], s[cv::CC_STAT_TOP], s[cv::CC_STAT_WIDTH], s[cv::CC_STAT_HEIGHT]);
        if (s[cv::CC_STAT_AREA] >= 5000) t.grandes.push_back(r);
        if (s[cv::CC_STAT_AREA] >= 200) t.medianos.push_back(r);
    }
}

void OpenCvBN(benchmark::State& estado) {
    const cv::Mat& mascara = MascaraFeyn();
    const bool frio = comun::Frio();
    auto t = std::make_unique<Trabajo>();
    for (auto _ : estado) {
        if (frio) t = std::make_unique<Trabajo>();
        PasosOpenCv(mascara, *t);
        benchmark::DoNotOptimize(t->grandes.data());
    }
    estado.counters["objetos"] = static_cast<double>(t->grandes.size());
}

void OpenCvGris(benchmark::State& estado) {
    const cv::Mat& gris = GrisFeyn();
    const bool frio = comun::Frio();
    auto t = std::make_unique<Trabajo>();
    for (auto _ : estado) {
        if (frio) t = std::make_unique<Trabajo>();
        cv::adaptiveThreshold(gris, t->mascara, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 33, 10);
        PasosOpenCv(t->mascara, *t);
        benchmark::DoNotOptimize(t->grandes.data());
    }
    estado.counters["objetos"] = static_cast<double>(t->grandes.size());
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    KSM_FijarHilos(1);
    benchmark::Initialize(&argc, argv);
    MascaraFeyn();
    GrisFeyn();
    benchmark::RegisterBenchmark("objetos/nuestro/feyn_bn", Nuestro, &FeynBN())->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("objetos/opencv/feyn_bn", OpenCvBN)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("objetos/nuestro/feyn_gris", Nuestro, &FeynGris())->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("objetos/opencv/feyn_gris", OpenCvGris)->Unit(benchmark::kMillisecond);
    comun::Tiempos informe(comun::Tiempos::Reloj::Cpu);
    benchmark::RunSpecifiedBenchmarks(&informe);
    std::printf("\nRatio tiempo de CPU nuestro / OpenCV, medianas (menor que 1: mas rapido que OpenCV)\n");
    comun::ImprimirModo();
    for (const char* caso : {"feyn_bn", "feyn_gris"}) {
        const std::string a = std::string("objetos/nuestro/") + caso, b = std::string("objetos/opencv/") + caso;
        if (informe.Ratio(a, b) > 0) std::printf("  %-10s %s\n", caso, informe.RatioTexto(a, b, "%.3f").c_str());
    }
    benchmark::Shutdown();
    return 0;
}
