// KSM_ISupportErrorInfo.h: ISupportErrorInfo, which tells a client whether an
// interface of the object publishes the thread's error information on failure.
#pragma once

#include "KSM_IUnknown.h"

class KSM_INTERFAZ ISupportErrorInfo : public IUnknown {
public:
    // S_OK for an interface that publishes error information, S_FALSE otherwise.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

constexpr IID IID_ISupportErrorInfo = {0xec5b5f9a, 0x6a02, 0x4d9b, {0x86, 0x23, 0xde, 0x9b, 0x96, 0x25, 0x94, 0x65}};
