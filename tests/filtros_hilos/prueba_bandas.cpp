// Row bands over threads: the local threshold, the reductions and the
// labelling give the same bytes with 1, 2, 3 and 5 threads on pages large
// enough to be split; the band runner itself, in a child made by fork too; a
// reused threshold result and a reused label map.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../comun/escaneos.h"
#include "KSM_Bandas.h"
#include "KSM_Etiquetado.h"
#include "KSM_Reducir.h"
#include "KSM_Umbralizado.h"

namespace {

// Restores automatic thread counts when a test ends.
class ConHilos : public ::testing::Test {
protected:
    void TearDown() override { KSM_FijarHilos(0); }
};

std::vector<uint8_t> Pixeles(const KSM_Imagen& img) {
    return std::vector<uint8_t>(img.datos, img.datos + static_cast<size_t>(img.bytes_por_fila) * img.Alto());
}

// A grey page of 2131 x 1879 (odd width, 4 million pixels) from two copies
// of the real book-page scan side by side, with some noise.
const KSM_ImagenGris& PaginaGris() {
    static const std::unique_ptr<KSM_ImagenGris> pagina = [] {
        const auto libro = comun::LeerJpegGris(comun::RutaEscaneo("lucasta.047.jpg"), 300);
        auto p = std::make_unique<KSM_ImagenGris>(2131, libro->Alto(), 300, 0);
        std::mt19937 gen(3);
        for (int y = 0; y < p->Alto(); ++y)
            for (int x = 0; x < p->Ancho(); ++x) {
                const int v = libro->filas[y][x % libro->Ancho()] + static_cast<int>(gen() % 21) - 10;
                p->filas[y][x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
        return p;
    }();
    return *pagina;
}

const int kHilos[] = {2, 3, 5};

TEST_F(ConHilos, BandasCubrenLasFilasUnaVez) {
    for (int bandas : {1, 2, 3, 7}) {
        std::vector<std::atomic<int>> vistas(100);
        std::atomic<int> en_llamada{0};
        KSM_EnBandas(bandas, 100, [&](int b, int64_t desde, int64_t hasta) {
            EXPECT_GE(b, 0);
            EXPECT_LT(b, bandas);
            for (int64_t y = desde; y < hasta; ++y) ++vistas[static_cast<size_t>(y)];
            ++en_llamada;
        });
        EXPECT_EQ(en_llamada.load(), bandas);
        for (auto& v : vistas) EXPECT_EQ(v.load(), 1);
    }
    // More bands than rows: one band per row.
    std::atomic<int> llamadas{0};
    KSM_EnBandas(8, 3, [&](int, int64_t desde, int64_t hasta) {
        EXPECT_EQ(hasta - desde, 1);
        ++llamadas;
    });
    EXPECT_EQ(llamadas.load(), 3);
}

TEST_F(ConHilos, ExcepcionDeUnaBandaLlegaAlLlamador) {
    std::atomic<int> terminadas{0};
    EXPECT_THROW(KSM_EnBandas(3, 30,
                              [&](int b, int64_t, int64_t) {
                                  ++terminadas;
                                  if (b == 2) throw KSM_Excepcion("O", "M", "fallo de la banda");
                              }),
                 KSM_Excepcion);
    EXPECT_EQ(terminadas.load(), 3);  // every band ran to its end before the rethrow
}

// The band threads kept from one operation to the next are the parent's:
// a child made by fork works its bands with threads of its own.
TEST_F(ConHilos, UnHijoDeForkTrabajaSusBandas) {
    KSM_FijarHilos(2);
    const auto tabla = TablaDeTonos();
    KSM_Imagen padre;
    UmbralizadoLocal(PaginaGris(), padre, tabla.data(), 5);  // leaves the band threads waiting
    const pid_t hijo = ::fork();
    ASSERT_NE(hijo, -1);
    if (hijo == 0) {
        // Each band marks its own rows; a band nobody takes leaves its rows at 0.
        std::vector<std::atomic<int>> filas(1000);
        KSM_EnBandas(2, 1000, [&](int, int64_t a, int64_t b) {
            for (int64_t y = a; y < b; ++y) ++filas[static_cast<size_t>(y)];
        });
        KSM_Imagen otra;
        UmbralizadoLocal(PaginaGris(), otra, tabla.data(), 5);
        const bool bien = std::all_of(filas.begin(), filas.end(), [](const auto& f) { return f.load() == 1; }) &&
                          Pixeles(otra) == Pixeles(padre);
        ::_exit(bien ? 0 : 1);
    }
    int estado = 0;
    // A child waiting for threads it does not have would never end: give it 60 s.
    for (int i = 0; i < 600 && ::waitpid(hijo, &estado, WNOHANG) == 0; ++i) ::usleep(100000);
    if (::waitpid(hijo, &estado, WNOHANG) == 0) {
        ::kill(hijo, SIGKILL);
        ::waitpid(hijo, &estado, 0);
        FAIL() << "the child did not end";
    }
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 0);
}

TEST_F(ConHilos, NumeroDeBandas) {
    KSM_FijarHilos(2);
    EXPECT_EQ(KSM_HilosDeTrabajo(), 2);
    EXPECT_EQ(KSM_Bandas(1000, kPixelesParaHilos - 1), 1);  // small images stay on one thread
    EXPECT_EQ(KSM_Bandas(1000, kPixelesParaHilos), 2);
    EXPECT_EQ(KSM_Bandas(1, kPixelesParaHilos), 1);
    KSM_FijarHilos(1);
    EXPECT_EQ(KSM_Bandas(3508, 2480 * 3508), 1);
    KSM_FijarHilos(0);
    EXPECT_GE(KSM_HilosDeTrabajo(), 1);
    EXPECT_LE(KSM_HilosDeTrabajo(), kMaxHilos);
}

TEST_F(ConHilos, UmbralizadoLocalIgualConCualquierNumeroDeHilos) {
    const auto tabla = TablaDeTonos();
    for (int ventana : {5, 3}) {
        KSM_FijarHilos(1);
        KSM_Imagen uno;
        UmbralizadoLocal(PaginaGris(), uno, tabla.data(), ventana);
        for (int h : kHilos) {
            KSM_FijarHilos(h);
            KSM_Imagen varios;
            UmbralizadoLocal(PaginaGris(), varios, tabla.data(), ventana);
            EXPECT_EQ(Pixeles(varios), Pixeles(uno)) << h << " hilos, ventana " << ventana;
        }
    }
}

// A result image used again (other size before, or the same size holding
// other pixels, another resolution, origin and background) ends as a new one.
TEST_F(ConHilos, ResultadoReutilizadoIgualQueUnoNuevo) {
    const auto tabla = TablaDeTonos();
    KSM_Imagen nuevo;
    UmbralizadoLocal(PaginaGris(), nuevo, tabla.data(), 5);
    KSM_Imagen reutilizado(PaginaGris().Ancho(), PaginaGris().Alto(), 1, 72, 96);
    std::memset(reutilizado.datos, 0xA5, static_cast<size_t>(reutilizado.bytes_por_fila) * reutilizado.Alto());
    reutilizado.origen = KSM_Punto(5, 6);
    uint8_t* const buffer = reutilizado.datos;
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        UmbralizadoLocal(PaginaGris(), reutilizado, tabla.data(), 5);
        EXPECT_EQ(reutilizado.datos, buffer);  // written over, not allocated again
        EXPECT_EQ(Pixeles(reutilizado), Pixeles(nuevo));
        EXPECT_EQ(std::vector<uint8_t>(reutilizado.bmi, reutilizado.bmi + 48),
                  std::vector<uint8_t>(nuevo.bmi, nuevo.bmi + 48));
        EXPECT_EQ(reutilizado.DPIX(), 300);
        EXPECT_EQ(reutilizado.DPIY(), 300);
        EXPECT_EQ(reutilizado.DPI(), 300);
        EXPECT_EQ(reutilizado.que_es_fondo, 0);
        EXPECT_EQ(reutilizado.tinta, 1);
        EXPECT_EQ(reutilizado.origen.x, 0);
        EXPECT_EQ(reutilizado.origen.y, 0);
    }
    // The global threshold and the direct version reuse it the same way.
    KSM_Imagen global_nuevo;
    UmbralizadoGlobal(PaginaGris(), global_nuevo, 128);
    std::memset(reutilizado.datos, 0xFF, static_cast<size_t>(reutilizado.bytes_por_fila) * reutilizado.Alto());
    UmbralizadoGlobal(PaginaGris(), reutilizado, 128);
    EXPECT_EQ(Pixeles(reutilizado), Pixeles(global_nuevo));
    // A result whose buffer another image shows is not written over.
    KSM_Imagen vista;
    reutilizado.CompartirBitmap(vista);
    const std::vector<uint8_t> antes = Pixeles(vista);
    UmbralizadoGlobal(PaginaGris(), reutilizado, 50);
    EXPECT_EQ(Pixeles(vista), antes);
    EXPECT_NE(reutilizado.datos, vista.datos);
}

TEST_F(ConHilos, ReduccionesIgualesConCualquierNumeroDeHilos) {
    const KSM_ImagenGris& gris = PaginaGris();
    auto bn = std::make_unique<KSM_Imagen>(gris.Ancho(), gris.Alto(), 0, 300, 0);
    auto color = std::make_unique<KSM_ImagenColor>(gris.Ancho(), gris.Alto(), 300, 0);
    for (int y = 0; y < gris.Alto(); ++y)
        for (int x = 0; x < gris.Ancho(); ++x) {
            const uint8_t v = gris.filas[y][x];
            if (v < 128) bn->filas[y][x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            color->filas[y][3 * x] = v;
            color->filas[y][3 * x + 1] = static_cast<uint8_t>(255 - v);
            color->filas[y][3 * x + 2] = static_cast<uint8_t>(v ^ 0x5A);
        }
    struct Caso {
        const KSM_Imagen* fuente;
        int ancho, alto;
    };
    const int w = gris.Ancho(), h = gris.Alto();
    const Caso casos[] = {{&gris, w / 2, h / 2}, {&gris, 710, 626},       {&gris, w * 7 / 10, h * 7 / 10},
                          {&gris, w / 3, h},     {bn.get(), 710, 626},     {bn.get(), w / 2, h / 2},
                          {color.get(), 710, 626}, {color.get(), w / 4, h / 4}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.fuente->BitsPorPixel()) + " bits a " + std::to_string(c.ancho) + " x " +
                     std::to_string(c.alto));
        KSM_FijarHilos(1);
        const auto uno = KSM_Reducir(*c.fuente, c.ancho, c.alto);
        for (int hilos : kHilos) {
            KSM_FijarHilos(hilos);
            const auto varios = KSM_Reducir(*c.fuente, c.ancho, c.alto);
            EXPECT_EQ(Pixeles(*varios), Pixeles(*uno)) << hilos << " hilos";
        }
    }
}

