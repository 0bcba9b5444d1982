// A batch of 1,000 cheque documents (Group 4 front, JPEG rear) exported from
// a container to TIFF/JPEG files with Convertir_Doc_IMG_en_TIF, and those
// files brought back into a container (Convertir_Doc_TIF_en_IMG for each
// TIFF, Convertir_Docs_JPEG_en_IMG for each JPEG), against plain copying of
// the same bytes with a read/write loop of 32,000-byte pieces (the same
// files read and written, nothing decoded). Real time, files in $TMPDIR.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "KSM_Fichero.h"
#include "comun.h"
#include "VORNTIFF.h"

namespace {

namespace fs = std::filesystem;
// Documents in the batch; the copy benchmarks handle twice as many files, one per record.
constexpr int kDocumentos = 1000;

struct Lote {
    fs::path carpeta;
    std::string contenedor;
    std::vector<int> offsets;           // first record of each document
    std::vector<std::pair<long, long>> datos;  // data offset and length of every record
    // Data lengths of both records of every document, used as the bytes processed by all four
    // benchmarks so that their rates compare.
    size_t bytes_imagenes = 0;
};

// A function-local static, built on first use and kept until exit.
Lote& L() {
    static Lote l;
    return l;
}

// One cheque document written by the file class, then repeated 1,000 times.
void PrepararLote() {
    Lote& l = L();
    // mkdtemp replaces XXXXXX in the buffer itself, which is why the string is passed writable;
    // any failure aborts.
    const char* t = std::getenv("TMPDIR");
    std::string plantilla = std::string(t != nullptr && *t != '\0' ? t : "/tmp") + "/bench_vorntiffXXXXXX";
    if (mkdtemp(plantilla.data()) == nullptr) std::abort();
    l.carpeta = plantilla;
    const auto feyn = comun::LeerTiffBN(std::string(KESMO_TESTDATA) + "/scans/feyn.tif", 200);
    const auto gris = comun::LeerJpegGris(std::string(KESMO_TESTDATA) + "/scans/lucasta.047.jpg", 200);
    // The rectangle corners are inclusive: 200 to 1799 gives 1600 columns and 400 to 1099 gives
    // 700 rows.
    const KSM_Imagen frente(feyn.get(), KSM_Rect(200, 400, 1799, 1099));   // 1600 x 700
    const KSM_ImagenGris detras(gris.get(), KSM_Rect(0, 0, 999, 449));     // 1000 x 450
    const std::string uno = (l.carpeta / "uno.img").string();
    {
        // The block closes the file so its bytes are complete on disk before they are read back.
        KSM_Fichero f;
        f.Abrir(uno, a_escribir, f_vorn);
        f.EmpezarDocumento();
        f.GuardarImagen(frente, mc_ccitt4, 0);
        f.GuardarImagen(detras, mc_jpeg, 60);
        f.Cerrar();
    }
    std::vector<uint8_t> doc;
    {
        std::FILE* f = std::fopen(uno.c_str(), "rb");
        doc.resize(fs::file_size(uno));
        if (std::fread(doc.data(), 1, doc.size(), f) != doc.size()) std::abort();
        std::fclose(f);
    }
    const long s = long(doc.size());
    // Reads a little-endian 32-bit length from bytes 32 to 35 of the record at offset o.
    auto largo = [&](long o) { return long(doc[o + 32] | doc[o + 33] << 8 | doc[o + 34] << 16 | doc[o + 35] << 24); };
    // The first record starts after 22 + 4096 bytes; the data begins 66 bytes into each record,
    // and the second record follows the first's data: with a length of 10000, segundo is 4118 + 66
    // + 10000 = 14184.
    const long primero = 22 + 4096, segundo = primero + 66 + largo(primero);
    l.contenedor = (l.carpeta / "lote.img").string();
    std::FILE* f = std::fopen(l.contenedor.c_str(), "wb");
    // Every copy repeats the whole file, header included, so document i's records sit at i * s
    // plus the same offsets.
    for (int i = 0; i < kDocumentos; ++i) {
        std::fwrite(doc.data(), 1, doc.size(), f);
        l.offsets.push_back(int(i * s + primero));
        l.datos.push_back({i * s + primero + 66, largo(primero)});
        l.datos.push_back({i * s + segundo + 66, largo(segundo)});
        l.bytes_imagenes += size_t(largo(primero) + largo(segundo));
    }
    std::fclose(f);
    fs::create_directories(l.carpeta / "entrada");
    // Called before any conversion; Finalizar_VORNTIFF is called at the end of main.
    Inicializar_VORNTIFF();
    // These exports are the inputs of both import benchmarks; Entrada expects the rear as R<i>.jpg
    // beside <i>.tif.
    for (int i = 0; i < kDocumentos; ++i) {
        const std::string n = (l.carpeta / "entrada" / (std::to_string(i) + ".tif")).string();
        if (Convertir_Doc_IMG_en_TIF(l.contenedor.c_str(), l.offsets[i], n.c_str(), n.c_str()) != 0) std::abort();
    }
}

// For i = 5: entrada/5.tif for the front, entrada/R5.jpg for the rear.
std::string Entrada(int i, bool frente) {
    return (L().carpeta / "entrada" / ((frente ? "" : "R") + std::to_string(i) + (frente ? ".tif" : ".jpg"))).string();
}

void Vaciar(const fs::path& p) {
    fs::remove_all(p);
    fs::create_directories(p);
}

// ---- The library -------------------------------------------------------------

void ExportarVorntiff(benchmark::State& s) {
    const fs::path salida = L().carpeta / "salida";
    for (auto _ : s) {
        // The output folder is emptied outside the timing, so each repetition writes new files.
        s.PauseTiming();
        Vaciar(salida);
        s.ResumeTiming();
        for (int i = 0; i < kDocumentos; ++i) {
            const std::string n = (salida / (std::to_string(i) + ".tif")).string();
            // A failing document marks the run as errored.
            if (Convertir_Doc_IMG_en_TIF(L().contenedor.c_str(), L().offsets[i], n.c_str(), n.c_str()) != 0)
                s.SkipWithError("Convertir_Doc_IMG_en_TIF");
        }
    }
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(L().bytes_imagenes));
}

