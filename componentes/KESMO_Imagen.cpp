// KESMO_Imagen.cpp: entry points of libKESMO_Imagen.so, the in-process
// server of the image component "KESMO_Imagen.KSM_Imagen_COM".
#include "IKSM_Imagen_COM.h"
#include "KSM_Descarga.h"
#include "KSM_Servidor.h"
#include "TKSM_Imagen_COMImpl.h"

namespace {
// The class ID, ProgID, description and type-library ID of the component, shared by registration,
// unregistration and the class-object lookup.
const KSM_DatosComponente kDatos{CLSID_KSM_Imagen_COM, PROGID_KSM_Imagen_COM, "KSM_Imagen_COM Object",
                                 LIBID_KESMO_Imagen,   1,
                                 0,                    "KESMO_Imagen Librería"};
}

HRESULT DllRegisterServer() {
    // Passes the address of this function, which is a code address inside this library.
    return KSM_RegistrarComponente(kDatos, reinterpret_cast<const void*>(&DllRegisterServer));
}

HRESULT DllUnregisterServer() { return KSM_DesregistrarComponente(kDatos); }

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** objeto) {
    // Serves only kDatos.clsid, with a factory that creates TKSM_Imagen_COMImpl.
    return KSM_ObtenerObjetoClase<TKSM_Imagen_COMImpl>(kDatos.clsid, clsid, iid, objeto);
}

HRESULT DllCanUnloadNow() { return KSM_PuedeDescargarse(); }
