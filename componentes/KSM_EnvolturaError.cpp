// KSM_EnvolturaError.cpp: messages, handler call and error information of
// the component error wrapper.
#include "KSM_EnvolturaError.h"

#include <exception>

#include "IKSM_GestorError.h"
#include "KSM_BSTR.h"
#include "KSM_ErrorComponente.h"
#include "KSM_Excepcion.h"

// Rethrows the exception being handled so that it can be sorted by type. Each extraction has its
// own try block, so a Mensaje() or what() that throws gives an empty text, and the function keeps
// its noexcept promise.
std::string KSM_MensajeExcepcionActual() noexcept {
    try {
        throw;
    } catch (const KSM_Excepcion& e) {
        try {
            return e.Mensaje();
        } catch (...) {
            return {};
        }
    } catch (const std::exception& e) {
        try {
            return e.what();
        } catch (...) {
            return {};
        }
    } catch (...) {
        return {};
    }
}

// The handler call and the publishing are guarded separately, so a failure in one still lets the
// other run. A null name or ProgID is replaced by an empty string. The code comes back unchanged,
// so callers can return the result directly.
HRESULT KSM_InformarError(const KSM_IdentidadComponente& id, IUnknown* gestor, HRESULT codigo,
                          const std::string& mensaje) noexcept {
    if (gestor != nullptr) {
        try {
            KSM_Bstr componente(id.nombre != nullptr ? id.nombre : "");
            KSM_Bstr texto(mensaje);
            // The handler is called through its table as given (slot 5).
            static_cast<IKSM_GestorError*>(gestor)->NotificarError(componente.get(), texto.get());
        } catch (...) {
        }
    }
    try {
        KSM_PonerInfoError(KSM_InfoError{mensaje, id.progid != nullptr ? id.progid : "", id.iid});
    } catch (...) {
    }
    return codigo;
}

HRESULT KSM_InformarExcepcionActual(const KSM_IdentidadComponente& id, IUnknown* gestor,
                                    HRESULT codigo) noexcept {
    // The message is taken first, before the rethrow below sorts the exception again.
    std::string mensaje = KSM_MensajeExcepcionActual();
    try {
        throw;
    } catch (const KSM_ErrorComponente& e) {
        // A code of S_OK keeps the operation's own code. If Notificar() is false, gestor is
        // cleared, so the message is only published as error information.
        if (e.Codigo() != S_OK) codigo = e.Codigo();
        if (!e.Notificar()) gestor = nullptr;
    } catch (...) {
    }
    return KSM_InformarError(id, gestor, codigo, mensaje);
}
