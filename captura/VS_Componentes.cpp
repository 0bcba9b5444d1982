// VS_Componentes.cpp: binding and releasing the three image components
// through the component layer.
#include "VS_Componentes.h"

#include "IKSM_Fichero_COM.h"
#include "IKSM_Filtros_COM.h"
#include "IKSM_Imagen_COM.h"
#include "KSM_Plataforma.h"
#include "VS_Error.h"
#include "VS_Estado.h"
#include "VS_Traza.h"

namespace vornscan {

namespace {

constexpr const char* kEtiqueta = "** VORNSCAN_DGSB500_Iniciar **";

// Holds one file object, two image objects made from the same factory, and one filters object,
// each beside its factory; plataforma_iniciada tells whether the platform needs shutting down.
struct Referencias {
    IClassFactory* fabrica_fichero = nullptr;
    IUnknown* fichero = nullptr;
    IClassFactory* fabrica_imagen = nullptr;
    IUnknown* imagen[2] = {nullptr, nullptr};
    IClassFactory* fabrica_filtros = nullptr;
    IUnknown* filtros = nullptr;
    bool plataforma_iniciada = false;
};

Referencias& Refs() {
    static Referencias r;
    return r;
}

// Where each failure is raised: site, trace site, message index.
struct Sitio {
    short linea, linea_traza, indice;
};
constexpr Sitio kClaseFichero{459, 462, 1}, kObjetoFichero{480, 483, 6}, kClaseImagen{501, 504, 2},
    kObjetoImagen{533, 536, 7}, kClaseFiltros{562, 565, 3}, kObjetoFiltros{593, 596, 3}, kPlataforma{607, 610, 4},
    kExcepcion{618, 621, 4};

// Nulling after release makes a second call a no-op, so release paths can overlap.
template <class I>
void Soltar(I*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

// One component's references, released; an exception clears them without
// further releases.
template <class F>
void SoltarSeguro(F&& soltar, std::initializer_list<IUnknown**> objetos, IClassFactory** fabrica) {
    try {
        soltar();
    } catch (...) {
        *fabrica = nullptr;
        for (IUnknown** o : objetos) *o = nullptr;
    }
}

void SoltarReferencias() {
    Referencias& r = Refs();
    // Each factory is released before its objects; if a release throws, the remaining pointers are
    // cleared without release.
    SoltarSeguro([&] { Soltar(r.fabrica_fichero); Soltar(r.fichero); }, {&r.fichero}, &r.fabrica_fichero);
    SoltarSeguro([&] { Soltar(r.fabrica_imagen); Soltar(r.imagen[0]); Soltar(r.imagen[1]); },
                 {&r.imagen[0], &r.imagen[1]}, &r.fabrica_imagen);
    SoltarSeguro([&] { Soltar(r.fabrica_filtros); Soltar(r.filtros); }, {&r.filtros}, &r.fabrica_filtros);
}

// Any failure during binding undoes all of it (references, unused libraries, platform and flag)
// before the error is raised with the step's site.
short Fallo(const Sitio& s, HRESULT codigo) {
    SoltarReferencias();
    KSM_LiberarBibliotecasSinUso();
    KSM_Desinicializar();
    Refs().plataforma_iniciada = false;
    LevantarTrazado(kEtiqueta, s.linea, s.linea_traza, codigo, s.indice);
    return 3;
}

// The class factory of a ProgID.
HRESULT Fabrica(const char* progid, IClassFactory** fabrica) {
    CLSID clsid{};
    const HRESULT hr = KSM_ClsidDeProgId(progid, clsid);
    if (FAILED(hr)) return hr;
    return KSM_ObtenerFabrica(clsid, IID_IClassFactory, reinterpret_cast<void**>(fabrica));
}

HRESULT Crear(IClassFactory* fabrica, REFIID iid, IUnknown** objeto) {
    return fabrica->CreateInstance(nullptr, iid, reinterpret_cast<void**>(objeto));
}

short Enlazar(HRESULT& ultimo) {
    Referencias& r = Refs();
    ultimo = KSM_Inicializar();
    // S_FALSE counts as started as well as S_OK; on any other result nothing is held yet, so no
    // release runs.
    if (ultimo != S_OK && ultimo != S_FALSE) {
        LevantarTrazado(kEtiqueta, kPlataforma.linea, kPlataforma.linea_traza, ultimo, kPlataforma.indice);
        return 3;
    }
    // The holder is cleared only after the platform starts; each later step stops at its first
    // failure through Fallo, and ultimo keeps the last code for the exception handler.
    r = Referencias{};
    r.plataforma_iniciada = true;

    if (FAILED(ultimo = Fabrica(PROGID_KSM_Fichero_COM, &r.fabrica_fichero))) return Fallo(kClaseFichero, ultimo);
    if (FAILED(ultimo = Crear(r.fabrica_fichero, IID_IKSM_Fichero_COM, &r.fichero)))
        return Fallo(kObjetoFichero, ultimo);
    if (FAILED(ultimo = Fabrica(PROGID_KSM_Imagen_COM, &r.fabrica_imagen))) return Fallo(kClaseImagen, ultimo);
    for (IUnknown*& imagen : r.imagen)
        if (FAILED(ultimo = Crear(r.fabrica_imagen, IID_IKSM_Imagen_COM, &imagen)))
            return Fallo(kObjetoImagen, ultimo);
    if (FAILED(ultimo = Fabrica(PROGID_KSM_Filtros_COM, &r.fabrica_filtros))) return Fallo(kClaseFiltros, ultimo);
    if (FAILED(ultimo = Crear(r.fabrica_filtros, IID_IKSM_Filtros_COM, &r.filtros)))
        return Fallo(kObjetoFiltros, ultimo);
    return 0;
}

}  // namespace

short EnlazarComponentes() {
    // A second start-up without shutdown first lets go of what the first holds.
    if (Refs().plataforma_iniciada) SoltarComponentes();
    // If an exception escapes, the error carries the last code Enlazar recorded, 0 if none, and
    // whatever references were held stay for SoltarComponentes.
    HRESULT ultimo = 0;
    try {
        return Enlazar(ultimo);
    } catch (...) {
        LevantarTrazado(kEtiqueta, kExcepcion.linea, kExcepcion.linea_traza, ultimo, kExcepcion.indice);
        return 3;
    }
}

// References are released even when the platform flag is clear; the platform is shut down only
// once, since the flag is reset.
void SoltarComponentes() {
    SoltarReferencias();
    Referencias& r = Refs();
    if (r.plataforma_iniciada) {
        KSM_LiberarBibliotecasSinUso();
        KSM_Desinicializar();
        r.plataforma_iniciada = false;
    }
}

// Counts held references: 7 after a full bind, 0 after release or after a failed bind that raised
// no exception.
int ReferenciasRetenidas() {
    const Referencias& r = Refs();
    return (r.fabrica_fichero != nullptr) + (r.fichero != nullptr) + (r.fabrica_imagen != nullptr) +
           (r.imagen[0] != nullptr) + (r.imagen[1] != nullptr) + (r.fabrica_filtros != nullptr) +
           (r.filtros != nullptr);
}

}  // namespace vornscan
