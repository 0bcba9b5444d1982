// Skew measurement (the fixed sampled one and the precise one, the latter
// with warm and cold allocation) against leptonica's pixFindSkew, and
// rotation of a 1-bit page by an arbitrary angle against leptonica's pixRotate
// (asked for sampling: for 1-bit pages at small angles it turns by shears
// with rasterops instead, other pixels than the sampled mapping) and
// pixRotateBySampling, on the real 300 dpi page feyn.tif (2528 x 3300) and
// the same page turned by 2 degrees; rotations at 1, 2.5, 5 and 12 degrees.
// The ratios are printed at the end (ratio = leptonica time / KESMO time:
// above 1 means KESMO is faster). FILTRO_Rotacion turns the image in place:
// warm, the same image is turned again (its pixels restored untimed); cold,
// every call gets a fresh copy of the page (made untimed), while leptonica
// always makes a new image, with the allocator as bench/ejecutar.sh sets it.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FILTRO_Rotacion.h"
#include "KSM_Inclinacion.h"
#include "KSM_InclinacionPrecisa.h"
#include "comun.h"
#include "comun_leptonica.h"

namespace {

struct Caso {
    std::string nombre;
    std::unique_ptr<KSM_Imagen> imagen;
    PIX* pix = nullptr;
};

std::vector<Caso>& Casos() {
    static std::vector<Caso> casos = [] {
        std::vector<Caso> v;
        auto feyn = comun::LeerTiffBN(comun::RutaEscaneo("feyn.tif"), 300);
        auto girada = std::make_unique<KSM_Imagen>(*feyn);
        FILTRO_Rotacion(2.0f, girada->Ancho() / 2, girada->Alto() / 2).Aplicar(girada.get(), nullptr);
        v.push_back({"feyn", std::move(feyn)});
        v.push_back({"feyn_girada2", std::move(girada)});
        for (Caso& c : v) c.pix = comun::ComoPix(*c.imagen);
        return v;
    }();
    return casos;
}

const float kGiros[] = {1.0f, 2.5f, 5.0f, 12.0f};  // degrees, for the rotation benchmarks

std::string Grados(float g) { return std::to_string(static_cast<int>(g * 10)); }

void MedirKesmo(benchmark::State& estado, int i) {
    const Caso& c = Casos()[i];
    float a = 0;
    for (auto _ : estado) benchmark::DoNotOptimize(a = MedirInclinacion(*c.imagen));
    estado.counters["grados"] = a;
}

// The precise measurement; warm: one object measures every page (its
// buffers stay), cold: a new object per page.
void MedirPrecisa(benchmark::State& estado, int i, bool en_caliente) {
    const Caso& c = Casos()[i];
    KSM_InclinacionPrecisa medidor;
    KSM_InclinacionPrecisa::Medida m;
    for (auto _ : estado) {
        if (en_caliente) {
            m = medidor.Medir(*c.imagen);
        } else {
            KSM_InclinacionPrecisa nuevo;
            m = nuevo.Medir(*c.imagen);
        }
        benchmark::DoNotOptimize(m);
    }
    estado.counters["grados"] = m.angulo;
}

void MedirLeptonica(benchmark::State& estado, int i) {
    const Caso& c = Casos()[i];
    l_float32 a = 0, confianza = 0;
    for (auto _ : estado) {
        pixFindSkew(c.pix, &a, &confianza);
        benchmark::DoNotOptimize(a);
    }
    estado.counters["grados"] = a;
}

void GirarKesmo(benchmark::State& estado, int i, float grados) {
    const Caso& c = Casos()[i];
    const bool frio = comun::Frio();
    auto trabajo = std::make_unique<KSM_Imagen>(*c.imagen);
    const size_t bytes = static_cast<size_t>(trabajo->bytes_por_fila) * trabajo->Alto();
    for (auto _ : estado) {
        estado.PauseTiming();
        if (frio)
            trabajo = std::make_unique<KSM_Imagen>(*c.imagen);
        else
            std::memcpy(trabajo->datos, c.imagen->datos, bytes);
        estado.ResumeTiming();
        FILTRO_Rotacion(grados, trabajo->Ancho() / 2, trabajo->Alto() / 2).Aplicar(trabajo.get(), nullptr);
        benchmark::DoNotOptimize(trabajo->datos);
    }
}

void GirarLeptonica(benchmark::State& estado, int i, float grados, bool por_pixrotate) {
    const Caso& c = Casos()[i];
    const int w = pixGetWidth(c.pix), h = pixGetHeight(c.pix);
    const float rad = grados * 3.14159265f / 180.0f;
    for (auto _ : estado) {
        PIX* r = por_pixrotate ? pixRotate(c.pix, rad, L_ROTATE_SAMPLING, L_BRING_IN_WHITE, 0, 0)
                               : pixRotateBySampling(c.pix, w / 2, h / 2, rad, L_BRING_IN_WHITE);
        benchmark::DoNotOptimize(r);
        pixDestroy(&r);
    }
}

}  // namespace

