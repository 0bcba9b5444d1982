// The per-cheque pipeline on one thread (KESMO_HILOS=1): a grey 200 dpi
// cheque front (1700 x 800, made from the real book-page scan, turned by
// 1.5 degrees) thresholded, its skew measured and straightened, cropped to
// its content, stored in Group 4 and sealed; KESMO's classes against the
// same steps done with leptonica, libtiff and OpenSSL.
//
//   step        KESMO                                leptonica / libtiff / OpenSSL
//   threshold   UmbralizadoLocal (32 x 32 window)    pixSauvolaBinarize (33 x 33);
//                                                    also pixAdaptThresholdToBinary
//   skew        KSM_InclinacionPrecisa::             pixFindSkew
//               MedirEnEsteHilo (work buffers kept
//               by the thread, as in cleaning)
//   rotation    FILTRO_Rotacion (on a copy)          pixRotate(L_ROTATE_SAMPLING)
//   crop        BuscarCorteBlanco (10) and the copy  column and row counts (10),
//                                                    pixClipRectangle
//   store       a new container, one document,       a Group 4 TIFF in memory
//               the front in Group 4 (KSM_Fichero)   (pixWriteMemTiff: libtiff),
//                                                    written to a file
//   seal        KSMFirma_FirmarFicheroImagen of the  MD5 + RSA signature
//               front (reads it back, writes the     (EVP_DigestSign) of the
//               seal into the user data)             TIFF bytes in memory
//
// Both sides sign with the same 2048-bit key (kesmo_clave's size); both
// rotate only when the measure is trusted and at least 0.05 degrees.
// "pipeline" runs the whole chain as the tools do (the cleaning steps
// through KSM_Limpieza's LimpiarDocumento, lines left); every step is also
// timed alone on the previous step's output of its own side. Warm, KESMO's
// threshold writes into the previous call's image; cold, a new one every
// call (leptonica always makes new images). The ratios (leptonica time /
// KESMO time, medians of CPU time: above 1 means KESMO is faster) are
// printed at the end.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FILTRO_Rotacion.h"
#include "KESMOFirma.h"
#include "KSM_Bandas.h"
#include "KSM_BuscarCorte.h"
#include "KSM_ClaveFirma.h"
#include "KSM_Fichero.h"
#include "KSM_InclinacionPrecisa.h"
#include "KSM_Limpieza.h"
#include "KSM_Umbralizado.h"
#include "comun.h"
#include "comun_leptonica.h"