void ImportarVorntiff(benchmark::State& s) {
    const std::string img = (L().carpeta / "vuelta.img").string();
    for (auto _ : s) {
        s.PauseTiming();
        // The container is removed outside the timing, so each repetition builds it from nothing.
        fs::remove(img);
        s.ResumeTiming();
        for (int i = 0; i < kDocumentos; ++i) {
            if (AbrirFichero_IMG(img.c_str(), 1) != 0 || AbrirFichero_TIF(Entrada(i, true).c_str(), 0) != 0 ||
                Convertir_Doc_TIF_en_IMG(0) != 0)
                s.SkipWithError("Convertir_Doc_TIF_en_IMG");
            // Both files are closed before the JPEG call, which is given the container by its
            // path.
            CerrarFichero_TIF();
            CerrarFichero_IMG();
            if (Convertir_Docs_JPEG_en_IMG(Entrada(i, false).c_str(), "", img.c_str()) != 0)
                s.SkipWithError("Convertir_Docs_JPEG_en_IMG");
        }
    }
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(L().bytes_imagenes));
}

// ---- Plain copying of the same bytes ----------------------------------------

void CopiarTrozo(std::FILE* de, std::FILE* a, long n, std::vector<uint8_t>& b) {
    // Copies n bytes in pieces of at most 32000, so b must hold 32000: n = 70000 goes as 32000,
    // 32000 and 6000; any short read or write aborts.
    while (n > 0) {
        const size_t pieza = size_t(std::min<long>(n, 32000));
        if (std::fread(b.data(), 1, pieza, de) != pieza || std::fwrite(b.data(), 1, pieza, a) != pieza) std::abort();
        n -= long(pieza);
    }
}

