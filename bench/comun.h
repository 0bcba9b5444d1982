// comun.h: what the benchmark programs share.
//
// - comun::LeerTiffBN, LeerJpegGris: the real scans read with libtiff and
//   libjpeg, shared with the tests (tests/comun/escaneos.h); only programs
//   that call them link those libraries.
// - Tiempos: a console reporter that also keeps each run's time, real or
//   CPU, by benchmark name, and gives the ratios printed at the end.
// - ImprimirRatiosHilos: one case's ratios against a peer, both sides with
//   their default threads and both with one thread.
// - RegistrarConHilos, ImprimirCabeceraHilos: the four runs of a case
//   (ours and the peer's, default threads and one thread) and the heading
//   of their ratios.
// - Frio, ImprimirModo: whether the program runs cold or warm, and the line
//   that says so. bench/ejecutar.sh runs every program twice: warm
//   (KESMO_BENCH_FRIO=0, glibc's allocator kept from returning memory, and
//   every benchmark that can reuses its outputs on both sides) and cold
//   (KESMO_BENCH_FRIO=1, every block of 64 KiB or more mapped afresh and
//   returned at free, and fresh output buffers at every call on both sides),
//   so that neither side is charged page faults the other is spared.
// Timings are the medians of interleaved repetitions when the program runs
// with --benchmark_repetitions (as bench/ejecutar.sh does). Each ratio is
// printed with the spread of both sides (slowest repetition / fastest); a
// spread above KESMO_BENCH_DISPERSION (default 1.25) means the machine was
// busy, and the ratio is then withheld ("busy") rather than printed.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <map>
#include <string>
#include <vector>

#include "../tests/comun/escaneos.h"

namespace comun {

// Keeps the time of every run by its name, the median of its repetitions
// when there are some, while printing as the console reporter does.
class Tiempos : public benchmark::ConsoleReporter {
public:
    enum class Reloj { Real, Cpu };
    explicit Tiempos(Reloj reloj) : reloj_(reloj) {}

    // Keeps medians (or the single run's time) and each repetition's time;
    // the console shows the aggregates only when there are repetitions.
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> mostradas;
        for (const Run& r : runs) {
            benchmark::BenchmarkName sin_reloj = r.run_name;  // UseRealTime() adds "/real_time"
            sin_reloj.time_type.clear();
            const std::string nombre = sin_reloj.str();
            const double t = reloj_ == Reloj::Real ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                tiempos_[nombre] = t;
                medianas_.insert(nombre);
            } else if (r.run_type == Run::RT_Iteration) {
                if (medianas_.count(nombre) == 0) tiempos_[nombre] = t;
                if (!r.error_occurred && t > 0) repeticiones_[nombre].push_back(t);
            }
            if (r.run_type == Run::RT_Aggregate || r.repetitions <= 1) mostradas.push_back(r);
        }
        if (!mostradas.empty()) ConsoleReporter::ReportRuns(mostradas);
    }

    // The time of a run by its full name; 0 when it did not run.
    double De(const std::string& nombre) const {
        const auto it = tiempos_.find(nombre);
        return it == tiempos_.end() ? 0.0 : it->second;
    }

    // time(a) / time(b); 0 when either did not run.
    double Ratio(const std::string& a, const std::string& b) const {
        const double ta = De(a), tb = De(b);
        return ta > 0 && tb > 0 ? ta / tb : 0.0;
    }

    // Slowest repetition / fastest of a run; 0 when it has fewer than two
    // repetitions (no spread known).
    double Dispersion(const std::string& nombre) const {
        const auto it = repeticiones_.find(nombre);
        if (it == repeticiones_.end() || it->second.size() < 2) return 0.0;
        const auto [menor, mayor] = std::minmax_element(it->second.begin(), it->second.end());
        return *mayor / *menor;
    }

    // The largest spread at which a ratio is still printed.
    static double DispersionMaxima() {
        const char* v = std::getenv("KESMO_BENCH_DISPERSION");
        const double d = v != nullptr ? std::atof(v) : 0.0;
        return d > 1.0 ? d : 1.25;
    }

    // time(a) / time(b) as printed beside its spreads, "r [spread sa sb]";
    // "busy [spread sa sb]" when either spread is above DispersionMaxima(),
    // "-" when either did not run. formato formats r (as printf).
    std::string RatioTexto(const std::string& a, const std::string& b, const char* formato = "%5.2f") const {
        const double r = Ratio(a, b);
        if (r <= 0) return "-";
        const double da = Dispersion(a), db = Dispersion(b);
        char cifra[32], dispersion[64];
        std::snprintf(cifra, sizeof cifra, formato, r);
        if (da > 0 && db > 0)
            std::snprintf(dispersion, sizeof dispersion, " [spread %.2f %.2f]", da, db);
        else
            std::snprintf(dispersion, sizeof dispersion, " [spread unknown]");
        const bool ocupada = da > DispersionMaxima() || db > DispersionMaxima();
        return (ocupada ? std::string("busy") : std::string(cifra)) + dispersion;
    }