namespace {

namespace fs = std::filesystem;

constexpr int kVentana = 5;             // 2^5 = 32 pixels
constexpr int kMitadSauvola = 16;       // 33 x 33
constexpr float kFactorSauvola = 0.35f;
constexpr int kUmbralCorte = 10;
constexpr float kConfianzaLeptonica = 3.0f;  // as pixDeskew trusts a measure
constexpr float kGradoARadian = 3.14159265f / 180.0f;

struct Entorno {
    fs::path carpeta;
    std::string contenedor, tiff, clave;
    std::unique_ptr<KSM_ImagenGris> gris;
    PIX* pix_gris = nullptr;
    EVP_PKEY* clave_openssl = nullptr;
    std::array<int, 256> tabla{};
    // Each side's output of every step, the input of the next one timed alone.
    std::unique_ptr<KSM_Imagen> bn, girada, recortada;
    float angulo_kesmo = 0;
    PIX *pix_bn = nullptr, *pix_girada = nullptr, *pix_recortada = nullptr;
    float angulo_leptonica = 0;
    std::vector<uint8_t> tiff_g4;
};
Entorno e;

void Preparar() {
    e.carpeta = fs::temp_directory_path() / ("kesmo-bench-cheque-" + std::to_string(::getpid()));
    fs::create_directories(e.carpeta);
    e.contenedor = (e.carpeta / "cheque.img").string();
    e.tiff = (e.carpeta / "cheque.tif").string();
    e.clave = (e.carpeta / "firma.pem").string();
    KSM_ClaveFirma::Crear(e.clave, KSM_ClaveFirma::kBitsNuevas);
    ::setenv("KESMOFIRMA_CLAVE", e.clave.c_str(), 1);
    if (std::FILE* f = std::fopen(e.clave.c_str(), "rb")) {
        e.clave_openssl = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        std::fclose(f);
    }
    if (e.clave_openssl == nullptr) throw std::runtime_error("no se lee la clave " + e.clave);
    e.tabla = TablaDeTonos();
    e.gris = comun::ChequeGris(1.5f, 300);
    e.pix_gris = comun::ComoPix(*e.gris);
}

void Limpiar() {
    std::error_code ec;
    fs::remove_all(e.carpeta, ec);
    for (PIX** p : {&e.pix_gris, &e.pix_bn, &e.pix_girada, &e.pix_recortada}) pixDestroy(p);
    EVP_PKEY_free(e.clave_openssl);
}

// ---- KESMO's steps -------------------------------------------------------

bool Girar(const KSM_InclinacionPrecisa::Medida& m) {
    return m.fiable && (m.angulo >= kGiroMinimo || m.angulo <= -kGiroMinimo);
}

KSM_Rect Corte(const KSM_Imagen& pagina) {
    KSM_Rect r = BuscarCorteBlanco(pagina, kUmbralCorte);
    return r.vacio ? KSM_Rect(0, 0, pagina.Ancho() - 1, pagina.Alto() - 1) : r;
}

// A new container with one document, the front in Group 4; its offset.
long GuardarKesmo(const KSM_Imagen& anverso) {
    KSM_Fichero f;
    f.Abrir(e.contenedor, a_escribir, f_vorn);
    f.EmpezarDocumento();
    f.GuardarImagen(anverso, mc_ccitt4, 0);
    const long offset = f.UltimoOffset();
    f.Cerrar();
    return offset;
}

bool SellarKesmo(long offset) {
    return KSMFirma_FirmarFicheroImagen(e.contenedor.c_str(), static_cast<int>(offset), 1, "FIRMA") == 0;
}

// ---- the peer's steps ------------------------------------------------------

// Sauvola's local threshold, or with `adaptativo` leptonica's cheaper
// background-normalised one (pixAdaptThresholdToBinary).
PIX* UmbralLeptonica(PIX* gris, bool adaptativo = false) {
    if (adaptativo) return pixAdaptThresholdToBinary(gris, nullptr, 1.0f);
    PIX* bn = nullptr;
    pixSauvolaBinarize(gris, kMitadSauvola, kFactorSauvola, 1, nullptr, nullptr, nullptr, &bn);
    return bn;
}

bool GirarLeptonica(float angulo, float confianza) {
    return confianza >= kConfianzaLeptonica && std::fabs(angulo) >= kGiroMinimo;
}

// First and last index holding at least kUmbralCorte ink pixels; false when
// they do not make a span.
bool Extremos(NUMA* cuentas, int& desde, int& hasta) {
    const int n = numaGetCount(cuentas);
    desde = -1;
    hasta = -1;
    for (int i = 0; i < n; ++i) {
        l_int32 v = 0;
        numaGetIValue(cuentas, i, &v);
        if (v < kUmbralCorte) continue;
        if (desde < 0) desde = i;
        hasta = i;
    }
    return desde >= 0 && desde < hasta;
}

PIX* RecortarLeptonica(PIX* pagina) {
    NUMA* columnas = pixCountPixelsByColumn(pagina);
    NUMA* filas = pixCountPixelsByRow(pagina, nullptr);
    int x0, x1, y0, y1;
    const bool hay = Extremos(columnas, x0, x1) && Extremos(filas, y0, y1);
    numaDestroy(&columnas);
    numaDestroy(&filas);
    if (!hay) return pixCopy(nullptr, pagina);
    BOX* caja = boxCreate(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    PIX* r = pixClipRectangle(pagina, caja, nullptr);
    boxDestroy(&caja);
    return r;
}

// The Group 4 TIFF made in memory and written to its file; its bytes stay
// in `tiff` for the signature.
bool GuardarLeptonica(PIX* anverso, std::vector<uint8_t>& tiff) {
    l_uint8* datos = nullptr;
    size_t n = 0;
    if (pixWriteMemTiff(&datos, &n, anverso, IFF_TIFF_G4) != 0) return false;
    tiff.assign(datos, datos + n);
    lept_free(datos);
    std::FILE* f = std::fopen(e.tiff.c_str(), "wb");
    if (f == nullptr) return false;
    const bool escrito = std::fwrite(tiff.data(), 1, tiff.size(), f) == tiff.size();
    return std::fclose(f) == 0 && escrito;
}

bool SellarLeptonica(const std::vector<uint8_t>& datos) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char firma[1024];
    size_t n = sizeof firma;
    const bool bien = ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, EVP_md5(), nullptr, e.clave_openssl) == 1 &&
                      EVP_DigestSign(ctx, firma, &n, datos.data(), datos.size()) == 1;
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(firma);
    return bien;
}

// ---- the whole chain -------------------------------------------------------

void CadenaKesmo(benchmark::State& s) {
    const bool frio = comun::Frio();
    auto bn = std::make_unique<KSM_Imagen>();
    KSM_OpcionesLimpieza opciones;
    opciones.quitar_lineas = false;
    for (auto _ : s) {
        if (frio) bn = std::make_unique<KSM_Imagen>();
        UmbralizadoLocal(*e.gris, *bn, e.tabla.data(), kVentana);
        const KSM_Limpio limpio = LimpiarDocumento(*bn, opciones);
        if (!SellarKesmo(GuardarKesmo(*limpio.imagen))) return s.SkipWithError("sello fallido");
    }
}

