// KSM_ComponenteBase: what every component class answers the same way.
//
//   class TKSM_X_COMImpl final : public KSM_ComponenteBase<TKSM_X_COMImpl, IKSM_X_COM, IID_IKSM_X_COM>
//
// gives the component IUnknown (QueryInterface for IUnknown, the interface
// and ISupportErrorInfo; AddRef and Release on an atomic count that starts
// at 1 and deletes the component at 0) and ISupportErrorInfo (S_OK for the
// interface only: its failures publish the thread's error information).
// The component's destructor may stay private: declare
// `friend KSM_ComponenteBase;`. The interface comes first in the object, so
// its table is the object's table and the operations keep their slots.
#pragma once

#include <atomic>
#include <cstdint>

#include "KSM_ISupportErrorInfo.h"
#include "KSM_IUnknown.h"

template <class Componente, class Interfaz, IID kIid>
class KSM_OCULTO KSM_ComponenteBase : public Interfaz, public ISupportErrorInfo {
public:
    HRESULT QueryInterface(REFIID iid, void** objeto) override {
        if (objeto == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == kIid) {
            *objeto = static_cast<Interfaz*>(this);
        } else if (iid == IID_ISupportErrorInfo) {
            *objeto = static_cast<ISupportErrorInfo*>(this);
        } else {
            *objeto = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    uint32_t AddRef() override { return referencias_.fetch_add(1, std::memory_order_relaxed) + 1; }

    uint32_t Release() override {
        const uint32_t quedan = referencias_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (quedan == 0) delete static_cast<Componente*>(this);
        return quedan;
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == kIid ? S_OK : S_FALSE; }

protected:
    KSM_ComponenteBase() = default;
    ~KSM_ComponenteBase() = default;
    KSM_ComponenteBase(const KSM_ComponenteBase&) = delete;
    KSM_ComponenteBase& operator=(const KSM_ComponenteBase&) = delete;

private:
    std::atomic<uint32_t> referencias_{1};
};