TEST_F(ConHilos, EtiquetadoIgualConCualquierNumeroDeHilos) {
    const auto feyn = comun::LeerTiffBN(comun::RutaEscaneo("feyn.tif"), 300);
    // Random ink with long vertical strokes crossing every band border, ink 0.
    auto aleatoria = std::make_unique<KSM_Imagen>(2001, 1999, 1, 300, 0);
    std::mt19937 gen(11);
    for (int y = 0; y < aleatoria->Alto(); ++y)
        for (int b = 0; b < aleatoria->bytes_por_fila; ++b)
            aleatoria->filas[y][b] = static_cast<uint8_t>(gen() | gen());
    for (int y = 0; y < aleatoria->Alto(); ++y) aleatoria->EscribirPixel(1000, y, 0);
    for (const KSM_Imagen* img : {static_cast<const KSM_Imagen*>(feyn.get()), static_cast<const KSM_Imagen*>(aleatoria.get())})
        for (int conectividad : {4, 8}) {
            KSM_FijarHilos(1);
            std::vector<int32_t> mapa_uno;
            std::vector<KSM_Rect> cajas_uno;
            const int n_uno = EtiquetarConCajas(*img, conectividad, mapa_uno, cajas_uno);
            const auto areas_uno = KSM_Etiquetado(*img, conectividad).Areas();
            for (int hilos : {2, 5}) {
                KSM_FijarHilos(hilos);
                std::vector<int32_t> mapa;
                std::vector<KSM_Rect> cajas;
                EXPECT_EQ(EtiquetarConCajas(*img, conectividad, mapa, cajas), n_uno);
                EXPECT_TRUE(mapa == mapa_uno) << hilos << " hilos, conectividad " << conectividad;
                ASSERT_EQ(cajas.size(), cajas_uno.size());
                for (size_t k = 0; k < cajas.size(); ++k) EXPECT_TRUE(cajas[k] == cajas_uno[k]) << k;
                EXPECT_EQ(KSM_Etiquetado(*img, conectividad).Areas(), areas_uno);
            }
        }
}

