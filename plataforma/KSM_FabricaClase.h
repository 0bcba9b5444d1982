// KSM_FabricaClase.h: the generic class factory of a component library.
//
// KSM_FabricaClase<T> creates T objects (default-constructed, holding one
// reference, reference-counted by T itself) and hands out the interface
// asked for. KSM_ObtenerObjetoClase<T> is the body of a DllGetClassObject
// that serves one class. Both are compiled into the component library that
// uses them and keep it loaded while they live (KSM_Modulo.h).
#pragma once

#include <atomic>
#include <new>

#include "KSM_IClassFactory.h"
#include "KSM_Modulo.h"

template <class T>
class KSM_OCULTO KSM_FabricaClase final : public IClassFactory {
public:
    KSM_FabricaClase() = default;

    HRESULT QueryInterface(REFIID iid, void** objeto) override {
        if (objeto == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *objeto = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *objeto = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return referencias_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override {
        uint32_t quedan = referencias_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (quedan == 0) delete this;
        return quedan;
    }

    HRESULT CreateInstance(IUnknown* externo, REFIID iid, void** objeto) override {
        if (objeto == nullptr) return E_POINTER;
        *objeto = nullptr;
        if (externo != nullptr) return CLASS_E_NOAGGREGATION;
        T* nuevo = nullptr;
        try {
            nuevo = new T();
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        HRESULT hr = nuevo->QueryInterface(iid, objeto);
        nuevo->Release();  // the reference the object was born with
        return hr;
    }

    HRESULT LockServer(int32_t bloquear) override {
        if (bloquear)
            KSM_Modulo::Bloquear();
        else
            KSM_Modulo::Desbloquear();
        return S_OK;
    }

private:
    ~KSM_FabricaClase() = default;
    std::atomic<uint32_t> referencias_{1};
    KSM_BloqueoModulo bloqueo_;
};

// DllGetClassObject for a library serving the one class `propia` with T.
template <class T>
KSM_OCULTO HRESULT KSM_ObtenerObjetoClase(REFCLSID propia, REFCLSID pedida, REFIID iid, void** objeto) {
    if (objeto == nullptr) return E_POINTER;
    *objeto = nullptr;
    if (pedida != propia) return CLASS_E_CLASSNOTAVAILABLE;
    auto* fabrica = new (std::nothrow) KSM_FabricaClase<T>();
    if (fabrica == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = fabrica->QueryInterface(iid, objeto);
    fabrica->Release();
    return hr;
}