void CadenaLeptonica(benchmark::State& s, bool adaptativo) {
    std::vector<uint8_t> tiff;
    for (auto _ : s) {
        if (comun::Frio()) tiff = std::vector<uint8_t>();
        PIX* bn = UmbralLeptonica(e.pix_gris, adaptativo);
        l_float32 angulo = 0, confianza = 0;
        pixFindSkew(bn, &angulo, &confianza);
        PIX* recta = GirarLeptonica(angulo, confianza)
                         ? pixRotate(bn, angulo * kGradoARadian, L_ROTATE_SAMPLING, L_BRING_IN_WHITE, 0, 0)
                         : pixClone(bn);
        PIX* recortada = RecortarLeptonica(recta);
        const bool bien = GuardarLeptonica(recortada, tiff) && SellarLeptonica(tiff);
        for (PIX* p : {bn, recta, recortada}) pixDestroy(&p);
        if (!bien) return s.SkipWithError("TIFF o firma fallidos");
    }
}

// ---- every step alone ------------------------------------------------------

void UmbralKesmo(benchmark::State& s) {
    auto bn = std::make_unique<KSM_Imagen>();
    for (auto _ : s) {
        if (comun::Frio()) bn = std::make_unique<KSM_Imagen>();
        UmbralizadoLocal(*e.gris, *bn, e.tabla.data(), kVentana);
        benchmark::DoNotOptimize(bn->datos);
    }
}

void UmbralPeer(benchmark::State& s, bool adaptativo) {
    for (auto _ : s) {
        PIX* bn = UmbralLeptonica(e.pix_gris, adaptativo);
        benchmark::DoNotOptimize(bn);
        pixDestroy(&bn);
    }
}

void InclinacionKesmo(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(KSM_InclinacionPrecisa::MedirEnEsteHilo(*e.bn));  // as LimpiarDocumento
}

void InclinacionPeer(benchmark::State& s) {
    l_float32 a = 0, c = 0;
    for (auto _ : s) {
        pixFindSkew(e.pix_bn, &a, &c);
        benchmark::DoNotOptimize(a);
    }
}

void GiroKesmo(benchmark::State& s) {
    for (auto _ : s) {
        auto pagina = std::make_unique<KSM_Imagen>(*e.bn);  // LimpiarDocumento turns a copy
        FILTRO_Rotacion(e.angulo_kesmo, pagina->Ancho() / 2, pagina->Alto() / 2).Aplicar(pagina.get(), nullptr);
        benchmark::DoNotOptimize(pagina->datos);
    }
}

void GiroPeer(benchmark::State& s) {
    for (auto _ : s) {
        PIX* r = pixRotate(e.pix_bn, e.angulo_leptonica * kGradoARadian, L_ROTATE_SAMPLING, L_BRING_IN_WHITE, 0, 0);
        benchmark::DoNotOptimize(r);
        pixDestroy(&r);
    }
}

void CorteKesmo(benchmark::State& s) {
    for (auto _ : s) {
        KSM_Imagen recorte(e.girada.get(), Corte(*e.girada));
        benchmark::DoNotOptimize(recorte.datos);
    }
}

void CortePeer(benchmark::State& s) {
    for (auto _ : s) {
        PIX* r = RecortarLeptonica(e.pix_girada);
        benchmark::DoNotOptimize(r);
        pixDestroy(&r);
    }
}

void G4Kesmo(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(GuardarKesmo(*e.recortada));
}

void G4Peer(benchmark::State& s) {
    std::vector<uint8_t> tiff;
    for (auto _ : s) {
        if (comun::Frio()) tiff = std::vector<uint8_t>();
        if (!GuardarLeptonica(e.pix_recortada, tiff)) return s.SkipWithError("TIFF fallido");
    }
}

void SelloKesmo(benchmark::State& s) {
    const long offset = GuardarKesmo(*e.recortada);
    for (auto _ : s)
        if (!SellarKesmo(offset)) return s.SkipWithError("sello fallido");
}

void SelloPeer(benchmark::State& s) {
    for (auto _ : s)
        if (!SellarLeptonica(e.tiff_g4)) return s.SkipWithError("firma fallida");
}

