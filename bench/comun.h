// comun.h: what the benchmark programs share.
//
// - comun::LeerTiffBN, LeerJpegGris: the real scans read with libtiff and
//   libjpeg, shared with the tests (tests/comun/escaneos.h); only programs
//   that call them link those libraries.
// - Tiempos: a console reporter that also keeps each run's time, real or
//   CPU, by benchmark name, and gives the ratios printed at the end.
// - ImprimirRatiosHilos: one case's ratios against a peer timed with its
//   default threads and with one thread.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../tests/comun/escaneos.h"

namespace comun {

// Keeps the time of every iteration run (and of the mean of repetitions,
// under "<name>_mean") while printing as the console reporter does.
class Tiempos : public benchmark::ConsoleReporter {
public:
    enum class Reloj { Real, Cpu };
    explicit Tiempos(Reloj reloj) : reloj_(reloj) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "mean")
                tiempos_[r.benchmark_name()] = reloj_ == Reloj::Real ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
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

private:
    Reloj reloj_;
    std::map<std::string, double> tiempos_;
};

// "<caso> <w>x<h>  vs <peer> default threads: r   vs <peer> 1 thread: r",
// r = time of the peer / time of ours, for the runs "<nuestro>/<caso>",
// "<par>/<caso>" and "<par>_1hilo/<caso>"; nothing when ours did not run.
inline void ImprimirRatiosHilos(const Tiempos& t, int ancho_nombre, const std::string& caso, int w, int h,
                                const std::string& nuestro, const std::string& par, const char* nombre_par) {
    const std::string n = nuestro + "/" + caso;
    if (t.De(n) <= 0) return;
    std::printf("%-*s %5dx%-5d  vs %s default threads: %5.2f   vs %s 1 thread: %5.2f\n", ancho_nombre, caso.c_str(),
                w, h, nombre_par, t.Ratio(par + "/" + caso, n), nombre_par, t.Ratio(par + "_1hilo/" + caso, n));
}

}  // namespace comun
