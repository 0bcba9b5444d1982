// KSM_InfoError.cpp: the per-thread error record.
#include "KSM_InfoError.h"

#include <optional>
#include <utility>

namespace {
// Each thread has its own record; an empty optional means no error has been posted there.
thread_local std::optional<KSM_InfoError> info_hilo;
}

void KSM_PonerInfoError(const KSM_InfoError& info) {
    try {
        // If the copy throws, the thread is left with no record rather than an older one.
        info_hilo = info;
    } catch (...) {
        info_hilo.reset();
    }
}

HRESULT KSM_ObtenerInfoError(KSM_InfoError& info) {
    if (!info_hilo) {
        info = KSM_InfoError{};
        return S_FALSE;
    }
    // The record is handed over and cleared, so a second call returns S_FALSE.
    info = std::move(*info_hilo);
    info_hilo.reset();
    return S_OK;
}

void KSM_BorrarInfoError() { info_hilo.reset(); }
