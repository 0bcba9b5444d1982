// Capture throughput of libVornScan.so: documents per second through
// VORNSCAN_ProcesarDocumento with the virtual scanner, pauses scaled to 0
// and conditioning on (every document appended to a capture batch file),
// against raw write() calls of the same bytes:
//   write/TodosLosBytes   the two image files the device leaves and the
//                         batch record (header, front, rear): every byte the
//                         capture puts on disk
//   write/SoloRegistro    the batch record alone
// Then the memory held per document (heap in use, mallinfo2) after many
// documents, and the first document of the process (cold: buffers not yet
// grown, files new) against the steady state (warm).
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KSM_Plataforma.h"
#include "comun.h"
#include "VornScan.h"

namespace fs = std::filesystem;

namespace {

fs::path g_carpeta;
std::vector<uint8_t> g_anverso, g_reverso;
long g_documento = 0;
double g_frio_us = 0;

std::vector<uint8_t> Leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void Escribir(const fs::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }

// A new batch file every 1,000 documents; the old ones go (untimed).
std::string Identificador(benchmark::State* state) {
    if (g_documento % 1000 == 0) {
        if (state) state->PauseTiming();
        VORNSCAN_CerrarFicherosTemporales();
        for (const auto& e : fs::directory_iterator(g_carpeta))
            if (e.path().extension() == ".img") fs::remove(e.path());
        if (state) state->ResumeTiming();
    }
    char id[32];
    std::snprintf(id, sizeof id, "B%06ldX%09ld", g_documento / 1000, g_documento);
    ++g_documento;
    return id;
}

short Documento(benchmark::State* state) {
    VORNSCAN_PonerIdentificadorDoc(Identificador(state).c_str());
    return VORNSCAN_ProcesarDocumento("a.tif", "r.tif");
}

bool Preparar() {
    char plantilla[] = "/tmp/bench_captura_XXXXXX";
    if (::mkdtemp(plantilla) == nullptr) return false;
    g_carpeta = plantilla;
    fs::current_path(g_carpeta);
    ::setenv("KESMO_REGISTRO", (g_carpeta / "registro").c_str(), 1);
    ::setenv("VORNSCAN_TRAZA", (g_carpeta / "VornScan.trz").c_str(), 1);
    ::setenv("VORNSCAN_ESCALA_PAUSAS", "0", 1);
    ::unsetenv("VORNSCAN_LLAMADAS");
    ::unsetenv("VORNSCAN_GUION");
    for (const char* so : {KESMO_FICHERO_SO, KESMO_IMAGEN_SO, KESMO_FILTROS_SO})
        if (KSM_RegistrarBiblioteca(so) != S_OK) return false;
    Escribir(g_carpeta / "VornScan.ini", "[GENERAL]\nTrazas=0\n[IMAGEN]\nFormato=1\n");
    Escribir(g_carpeta / "Cstconfi.ini", "[GENERAL]\nAcondicionarImagenes=1\n");
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    const short r = VORNSCAN_Iniciar();
    ::setpriority(PRIO_PROCESS, 0, nice);  // the run keeps its own priority
    if (r != 0 || VORNSCAN_InicializarScanner() != 0 || VORNSCAN_ConfigurarScanner() != 0) return false;
    const auto t0 = std::chrono::steady_clock::now();
    if (Documento(nullptr) != 0) return false;
    g_frio_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    // The virtual scanner draws each of its cheque variants once: all drawn
    // before timing, the device costs only its file writes.
    for (int i = 0; i < 16; ++i)
        if (Documento(nullptr) != 0) return false;
    g_anverso = Leer(g_carpeta / "a.tif");
    g_reverso = Leer(g_carpeta / "r.tif");
    return !g_anverso.empty();
}

void BM_ProcesarDocumento(benchmark::State& state) {
    for (auto _ : state)
        if (Documento(&state) != 0) state.SkipWithError(VORNSCAN_ConsultarDesError());
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_doc"] = static_cast<double>(61 + g_anverso.size() + g_reverso.size());
}
BENCHMARK(BM_ProcesarDocumento)->Name("VornScan/ProcesarDocumento")->UseRealTime();

bool EscribirTodo(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void EscribirFichero(const char* nombre, const std::vector<uint8_t>& b) {
    const int fd = ::open(nombre, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EscribirTodo(fd, b.data(), b.size());
    ::close(fd);
}

// The batch record as one buffer, appended to `fd`.
void Registro(int fd, const std::vector<uint8_t>& registro) { EscribirTodo(fd, registro.data(), registro.size()); }

std::vector<uint8_t> RegistroDe() {
    std::vector<uint8_t> r(61, 0);
    std::memcpy(r.data(), "CABECERA_VORNSCAN", 17);
    std::memcpy(r.data() + 20, "B000000X000000000", 17);
    r[52] = 1;
    const int32_t la = static_cast<int32_t>(g_anverso.size()), lr = static_cast<int32_t>(g_reverso.size());
    std::memcpy(r.data() + 53, &la, 4);
    std::memcpy(r.data() + 57, &lr, 4);
    r.insert(r.end(), g_anverso.begin(), g_anverso.end());
    r.insert(r.end(), g_reverso.begin(), g_reverso.end());
    return r;
}

template <bool kImagenes>
void BM_Write(benchmark::State& state) {
    const std::vector<uint8_t> registro = RegistroDe();
    long n = 0;
    int fd = -1;
    for (auto _ : state) {
        if (n++ % 1000 == 0) {
            state.PauseTiming();
            if (fd >= 0) ::close(fd);
            fs::remove(g_carpeta / "peer.img");
            fd = ::open("peer.img", O_WRONLY | O_CREAT | O_APPEND, 0644);
            state.ResumeTiming();
        }
        if (kImagenes) {
            EscribirFichero("pa.tif", g_anverso);
            EscribirFichero("pr.tif", g_reverso);
        }
        Registro(fd, registro);
    }
    if (fd >= 0) ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Write<true>)->Name("write/TodosLosBytes")->UseRealTime();
BENCHMARK(BM_Write<false>)->Name("write/SoloRegistro")->UseRealTime();

// Heap held per document over `n` documents.
double MemoriaPorDocumento(int n) {
    const size_t antes = mallinfo2().uordblks;
    for (int i = 0; i < n; ++i) Documento(nullptr);
    const size_t despues = mallinfo2().uordblks;
    return (static_cast<double>(despues) - static_cast<double>(antes)) / n;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!Preparar()) {
        std::fprintf(stderr, "no se pudo preparar la captura: %s\n", VORNSCAN_ConsultarDesError());
        return 1;
    }
    comun::Tiempos t(comun::Tiempos::Reloj::Real);
    benchmark::RunSpecifiedBenchmarks(&t);
    const double doc = t.De("VornScan/ProcesarDocumento");
    if (doc > 0) {
        std::printf("\nregistro de %zu bytes (anverso %zu, reverso %zu)\n", 61 + g_anverso.size() + g_reverso.size(),
                    g_anverso.size(), g_reverso.size());
        std::printf("documentos por segundo: %.0f (write de todos los bytes: %.0f, solo el registro: %.0f)\n",
                    1e9 / doc, 1e9 / t.De("write/TodosLosBytes"), 1e9 / t.De("write/SoloRegistro"));
        std::printf("ratio ProcesarDocumento / write de todos los bytes: %s\n",
                    t.RatioTexto("VornScan/ProcesarDocumento", "write/TodosLosBytes").c_str());
        std::printf("ratio ProcesarDocumento / write del registro solo: %s\n",
                    t.RatioTexto("VornScan/ProcesarDocumento", "write/SoloRegistro").c_str());
        std::printf("primer documento (frio): %.1f us, en regimen (caliente): %.1f us\n", g_frio_us, doc / 1e3);
        std::printf("memoria retenida por documento tras 500: %.2f bytes\n", MemoriaPorDocumento(500));
    }
    VORNSCAN_CerrarFicherosTemporales();
    VORNSCAN_LiberarScanner();
    VORNSCAN_Terminar();
    fs::current_path("/");
    fs::remove_all(g_carpeta);
    benchmark::Shutdown();
    return 0;
}
