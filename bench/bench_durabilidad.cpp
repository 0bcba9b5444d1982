// The cost of durability: `kesmo importar` of 1,000 cheques (one JPEG each,
// a real scan of 137 KB) into a new container with every document synced
// before it is reported (fdatasync, the commit byte, fdatasync), with group
// sync (KESMO_GRUPO=50: the sync before each commit byte, one per 50
// documents) and with KESMO_DURABLE=0 (no sync), against copying the same
// container's bytes
// with cp and syncing them (sync FILE). Each variant runs in turn, five
// rounds interleaved; the medians give the ratios. It runs the kesmo of the
// build tree; the Google Benchmark options ejecutar.sh passes are ignored.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double Segundos(const std::string& orden) {
    const auto t0 = std::chrono::steady_clock::now();
    const int r = std::system(orden.c_str());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r != 0) {
        std::fprintf(stderr, "failed (%d): %s\n", r, orden.c_str());
        std::exit(1);
    }
    return s;
}

double Mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const int kCheques = 1000, kRondas = 5;
    char plantilla[] = "/tmp/bench_durabilidad-XXXXXX";
    if (::mkdtemp(plantilla) == nullptr) return 1;
    const std::string dir = plantilla;
    const std::string cheque = dir + "/cheque.jpg";
    fs::copy_file(std::string(KESMO_TESTDATA) + "/scans/w91frag.jpg", cheque);
    std::string lista;
    for (int i = 0; i < kCheques; ++i) lista += " " + cheque;
    const std::string c = dir + "/lote.img", copia = dir + "/copia.img";
    auto importar = [&](const std::string& entorno) {
        std::error_code e;
        fs::remove(c, e);
        return Segundos(entorno + KESMO_EXE + " importar " + c + lista + " >/dev/null");
    };
    auto copiar = [&] {
        std::error_code e;
        fs::remove(copia, e);
        return Segundos("cp " + c + " " + copia + " && sync " + copia);
    };
    std::vector<double> durable, grupo, sin_sync, cp;
    importar("");  // the container whose bytes cp copies, and a warm cache
    for (int r = 0; r < kRondas; ++r) {
        sin_sync.push_back(importar("KESMO_DURABLE=0 "));
        durable.push_back(importar(""));
        grupo.push_back(importar("KESMO_GRUPO=50 "));
        cp.push_back(copiar());
    }
    const double d = Mediana(durable), g = Mediana(grupo), s = Mediana(sin_sync), k = Mediana(cp);
    std::printf(
        "importar of %d cheques (%.1f MB): durable %.3f s, KESMO_GRUPO=50 %.3f s, KESMO_DURABLE=0 %.3f s; "
        "cp + sync %.3f s\n",
        kCheques, double(fs::file_size(c)) / 1e6, d, g, s, k);
    std::printf("ratio durable / cp+sync: %.2f\n", d / k);
    std::printf("ratio KESMO_GRUPO=50 / cp+sync: %.2f\n", g / k);
    std::printf("ratio KESMO_DURABLE=0 / cp+sync: %.2f\n", s / k);
    std::printf("ratio durable / KESMO_DURABLE=0: %.2f\n", d / s);
    std::printf("ratio KESMO_GRUPO=50 / KESMO_DURABLE=0: %.2f\n", g / s);
    fs::remove_all(dir);
    return 0;
}
