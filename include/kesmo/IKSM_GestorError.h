// IKSM_GestorError.h: the error handler a client gives a component through
// its `GestorError` property.
//
// The component keeps the pointer without adding a reference, never asks it
// for an interface and calls only slot 5, NotificarError, with the
// component's name ("KSM_Imagen_COM", ...) and the UTF-16 message; both
// strings belong to the component and are freed after the call, and the
// result is ignored. Slots 3 and 4 are never called by the components; a
// handler written for this layer implements them as it likes.
#pragma once

#include "KSM_BSTR.h"
#include "KSM_IUnknown.h"

class KSM_INTERFAZ IKSM_GestorError : public IUnknown {
public:
    virtual HRESULT Operacion1() = 0;  // slot 3, not called
    virtual HRESULT Operacion2() = 0;  // slot 4, not called
    virtual HRESULT NotificarError(BSTR componente, BSTR mensaje) = 0;  // slot 5

protected:
    ~IKSM_GestorError() = default;
};

constexpr IID IID_IKSM_GestorError = {0x1878b636, 0x5022, 0x47ef, {0xb9, 0x2b, 0x4e, 0x61, 0x0a, 0x7c, 0x3d, 0x90}};
