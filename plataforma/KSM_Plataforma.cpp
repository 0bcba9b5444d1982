// KSM_Plataforma.cpp: thread initialisation, creation of registered classes,
// loading and unloading of component libraries, self-registration helpers.
#include "KSM_Plataforma.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <memory>
#include <mutex>
#include <vector>

#include "KSM_Servidor.h"

namespace {

thread_local int inicializaciones_hilo = 0;

// A component library loaded by the platform.
struct Biblioteca {
    std::string ruta;
    void* handle = nullptr;
    KSM_FuncionPuedeDescargarse puede_descargarse = nullptr;
};

std::mutex& MutexBibliotecas() {
    static std::mutex m;
    return m;
}
std::vector<Biblioteca>& Bibliotecas() {
    static auto* v = new std::vector<Biblioteca>();  // lives until exit, whatever the order of destruction
    return *v;
}

void PublicarErrorPlataforma(const std::string& descripcion) {
    KSM_PonerInfoError(KSM_InfoError{descripcion, "KSM_Plataforma", GUID_NULL});
}

// Holds one extra dlopen reference on a library while a call into it runs,
// so that another thread unloading unused libraries cannot unmap it.
class ReferenciaLlamada {
public:
    ReferenciaLlamada() = default;
    ReferenciaLlamada(const ReferenciaLlamada&) = delete;
    ReferenciaLlamada& operator=(const ReferenciaLlamada&) = delete;
    ~ReferenciaLlamada() {
        if (h_ != nullptr) ::dlclose(h_);
    }
    void Tomar(const std::string& ruta) { h_ = ::dlopen(ruta.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD); }

private:
    void* h_ = nullptr;
};

// Loads ruta (or finds it already loaded) and resolves sym in it; referencia
// keeps the library mapped until the caller's call into it has returned.
// nueva tells whether this call loaded it.
HRESULT Cargar(const std::string& ruta, const char* sym, void** funcion, ReferenciaLlamada& referencia,
               bool* nueva = nullptr) {
    std::lock_guard<std::mutex> cerrojo(MutexBibliotecas());
    auto& libs = Bibliotecas();
    Biblioteca* lib = nullptr;
    for (auto& b : libs)
        if (b.ruta == ruta) lib = &b;
    if (nueva != nullptr) *nueva = lib == nullptr;
    if (lib == nullptr) {
        void* h = ::dlopen(ruta.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            const char* e = ::dlerror();
            PublicarErrorPlataforma(std::string("No se puede cargar ") + ruta + ": " + (e ? e : ""));
            return CO_E_DLLNOTFOUND;
        }
        libs.push_back(Biblioteca{ruta, h,
                                  reinterpret_cast<KSM_FuncionPuedeDescargarse>(::dlsym(h, "DllCanUnloadNow"))});
        lib = &libs.back();
    }
    *funcion = ::dlsym(lib->handle, sym);
    if (*funcion == nullptr) {
        PublicarErrorPlataforma(ruta + " no exporta " + sym);
        return CO_E_ERRORINDLL;
    }
    referencia.Tomar(ruta);
    return S_OK;
}

// Unloads the library at ruta when it says it can be unloaded.
void DescargarSiSinUso(const std::string& ruta) {
    std::lock_guard<std::mutex> cerrojo(MutexBibliotecas());
    auto& libs = Bibliotecas();
    for (auto it = libs.begin(); it != libs.end(); ++it) {
        if (it->ruta != ruta) continue;
        if (it->puede_descargarse != nullptr && it->puede_descargarse() == S_OK) {
            ::dlclose(it->handle);
            libs.erase(it);
        }
        return;
    }
}

HRESULT LlamarRegistro(const char* ruta, const char* sym) {
    try {
        if (ruta == nullptr || *ruta == '\0') return E_INVALIDARG;
        char absoluta[PATH_MAX];
        const std::string camino = ::realpath(ruta, absoluta) ? absoluta : ruta;
        void* f = nullptr;
        bool nueva = false;
        HRESULT hr;
        {
            ReferenciaLlamada referencia;
            hr = Cargar(camino, sym, &f, referencia, &nueva);
            if (SUCCEEDED(hr)) hr = reinterpret_cast<KSM_FuncionRegistro>(f)();
        }
        // Only the library loaded for this call goes again: others stay as
        // their users left them.
        if (nueva) DescargarSiSinUso(camino);
        return hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

HRESULT KSM_Inicializar() {
    return inicializaciones_hilo++ == 0 ? S_OK : S_FALSE;
}

void KSM_Desinicializar() {
    if (inicializaciones_hilo == 0) return;
    if (--inicializaciones_hilo == 0) KSM_LiberarBibliotecasSinUso();
}

bool KSM_HiloInicializado() { return inicializaciones_hilo > 0; }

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
        void* f = nullptr;
        ReferenciaLlamada referencia;
        hr = Cargar(c->biblioteca, "DllGetClassObject", &f, referencia);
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
    auto& libs = Bibliotecas();
    for (auto it = libs.begin(); it != libs.end();) {
        if (it->puede_descargarse != nullptr && it->puede_descargarse() == S_OK) {
            ::dlclose(it->handle);
            it = libs.erase(it);
        } else {
            ++it;
        }
    }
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
