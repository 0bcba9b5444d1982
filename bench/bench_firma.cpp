// Sealing (KSMFirma_FirmarFicheroImagen, front and rear) and then checking
// (KSMFirma_ComprobarFicheroImagen) every document of a 1,000-document
// container, with a 512-bit key (the size existing seals use) and a 2048-bit
// one (the size kesmo_clave makes), against OpenSSL's MD5 alone over the
// same image bytes held in memory: the four digests a seal and its check
// compute per document (front and rear, twice). Each document: a 1700 x 800
// 1-bit front in Group 4 and a 1700 x 800 grey rear in JPEG, as a cheque
// scanner stores them. Also timed: the seal alone, the check alone, loading
// the key (each call loads it) and one firma of an empty block. Prints the
// time per document and the ratios to the digests (CPU time).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "KSM_ClaveFirma.h"
#include "KSM_Fichero.h"
#include "KSM_Imagen.h"
#include "comun.h"
#include "KESMOFirma.h"

namespace {

namespace fs = std::filesystem;
constexpr int kDocumentos = 1000;

struct Lote {
    fs::path carpeta;
    std::string contenedor;
    std::vector<long> offsets;
    std::vector<std::vector<uint8_t>> datos;  // front and rear data of each document
    std::string clave[2];                     // 512 and 2048 bits
};
Lote lote;

// A text-like 1-bit front and a lightly printed grey rear.
void Imagenes(unsigned semilla, KSM_Imagen& anverso, KSM_Imagen& reverso) {
    std::mt19937 r(semilla);
    for (int l = 0; l < 6; ++l)
        for (int x = 60; x < 1400;) {
            const int w = 6 + int(r() % 12), h = 14 + int(r() % 10), y0 = 80 + l * 110;
            for (int y = y0; y < y0 + h; ++y)
                for (int i = x; i < x + w; ++i) anverso.EscribirPixel(i, y, 1);
            x += w + 4 + (r() % 6 == 0 ? 20 : 0);
        }
    for (int y = 0; y < reverso.Alto(); ++y)
        for (int x = 0; x < reverso.Ancho(); ++x)
            reverso.filas[y][x] = uint8_t(235 - ((x / 40 + y / 30) % 7 == 0 ? 60 : 0) - int(r() % 6));
}

void Preparar() {
    lote.carpeta = fs::temp_directory_path() / ("kesmo-bench-firma-" + std::to_string(::getpid()));
    fs::create_directories(lote.carpeta);
    lote.contenedor = (lote.carpeta / "lote.img").string();
    KSM_Fichero f;
    f.Abrir(lote.contenedor, a_escribir, f_vorn);
    for (int d = 0; d < kDocumentos; ++d) {
        KSM_Imagen anverso(1700, 800, 0, 200, 0);
        KSM_ImagenGris reverso(1700, 800, 200, 0);
        Imagenes(unsigned(d), anverso, reverso);
        f.EmpezarDocumento();
        f.GuardarImagen(anverso, mc_ccitt4, 0);
        lote.offsets.push_back(f.UltimoOffset());
        f.GuardarImagen(reverso, mc_jpeg, 75);
    }
    for (long o : lote.offsets) {
        long a = 0, r = 0, u = 0;
        f.CalculaOffsetsIMG(o, a, r, u);
        lote.datos.emplace_back();
        f.LeerDatosIMG(a, lote.datos.back());
        lote.datos.emplace_back();
        f.LeerDatosIMG(r, lote.datos.back());
    }
    f.Cerrar();
    for (int i = 0; i < 2; ++i) {
        lote.clave[i] = (lote.carpeta / ("clave" + std::to_string(i) + ".pem")).string();
        KSM_ClaveFirma::Crear(lote.clave[i], i == 0 ? 512 : 2048);
    }
}

void UsarClave(const benchmark::State& s) { ::setenv("KESMOFIRMA_CLAVE", lote.clave[s.range(0)].c_str(), 1); }

void Fallo(benchmark::State& s, const char* que) { s.SkipWithError(que); }

// Runs paso(offset) on every document per iteration; a step that fails
// stops the run with `fallo`.
template <class F>
void CadaDocumento(benchmark::State& s, F&& paso, const char* fallo) {
    UsarClave(s);
    for (auto _ : s)
        for (long o : lote.offsets)
            if (!paso(int(o))) return Fallo(s, fallo);
    s.SetItemsProcessed(int64_t(s.iterations()) * kDocumentos);
}

bool Sellar1(int o) { return KSMFirma_FirmarFicheroImagen(lote.contenedor.c_str(), o, 3, "FIRMA") == 0; }
bool Comprobar1(int o) { return KSMFirma_ComprobarFicheroImagen(lote.contenedor.c_str(), o, "FIRMA") == 1; }

void SellarYComprobar(benchmark::State& s) {
    CadaDocumento(s, [](int o) { return Sellar1(o) && Comprobar1(o); }, "sello o comprobacion fallidos");
}
void Sellar(benchmark::State& s) { CadaDocumento(s, Sellar1, "sello fallido"); }
// The seals are first made with this run's own key: with the runs
// interleaved, the last ones in the container may be another key's.
void Comprobar(benchmark::State& s) {
    UsarClave(s);
    for (long o : lote.offsets)
        if (!Sellar1(int(o))) return Fallo(s, "sello fallido");
    CadaDocumento(s, Comprobar1, "comprobacion fallida");
}

// The peer: the four MD5 digests per document, bytes in memory.
void SoloMd5(benchmark::State& s) {
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    unsigned char r[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : s)
        for (int vez = 0; vez < 2; ++vez)
            for (const auto& d : lote.datos) {
                EVP_Digest(d.data(), d.size(), r, &n, md5, nullptr);
                benchmark::DoNotOptimize(r);
            }
    EVP_MD_free(md5);
    s.SetItemsProcessed(int64_t(s.iterations()) * kDocumentos);
}

// Fixed costs of every call: loading the key, and a firma of nothing.
void CargarClave(benchmark::State& s) {
    for (auto _ : s) {
        KSM_ClaveFirma clave(lote.clave[s.range(0)]);
        benchmark::DoNotOptimize(&clave);
    }
}

void FirmaVacia(benchmark::State& s) {
    UsarClave(s);
    unsigned char f[KSMFIRMA_LONGITUD_FIRMA];
    int n = 0;
    for (auto _ : s)
        if (KSMFirma_GenerarFirma(nullptr, 0, f, &n) != 0) return Fallo(s, "firma fallida");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Preparar();
    std::size_t bytes = 0;
    for (const auto& d : lote.datos) bytes += d.size();
    std::printf("Contenedor de %d documentos: %.1f MB, %.1f KB de datos de imagen por documento\n", kDocumentos,
                double(fs::file_size(lote.contenedor)) / 1e6, double(bytes) / kDocumentos / 1e3);
    const char* bits[] = {"512", "2048"};
    for (int i = 0; i < 2; ++i) {
        const std::string b = bits[i];
        benchmark::RegisterBenchmark(("sellar_y_comprobar/" + b).c_str(), SellarYComprobar)
            ->Arg(i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("sellar/" + b).c_str(), Sellar)->Arg(i)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("comprobar/" + b).c_str(), Comprobar)->Arg(i)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("cargar_clave/" + b).c_str(), CargarClave)->Arg(i)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("firma_vacia/" + b).c_str(), FirmaVacia)->Arg(i)->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("md5_solo", SoloMd5)->Unit(benchmark::kMillisecond);
    comun::Tiempos informe(comun::Tiempos::Reloj::Cpu);
    benchmark::RunSpecifiedBenchmarks(&informe);

    const double md5 = informe.De("md5_solo");
    std::printf("\nPor documento (tiempo de CPU; MD5 solo: %.1f us)\n", md5 / kDocumentos * 1e3);
    for (int i = 0; i < 2; ++i) {
        const std::string b = bits[i];
        for (const char* op : {"sellar_y_comprobar", "sellar", "comprobar"}) {
            const std::string nombre = std::string(op) + "/" + b + "/" + std::to_string(i);
            const double t = informe.De(nombre);
            if (t > 0)
                std::printf("  clave de %4s bits  %-19s %8.1f us   ratio frente a MD5 solo: %s\n", b.c_str(), op,
                            t / kDocumentos * 1e3, informe.RatioTexto(nombre, "md5_solo", "%6.2f").c_str());
        }
    }
    std::error_code ec;
    fs::remove_all(lote.carpeta, ec);
    benchmark::Shutdown();
    return 0;
}
