// apoyo.h: what the tests of the filter component share.
//
// - ComponenteFiltros: a fixture that registers libKESMO_Filtros.so and
//   libKESMO_Imagen.so in a registry file of its own (RegistroPropio), initialises the thread
//   and creates the filter component by its ProgID, as a host does; image
//   components made with NuevaImagen are released before the libraries go.
// - GestorContador: an error handler that counts its calls.
// - Image makers and raw pixel readers that do not go through the code
//   under test (bits and bytes read straight from the rows).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "IKSM_Filtros_COM.h"
#include "IKSM_GestorError.h"
#include "IKSM_Imagen_COM.h"
#include "KSM_Imagen.h"
#include "KSM_Plataforma.h"
#include "comun/pixeles.h"
#include "comun/registro_propio.h"

#ifndef KESMO_FILTROS_SO
#error "KESMO_FILTROS_SO must name libKESMO_Filtros.so"
#endif
#ifndef KESMO_IMAGEN_SO
#error "KESMO_IMAGEN_SO must name libKESMO_Imagen.so"
#endif

namespace prueba {

constexpr HRESULT kFallo = KSM_Codigo(0x80020009u);

// Counts NotificarError calls and keeps the last texts.
class GestorContador final : public IKSM_GestorError {
public:
    HRESULT QueryInterface(REFIID, void** objeto) override {
        if (objeto != nullptr) *objeto = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override {
        ++referencias;
        return 1;
    }
    uint32_t Release() override {
        --referencias;
        return 1;
    }
    HRESULT Operacion1() override { return S_OK; }
    HRESULT Operacion2() override { return S_OK; }
    HRESULT NotificarError(BSTR componente, BSTR mensaje) override {
        ++llamadas;
        this->componente = KSM_Utf8DeBstr(componente);
        this->mensaje = KSM_Utf8DeBstr(mensaje);
        return S_OK;
    }

    int llamadas = 0;
    int referencias = 0;  // AddRef minus Release: the component must leave it at 0
    std::string componente;
    std::string mensaje;
};

// ---- images ---------------------------------------------------------------

inline std::unique_ptr<KSM_Imagen> BN(int w, int h, int dpi = 200) {
    return std::make_unique<KSM_Imagen>(w, h, 0, dpi, 0);
}
inline std::unique_ptr<KSM_Imagen> Gris(int w, int h, int valor = 255, int dpi = 200) {
    auto g = std::make_unique<KSM_ImagenGris>(w, h, dpi, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) g->filas[y][x] = static_cast<uint8_t>(valor);
    return g;
}
inline std::unique_ptr<KSM_Imagen> Color(int w, int h, int dpi = 200) {
    return std::make_unique<KSM_ImagenColor>(w, h, dpi, 0);
}

using comun::Bit;
using comun::PonerBit;

// Ink on the inclusive rectangle (x0, y0) - (x1, y1).
inline void Bloque(KSM_Imagen& img, int x0, int y0, int x1, int y1, int v = 1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) PonerBit(img, x, y, v);
}
inline int ContarTinta(const KSM_Imagen& img) {
    int n = 0;
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x) n += Bit(img, x, y);
    return n;
}

// Pixel value read from the rows by depth: bit, grey byte or 0x00BBGGRR.
inline uint32_t Pixel(const KSM_Imagen& img, int x, int y) {
    switch (img.BitsPorPixel()) {
        case 1: return static_cast<uint32_t>(Bit(img, x, y));
        case 8: return img.filas[y][x];
        default: {
            const uint8_t* p = img.filas[y] + 3 * x;
            return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        }
    }
}

// Same size, depth and pixels (row padding ignored).
inline ::testing::AssertionResult MismosPixeles(const KSM_Imagen& a, const KSM_Imagen& b) {
    if (a.Ancho() != b.Ancho() || a.Alto() != b.Alto() || a.BitsPorPixel() != b.BitsPorPixel())
        return ::testing::AssertionFailure() << "geometry " << a.Ancho() << "x" << a.Alto() << "x"
                                             << a.BitsPorPixel() << " vs " << b.Ancho() << "x" << b.Alto()
                                             << "x" << b.BitsPorPixel();
    for (int y = 0; y < a.Alto(); ++y)
        for (int x = 0; x < a.Ancho(); ++x)
            if (Pixel(a, x, y) != Pixel(b, x, y))
                return ::testing::AssertionFailure() << "pixel (" << x << "," << y << "): " << Pixel(a, x, y)
                                                     << " vs " << Pixel(b, x, y);
    return ::testing::AssertionSuccess();
}

