// KSM_Descarga.h: KSM_PuedeDescargarse, the answer of a component library's
// DllCanUnloadNow.
//
// A library can be unloaded when nothing its code made is alive: no
// component, factory or server lock (KSM_Modulo), and no image or pixel
// buffer (KSM_Vivo), which may outlive every component, e.g. a page read by
// the file component into an image component. Header-only and hidden, so it
// answers for the library that includes it.
#pragma once

#include "KSM_Modulo.h"
#include "KSM_TiposCOM.h"
#include "KSM_Vivo.h"

KSM_OCULTO inline HRESULT KSM_PuedeDescargarse() {
    return KSM_Modulo::Cuenta() == 0 && KSM_Vivo::Cuenta() == 0 ? S_OK : S_FALSE;
}
