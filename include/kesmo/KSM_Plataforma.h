// KSM_Plataforma.h: the component runtime of a process (libKSM_Plataforma.so).
//
// Offers: per-thread initialisation, ProgID <-> class id look-up in the
// registry, class objects and instances from registered in-process servers,
// unloading of libraries no longer in use, and registration of a component
// library by its path (what kesmo_registrar does). Includes the other public
// headers of the platform, so a host needs only this one.
//
// Every function returns a result code and never lets an exception out.
#pragma once

#include <string>
#include <string_view>

#include "KSM_BSTR.h"
#include "KSM_IClassFactory.h"
#include "KSM_ISupportErrorInfo.h"
#include "KSM_IUnknown.h"
#include "KSM_InfoError.h"
#include "KSM_Registro.h"
#include "KSM_TiposCOM.h"

// Initialises the calling thread: S_OK the first time, S_FALSE when it was
// already initialised. Each call that succeeded is balanced by one
// KSM_Desinicializar.
KSM_PLATAFORMA_API HRESULT KSM_Inicializar();
// Undoes one KSM_Inicializar of this thread; the last one also unloads the
// libraries no longer in use and leaves the libraries this thread still
// uses (objects it left alive) to a later unload by any thread. Ignored on a
// thread that is not initialised.
KSM_PLATAFORMA_API void KSM_Desinicializar();
KSM_PLATAFORMA_API bool KSM_HiloInicializado();

// The class id registered for a ProgID ("{...}" text is also accepted as a
// class id); CO_E_CLASSSTRING when none is registered.
KSM_PLATAFORMA_API HRESULT KSM_ClsidDeProgId(std::string_view progid, CLSID& clsid);
// The ProgID of a registered class; REGDB_E_CLASSNOTREG when none.
KSM_PLATAFORMA_API HRESULT KSM_ProgIdDeClsid(const CLSID& clsid, std::string& progid);

// The class object (normally IClassFactory) of a registered class, loading
// its library when needed; from then on the calling thread holds the
// library (see KSM_LiberarBibliotecasSinUso). CO_E_NOTINITIALIZED on a thread that is not
// initialised, REGDB_E_CLASSNOTREG for an unknown class, CO_E_DLLNOTFOUND
// when the library cannot be loaded, CO_E_ERRORINDLL when it lacks the entry
// point, else the library's own result.
KSM_PLATAFORMA_API HRESULT KSM_ObtenerFabrica(const CLSID& clsid, REFIID iid, void** objeto);
// A new instance of a registered class asked for as iid (through its
// factory, released afterwards; the thread's hold keeps the library loaded
// from the look-up on); externo must be null.
KSM_PLATAFORMA_API HRESULT KSM_CrearInstancia(const CLSID& clsid, IUnknown* externo, REFIID iid, void** objeto);
KSM_PLATAFORMA_API HRESULT KSM_CrearInstanciaProgId(std::string_view progid, REFIID iid, void** objeto);

// Lets go of the libraries this thread has used, and of those left by
// threads that ended or uninitialised, that answer DllCanUnloadNow with
// S_OK; a library is unloaded when no thread that has used it still holds
// it. Objects are released on the thread that uses them, and the last
// instructions of a Release run in their library after it already answers
// S_OK: so one thread never unloads a library out from under another that
// has used it and has not let go of it yet.
KSM_PLATAFORMA_API void KSM_LiberarBibliotecasSinUso();
// Number of component libraries currently loaded by the platform.
KSM_PLATAFORMA_API int KSM_BibliotecasCargadas();

// Loads the component library at ruta, calls its DllRegisterServer (or
// DllUnregisterServer) and unloads it again when nothing of it is in use.
// On failure the reason is also published as the thread's error information.
KSM_PLATAFORMA_API HRESULT KSM_RegistrarBiblioteca(const char* ruta);
KSM_PLATAFORMA_API HRESULT KSM_DesregistrarBiblioteca(const char* ruta);
