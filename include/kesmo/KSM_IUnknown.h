// KSM_IUnknown.h: IUnknown, the base of every interface of the component layer.
//
// The first three virtual functions of every interface: QueryInterface,
// AddRef, Release. Interfaces have no virtual destructor (it would shift the
// table of operations); objects are destroyed by their own Release.
#pragma once

#include "KSM_TiposCOM.h"

class KSM_INTERFAZ IUnknown {
public:
    // Puts in *objeto the object's interface iid with a reference added, or
    // null and E_NOINTERFACE.
    virtual HRESULT QueryInterface(REFIID iid, void** objeto) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

constexpr IID IID_IUnknown = {0x526b40e7, 0x2533, 0x42f5, {0x84, 0xff, 0x93, 0x47, 0xed, 0xd8, 0xd0, 0x15}};
