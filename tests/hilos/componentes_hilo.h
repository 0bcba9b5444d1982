// componentes_hilo.h: what the tests of library lifetime and of work on
// several threads share.
//
// - Ref<I>: an interface pointer released at the end of its scope.
// - Crear<I>: a component created by its ProgID through the platform, as a
//   host creates it (null when creation fails).
// - ComponentesRegistrados: RegistroPropio with the three component
//   libraries registered in it.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "IKSM_Fichero_COM.h"
#include "IKSM_Filtros_COM.h"
#include "IKSM_Imagen_COM.h"
#include "KSM_Plataforma.h"
#include "comun/registro_propio.h"

template <class I>
class Ref {
public:
    Ref() = default;
    explicit Ref(I* p) : p_(p) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& otro) noexcept : p_(std::exchange(otro.p_, nullptr)) {}
    ~Ref() { Soltar(); }

    // Releases the pointer now; the count it returned (0 when none).
    uint32_t Soltar() { return p_ != nullptr ? std::exchange(p_, nullptr)->Release() : 0; }
    I* get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void** Recibir() { return reinterpret_cast<void**>(&p_); }

private:
    I* p_ = nullptr;
};

template <class I>
Ref<I> Crear(const char* progid, const IID& iid) {
    Ref<I> r;
    if (FAILED(KSM_CrearInstanciaProgId(progid, iid, r.Recibir()))) return Ref<I>();
    return r;
}

inline Ref<IKSM_Imagen_COM> CrearImagen() {
    return Crear<IKSM_Imagen_COM>(PROGID_KSM_Imagen_COM, IID_IKSM_Imagen_COM);
}
inline Ref<IKSM_Fichero_COM> CrearFichero() {
    return Crear<IKSM_Fichero_COM>(PROGID_KSM_Fichero_COM, IID_IKSM_Fichero_COM);
}
inline Ref<IKSM_Filtros_COM> CrearFiltros() {
    return Crear<IKSM_Filtros_COM>(PROGID_KSM_Filtros_COM, IID_IKSM_Filtros_COM);
}

class ComponentesRegistrados : public RegistroPropio {
protected:
    void SetUp() override {
        RegistroPropio::SetUp();
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_FICHERO_SO), S_OK);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_FILTROS_SO), S_OK);
        ASSERT_EQ(KSM_BibliotecasCargadas(), 0);
    }
    void TearDown() override {
        while (KSM_HiloInicializado()) KSM_Desinicializar();
        KSM_LiberarBibliotecasSinUso();
        RegistroPropio::TearDown();
    }
};
