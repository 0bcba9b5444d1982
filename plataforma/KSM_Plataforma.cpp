// KSM_Plataforma.cpp: thread initialisation, creation of registered classes,
// loading and unloading of component libraries, self-registration helpers.
#include "KSM_Plataforma.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <vector>

#include "KSM_Servidor.h"

namespace {

// A component library loaded by the platform, and what keeps it loaded.
// Code of a library runs on the threads that use its objects, up to the
// last instructions of their Release, after its DllCanUnloadNow may already
// answer S_OK. So a library is unloaded only when it says it can be and
// nothing holds it: no initialised thread that has used it (the thread
// itself lets go, from its own unload call, when nothing of it runs
// there), no hold left by a thread that ended or uninitialised while the
// library was still in use (any unload call may drop those), and no
// platform call into it running now.
struct Biblioteca {
    std::string ruta;
    void* handle = nullptr;
    KSM_FuncionPuedeDescargarse puede_descargarse = nullptr;
    int hilos = 0;
    int huerfanas = 0;
    int llamadas = 0;

    bool SinUso() const { return puede_descargarse != nullptr && puede_descargarse() == S_OK; }
    bool SinTenencias() const { return hilos == 0 && huerfanas == 0 && llamadas == 0; }
};

std::mutex& MutexBibliotecas() {
    static std::mutex m;
    return m;
}
// Entries keep their address while they are listed; they leave the list
// only when unloaded, i.e. when no thread lists them in `usadas`.
std::list<Biblioteca>& Bibliotecas() {
    static auto* l = new std::list<Biblioteca>();  // lives until exit, whatever the order of destruction
    return *l;
}

// What the calling thread holds: its initialisations and, under the mutex,
// the libraries it has used since its first one. A thread that ends leaves
// its holds to any later unload.
struct EstadoHilo {
    int inicializaciones = 0;
    std::vector<Biblioteca*> usadas;
    ~EstadoHilo();
};
thread_local EstadoHilo hilo;

void PublicarErrorPlataforma(const std::string& descripcion) {
    KSM_PonerInfoError(KSM_InfoError{descripcion, "KSM_Plataforma", GUID_NULL});
}

// Unloads an entry that nothing holds any more.
std::list<Biblioteca>::iterator Descargar(std::list<Biblioteca>::iterator it) {
    ::dlclose(it->handle);
    return Bibliotecas().erase(it);
}
void Descargar(const Biblioteca* lib) {
    auto& libs = Bibliotecas();
    Descargar(std::find_if(libs.begin(), libs.end(), [lib](const Biblioteca& b) { return &b == lib; }));
}

// With the mutex held: lets go of the calling thread's holds on libraries
// that say they can go, drops the holds left by others on those, and
// unloads what nothing holds any more.
void SoltarSinUso() {
    auto& libs = Bibliotecas();
    for (auto it = libs.begin(); it != libs.end();) {
        const auto mia = std::find(hilo.usadas.begin(), hilo.usadas.end(), &*it);
        const bool tenida = mia != hilo.usadas.end();
        if ((tenida || it->huerfanas > 0) && it->SinUso()) {
            if (tenida) {
                hilo.usadas.erase(mia);
                --it->hilos;
            }
            it->huerfanas = 0;
        }
        it = it->SinTenencias() ? Descargar(it) : std::next(it);
    }
}

// With the mutex held: the calling thread's holds become holds left to any
// later unload.
void AbandonarTenencias() {
    for (Biblioteca* b : hilo.usadas) {
        --b->hilos;
        ++b->huerfanas;
    }
    hilo.usadas.clear();
}

EstadoHilo::~EstadoHilo() {
    if (usadas.empty()) return;
    std::lock_guard<std::mutex> cerrojo(MutexBibliotecas());
    AbandonarTenencias();
}

// Who a hold taken by Cargar belongs to.
enum class Tenencia { hilo, llamada };

// Loads ruta (or finds it already loaded), takes one hold on it and
// resolves sym in it. The hold is the calling thread's (kept until the
// thread lets go of the library) or the running call's (given back with
// TerminarLlamada).
HRESULT Cargar(const std::string& ruta, const char* sym, Tenencia tenencia, void** funcion, Biblioteca** cargada) {
    if (tenencia == Tenencia::hilo) hilo.usadas.reserve(hilo.usadas.size() + 1);
    std::lock_guard<std::mutex> cerrojo(MutexBibliotecas());
    auto& libs = Bibliotecas();
    Biblioteca* lib = nullptr;
    for (auto& b : libs)
        if (b.ruta == ruta) lib = &b;
    if (lib == nullptr) {
        void* h = ::dlopen(ruta.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            const char* e = ::dlerror();
            PublicarErrorPlataforma(std::string("No se puede cargar ") + ruta + ": " + (e ? e : ""));
            return CO_E_DLLNOTFOUND;
        }
        // Held for the moment by nobody: the hold below is taken before the
        // mutex is released.
        libs.push_back(Biblioteca{ruta, h,
                                  reinterpret_cast<KSM_FuncionPuedeDescargarse>(::dlsym(h, "DllCanUnloadNow"))});
        lib = &libs.back();
    }
    *funcion = ::dlsym(lib->handle, sym);
    if (*funcion == nullptr) {
        PublicarErrorPlataforma(ruta + " no exporta " + sym);
        if (lib->SinTenencias()) Descargar(lib);
        return CO_E_ERRORINDLL;
    }
    if (tenencia == Tenencia::llamada) {
        ++lib->llamadas;
    } else if (std::find(hilo.usadas.begin(), hilo.usadas.end(), lib) == hilo.usadas.end()) {
        hilo.usadas.push_back(lib);
        ++lib->hilos;
    }
    *cargada = lib;
    return S_OK;
}

// Gives back the hold of a call; the library goes when nothing else holds
// it and it says it can, else it stays for a later unload.
void TerminarLlamada(Biblioteca* lib) {
    std::lock_guard<std::mutex> cerrojo(MutexBibliotecas());
    --lib->llamadas;
    if (!lib->SinTenencias()) return;
    if (lib->SinUso())
        Descargar(lib);
    else
        ++lib->huerfanas;
}

HRESULT LlamarRegistro(const char* ruta, const char* sym) {
    try {
        if (ruta == nullptr || *ruta == '\0') return E_INVALIDARG;
        char absoluta[PATH_MAX];
        const std::string camino = ::realpath(ruta, absoluta) ? absoluta : ruta;
        void* f = nullptr;
        Biblioteca* lib = nullptr;
        HRESULT hr = Cargar(camino, sym, Tenencia::llamada, &f, &lib);
        if (FAILED(hr)) return hr;
        hr = reinterpret_cast<KSM_FuncionRegistro>(f)();
        // A library loaded for this call only goes again; others stay as
        // their users left them.
        TerminarLlamada(lib);
        return hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

HRESULT KSM_Inicializar() {
    return hilo.inicializaciones++ == 0 ? S_OK : S_FALSE;
}

void KSM_Desinicializar() {
    if (hilo.inicializaciones == 0) return;
    if (--hilo.inicializaciones > 0) return;
    // One step under the mutex: a library still in use here that another
    // thread frees between the two would otherwise be left with nobody to
    // unload it. What is still in use (objects this thread left alive) goes
    // later, from any thread's unload.
    std::lock_guard<std::mutex> cerrojo(MutexBibliotecas());
    SoltarSinUso();
    AbandonarTenencias();
}

bool KSM_HiloInicializado() { return hilo.inicializaciones > 0; }

HRESULT KSM_ClsidDeProgId(std::string_view progid, CLSID& clsid) {
    try {
        GUID g;
        if (!progid.empty() && progid.front() == '{' && KSM_GuidDeTexto(progid, g)) {
            clsid = g;
            return S_OK;
        }
        KSM_Registro r;
        HRESULT hr = KSM_Registro::Leer(KSM_Registro::Ruta(), r);
        if (FAILED(hr)) return hr;
        auto it = r.progids.find(std::string(progid));
        if (it == r.progids.end()) return CO_E_CLASSSTRING;
        clsid = it->second;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT KSM_ProgIdDeClsid(const CLSID& clsid, std::string& progid) {
    try {
        KSM_Registro r;
        HRESULT hr = KSM_Registro::Leer(KSM_Registro::Ruta(), r);
        if (FAILED(hr)) return hr;
        const KSM_EntradaClase* c = r.BuscarClase(clsid);
        if (c == nullptr || c->progid.empty()) return REGDB_E_CLASSNOTREG;
        progid = c->progid;
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT KSM_ObtenerFabrica(const CLSID& clsid, REFIID iid, void** objeto) {
    if (objeto == nullptr) return E_POINTER;
    *objeto = nullptr;
    if (!KSM_HiloInicializado()) return CO_E_NOTINITIALIZED;
    try {
        KSM_Registro r;
        HRESULT hr = KSM_Registro::Leer(KSM_Registro::Ruta(), r);
        if (FAILED(hr)) return hr;
        const KSM_EntradaClase* c = r.BuscarClase(clsid);
        if (c == nullptr || c->biblioteca.empty()) return REGDB_E_CLASSNOTREG;
        // The library stays held by this thread: the class object, the
        // instances it makes and their Release calls run here.
        void* f = nullptr;
        Biblioteca* lib = nullptr;
        hr = Cargar(c->biblioteca, "DllGetClassObject", Tenencia::hilo, &f, &lib);
        if (FAILED(hr)) return hr;
        return reinterpret_cast<KSM_FuncionObtenerObjetoClase>(f)(clsid, iid, objeto);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT KSM_CrearInstancia(const CLSID& clsid, IUnknown* externo, REFIID iid, void** objeto) {
    if (objeto == nullptr) return E_POINTER;
    *objeto = nullptr;
    if (externo != nullptr) return CLASS_E_NOAGGREGATION;
    IClassFactory* fabrica = nullptr;
    HRESULT hr = KSM_ObtenerFabrica(clsid, IID_IClassFactory, reinterpret_cast<void**>(&fabrica));
    if (FAILED(hr)) return hr;
    if (fabrica == nullptr) return E_UNEXPECTED;
    hr = fabrica->CreateInstance(nullptr, iid, objeto);
    fabrica->Release();
    return hr;
}

HRESULT KSM_CrearInstanciaProgId(std::string_view progid, REFIID iid, void** objeto) {
    if (objeto == nullptr) return E_POINTER;
    *objeto = nullptr;
    CLSID clsid;
    HRESULT hr = KSM_ClsidDeProgId(progid, clsid);
    if (FAILED(hr)) return hr;
    return KSM_CrearInstancia(clsid, nullptr, iid, objeto);
}

void KSM_LiberarBibliotecasSinUso() {
    std::lock_guard<std::mutex> cerrojo(MutexBibliotecas());
    SoltarSinUso();
}

int KSM_BibliotecasCargadas() {
    std::lock_guard<std::mutex> cerrojo(MutexBibliotecas());
    return static_cast<int>(Bibliotecas().size());
}

HRESULT KSM_RegistrarBiblioteca(const char* ruta) { return LlamarRegistro(ruta, "DllRegisterServer"); }

HRESULT KSM_DesregistrarBiblioteca(const char* ruta) { return LlamarRegistro(ruta, "DllUnregisterServer"); }

HRESULT KSM_RegistrarComponente(const KSM_DatosComponente& d, const void* direccion) {
    try {
        if (d.progid == nullptr || !KSM_Registro::ProgIdValido(d.progid)) return E_INVALIDARG;
        const std::string descripcion = d.descripcion ? d.descripcion : "";
        const std::string ayuda = d.ayuda ? d.ayuda : "";
        if (!KSM_Registro::ValorValido(descripcion) || !KSM_Registro::ValorValido(ayuda)) return E_INVALIDARG;

        Dl_info info{};
        if (direccion == nullptr || ::dladdr(direccion, &info) == 0 || info.dli_fname == nullptr)
            return SELFREG_E_CLASS;
        char absoluta[PATH_MAX];
        if (::realpath(info.dli_fname, absoluta) == nullptr) return SELFREG_E_CLASS;
        const std::string biblioteca = absoluta;
        if (!KSM_Registro::ValorValido(biblioteca)) return SELFREG_E_CLASS;

        const std::string version = std::to_string(d.version_mayor) + "." + std::to_string(d.version_menor);
        KSM_EntradaClase clase{d.clsid, descripcion, d.progid, biblioteca, "Apartment", d.libid, version};
        KSM_EntradaTypeLib typelib{d.libid, version, ayuda, biblioteca};
        return KSM_Registro::Modificar(KSM_Registro::Ruta(), [&](KSM_Registro& r) {
            r.PonerClase(clase);
            r.typelibs[d.libid] = typelib;
        });
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT KSM_DesregistrarComponente(const KSM_DatosComponente& d) {
    try {
        return KSM_Registro::Modificar(KSM_Registro::Ruta(), [&](KSM_Registro& r) {
            r.QuitarClase(d.clsid);
            if (d.progid != nullptr) {
                auto it = r.progids.find(d.progid);
                if (it != r.progids.end() && it->second == d.clsid) r.progids.erase(it);
            }
            r.typelibs.erase(d.libid);
        });
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
