// anfitrion.h: what a host program of the components needs around them.
//
// - Gestor: the error handler that prints every error a component reports.
// - InfoCliente: the client object of LeerInfo (prints each pair) and
//   GrabarInfo (hands out its KSM_Info).
// - Ref: a component reference released at the end of its scope.
// - Comprobar: prints a failed result with the thread's error information.
#pragma once

#include <cstdio>

#include "IKSM_Fichero_COM.h"
#include "IKSM_GestorError.h"
#include "KSM_Info.h"
#include "KSM_Plataforma.h"

namespace anfitrion {

// An object on the host's stack: no interfaces to hand out, no counting.
template <class I>
class EnPila : public I {
public:
    HRESULT QueryInterface(REFIID, void** o) override {
        *o = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
};

class Gestor final : public EnPila<IKSM_GestorError> {
public:
    HRESULT Operacion1() override { return S_OK; }
    HRESULT Operacion2() override { return S_OK; }
    HRESULT NotificarError(BSTR componente, BSTR mensaje) override {
        std::printf("  [%s] %s\n", KSM_Utf8DeBstr(componente).c_str(), KSM_Utf8DeBstr(mensaje).c_str());
        return S_OK;
    }
};

class InfoCliente final : public EnPila<IKSM_InfoCliente> {
public:
    HRESULT Operacion1() override { return S_OK; }
    HRESULT PonerDato(BSTR clave, BSTR valor) override {
        std::printf("      %s = %s\n", KSM_Utf8DeBstr(clave).c_str(), KSM_Utf8DeBstr(valor).c_str());
        return S_OK;
    }
    HRESULT Operacion3() override { return S_OK; }
    HRESULT DameInfo(long* info) override {
        *info = reinterpret_cast<long>(&datos);
        return S_OK;
    }
    KSM_Info datos;
};

template <class I>
struct Ref {
    I* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p) p->Release();
    }
    I* operator->() const { return p; }
};

inline bool Comprobar(HRESULT hr, const char* que) {
    if (SUCCEEDED(hr)) return true;
    KSM_InfoError info;
    KSM_ObtenerInfoError(info);
    std::printf("FALLO %s: 0x%08X %s\n", que, static_cast<uint32_t>(hr), info.descripcion.c_str());
    return false;
}

}  // namespace anfitrion
