// Tests of the runtime: per-thread initialisation, creation by ProgID of the
// image component through the registry as a host does, failure codes,
// unloading, thread error information.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "IKSM_Imagen_COM.h"
#include "KSM_Plataforma.h"
#include "registro_prueba.h"

#ifndef KESMO_IMAGEN_SO
#error "KESMO_IMAGEN_SO must name libKESMO_Imagen.so"
#endif
#ifndef KESMO_PLATAFORMA_SO
#error "KESMO_PLATAFORMA_SO must name libKSM_Plataforma.so"
#endif

namespace {

// Initialises the test's thread and unloads what the test left loaded.
class Ejecucion : public RegistroPropio {
protected:
    // Base setup runs before initialising, so each test starts with this thread initialised
    // exactly once.
    void SetUp() override {
        RegistroPropio::SetUp();
        ASSERT_EQ(KSM_Inicializar(), S_OK);
    }
    // Initialisation is counted per thread, so the loop unwinds every nested call the test left.
    // Libraries without live objects are then unloaded before the base teardown.
    void TearDown() override {
        while (KSM_HiloInicializado()) KSM_Desinicializar();
        KSM_LiberarBibliotecasSinUso();
        RegistroPropio::TearDown();
    }
    // Creation goes through the ProgID lookup in the registry as a host would. On failure a test
    // failure is recorded and img stays null.
    IKSM_Imagen_COM* CrearImagen() {
        IKSM_Imagen_COM* img = nullptr;
        EXPECT_EQ(KSM_CrearInstanciaProgId("KESMO_Imagen.KSM_Imagen_COM", IID_IKSM_Imagen_COM,
                                           reinterpret_cast<void**>(&img)),
                  S_OK);
        return img;
    }
};

}  // namespace

// The first Inicializar returns S_OK and a repeat returns S_FALSE, but both need their own
// Desinicializar. Another thread starts uninitialised, and its calls leave this thread's count
// alone.
TEST(Hilos, InicializacionPorHilo) {
    EXPECT_FALSE(KSM_HiloInicializado());
    EXPECT_EQ(KSM_Inicializar(), S_OK);
    EXPECT_EQ(KSM_Inicializar(), S_FALSE);
    EXPECT_TRUE(KSM_HiloInicializado());
    std::thread otro([] {
        EXPECT_FALSE(KSM_HiloInicializado());
        EXPECT_EQ(KSM_Inicializar(), S_OK);
        KSM_Desinicializar();
        EXPECT_FALSE(KSM_HiloInicializado());
    });
    otro.join();
    KSM_Desinicializar();
    EXPECT_TRUE(KSM_HiloInicializado());  // one S_FALSE call still to balance
    KSM_Desinicializar();
    EXPECT_FALSE(KSM_HiloInicializado());
    KSM_Desinicializar();  // unbalanced: ignored
    EXPECT_FALSE(KSM_HiloInicializado());
    // The count did not go below zero, so the next call counts as the first again and returns
    // S_OK.
    EXPECT_EQ(KSM_Inicializar(), S_OK);
    KSM_Desinicializar();
}

// Without initialisation, both creation and factory lookup return CO_E_NOTINITIALIZED. The out
// pointer, preset to 1, is cleared and no library is loaded.
TEST_F(RegistroPropio, SinInicializarNoSeCrea) {
    ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(KSM_CrearInstanciaProgId("KESMO_Imagen.KSM_Imagen_COM", IID_IKSM_Imagen_COM, &p), CO_E_NOTINITIALIZED);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(KSM_ObtenerFabrica(CLSID_KSM_Imagen_COM, IID_IClassFactory, &p), CO_E_NOTINITIALIZED);
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);
}