// Each side's chain once, untimed: the inputs of the steps timed alone, and
// what each side found (printed, so the two sides are seen to agree).
void Encadenar() {
    e.bn = std::make_unique<KSM_Imagen>();
    UmbralizadoLocal(*e.gris, *e.bn, e.tabla.data(), kVentana);
    const auto m = KSM_InclinacionPrecisa::MedirEnEsteHilo(*e.bn);
    e.angulo_kesmo = m.angulo;
    e.girada = std::make_unique<KSM_Imagen>(*e.bn);
    if (Girar(m)) FILTRO_Rotacion(m.angulo, e.bn->Ancho() / 2, e.bn->Alto() / 2).Aplicar(e.girada.get(), nullptr);
    e.recortada = std::make_unique<KSM_Imagen>(e.girada.get(), Corte(*e.girada));

    e.pix_bn = UmbralLeptonica(e.pix_gris);
    l_float32 confianza = 0;
    pixFindSkew(e.pix_bn, &e.angulo_leptonica, &confianza);
    e.pix_girada = GirarLeptonica(e.angulo_leptonica, confianza)
                       ? pixRotate(e.pix_bn, e.angulo_leptonica * kGradoARadian, L_ROTATE_SAMPLING,
                                   L_BRING_IN_WHITE, 0, 0)
                       : pixCopy(nullptr, e.pix_bn);
    e.pix_recortada = RecortarLeptonica(e.pix_girada);
    if (!GuardarLeptonica(e.pix_recortada, e.tiff_g4)) throw std::runtime_error("TIFF fallido");
    const long offset = GuardarKesmo(*e.recortada);
    std::vector<uint8_t> g4;
    {
        KSM_Fichero f;
        f.Abrir(e.contenedor, a_leer, f_null);
        f.LeerDatosIMG(offset, g4);
    }
    std::printf("Cheque gris %dx%d a %d ppp, girado 1.5 grados\n", e.gris->Ancho(), e.gris->Alto(), e.gris->DPI());
    std::printf("  KESMO:     inclinacion %+.2f (confianza %.1f%s), recorte %dx%d, Group 4 %zu bytes\n", m.angulo,
                m.confianza, m.fiable ? "" : ", no fiable", e.recortada->Ancho(), e.recortada->Alto(), g4.size());
    std::printf("  leptonica: inclinacion %+.2f (confianza %.1f), recorte %dx%d, TIFF Group 4 %zu bytes\n",
                e.angulo_leptonica, confianza, pixGetWidth(e.pix_recortada), pixGetHeight(e.pix_recortada),
                e.tiff_g4.size());
}

void CadenaSauvola(benchmark::State& s) { CadenaLeptonica(s, false); }
void CadenaAdaptativa(benchmark::State& s) { CadenaLeptonica(s, true); }
void UmbralSauvola(benchmark::State& s) { UmbralPeer(s, false); }
void UmbralAdaptativo(benchmark::State& s) { UmbralPeer(s, true); }

// A step: KESMO's run "KESMO/<paso>" against the peer's "leptonica/<nombre>"
// (the peer's second threshold is timed against the same KESMO run).
struct Paso {
    const char* paso;
    const char* nombre;
    void (*kesmo)(benchmark::State&);
    void (*par)(benchmark::State&);
};

const Paso kPasos[] = {
    {"cadena", "cadena", CadenaKesmo, CadenaSauvola},
    {"cadena", "cadena_adapt", nullptr, CadenaAdaptativa},
    {"umbral", "umbral", UmbralKesmo, UmbralSauvola},
    {"umbral", "umbral_adapt", nullptr, UmbralAdaptativo},
    {"inclinacion", "inclinacion", InclinacionKesmo, InclinacionPeer},
    {"giro", "giro", GiroKesmo, GiroPeer},
    {"recorte", "recorte", CorteKesmo, CortePeer},
    {"g4", "g4", G4Kesmo, G4Peer},
    {"sello", "sello", SelloKesmo, SelloPeer},
};

}  // namespace

int main(int argc, char** argv) {
    setLeptDebugOK(0);
    setMsgSeverity(L_SEVERITY_ERROR);
    KSM_FijarHilos(1);
    benchmark::Initialize(&argc, argv);
    Preparar();
    Encadenar();
    for (const Paso& p : kPasos) {
        if (p.kesmo != nullptr)
            benchmark::RegisterBenchmark((std::string("KESMO/") + p.paso).c_str(), p.kesmo)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("leptonica/") + p.nombre).c_str(), p.par)
            ->Unit(benchmark::kMillisecond);
    }
    comun::Tiempos registro(comun::Tiempos::Reloj::Cpu);
    benchmark::RunSpecifiedBenchmarks(&registro);
    std::printf("\nratio = leptonica/libtiff/OpenSSL time / KESMO time (above 1: KESMO faster), medians of CPU time, "
                "one thread both\n");
    comun::ImprimirModo();
    for (const Paso& p : kPasos)
        std::printf("  %-13s KESMO %7.3f ms   peer %7.3f ms   ratio %s\n", p.nombre,
                    registro.De(std::string("KESMO/") + p.paso), registro.De(std::string("leptonica/") + p.nombre),
                    registro.RatioTexto(std::string("leptonica/") + p.nombre, std::string("KESMO/") + p.paso).c_str());
    Limpiar();
    benchmark::Shutdown();
    return 0;
}