void ExportarCopia(benchmark::State& s) {
    const fs::path salida = L().carpeta / "copia";
    std::vector<uint8_t> b(32000);
    for (auto _ : s) {
        s.PauseTiming();
        Vaciar(salida);
        s.ResumeTiming();
        std::FILE* c = std::fopen(L().contenedor.c_str(), "rb");
        // One output file per record, named by its index, read from its data offset in the
        // container.
        for (int i = 0; i < 2 * kDocumentos; ++i) {
            const auto [desde, n] = L().datos[i];
            const std::string nombre = (salida / std::to_string(i)).string();
            std::FILE* f = std::fopen(nombre.c_str(), "wb");
            fseek(c, desde, SEEK_SET);
            CopiarTrozo(c, f, n, b);
            std::fclose(f);
        }
        std::fclose(c);
    }
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(L().bytes_imagenes));
}

void ImportarCopia(benchmark::State& s) {
    const std::string img = (L().carpeta / "copia.img").string();
    std::vector<uint8_t> b(32000);
    for (auto _ : s) {
        s.PauseTiming();
        fs::remove(img);
        s.ResumeTiming();
        for (int i = 0; i < 2 * kDocumentos; ++i) {
            // Opened in append mode for each file, so open and close are paid per file as the
            // library's import pays them per document.
            std::FILE* c = std::fopen(img.c_str(), "ab");
            // Even i is the front and odd i the rear: i = 7 reads R3.jpg.
            const std::string nombre = Entrada(i / 2, i % 2 == 0);
            std::FILE* f = std::fopen(nombre.c_str(), "rb");
            CopiarTrozo(f, c, long(fs::file_size(nombre)), b);
            std::fclose(f);
            std::fclose(c);
        }
    }
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(L().bytes_imagenes));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PrepararLote();
    using Funcion = void (*)(benchmark::State&);
    const std::pair<const char*, Funcion> casos[] = {{"exportar/vorntiff", ExportarVorntiff},
                                                     {"exportar/copia", ExportarCopia},
                                                     {"importar/vorntiff", ImportarVorntiff},
                                                     {"importar/copia", ImportarCopia}};
    for (const auto& [nombre, f] : casos)
        benchmark::RegisterBenchmark(nombre, f)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
    comun::Tiempos informe(comun::Tiempos::Reloj::Real);
    benchmark::RunSpecifiedBenchmarks(&informe);
    std::printf("\n%d cheque documents (Group 4 front, JPEG rear), %.1f MB of image data\n", kDocumentos,
                double(L().bytes_imagenes) / 1e6);
    std::printf("Real-time ratio VORNTIFF / plain copy of the same bytes (median of 3 runs, each on fresh output files):\n");
    // The report keeps each run's median under its name without the clock.
    const auto nombre = [](const char* op, const char* quien) {
        // The name under which the reporter keeps each run's median.
        return std::string(op) + "/" + quien + "/iterations:1/repeats:3";
    };
    const auto tiempo = [&](const char* op, const char* quien) { return informe.De(nombre(op, quien)); };
    for (const char* op : {"exportar", "importar"})
        std::printf("  %-9s %s\n", op, informe.RatioTexto(nombre(op, "vorntiff"), nombre(op, "copia"), "%.2f").c_str());
    // A sum of medians in both directions; printed only when the copy total is above 0, since De
    // gives 0 for a run that did not take place.
    const double ida_vuelta = tiempo("exportar", "vorntiff") + tiempo("importar", "vorntiff");
    const double copia = tiempo("exportar", "copia") + tiempo("importar", "copia");
    if (copia > 0) std::printf("  both ways %.2f\n", ida_vuelta / copia);
    // Called before the folder is removed, pairing the Inicializar_VORNTIFF call in PrepararLote.
    Finalizar_VORNTIFF();
    fs::remove_all(L().carpeta);
    benchmark::Shutdown();
    return 0;
}
