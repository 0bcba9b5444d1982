// VS_Dispositivo.cpp: loading the device library and resolving its
// operations.
#include "VS_Dispositivo.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace vornscan {

namespace {

// One loaded library: its dlopen handle, the path it was opened from, and the nine resolved
// pointers. The destructor closes the handle at static destruction.
struct Biblioteca {
    void* manejador = nullptr;
    std::string ruta;
    OperacionesDispositivo ops;
    ~Biblioteca() {
        if (manejador != nullptr) ::dlclose(manejador);
    }
};

// The single process-wide instance that both CargarDispositivo and Dispositivo read.
Biblioteca& Actual() {
    static Biblioteca b;
    return b;
}

constexpr const char* kVirtual = "libKSM_EscanerVirtual.so";

// A device library named without a folder: beside this library (build
// tree) or in the modules' folder kesmo/ beside it (installed tree), else
// beside the virtual scanner as the build put it, else the name itself for
// dlopen's own search.
std::string Buscar(const std::string& nombre) {
    Dl_info info{};
    // dladdr on a function of this library reports this library's own file, whose folder anchors
    // the search.
    if (::dladdr(reinterpret_cast<void*>(&Buscar), &info) != 0 && info.dli_fname != nullptr) {
        std::string propia = info.dli_fname;
        const size_t barra = propia.rfind('/');
        if (barra != std::string::npos) {
            // The folder itself is tried before its kesmo/ subfolder.
            for (const char* carpeta : {"", "kesmo/"}) {
                const std::string vecina = propia.substr(0, barra + 1) + carpeta + nombre;
                if (::access(vecina.c_str(), R_OK) == 0) return vecina;
            }
        }
    }
#ifdef VORNSCAN_DISPOSITIVO_COMPILADO
    const std::string compilado = VORNSCAN_DISPOSITIVO_COMPILADO;
    // If the configured build path has no '/', rfind gives npos, npos + 1 is 0, and the candidate
    // is just the bare name.
    const std::string vecina = compilado.substr(0, compilado.rfind('/') + 1) + nombre;
    if (::access(vecina.c_str(), R_OK) == 0) return vecina;
#endif
    return nombre;
}

// Only the first missing name is recorded in `motivo`. Callers combine results with &=, which does
// not short-circuit, so every name is still looked up.
template <class F>
bool Resolver(void* h, const char* nombre, F& destino, std::string& motivo) {
    destino = reinterpret_cast<F>(::dlsym(h, nombre));
    if (destino == nullptr && motivo.empty()) motivo = std::string("falta la operacion ") + nombre;
    return destino != nullptr;
}

}  // namespace

bool CargarDispositivo(std::string& motivo) {
    const char* variable = std::getenv("VORNSCAN_DISPOSITIVO");
    // An empty VORNSCAN_DISPOSITIVO is treated the same as an unset one.
    std::string ruta = variable != nullptr && *variable != '\0' ? variable : kVirtual;
    if (ruta.find('/') == std::string::npos) ruta = Buscar(ruta);
    Biblioteca& b = Actual();
    // A repeat load of the same resolved path keeps the handle and pointers without reopening.
    if (b.manejador != nullptr && b.ruta == ruta) return true;
    // The previous library is closed and all state cleared before the new open. After a failed
    // load nothing is loaded and Dispositivo returns all-null pointers.
    if (b.manejador != nullptr) ::dlclose(b.manejador);
    b = Biblioteca{};
    // RTLD_NOW resolves all of the library's symbols at open, so an unresolved dependency fails
    // here rather than at first call.
    void* h = ::dlopen(ruta.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char* e = ::dlerror();
        motivo = e != nullptr ? e : "dlopen";
        return false;
    }
    OperacionesDispositivo ops;
    // Cleared so that Resolver can record the first missing name.
    motivo.clear();
    bool completo = Resolver(h, "DISP_PonerAjusteTexto", ops.poner_ajuste_texto, motivo);
    completo &= Resolver(h, "DISP_Arrancar", ops.arrancar, motivo);
    completo &= Resolver(h, "DISP_LeerAjuste", ops.leer_ajuste, motivo);
    completo &= Resolver(h, "DISP_Identificacion", ops.identificacion, motivo);
    completo &= Resolver(h, "DISP_PonerAjuste", ops.poner_ajuste, motivo);
    completo &= Resolver(h, "DISP_Estado", ops.estado, motivo);
    completo &= Resolver(h, "DISP_AlimentarCapturar", ops.alimentar_capturar, motivo);
    completo &= Resolver(h, "DISP_LimpiarTrack", ops.limpiar_track, motivo);
    completo &= Resolver(h, "DISP_Liberar", ops.liberar, motivo);
    if (!completo) {
        ::dlclose(h);
        return false;
    }
    // State is stored only after all nine operations resolved.
    b.manejador = h;
    b.ruta = ruta;
    b.ops = ops;
    return true;
}

const OperacionesDispositivo& Dispositivo() { return Actual().ops; }

}  // namespace vornscan
