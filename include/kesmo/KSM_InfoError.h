// KSM_InfoError.h: the thread's error information.
//
// One record per thread, kept in libKSM_Plataforma.so: a component publishes
// it when an operation fails and the client reads it after the failing call.
// Reading takes the record away (a second read finds none).
#pragma once

#include <string>

#include "KSM_TiposCOM.h"

struct KSM_InfoError {
    std::string descripcion;  // the message, UTF-8
    std::string fuente;       // the ProgID of the component that failed
    IID iid = GUID_NULL;      // the interface whose operation failed
};

// Replaces the calling thread's record.
KSM_PLATAFORMA_API void KSM_PonerInfoError(const KSM_InfoError& info);
// Moves the calling thread's record into info: S_OK, or S_FALSE (info
// emptied) when there is none.
KSM_PLATAFORMA_API HRESULT KSM_ObtenerInfoError(KSM_InfoError& info);
// Drops the calling thread's record.
KSM_PLATAFORMA_API void KSM_BorrarInfoError();
