// Tests of when the platform unloads a component library: never while an
// image made by its code is alive (a page outlives the file component that
// read it), never while another thread still works with it, and a stress
// run of several threads creating, using, releasing and unloading in a loop.
// KESMO_ITERACIONES sets the stress run's iterations per thread.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KSM_Imagen.h"
#include "componentes_hilo.h"

namespace {

const std::string kPagina = std::string(KESMO_TESTDATA) + "/scans/form1.tif";  // 390 x 516, 1 bit
const std::string kPequena = std::string(KESMO_TESTDATA) + "/formats/miniswhite-1c-1b.tiff";  // 157 x 151

class Descarga : public ComponentesRegistrados {
protected:
    void SetUp() override {
        ComponentesRegistrados::SetUp();
        ASSERT_EQ(KSM_Inicializar(), S_OK);
    }
};

// Whether the library at ruta is mapped in the process now.
bool Cargada(const char* ruta) {
    void* h = ::dlopen(ruta, RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) ::dlclose(h);
    return h != nullptr;
}

// The filter library's band threads in the process now.
int Hilos() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string nombre;
            n += std::getline(comm, nombre) && nombre == "kesmo-bandas";
        }
        ::closedir(d);
    }
    return n;
}

// Waits up to a second for the process to have `n` band threads (a joined
// thread may still be listed for a moment); the count then.
int EsperarHilos(int n) {
    for (int i = 0; i < 100 && Hilos() != n; ++i) ::usleep(10000);
    return Hilos();
}

// A grey image of ancho x alto and an empty image for a result; nulls when
// either cannot be made.
std::pair<Ref<IKSM_Imagen_COM>, Ref<IKSM_Imagen_COM>> GrisYResultado(long ancho, long alto) {
    Ref<IKSM_Imagen_COM> gris = CrearImagen();
    Ref<IKSM_Imagen_COM> resultado = CrearImagen();
    if (!gris || !resultado || gris->Crear(ancho, alto, 200, 8) != S_OK) return {};
    return {std::move(gris), std::move(resultado)};
}

long Ancho(IKSM_Imagen_COM* c) {
    long ancho = -1;
    return c->get_Ancho(&ancho) == S_OK ? ancho : -1;
}

// A file component opened on the page, or null.
Ref<IKSM_Fichero_COM> FicheroDeLaPagina() {
    Ref<IKSM_Fichero_COM> fichero = CrearFichero();
    KSM_Bstr nombre(kPagina);
    if (!fichero || fichero->Abrir(nombre.get(), a_leer, f_null) != S_OK) return Ref<IKSM_Fichero_COM>();
    return fichero;
}

// The page read into `imagen` by a file component that is released
// afterwards; false when reading failed.
bool LeerPagina(IKSM_Imagen_COM* imagen) {
    Ref<IKSM_Fichero_COM> fichero = FicheroDeLaPagina();
    return fichero && fichero->LeerImagen(0, imagen, 0) == S_OK && fichero.Soltar() == 0;
}

// The page as a handle the caller owns, from a file component released
// afterwards; null when reading failed.
KSM_Imagen* CargarPagina() {
    Ref<IKSM_Fichero_COM> fichero = FicheroDeLaPagina();
    long manejador = 0;
    if (!fichero || fichero->CargarImagen(0, &manejador) != S_OK) return nullptr;
    return reinterpret_cast<KSM_Imagen*>(manejador);
}

}  // namespace

