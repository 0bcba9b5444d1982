// bench_linea: the code-line recogniser on 2,000 generated lines per font
// with the damage mix of the tests' generator: character and whole-line
// accuracy, substitutions, rejects, CPU time per line; then the
// distribution's tesseract (eng model, one text line per image) on a share
// of the same bands, its CPU time per line (one process for the whole list, so
// its start-up is spread) and its digit accuracy, and the time ratio.
// Runs once (the warm pass); the options ejecutar.sh passes are ignored.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "KSM_LineaCodigo.h"
#include "KSM_NotacionMarcaje.h"
#include "comun/bandas_marcaje.h"

namespace {

// CPU seconds of this process, and of its finished children (the machine is
// shared: wall time would count the others' work).
double Cpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}
double CpuHijos() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Fila {
    long caracteres = 0, bien = 0, sustituidos = 0, ilegibles = 0, lineas = 0, lineas_bien = 0;
    double segundos = 0;
};

void EscribirPgm(const KSM_Imagen& img, const std::string& ruta) {
    std::ofstream f(ruta, std::ios::binary);
    f << "P5 " << img.Ancho() << ' ' << img.Alto() << " 255\n";
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x)
            f.put(char(img.BitsPorPixel() == 8 ? img.LeerPixel(x, y) : (img.LeerPixel(x, y) == img.tinta ? 0 : 255)));
}

// The read line aligned to the truth (least edits): a truth character read
// right, read as the unreadable mark or left out (rejected), or read as
// another character, plus characters read where there were none
// (substitutions too).
void Alinear(const std::string& v, const std::string& l, Fila& f) {
    const size_t n = v.size(), m = l.size();
    std::vector<std::vector<int>> c(n + 1, std::vector<int>(m + 1));
    for (size_t i = 0; i <= n; ++i) c[i][0] = int(i);
    for (size_t j = 0; j <= m; ++j) c[0][j] = int(j);
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
            c[i][j] = std::min({c[i - 1][j] + 1, c[i][j - 1] + 1, c[i - 1][j - 1] + (v[i - 1] != l[j - 1])});
    size_t i = n, j = m;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && c[i][j] == c[i - 1][j - 1] + (v[i - 1] != l[j - 1])) {
            if (i > 1) {  // not the font letter
                if (v[i - 1] == l[j - 1]) ++f.bien;
                else if (l[j - 1] == KSM_MARCAJE_ILEGIBLE) ++f.ilegibles;
                else ++f.sustituidos;
            }
            --i, --j;
        } else if (i > 0 && c[i][j] == c[i - 1][j] + 1) {
            ++f.ilegibles;
            --i;
        } else {
            if (l[j - 1] != KSM_MARCAJE_ILEGIBLE) ++f.sustituidos;
            --j;
        }
    }
}

std::string SoloDigitos(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c >= '0' && c <= '9') r += c;
    return r;
}

}  // namespace

int main() {
    if (const char* f = std::getenv("KESMO_BENCH_FRIO"); f && std::string(f) == "1") {
        std::printf("bench_linea: one pass only (see the warm run)\n");
        return 0;
    }
    const int n = std::getenv("KESMO_BENCH_LINEAS") ? std::atoi(std::getenv("KESMO_BENCH_LINEAS")) : 2000;
    const int n_tess = std::min(n, 200);
    const std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench_linea";
    std::system(("mkdir -p " + dir).c_str());
    std::printf("%-6s %7s %9s %8s %8s %8s %8s %9s\n", "font", "lines", "char acc", "lines ok", "subst", "reject",
                "ms/line", "tess ms");
    for (bool cmc : {false, true}) {
        std::mt19937 r(cmc ? 4242 : 2424);
        Fila f;
        std::ofstream lista(dir + "/lista.txt");
        std::vector<std::string> verdades;
        for (int i = 0; i < n; ++i) {
            const std::string linea = cmc ? bandas::LineaCMC7(r) : bandas::LineaE13B(r);
            const bandas::Danos d = bandas::Mezcla(i, r);
            const auto img = bandas::Generar(linea, d, uint32_t(i * 7 + cmc));
            const std::string verdad = bandas::Verdad(linea);
            const double t0 = Cpu();
            const KSM_LineaLeida l = LeerLineaCodigo(*img);
            f.segundos += Cpu() - t0;
            if (std::getenv("KESMO_BENCH_TRAZA") && l.linea != verdad)
                std::printf("%d (%d dpi, %s, %.1f deg, case %d)\n  %s\n  %s\n", i, d.dpi, d.gris ? "grey" : "1-bit",
                            d.grados, i % 7, verdad.c_str(), l.linea.c_str());
            ++f.lineas;
            f.caracteres += long(verdad.size()) - 1;
            f.lineas_bien += l.linea == verdad;
            Alinear(verdad, l.linea, f);
            if (i < n_tess) {
                const std::string ruta = dir + "/b" + std::to_string(i) + ".pgm";
                EscribirPgm(*img, ruta);
                lista << ruta << '\n';
                verdades.push_back(SoloDigitos(verdad));
            }
        }
        lista.close();
        // The peer: one tesseract process over the list, one line per image.
        double tess_ms = -1, tess_ok = -1;
        const std::string salida = dir + "/tess";
        const double t0 = CpuHijos();
        const int rc = std::system(("tesseract " + dir + "/lista.txt " + salida + " --psm 7 -l eng > /dev/null 2>&1").c_str());
        const double s = CpuHijos() - t0;
        if (rc == 0) {
            tess_ms = 1000 * s / n_tess;
            std::ifstream t(salida + ".txt");
            std::stringstream todo;
            todo << t.rdbuf();
            std::vector<std::string> paginas;
            std::string p;
            for (char c : todo.str()) {
                if (c == '\f') {
                    paginas.push_back(p);
                    p.clear();
                } else {
                    p += c;
                }
            }
            long ok = 0;
            for (size_t k = 0; k < verdades.size() && k < paginas.size(); ++k) ok += SoloDigitos(paginas[k]) == verdades[k];
            tess_ok = double(ok) / double(verdades.size());
        }
        const double ms = 1000 * f.segundos / f.lineas;
        std::printf("%-6s %7ld %8.3f%% %7.2f%% %7.3f%% %7.3f%% %8.2f %9.1f\n", cmc ? "cmc7" : "e13b", f.lineas,
                    100.0 * f.bien / f.caracteres, 100.0 * f.lineas_bien / f.lineas,
                    100.0 * f.sustituidos / f.caracteres, 100.0 * f.ilegibles / f.caracteres, ms, tess_ms);
        if (tess_ms > 0)
            std::printf("       tesseract eng on %d of the same bands: %.1f%% of lines with all digits right; "
                        "time ratio tesseract/kesmo %.1f\n",
                        n_tess, 100 * tess_ok, tess_ms / ms);
        else
            std::printf("       tesseract not run (is tesseract-ocr installed?)\n");
    }
    return 0;
}