// Registration writes a class entry, read back here from ruta_, that holds the CLSID, description,
// threading model, type library and the library path. Unregistering removes both the ProgID and
// the CLSID mappings.
TEST_F(Ejecucion, RegistroDeLaBibliotecaComoUnAnfitrion) {
    ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);  // loaded for registering only

    KSM_Registro r;
    ASSERT_EQ(KSM_Registro::Leer(ruta_, r), S_OK);
    const KSM_EntradaClase* c = r.BuscarProgId("KESMO_Imagen.KSM_Imagen_COM");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->clsid, CLSID_KSM_Imagen_COM);
    EXPECT_EQ(c->descripcion, "KSM_Imagen_COM Object");
    EXPECT_EQ(c->modelo_hilos, "Apartment");
    EXPECT_EQ(c->typelib, LIBID_KESMO_Imagen);
    char real[4096];
    // The registry is expected to hold the library's resolved absolute path, so the test compares
    // against realpath of the same file.
    ASSERT_NE(::realpath(KESMO_IMAGEN_SO, real), nullptr);
    EXPECT_EQ(c->biblioteca, real);
    ASSERT_EQ(r.typelibs.count(LIBID_KESMO_Imagen), 1u);
    EXPECT_EQ(r.typelibs.at(LIBID_KESMO_Imagen).ayuda, "KESMO_Imagen Librería");
    EXPECT_EQ(r.typelibs.at(LIBID_KESMO_Imagen).version, "1.0");

    CLSID clsid{};
    EXPECT_EQ(KSM_ClsidDeProgId("KESMO_Imagen.KSM_Imagen_COM", clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KSM_Imagen_COM);
    std::string progid;
    EXPECT_EQ(KSM_ProgIdDeClsid(CLSID_KSM_Imagen_COM, progid), S_OK);
    EXPECT_EQ(progid, "KESMO_Imagen.KSM_Imagen_COM");

    ASSERT_EQ(KSM_DesregistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
    // After unregistering, the ProgID lookup gives CO_E_CLASSSTRING, while the reverse lookup by
    // CLSID gives REGDB_E_CLASSNOTREG.
    EXPECT_EQ(KSM_ClsidDeProgId("KESMO_Imagen.KSM_Imagen_COM", clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(KSM_ProgIdDeClsid(CLSID_KSM_Imagen_COM, progid), REGDB_E_CLASSNOTREG);
}

// The library stays loaded while any instance lives. Only after the last reference is released can
// LiberarBibliotecasSinUso unload it.
TEST_F(Ejecucion, CreacionPorProgIdYDescarga) {
    ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
    IKSM_Imagen_COM* img = CrearImagen();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(KSM_BibliotecasCargadas(), 1);
    ASSERT_EQ(img->Crear(30, 20, 300, 8), S_OK);
    long ancho = 0;
    EXPECT_EQ(img->get_Ancho(&ancho), S_OK);
    EXPECT_EQ(ancho, 30);

    // Error info is claimed only for the image interface. QueryInterface for IUnknown through
    // another interface must give the same pointer as the object itself.
    ISupportErrorInfo* sei = nullptr;
    ASSERT_EQ(img->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&sei)), S_OK);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IKSM_Imagen_COM), S_OK);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IClassFactory), S_FALSE);
    IUnknown* base = nullptr;
    ASSERT_EQ(sei->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&base)), S_OK);
    EXPECT_EQ(base, static_cast<IUnknown*>(img));  // one identity
    // The pointer is preset to non-null to show that a failed QueryInterface clears it.
    void* nada = reinterpret_cast<void*>(1);
    EXPECT_EQ(img->QueryInterface(IID_IClassFactory, &nada), E_NOINTERFACE);
    EXPECT_EQ(nada, nullptr);
    base->Release();
    sei->Release();

    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 1);  // an instance is alive
    // Release returns the remaining count, and 0 holds only because sei and base were released
    // first.
    EXPECT_EQ(img->Release(), 0u);
    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);
}