private:
    Reloj reloj_;
    std::map<std::string, double> tiempos_;
    std::set<std::string> medianas_;
    std::map<std::string, std::vector<double>> repeticiones_;
};

// "<caso> <w>x<h>  vs <peer>, default threads both: r   one thread both: r",
// r = time of the peer / time of ours, for the runs "<par>/<caso>" against
// "<nuestro>/<caso>" and "<par>_1hilo/<caso>" against "<nuestro>_1hilo/<caso>"
// (or "<nuestro>/<caso>" when ours has no one-thread run); nothing when ours
// did not run.
inline void ImprimirRatiosHilos(const Tiempos& t, int ancho_nombre, const std::string& caso, int w, int h,
                                const std::string& nuestro, const std::string& par, const char* nombre_par) {
    const std::string n = nuestro + "/" + caso;
    if (t.De(n) <= 0) return;
    const std::string n1 = t.De(nuestro + "_1hilo/" + caso) > 0 ? nuestro + "_1hilo/" + caso : n;
    std::printf("%-*s %5dx%-5d  vs %s, default threads both: %s   one thread both: %s\n", ancho_nombre, caso.c_str(), w,
                h, nombre_par, t.RatioTexto(par + "/" + caso, n).c_str(),
                t.RatioTexto(par + "_1hilo/" + caso, n1).c_str());
}

// Registers "<nuestro>/<caso>" and "<par>/<caso>" with their default
// threads (f(estado, i, 0)) and "<nuestro>_1hilo/<caso>" and
// "<par>_1hilo/<caso>" with one (f(estado, i, 1)), in milliseconds of wall
// time.
template <typename F, typename G>
void RegistrarConHilos(const std::string& caso, int i, const std::string& nuestro, F f_nuestro,
                       const std::string& par, G f_par) {
    for (int hilos : {0, 1}) {
        const std::string sufijo = (hilos == 1 ? "_1hilo/" : "/") + caso;
        benchmark::RegisterBenchmark((nuestro + sufijo).c_str(), f_nuestro, i, hilos)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((par + sufijo).c_str(), f_par, i, hilos)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

// The heading of the threads ratios.
inline void ImprimirCabeceraHilos(const char* nombre_par, int hilos_par, int hilos_nuestros, long long pixeles) {
    std::printf("\nratio = %s time / KESMO time (above 1: KESMO faster), medians of wall time;\n"
                "threads by default: %s %d, KESMO %d (1 below %lld source pixels)\n",
                nombre_par, nombre_par, hilos_par, hilos_nuestros, pixeles);
}

inline bool Frio() {
    const char* v = std::getenv("KESMO_BENCH_FRIO");
    return v != nullptr && v[0] == '1';
}

inline void ImprimirModo() {
    std::printf("%s\n", Frio() ? "COLD: fresh output buffers at every call on both sides, allocator returning memory"
                               : "WARM: outputs reused where the interface allows, allocator keeping its memory");
}

}  // namespace comun
