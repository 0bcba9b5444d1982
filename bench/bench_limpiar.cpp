// `kesmo limpiar -j 2` against `kesmo limpiar -j 1` on 200 grey 200 dpi
// cheque fronts (1700 x 800 JPEG files of quality 80, made from the real
// book-page scan at angles from -2 to +2 degrees), the program run as a user
// runs it, output to a container. Wall time of the whole run, medians of
// the repetitions; the ratio is time(-j 1) / time(-j 2) (the target on two
// cores is 1.7). The two containers are compared byte for byte at the end,
// and the CPU time the program took per run is printed beside them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "KSM_Fichero.h"
#include "comun.h"
#include "comun_leptonica.h"

namespace {

namespace fs = std::filesystem;
constexpr int kCheques = 200;

fs::path carpeta;
std::vector<std::string> cheques;

void Preparar() {
    carpeta = fs::temp_directory_path() / ("kesmo-bench-limpiar-" + std::to_string(::getpid()));
    fs::create_directories(carpeta);
    for (int k = 0; k < kCheques; ++k) {
        const auto gris = comun::ChequeGris(-2.0f + 0.5f * static_cast<float>(k % 9), 100 + (k * 37) % 900);
        const std::string ruta = (carpeta / ("cheque" + std::to_string(k) + ".jpg")).string();
        KSM_Fichero f;
        f.Abrir(ruta, a_escribir, f_jfif);
        f.GuardarImagen(*gris, mc_jpeg, 80);
        f.Cerrar();
        cheques.push_back(ruta);
    }
}

std::string Salida(int hilos) {
    std::string nombre = "j";
    nombre += std::to_string(hilos);
    nombre += ".img";
    return (carpeta / nombre).string();
}

// CPU seconds (user + system) of every run of the program, by -j.
double cpu[3] = {0, 0, 0};
int corridas[3] = {0, 0, 0};

// kesmo limpiar -j hilos -o <salida> <cheques>; true when it exits with 0.
bool Limpiar(int hilos) {
    std::vector<std::string> a = {KESMO_PROGRAMA, "limpiar", "-j", std::to_string(hilos), "-o", Salida(hilos)};
    a.insert(a.end(), cheques.begin(), cheques.end());
    std::vector<char*> argv;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t p = ::fork();
    if (p == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int estado = 0;
    struct rusage uso {};
    if (p <= 0 || ::wait4(p, &estado, 0, &uso) != p) return false;
    cpu[hilos] += double(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) + 1e-6 * double(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec);
    ++corridas[hilos];
    return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
}

void Kesmo(benchmark::State& s, int hilos) {
    for (auto _ : s)
        if (!Limpiar(hilos)) return s.SkipWithError("kesmo limpiar fallo");
    s.SetItemsProcessed(static_cast<int64_t>(s.iterations()) * kCheques);
}

std::string Leer(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Preparar();
    for (int hilos : {1, 2})
        benchmark::RegisterBenchmark(("kesmo_limpiar/j" + std::to_string(hilos)).c_str(), Kesmo, hilos)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    comun::Tiempos registro(comun::Tiempos::Reloj::Real);
    benchmark::RunSpecifiedBenchmarks(&registro);
    const double j1 = registro.De("kesmo_limpiar/j1"), j2 = registro.De("kesmo_limpiar/j2");
    std::printf("\n%d cheques, %u processors; ratio = time(-j 1) / time(-j 2), medians of wall time\n", kCheques,
                std::thread::hardware_concurrency());
    comun::ImprimirModo();
    if (j1 > 0 && j2 > 0)
        std::printf("  -j 1 %.0f ms (%.1f cheques/s)   -j 2 %.0f ms (%.1f cheques/s)   ratio %s   same bytes: %s\n", j1,
                    kCheques / j1 * 1e3, j2, kCheques / j2 * 1e3,
                    registro.RatioTexto("kesmo_limpiar/j1", "kesmo_limpiar/j2", "%.2f").c_str(),
                    Leer(Salida(1)) == Leer(Salida(2)) ? "yes" : "NO");
    if (corridas[1] > 0 && corridas[2] > 0)
        std::printf("  CPU time per run (user + system): -j 1 %.0f ms, -j 2 %.0f ms (the machine's load shows in the "
                    "wall times above)\n",
                    cpu[1] / corridas[1] * 1e3, cpu[2] / corridas[2] * 1e3);
    std::error_code ec;
    fs::remove_all(carpeta, ec);
    benchmark::Shutdown();
    return 0;
}