// LockServer(1) keeps the library loaded with no objects or factory references left. A non-null
// outer object is refused as aggregation, and an interface the object lacks gives E_NOINTERFACE.
TEST_F(Ejecucion, FabricaYBloqueoDelServidor) {
    ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
    IClassFactory* fabrica = nullptr;
    ASSERT_EQ(KSM_ObtenerFabrica(CLSID_KSM_Imagen_COM, IID_IClassFactory, reinterpret_cast<void**>(&fabrica)), S_OK);
    IKSM_Imagen_COM* img = nullptr;
    ASSERT_EQ(fabrica->CreateInstance(nullptr, IID_IKSM_Imagen_COM, reinterpret_cast<void**>(&img)), S_OK);
    void* otro = reinterpret_cast<void*>(1);
    EXPECT_EQ(fabrica->CreateInstance(img, IID_IKSM_Imagen_COM, &otro), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(otro, nullptr);
    EXPECT_EQ(fabrica->CreateInstance(nullptr, IID_IClassFactory, &otro), E_NOINTERFACE);
    EXPECT_EQ(otro, nullptr);
    img->Release();

    EXPECT_EQ(fabrica->LockServer(1), S_OK);
    fabrica->Release();
    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 1);  // locked
    // The library is still loaded, so its class object can be had again to unlock.
    ASSERT_EQ(KSM_ObtenerFabrica(CLSID_KSM_Imagen_COM, IID_IClassFactory, reinterpret_cast<void**>(&fabrica)), S_OK);
    EXPECT_EQ(fabrica->LockServer(0), S_OK);
    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 1);  // the factory itself is alive
    fabrica->Release();
    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);
}

// The thread's final Desinicializar unloads idle libraries by itself, without
// LiberarBibliotecasSinUso. TearDown's loop then finds the thread already uninitialised.
TEST_F(Ejecucion, UltimaDesinicializacionDescarga) {
    ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
    IKSM_Imagen_COM* img = CrearImagen();
    ASSERT_NE(img, nullptr);
    img->Release();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 1);
    KSM_Desinicializar();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);
}

// Each failure case has a name that becomes the test name, an edit applied to the registry before
// creation, the ProgID to create, and the HRESULT expected back.
struct CasoFallo {
    const char* nombre;
    std::function<void(KSM_Registro&)> preparar;
    const char* progid;
    HRESULT esperado;
};

void PrintTo(const CasoFallo& c, std::ostream* os) { *os << c.nombre; }

class FalloCreacion : public Ejecucion, public ::testing::WithParamInterface<CasoFallo> {};

// Modificar applies preparar to the registry file at ruta_. Every failure must also leave the out
// pointer null.
TEST_P(FalloCreacion, CodigoDeLaPlataforma) {
    const CasoFallo& c = GetParam();
    ASSERT_EQ(KSM_Registro::Modificar(ruta_, c.preparar), S_OK);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(KSM_CrearInstanciaProgId(c.progid, IID_IKSM_Imagen_COM, &p), c.esperado);
    EXPECT_EQ(p, nullptr);
}

namespace {
// A CLSID that the image library does not serve.
constexpr CLSID kOtraClase = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

// Builds a class entry with the given CLSID, ProgID and library, with no type library.
KSM_EntradaClase Entrada(const CLSID& clsid, const char* progid, const std::string& biblioteca) {
    return KSM_EntradaClase{clsid, "Prueba Object", progid, biblioteca, "Apartment", GUID_NULL, "1.0"};
}
}  // namespace

// The cases go one step further each time: no ProgID, a ProgID without a class, a missing library
// file, a library without the entry point, and a library that loads but does not serve the class.
INSTANTIATE_TEST_SUITE_P(
    Casos, FalloCreacion,
    ::testing::Values(
        CasoFallo{"progid_desconocido", [](KSM_Registro&) {}, "KESMO_Imagen.KSM_Imagen_COM", CO_E_CLASSSTRING},
        CasoFallo{"clase_sin_entrada",
                  [](KSM_Registro& r) { r.progids.emplace("A.Huerfano", kOtraClase); }, "A.Huerfano",
                  REGDB_E_CLASSNOTREG},
        CasoFallo{"biblioteca_inexistente",
                  [](KSM_Registro& r) { r.PonerClase(Entrada(kOtraClase, "A.NoHay", "/no/existe/lib.so")); },
                  "A.NoHay", CO_E_DLLNOTFOUND},
        CasoFallo{"biblioteca_sin_punto_de_entrada",
                  [](KSM_Registro& r) { r.PonerClase(Entrada(kOtraClase, "A.SinEntrada", KESMO_PLATAFORMA_SO)); },
                  "A.SinEntrada", CO_E_ERRORINDLL},
        CasoFallo{"clase_que_la_biblioteca_no_sirve",
                  [](KSM_Registro& r) { r.PonerClase(Entrada(kOtraClase, "A.Ajena", KESMO_IMAGEN_SO)); }, "A.Ajena",
                  CLASS_E_CLASSNOTAVAILABLE}),
    [](const ::testing::TestParamInfo<CasoFallo>& i) { return std::string(i.param.nombre); });

