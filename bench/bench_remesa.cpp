// bench_remesa: a 10,000-item container written as an image cash letter
// (code lines parsed, fronts and rears re-coded as profile TIFFs, records in
// EBCDIC) against copying the same image bytes from the container to a file;
// the cash letter read record by record, and read and checked whole (every
// image decoded), against reading the file's bytes. Cold runs also drop the
// files from the page cache before every iteration. Last, the peak resident
// memory of writing and checking 1,000 and 10,000 items, each in a process
// of its own: it stays that of one item.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "KSM_Contenedor.h"
#include "KSM_Fichero.h"
#include "KSM_Imagen.h"
#include "KSM_Info.h"
#include "KSM_NotacionMarcaje.h"
#include "KSM_RemesaComprobar.h"
#include "KSM_RemesaEscritor.h"
#include "KSM_RemesaLector.h"
#include "comun.h"

namespace {

namespace fs = std::filesystem;
// Number of documents Preparar writes into the container; it also scales the items reported per
// iteration and sets the size of the second memory run.
constexpr int kItems = 10000;

// State shared by every benchmark and by PicoMemoria, filled once by Preparar before anything is
// registered or timed.
struct Lote {
    fs::path carpeta;
    std::string contenedor, remesa, copia;
    // The offsets DameOffset gives for i = 0, 1, … up to its first negative answer, collected
    // after all documents are written.
    std::vector<long> imagenes;
    remesa::OpcionesCrear opciones;
};
Lote lote;

// Draws four rows of filled rectangles as text-like marks, 6 to 17 pixels wide and 14 to 23 high,
// with a gap of 4 plus 20 extra about once in six; the same seed always gives the same page.
void Texto(unsigned semilla, KSM_Imagen& img) {
    std::mt19937 r(semilla);
    for (int l = 0; l < 4; ++l)
        for (int x = 40; x < img.Ancho() - 60;) {
            // For l = 3, y0 is 390, so a mark ends by row 412, inside the 550 rows; the y < Alto()
            // test still guards the bottom.
            const int w = 6 + int(r() % 12), h = 14 + int(r() % 10), y0 = 60 + l * 110;
            for (int y = y0; y < y0 + h && y < img.Alto(); ++y)
                for (int i = x; i < x + w; ++i) img.EscribirPixel(i, y, 1);
            x += w + 4 + (r() % 6 == 0 ? 20 : 0);
        }
}

// Uses a folder named after the process id, so runs in parallel do not share files; seeds repeat
// every 64 documents, so the container holds only 64 distinct fronts and 64 distinct rears.
void Preparar() {
    lote.carpeta = fs::temp_directory_path() / ("kesmo-bench-remesa-" + std::to_string(::getpid()));
    fs::create_directories(lote.carpeta);
    lote.contenedor = (lote.carpeta / "lote.img").string();
    lote.remesa = (lote.carpeta / "lote.x937").string();
    lote.copia = (lote.carpeta / "copia.bin").string();
    KSM_Fichero f;
    f.Abrir(lote.contenedor, a_escribir, f_vorn);
    for (int d = 0; d < kItems; ++d) {
        KSM_Imagen anverso(1201, 550, 0, 200, 0), reverso(1201, 550, 0, 200, 0);
        Texto(unsigned(d % 64), anverso);
        Texto(unsigned(1000 + d % 64), reverso);
        f.EmpezarDocumento();
        f.GuardarImagen(anverso, mc_ccitt4, 0);
        // Taken before the rear is saved, since UltimoOffset then moves on; the code line is
        // written at this front offset less TamanoDatosUsuario().
        const long o = f.UltimoOffset();
        f.GuardarImagen(reverso, mc_ccitt4, 0);
        KSM_Info info;
        char l[64];
        const char t = KSM_E13B_TRANSITO, c = KSM_E13B_CUENTA, a = KSM_E13B_IMPORTE;
        // For d = 7: transit 021000021, serial 000100007, on-us 0007, amount 0000001007, each
        // between its marks; 38 characters plus the terminator fit in l.
        std::snprintf(l, sizeof l, "%c%c021000021%c%09d%c%04d%c%010d%c", KSM_MARCAJE_FUENTE_E13B, t, t, 100000 + d, c,
                      d % 10000, a, 1000 + d, a);
        info.PonDato("CMC7", l);
        f.EscribirDatosIMG(info, o - KSM_Contenedor::TamanoDatosUsuario());
    }
    for (long i = 0;; ++i) {
        const long o = f.DameOffset(i);
        if (o < 0) break;
        lote.imagenes.push_back(o);
    }
    f.Cerrar();
    // LeerPerfil builds the profile from the three settings listed; PicoMemoria later copies these
    // options and adds a document list.
    lote.opciones.perfil = remesa::LeerPerfil("", {"destino=011000015", "origen=021000021", "ece=021000021"});
}

// fdatasync comes first because POSIX_FADV_DONTNEED cannot drop dirty pages; offset and length 0
// cover the whole file, and a file that does not exist yet is skipped.
void Olvidar(const std::string& ruta) {
    const int fd = ::open(ruta.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Timing is paused so that flushing and dropping the cache is not charged to the operation; warm
// runs leave the cache as it is.
void Enfriar(benchmark::State& s) {
    if (!comun::Frio()) return;
    s.PauseTiming();
    for (const std::string& r : {lote.contenedor, lote.remesa, lote.copia}) Olvidar(r);
    s.ResumeTiming();
}

// Rewrites the whole cash letter at lote.remesa each iteration; progress messages passed to the
// callback are ignored.
void Escribir(benchmark::State& s) {
    for (auto _ : s) {
        Enfriar(s);
        remesa::Crear(lote.contenedor, lote.remesa, lote.opciones, [](const std::string&) {});
    }
    s.SetItemsProcessed(int64_t(s.iterations()) * kItems);
}

// The baseline for Escribir: warm, datos keeps its capacity across reads; cold, it is emptied so
// each read allocates as Crear would.
void CopiarImagenes(benchmark::State& s) {
    std::vector<uint8_t> datos;
    for (auto _ : s) {
        Enfriar(s);
        KSM_Fichero f;
        f.Abrir(lote.contenedor, a_leer, f_null);
        std::FILE* salida = std::fopen(lote.copia.c_str(), "wb");
        for (long o : lote.imagenes) {
            if (comun::Frio()) datos = {};
            f.LeerDatosIMG(o, datos);
            std::fwrite(datos.data(), 1, datos.size(), salida);
        }
        std::fflush(salida);
        ::fsync(fileno(salida));
        std::fclose(salida);
    }
    s.SetItemsProcessed(int64_t(s.iterations()) * kItems);
}

// Sums the image sizes so the reading cannot be optimised away; the reader is given the file's
// size.
void LeerRegistros(benchmark::State& s) {
    for (auto _ : s) {
        Enfriar(s);
        std::FILE* f = std::fopen(lote.remesa.c_str(), "rb");
        remesa::LectorRemesa l(f, int64_t(fs::file_size(lote.remesa)));
        remesa::RegistroLeido r;
        int64_t bytes = 0;
        while (l.Siguiente(r)) bytes += int64_t(r.imagen.size());
        benchmark::DoNotOptimize(bytes);
        std::fclose(f);
    }
    s.SetItemsProcessed(int64_t(s.iterations()) * kItems);
}

void Comprobar(benchmark::State& s) {
    for (auto _ : s) {
        Enfriar(s);
        const remesa::Informe i = remesa::ComprobarFichero(lote.remesa);
        if (i.Errores() != 0) return s.SkipWithError("errors in the written file");
    }
    s.SetItemsProcessed(int64_t(s.iterations()) * kItems);
}

// The floor for both readers: 64 KiB reads until fread returns 0.
void LeerBytes(benchmark::State& s) {
    std::vector<uint8_t> b(1 << 16);
    for (auto _ : s) {
        Enfriar(s);
        std::FILE* f = std::fopen(lote.remesa.c_str(), "rb");
        size_t n;
        while ((n = std::fread(b.data(), 1, b.size(), f)) > 0) benchmark::DoNotOptimize(b.data());
        std::fclose(f);
    }
    s.SetItemsProcessed(int64_t(s.iterations()) * kItems);
}

// Peak resident memory of writing the first n items and checking the file,
// in a child process.
long PicoMemoria(long n) {
    std::fflush(stdout);  // the child must not print the parent's buffer again
    // Each size runs in a child of its own, so one run's peak is not reported as another's; the
    // child gets a copy of lote.
    const pid_t p = ::fork();
    if (p == 0) {
        remesa::OpcionesCrear o = lote.opciones;
        // Lists document numbers 1 through n for Crear to write.
        for (long i = 1; i <= n; ++i) o.documentos.push_back(i);
        const std::string salida = lote.remesa + "." + std::to_string(n);
        remesa::Crear(lote.contenedor, salida, o, [](const std::string&) {});
        const bool bien = remesa::ComprobarFichero(salida).Errores() == 0;
        fs::remove(salida);
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
        std::printf("  %6ld items: peak resident %7.1f MB%s\n", n, double(u.ru_maxrss) / 1024, bien ? "" : " (ERRORS)");
        std::fflush(stdout);
        ::_exit(0);
    }
    int estado = 0;
    ::waitpid(p, &estado, 0);
    // The raw waitpid status; main does not use it.
    return estado;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    comun::ImprimirModo();
    // The container and one cash letter are made before registering, so the readers have a file
    // even when a filter leaves out escribir_remesa.
    Preparar();
    remesa::Crear(lote.contenedor, lote.remesa, lote.opciones, [](const std::string&) {});
    std::printf("Container of %d documents: %.1f MB; cash letter %.1f MB\n", kItems,
                double(fs::file_size(lote.contenedor)) / 1e6, double(fs::file_size(lote.remesa)) / 1e6);
    benchmark::RegisterBenchmark("escribir_remesa", Escribir)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("copiar_imagenes", CopiarImagenes)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("leer_registros", LeerRegistros)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("comprobar_remesa", Comprobar)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("leer_bytes", LeerBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
    comun::Tiempos informe(comun::Tiempos::Reloj::Real);
    benchmark::RunSpecifiedBenchmarks(&informe);
    std::printf("\nRatios (real time, %d items):\n", kItems);
    std::printf("  write cash letter / copy the image bytes:     %s\n",
                informe.RatioTexto("escribir_remesa", "copiar_imagenes", "%6.2f").c_str());
    std::printf("  read its records / read its bytes:            %s\n",
                informe.RatioTexto("leer_registros", "leer_bytes", "%6.2f").c_str());
    std::printf("  read and check (images decoded) / read bytes: %s\n",
                informe.RatioTexto("comprobar_remesa", "leer_bytes", "%6.2f").c_str());
    std::printf("Peak memory, writing then checking (one process each):\n");
    // Runs after the benchmarks, so the parent's peak from them does not reach these children's
    // reports.
    PicoMemoria(1000);
    PicoMemoria(kItems);
    std::error_code ec;
    // The error_code form does not throw when removal fails.
    fs::remove_all(lote.carpeta, ec);
    benchmark::Shutdown();
    return 0;
}
