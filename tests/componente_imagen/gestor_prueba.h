// gestor_prueba.h: an error handler for tests that counts every call it
// gets and keeps the two strings of the last NotificarError.
#pragma once

#include <string>

#include "IKSM_GestorError.h"
#include "KSM_BSTR.h"

class GestorContador : public IKSM_GestorError {
public:
    HRESULT QueryInterface(REFIID, void** objeto) override {
        ++consultas;
        if (objeto != nullptr) *objeto = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++referencias; }
    uint32_t Release() override { return ++referencias; }
    HRESULT Operacion1() override { return ++otras, S_OK; }
    HRESULT Operacion2() override { return ++otras, S_OK; }
    HRESULT NotificarError(BSTR c, BSTR m) override {
        ++llamadas;
        componente = KSM_Utf8DeBstr(c);
        mensaje = KSM_Utf8DeBstr(m);
        unidades_mensaje = KSM_BstrLongitud(m);
        return E_FAIL;  // the component must not care
    }
    virtual ~GestorContador() = default;

    int llamadas = 0;
    int consultas = 0;
    int referencias = 0;  // AddRef and Release calls: the component must make none
    int otras = 0;
    std::string componente;
    std::string mensaje;
    uint32_t unidades_mensaje = 0;
};