int main(int argc, char** argv) {
    setLeptDebugOK(0);
    setMsgSeverity(L_SEVERITY_ERROR);
    for (size_t i = 0; i < Casos().size(); ++i) {
        const std::string& n = Casos()[i].nombre;
        const int k = static_cast<int>(i);
        benchmark::RegisterBenchmark(("KESMO_MedirInclinacion/" + n).c_str(), MedirKesmo, k)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Leptonica_pixFindSkew/" + n).c_str(), MedirLeptonica, k)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("KESMO_InclinacionPrecisa_caliente/" + n).c_str(), MedirPrecisa, k, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("KESMO_InclinacionPrecisa_fria/" + n).c_str(), MedirPrecisa, k, false)
            ->Unit(benchmark::kMillisecond);
    }
    for (float grados : kGiros) {
        const std::string g = Grados(grados);
        benchmark::RegisterBenchmark(("KESMO_FILTRO_Rotacion/feyn_" + g).c_str(), GirarKesmo, 0, grados)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Leptonica_pixRotate_SAMPLING/feyn_" + g).c_str(), GirarLeptonica, 0, grados,
                                     true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Leptonica_pixRotateBySampling/feyn_" + g).c_str(), GirarLeptonica, 0, grados,
                                     false)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    comun::Tiempos registro(comun::Tiempos::Reloj::Cpu);
    benchmark::RunSpecifiedBenchmarks(&registro);
    std::printf("\nratio = leptonica time / KESMO time (above 1: KESMO faster), medians of CPU time (both sides run on one thread)\n");
    comun::ImprimirModo();
    for (const Caso& c : Casos())
        std::printf(
            "skew %-14s pixFindSkew / MedirInclinacion: %s\n", c.nombre.c_str(),
            registro.RatioTexto("Leptonica_pixFindSkew/" + c.nombre, "KESMO_MedirInclinacion/" + c.nombre, "%6.1f")
                .c_str());
    for (const Caso& c : Casos())
        std::printf(
            "precise skew %-14s pixFindSkew / InclinacionPrecisa: warm %s  cold %s\n", c.nombre.c_str(),
            registro
                .RatioTexto("Leptonica_pixFindSkew/" + c.nombre, "KESMO_InclinacionPrecisa_caliente/" + c.nombre,
                            "%6.1f")
                .c_str(),
            registro
                .RatioTexto("Leptonica_pixFindSkew/" + c.nombre, "KESMO_InclinacionPrecisa_fria/" + c.nombre, "%6.1f")
                .c_str());
    for (float grados : kGiros) {
        const std::string g = Grados(grados);
        std::printf(
            "rotation %4.1f deg  pixRotate(L_ROTATE_SAMPLING): %s   pixRotateBySampling: %s\n", grados,
            registro.RatioTexto("Leptonica_pixRotate_SAMPLING/feyn_" + g, "KESMO_FILTRO_Rotacion/feyn_" + g).c_str(),
            registro.RatioTexto("Leptonica_pixRotateBySampling/feyn_" + g, "KESMO_FILTRO_Rotacion/feyn_" + g).c_str());
    }
    for (Caso& c : Casos()) pixDestroy(&c.pix);
    benchmark::Shutdown();
    return 0;
}
