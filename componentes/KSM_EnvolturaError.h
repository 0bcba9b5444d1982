// KSM_EnvolturaError.h: the error wrapper around every component operation.
//
// KSM_Envolver(id, gestor, codigo, cuerpo) runs cuerpo and returns S_OK (or
// cuerpo's own HRESULT, when it returns one). If cuerpo throws:
//   1. the message is KSM_Excepcion::Mensaje() (three lines), or the what()
//      of any std::exception, or empty for anything else;
//   2. the handler, when gestor is not null, gets NotificarError(id.nombre,
//      mensaje) through slot 5 (IKSM_GestorError.h);
//   3. the message is published as the thread's error information with
//      source id.progid and interface id.iid;
//   4. codigo is returned.
// The reduced form, KSM_EnvolverReducido, skips step 2. A KSM_ErrorComponente
// may override the code and skip step 2 for itself. Nothing escapes: a
// handler that throws is ignored.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "KSM_IUnknown.h"
#include "KSM_InfoError.h"

struct KSM_IdentidadComponente {
    const char* nombre;  // passed to the handler: "KSM_Imagen_COM"
    const char* progid;  // error-information source: "KESMO_Imagen.KSM_Imagen_COM"
    IID iid;             // error-information interface
};

// The message of the exception being handled; call only inside a catch block.
std::string KSM_MensajeExcepcionActual() noexcept;

// Steps 2 to 4 for a message at hand (gestor null: no handler call).
HRESULT KSM_InformarError(const KSM_IdentidadComponente& id, IUnknown* gestor, HRESULT codigo,
                          const std::string& mensaje) noexcept;

// The wrapper, for the exception being handled: applies the overrides of a
// KSM_ErrorComponente. Call only inside a catch block.
HRESULT KSM_InformarExcepcionActual(const KSM_IdentidadComponente& id, IUnknown* gestor,
                                    HRESULT codigo) noexcept;

template <class Cuerpo>
HRESULT KSM_Envolver(const KSM_IdentidadComponente& id, IUnknown* gestor, HRESULT codigo,
                     Cuerpo&& cuerpo) noexcept {
    try {
        if constexpr (std::is_same_v<std::invoke_result_t<Cuerpo>, HRESULT>) {
            return std::forward<Cuerpo>(cuerpo)();
        } else {
            std::forward<Cuerpo>(cuerpo)();
            return S_OK;
        }
    } catch (...) {
        return KSM_InformarExcepcionActual(id, gestor, codigo);
    }
}

template <class Cuerpo>
HRESULT KSM_EnvolverReducido(const KSM_IdentidadComponente& id, HRESULT codigo, Cuerpo&& cuerpo) noexcept {
    return KSM_Envolver(id, nullptr, codigo, std::forward<Cuerpo>(cuerpo));
}
