// Labelling benchmark: EtiquetarConCajas (8-connectivity, label map and
// boxes) against OpenCV's connectedComponentsWithStats on the same pixels,
// on a 300 dpi A4 page (feyn.tif) and a cheque-sized cut of it, plus a
// random half-ink image as a worst case. OpenCV runs with its default
// threads and with one thread; both ratios are printed at the end
// (ratio = OpenCV time / our time: above 1 means we are faster).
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

#include "KSM_Etiquetado.h"

namespace {

std::unique_ptr<KSM_Imagen> LeerTiffBN(const std::string& ruta) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(ruta.c_str(), "r");
    if (t == nullptr) throw std::runtime_error("no se abre " + ruta);
    uint32_t w = 0, h = 0;
    uint16_t fotometrica = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &fotometrica);
    auto img = std::make_unique<KSM_Imagen>(static_cast<int>(w), static_cast<int>(h), 0, 300, 0);
    std::vector<uint8_t> linea(static_cast<size_t>(TIFFScanlineSize(t)));
    for (uint32_t y = 0; y < h; ++y) {
        TIFFReadScanline(t, linea.data(), y, 0);
        for (size_t i = 0; i < (w + 7) / 8; ++i)
            img->filas[y][i] = fotometrica == PHOTOMETRIC_MINISBLACK ? static_cast<uint8_t>(~linea[i]) : linea[i];
    }
    TIFFClose(t);
    return img;
}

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
        auto feyn = LeerTiffBN(std::string(KESMO_TESTDATA) + "/scans/feyn.tif");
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

void Nuestro(benchmark::State& st, int i) {
    const Caso& c = Casos()[static_cast<size_t>(i)];
    std::vector<int32_t> mapa;
    std::vector<KSM_Rect> cajas;
    int n = 0;
    for (auto _ : st) {
        n = EtiquetarConCajas(*c.imagen, 8, mapa, cajas);
        benchmark::DoNotOptimize(mapa.data());
    }
    st.counters["componentes"] = n;
}

void OpenCV(benchmark::State& st, int i, int hilos) {
    const Caso& c = Casos()[static_cast<size_t>(i)];
    const int antes = cv::getNumThreads();
    if (hilos > 0) cv::setNumThreads(hilos);
    cv::Mat etiquetas, stats, centros;
    int n = 0;
    for (auto _ : st) {
        n = cv::connectedComponentsWithStats(c.mat, etiquetas, stats, centros, 8, CV_32S);
        benchmark::DoNotOptimize(etiquetas.data);
    }
    cv::setNumThreads(antes);
    st.counters["componentes"] = n - 1;
}

class Registro : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "mean")
                tiempos[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> tiempos;
};

}  // namespace

int main(int argc, char** argv) {
    for (size_t i = 0; i < Casos().size(); ++i) {
        const std::string& n = Casos()[i].nombre;
        const int k = static_cast<int>(i);
        benchmark::RegisterBenchmark(("KESMO_EtiquetarConCajas8/" + n).c_str(), Nuestro, k)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("OpenCV_WithStats8/" + n).c_str(), OpenCV, k, 0)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("OpenCV_WithStats8_1hilo/" + n).c_str(), OpenCV, k, 1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    Registro registro;
    benchmark::RunSpecifiedBenchmarks(&registro);
    std::printf("\nratio = OpenCV time / KESMO time (above 1: KESMO faster); OpenCV threads by default: %d\n",
                cv::getNumThreads());
    for (const Caso& c : Casos()) {
        auto t = [&](const std::string& p) {
            auto it = registro.tiempos.find(p + "/" + c.nombre);
            return it == registro.tiempos.end() ? 0.0 : it->second;
        };
        const double nuestro = t("KESMO_EtiquetarConCajas8");
        if (nuestro <= 0) continue;
        std::printf("%-18s %5dx%-5d  vs OpenCV default threads: %5.2f   vs OpenCV 1 thread: %5.2f\n",
                    c.nombre.c_str(), c.imagen->Ancho(), c.imagen->Alto(), t("OpenCV_WithStats8") / nuestro,
                    t("OpenCV_WithStats8_1hilo") / nuestro);
    }
    benchmark::Shutdown();
    return 0;
}