// A registry file of unparseable bytes is read as having no classes, so creation fails with
// CO_E_CLASSSTRING instead of aborting.
TEST_F(Ejecucion, RegistroIlegibleNoRompeLaCreacion) {
    std::FILE* f = std::fopen(ruta_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const unsigned char basura[] = {0xFF, 0x00, '[', 'P', 'r', 'o', 'g', 'I', 'D', '\n', '=', '=', 0x80};
    std::fwrite(basura, 1, sizeof basura, f);
    std::fclose(f);
    void* p = nullptr;
    EXPECT_EQ(KSM_CrearInstanciaProgId("KESMO_Imagen.KSM_Imagen_COM", IID_IKSM_Imagen_COM, &p), CO_E_CLASSSTRING);
    // Registering over a damaged file rewrites it cleanly.
    ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
    IKSM_Imagen_COM* img = CrearImagen();
    ASSERT_NE(img, nullptr);
    img->Release();
}

// The creation call also accepts a CLSID in text form in place of a ProgID.
TEST_F(Ejecucion, ClsidEnTextoEnLugarDeProgId) {
    ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
    IKSM_Imagen_COM* img = nullptr;
    ASSERT_EQ(KSM_CrearInstanciaProgId(KSM_GuidATexto(CLSID_KSM_Imagen_COM), IID_IKSM_Imagen_COM,
                                       reinterpret_cast<void**>(&img)),
              S_OK);
    img->Release();
}

// Error info is kept per thread, and a later Poner replaces an earlier one. Reading returns the
// record and clears it, giving S_OK then S_FALSE. With nothing stored, Obtener resets the output
// to an empty description and GUID_NULL.
TEST(InfoError, PorHiloYSeConsumeAlLeer) {
    KSM_BorrarInfoError();
    KSM_InfoError info{"x", "y", IID_IUnknown};
    EXPECT_EQ(KSM_ObtenerInfoError(info), S_FALSE);
    EXPECT_EQ(info.descripcion, "");
    EXPECT_EQ(info.iid, GUID_NULL);

    KSM_PonerInfoError(KSM_InfoError{"primera", "A.B", IID_IClassFactory});
    KSM_PonerInfoError(KSM_InfoError{"Crear(): Profundidad de color no válida", "KESMO_Imagen.KSM_Imagen_COM",
                                     IID_IKSM_Imagen_COM});
    std::thread otro([] {
        KSM_InfoError ajena;
        EXPECT_EQ(KSM_ObtenerInfoError(ajena), S_FALSE);  // each thread has its own record
        KSM_PonerInfoError(KSM_InfoError{"del otro hilo", "C.D", GUID_NULL});
    });
    otro.join();
    // Only the second record set on this thread is returned; the first was overwritten and the
    // other thread's record never reaches here.
    ASSERT_EQ(KSM_ObtenerInfoError(info), S_OK);
    EXPECT_EQ(info.descripcion, "Crear(): Profundidad de color no válida");
    EXPECT_EQ(info.fuente, "KESMO_Imagen.KSM_Imagen_COM");
    EXPECT_EQ(info.iid, IID_IKSM_Imagen_COM);
    EXPECT_EQ(KSM_ObtenerInfoError(info), S_FALSE);

    // Borrar discards a pending record, so nothing is left to read.
    KSM_PonerInfoError(KSM_InfoError{"z", "z", GUID_NULL});
    KSM_BorrarInfoError();
    EXPECT_EQ(KSM_ObtenerInfoError(info), S_FALSE);
}