// A map vector that held the labels of another page (larger, smaller or of
// the same size) comes out the same as a new one, on one band and on two.
TEST_F(ConHilos, EtiquetadoEnMapaReutilizado) {
    const auto feyn = comun::LeerTiffBN(comun::RutaEscaneo("feyn.tif"), 300);
    auto aleatoria = std::make_unique<KSM_Imagen>(2001, 1999, 0, 300, 0);
    std::mt19937 gen(5);
    for (int y = 0; y < aleatoria->Alto(); ++y)
        for (int b = 0; b < aleatoria->bytes_por_fila; ++b) aleatoria->filas[y][b] = static_cast<uint8_t>(gen());
    for (int hilos : {1, 2}) {
        KSM_FijarHilos(hilos);
        std::vector<int32_t> mapa;
        std::vector<KSM_Rect> cajas;
        // Each step: image, connectivity; the map keeps what the step before left.
        const std::pair<const KSM_Imagen*, int> pasos[] = {
            {aleatoria.get(), 8}, {feyn.get(), 4}, {feyn.get(), 8}, {aleatoria.get(), 4}};
        for (const auto& [img, conectividad] : pasos) {
            const int n = EtiquetarConCajas(*img, conectividad, mapa, cajas);
            std::vector<int32_t> nuevo;
            std::vector<KSM_Rect> cajas_nuevas;
            EXPECT_EQ(EtiquetarConCajas(*img, conectividad, nuevo, cajas_nuevas), n);
            EXPECT_TRUE(mapa == nuevo) << img->Ancho() << " x " << img->Alto() << ", conectividad " << conectividad
                                       << ", " << hilos << " hilos";
            EXPECT_TRUE(cajas == cajas_nuevas);
        }
    }
}

}  // namespace