// A pseudo-random pattern (fixed seed) of a given depth.
inline std::unique_ptr<KSM_Imagen> Patron(int w, int h, int bits, uint32_t semilla = 12345) {
    std::unique_ptr<KSM_Imagen> img = bits == 1 ? BN(w, h) : bits == 8 ? Gris(w, h) : Color(w, h);
    uint32_t s = semilla;
    auto siguiente = [&s] {
        s = s * 1664525u + 1013904223u;
        return s >> 24;
    };
    const int bytes = bits == 1 ? (w + 7) / 8 : w * bits / 8;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < bytes; ++i) img->filas[y][i] = static_cast<uint8_t>(siguiente());
    if (bits == 1 && w % 8 != 0)  // no ink past the width
        for (int y = 0; y < h; ++y) img->filas[y][bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
    return img;
}

// A deep copy of the class its depth calls for.
inline std::unique_ptr<KSM_Imagen> CopiaDe(const KSM_Imagen& img) {
    return std::unique_ptr<KSM_Imagen>(KSM_CopiarSegunProfundidad(img));
}

inline long Manejador(const KSM_Imagen* img) { return reinterpret_cast<long>(img); }
template <class T>
long Manejador(const std::unique_ptr<T>& img) {
    return reinterpret_cast<long>(static_cast<KSM_Imagen*>(img.get()));
}

// ---- fixture --------------------------------------------------------------

class ComponenteFiltros : public RegistroPropio {
protected:
    ComponenteFiltros() : RegistroPropio("/tmp/kesmo_filtros.registro") {}

    void SetUp() override {
        RegistroPropio::SetUp();
        ASSERT_EQ(KSM_Inicializar(), S_OK);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_FILTROS_SO), S_OK);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
        ASSERT_EQ(KSM_CrearInstanciaProgId("KESMO_Filtros.KSM_Filtros_COM", IID_IKSM_Filtros_COM,
                                           reinterpret_cast<void**>(&filtros)),
                  S_OK);
        ASSERT_NE(filtros, nullptr);
    }

    void TearDown() override {
        // Images made by the filter library die with their components, before it is unloaded.
        for (IKSM_Imagen_COM* c : imagenes_) c->Release();
        imagenes_.clear();
        if (filtros != nullptr) filtros->Release();
        filtros = nullptr;
        while (KSM_HiloInicializado()) KSM_Desinicializar();
        KSM_LiberarBibliotecasSinUso();
        RegistroPropio::TearDown();
    }

    // A new image component holding img (handed over), or empty.
    IKSM_Imagen_COM* NuevaImagen(std::unique_ptr<KSM_Imagen> img = nullptr) {
        IKSM_Imagen_COM* c = nullptr;
        EXPECT_EQ(KSM_CrearInstanciaProgId("KESMO_Imagen.KSM_Imagen_COM", IID_IKSM_Imagen_COM,
                                           reinterpret_cast<void**>(&c)),
                  S_OK);
        if (c == nullptr) return nullptr;
        imagenes_.push_back(c);
        if (img) {
            EXPECT_EQ(c->put_Imagen(reinterpret_cast<long>(img.release())), S_OK);
        }
        return c;
    }

    // The native image a component holds (null when none).
    static KSM_Imagen* De(IKSM_Imagen_COM* c) {
        long h = 0;
        EXPECT_EQ(c->get_Imagen(&h), S_OK);
        return reinterpret_cast<KSM_Imagen*>(h);
    }

    // The thread's error information after a failure.
    static KSM_InfoError Info() {
        KSM_InfoError info;
        EXPECT_EQ(KSM_ObtenerInfoError(info), S_OK);
        return info;
    }

    IKSM_Filtros_COM* filtros = nullptr;

private:
    std::vector<IKSM_Imagen_COM*> imagenes_;
};

}  // namespace prueba
