// KSM_IClassFactory.h: IClassFactory, the class object a component library
// hands out through DllGetClassObject to create instances of its class.
#pragma once

#include "KSM_IUnknown.h"

class KSM_INTERFAZ IClassFactory : public IUnknown {
public:
    // A new instance asked for as iid; externo must be null (no aggregation:
    // CLASS_E_NOAGGREGATION).
    virtual HRESULT CreateInstance(IUnknown* externo, REFIID iid, void** objeto) = 0;
    // Non-zero keeps the library loaded, zero undoes one such lock.
    virtual HRESULT LockServer(int32_t bloquear) = 0;

protected:
    ~IClassFactory() = default;
};

constexpr IID IID_IClassFactory = {0xd7d0a2b5, 0x9a25, 0x481f, {0xbf, 0xd8, 0x66, 0x87, 0xac, 0x14, 0x4d, 0x5b}};
