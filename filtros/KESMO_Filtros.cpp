// KESMO_Filtros.cpp: entry points of libKESMO_Filtros.so, the in-process
// server of the filter component "KESMO_Filtros.KSM_Filtros_COM".
#include "IKSM_Filtros_COM.h"
#include "KSM_Descarga.h"
#include "KSM_Servidor.h"
#include "TKSM_Filtros_COMImpl.h"

namespace {
// The one description shared by registration, unregistration and class-object lookup, so all three
// name the same class, ProgID and type library.
const KSM_DatosComponente kDatos{CLSID_KSM_Filtros_COM, PROGID_KSM_Filtros_COM, "KSM_Filtros_COM Object",
                                 LIBID_KESMO_Filtros,   1,
                                 0,                     "KESMO_Filtros Librería"};
}

HRESULT DllRegisterServer() {
    return KSM_RegistrarComponente(kDatos, reinterpret_cast<const void*>(&DllRegisterServer));
}

HRESULT DllUnregisterServer() { return KSM_DesregistrarComponente(kDatos); }

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** objeto) {
    // The helper is handed the class id this library serves beside the one requested, so it can
    // compare them, and it builds TKSM_Filtros_COMImpl objects.
    return KSM_ObtenerObjetoClase<TKSM_Filtros_COMImpl>(kDatos.clsid, clsid, iid, objeto);
}

HRESULT DllCanUnloadNow() { return KSM_PuedeDescargarse(); }
