// KESMO_Fichero.cpp: entry points of libKESMO_Fichero.so, the in-process
// server of the image-file component "KESMO_Fichero.KSM_Fichero_COM".
#include "IKSM_Fichero_COM.h"
#include "KSM_Descarga.h"
#include "KSM_Servidor.h"
#include "TKSM_Fichero_COMImpl.h"

namespace {
// The same record feeds registration, unregistration and the class-object lookup, so all three
// entry points work with one CLSID, ProgID and type library.
const KSM_DatosComponente kDatos{CLSID_KSM_Fichero_COM, PROGID_KSM_Fichero_COM, "KSM_Fichero_COM Object",
                                 LIBID_KESMO_Fichero,   1,
                                 0,                     "KESMO_Fichero Librería"};
}

HRESULT DllRegisterServer() {
    // Besides the record, the helper gets an address that lies inside this library's own code.
    return KSM_RegistrarComponente(kDatos, reinterpret_cast<const void*>(&DllRegisterServer));
}

HRESULT DllUnregisterServer() { return KSM_DesregistrarComponente(kDatos); }

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** objeto) {
    // The template is instantiated for TKSM_Fichero_COMImpl, and the helper gets both this
    // component's CLSID and the requested one.
    return KSM_ObtenerObjetoClase<TKSM_Fichero_COMImpl>(kDatos.clsid, clsid, iid, objeto);
}

HRESULT DllCanUnloadNow() { return KSM_PuedeDescargarse(); }