TEST_F(Descarga, UnaPaginaSobreviveASuComponenteDeFichero) {
    Ref<IKSM_Imagen_COM> imagen = CrearImagen();
    ASSERT_TRUE(imagen);
    ASSERT_TRUE(LeerPagina(imagen.get()));
    KSM_LiberarBibliotecasSinUso();
    // The page is an object of the file library: its code stays.
    EXPECT_EQ(KSM_BibliotecasCargadas(), 2);
    EXPECT_TRUE(Cargada(KESMO_FICHERO_SO));
    EXPECT_EQ(Ancho(imagen.get()), 390);
    long alto = 0, bits = 0;
    EXPECT_EQ(imagen->get_Alto(&alto), S_OK);
    EXPECT_EQ(alto, 516);
    EXPECT_EQ(imagen->get_BitsPorPixel(&bits), S_OK);
    EXPECT_EQ(bits, 1);

    // Deleting the page runs the file library's destructor; then it can go.
    ASSERT_EQ(imagen->put_Imagen(0), S_OK);
    KSM_LiberarBibliotecasSinUso();
    // The table lets it go; the system loader may keep it mapped all the
    // same while it carries GNU unique symbols (libstdc++'s to_chars tables).
    EXPECT_EQ(KSM_BibliotecasCargadas(), 1);
    EXPECT_EQ(imagen.Soltar(), 0u);
    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);
    EXPECT_FALSE(Cargada(KESMO_IMAGEN_SO));
}

TEST_F(Descarga, LaUltimaDesinicializacionTampocoDescargaLaBibliotecaDeUnaPagina) {
    Ref<IKSM_Imagen_COM> imagen = CrearImagen();
    ASSERT_TRUE(imagen);
    ASSERT_TRUE(LeerPagina(imagen.get()));
    KSM_Desinicializar();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 2);
    EXPECT_EQ(Ancho(imagen.get()), 390);
    EXPECT_EQ(imagen.Soltar(), 0u);  // deletes the page
    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);
}

TEST_F(Descarga, UnaImagenEntregadaComoManejadorSobreviveASuComponente) {
    KSM_Imagen* pagina = CargarPagina();
    ASSERT_NE(pagina, nullptr);
    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 1);
    EXPECT_EQ(pagina->Ancho(), 390);  // a virtual call into the file library
    delete pagina;
    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);
}

TEST_F(Descarga, LaBibliotecaDeFiltrosSeVaCuandoMuerenSusImagenes) {
    auto [gris, resultado] = GrisYResultado(64, 48);
    ASSERT_TRUE(gris && resultado);
    {
        Ref<IKSM_Filtros_COM> filtros = CrearFiltros();
        ASSERT_TRUE(filtros);
        ASSERT_EQ(filtros->UmbralizadoAvanzado(gris.get(), resultado.get()), S_OK);
    }
    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 2);  // the result is the filter library's
    EXPECT_EQ(Ancho(resultado.get()), 64);
    ASSERT_EQ(resultado->put_Imagen(0), S_OK);
    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 1);
}

// A page of A4 size is thresholded in bands by threads the filter library
// keeps for the next page; they end when the library is unloaded.
TEST_F(Descarga, LosHilosDeLaBibliotecaDeFiltrosTerminanConElla) {
    ::setenv("KESMO_HILOS", "2", 1);  // read by the filter library when it loads
    ASSERT_EQ(Hilos(), 0);
    {
        auto [gris, resultado] = GrisYResultado(2480, 3508);
        ASSERT_TRUE(gris && resultado);
        Ref<IKSM_Filtros_COM> filtros = CrearFiltros();
        ASSERT_TRUE(filtros);
        ASSERT_EQ(filtros->UmbralizadoAvanzado(gris.get(), resultado.get()), S_OK);
        EXPECT_EQ(Hilos(), 1);
        ASSERT_EQ(filtros->UmbralizadoAvanzado(gris.get(), resultado.get()), S_OK);
        EXPECT_EQ(Hilos(), 1);  // the same thread again
    }
    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);
    EXPECT_FALSE(Cargada(KESMO_FILTROS_SO));
    EXPECT_EQ(EsperarHilos(0), 0);
    ::unsetenv("KESMO_HILOS");
}

// A thread may be running the last lines of a Release of its own objects:
// only that thread (or its end) lets go of a library it has used.
TEST_F(Descarga, OtroHiloNoDescargaUnaBibliotecaQueEsteHiloHaUsado) {
    {
        Ref<IKSM_Fichero_COM> fichero = CrearFichero();
        ASSERT_TRUE(fichero);
    }
    std::thread otro([] {
        KSM_LiberarBibliotecasSinUso();
        EXPECT_EQ(KSM_Inicializar(), S_OK);
        KSM_LiberarBibliotecasSinUso();
        KSM_Desinicializar();
    });
    otro.join();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 1);
    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);
}

