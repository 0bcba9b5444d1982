// KSM_Servidor.h: what a component library (in-process server) needs.
//
// Declares the four entry points each component library defines and exports
// (and nothing else of it is exported): DllRegisterServer,
// DllUnregisterServer, DllGetClassObject, DllCanUnloadNow; the description
// of the one class a library registers; and the registration helpers that
// write and remove its registry entries.
//
// A library's entry points are typically one line each:
//   DllRegisterServer()   -> KSM_RegistrarComponente(kDatos, (void*)&DllRegisterServer)
//   DllUnregisterServer() -> KSM_DesregistrarComponente(kDatos)
//   DllGetClassObject()   -> KSM_ObtenerObjetoClase<Impl>(kDatos.clsid, ...)
//   DllCanUnloadNow()     -> S_OK when KSM_Modulo::Cuenta() is 0 and nothing
//                            else made by the library's code is alive (the
//                            components' rule: componentes/KSM_Descarga.h)
#pragma once

#include <cstdint>

#include "KSM_FabricaClase.h"
#include "KSM_Modulo.h"
#include "KSM_TiposCOM.h"

extern "C" {
KSM_EXPORTAR HRESULT DllRegisterServer();
KSM_EXPORTAR HRESULT DllUnregisterServer();
KSM_EXPORTAR HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** objeto);
KSM_EXPORTAR HRESULT DllCanUnloadNow();
}

using KSM_FuncionRegistro = HRESULT (*)();
using KSM_FuncionObtenerObjetoClase = HRESULT (*)(REFCLSID, REFIID, void**);
using KSM_FuncionPuedeDescargarse = HRESULT (*)();

// The registry entries of one component class.
struct KSM_DatosComponente {
    CLSID clsid;
    const char* progid;       // "KESMO_Imagen.KSM_Imagen_COM"
    const char* descripcion;  // "KSM_Imagen_COM Object"
    GUID libid;               // type library
    uint16_t version_mayor;
    uint16_t version_menor;
    const char* ayuda;        // "KESMO_Imagen Librería"
};

// Registers the class with the library that contains `direccion` (any
// address inside it, e.g. one of its entry points) as its in-process server,
// ThreadingModel "Apartment", its ProgID in both directions and its type
// library. E_INVALIDARG for texts that cannot be stored, SELFREG_E_CLASS when
// the library path cannot be found, REGDB_E_* when the registry cannot be
// read or written.
KSM_PLATAFORMA_API HRESULT KSM_RegistrarComponente(const KSM_DatosComponente& datos, const void* direccion);
// Removes the same entries.
KSM_PLATAFORMA_API HRESULT KSM_DesregistrarComponente(const KSM_DatosComponente& datos);