TEST_F(Descarga, LoQueDejaUnHiloQueTerminaSeDescargaDespues) {
    std::thread sin_desinicializar([] {
        EXPECT_EQ(KSM_Inicializar(), S_OK);
        Ref<IKSM_Fichero_COM> fichero = CrearFichero();
        EXPECT_TRUE(fichero);
    });
    sin_desinicializar.join();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 1);
    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);

    // A page that a thread hands over when it is done keeps its library
    // loaded until it is deleted, wherever.
    KSM_Imagen* pagina = nullptr;
    std::thread lector([&pagina] {
        EXPECT_EQ(KSM_Inicializar(), S_OK);
        pagina = CargarPagina();
        KSM_Desinicializar();
    });
    lector.join();
    ASSERT_NE(pagina, nullptr);
    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 1);
    EXPECT_EQ(pagina->Alto(), 516);
    delete pagina;
    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);
}

// Workers initialise, create the file component by ProgID, call it, release
// it and uninitialise (which unloads what is unused), over and over; every
// fourth iteration a page read into an image component outlives its file
// component across an explicit unload. One more thread does nothing but
// unload. Every `kTramo` iterations all workers meet with nothing alive:
// then every library must have been unloaded.
TEST_F(Descarga, VariosHilosCreanUsanSueltanYDescargan) {
    KSM_Desinicializar();
    constexpr int kHilos = 4;
    constexpr int kTramo = 50;
    const char* pedidas = std::getenv("KESMO_ITERACIONES");
    const int iteraciones = pedidas != nullptr ? std::max(kTramo, std::atoi(pedidas)) / kTramo * kTramo : 400;

    std::atomic<int> fallos{0}, hechas{0}, sin_descargar{0};
    std::atomic<bool> fin{false};
    std::barrier encuentro(kHilos);
    auto trabajador = [&](int hilo) {
        KSM_Bstr nombre(kPequena);
        for (int i = 0; i < iteraciones; ++i) {
            if (KSM_Inicializar() != S_OK) ++fallos;
            {
                Ref<IKSM_Fichero_COM> fichero = CrearFichero();
                TipoFormato tipo = f_vorn;
                if (!fichero || fichero->ObtenerTipo(&tipo) != S_OK || tipo != f_null) ++fallos;
                if (fichero && (i + hilo) % 4 == 0) {
                    Ref<IKSM_Imagen_COM> imagen = CrearImagen();
                    if (!imagen || fichero->Abrir(nombre.get(), a_leer, f_null) != S_OK ||
                        fichero->LeerImagen(0, imagen.get(), 0) != S_OK)
                        ++fallos;
                    fichero.Soltar();
                    KSM_LiberarBibliotecasSinUso();
                    if (imagen && Ancho(imagen.get()) != 157) ++fallos;
                }
            }
            KSM_Desinicializar();
            ++hechas;
            if ((i + 1) % kTramo == 0) {
                encuentro.arrive_and_wait();
                if (hilo == 0 && KSM_BibliotecasCargadas() != 0) ++sin_descargar;
                encuentro.arrive_and_wait();
            }
        }
    };
    std::thread limpieza([&] {
        while (!fin.load()) KSM_LiberarBibliotecasSinUso();
    });
    std::vector<std::thread> hilos;
    for (int h = 0; h < kHilos; ++h) hilos.emplace_back(trabajador, h);
    for (auto& h : hilos) h.join();
    fin = true;
    limpieza.join();

    EXPECT_EQ(fallos.load(), 0);
    EXPECT_EQ(hechas.load(), kHilos * iteraciones);
    EXPECT_EQ(sin_descargar.load(), 0);
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);
    std::printf("%d hilos x %d iteraciones\n", kHilos, iteraciones);
}
