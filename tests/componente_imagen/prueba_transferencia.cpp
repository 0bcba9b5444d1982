// A host that knows the image component only through the component layer:
// not linked with the image model nor with libKESMO_Imagen.so. It creates
// two image components, makes an image in one, hands it to the other as a
// packed DIB, frees everything, unloads the library and asks the leak
// checker (LeakSanitizer, in the sanitizer build) for a clean bill.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "IKSM_Imagen_COM.h"
#include "KSM_CodigosComponente.h"
#include "KSM_Plataforma.h"
#include "registro_prueba.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define CON_LSAN 1
#else
#define CON_LSAN 0
#endif

#ifndef KESMO_IMAGEN_SO
#error "KESMO_IMAGEN_SO must name libKESMO_Imagen.so"
#endif

namespace {

int Fugas() {
#if CON_LSAN
    return __lsan_do_recoverable_leak_check();
#else
    return 0;
#endif
}

IKSM_Imagen_COM* Crear() {
    IKSM_Imagen_COM* c = nullptr;
    EXPECT_EQ(KSM_CrearInstanciaProgId("KESMO_Imagen.KSM_Imagen_COM", IID_IKSM_Imagen_COM,
                                       reinterpret_cast<void**>(&c)),
              S_OK);
    return c;
}

}  // namespace

class Transferencia : public RegistroPropio {};

TEST_F(Transferencia, ImagenDeUnComponenteAOtroSinFugas) {
    ASSERT_EQ(KSM_Inicializar(), S_OK);
    ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
    IKSM_Imagen_COM* a = Crear();
    IKSM_Imagen_COM* b = Crear();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(KSM_BibliotecasCargadas(), 1);

    ASSERT_EQ(a->Crear(64, 32, 300, 8), S_OK);
    long bitmap = 0;
    ASSERT_EQ(a->get_Bitmap(&bitmap), S_OK);
    auto* pixeles = reinterpret_cast<uint8_t*>(bitmap);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) pixeles[y * 64 + x] = static_cast<uint8_t>(x * 3 + y);

    long handle_a = 0, dib = 0;
    ASSERT_EQ(a->get_Imagen(&handle_a), S_OK);
    ASSERT_NE(handle_a, 0);
    ASSERT_EQ(a->get_DIB(&dib), S_OK);
    ASSERT_EQ(b->put_DIB(dib), S_OK);  // b builds its own image: each handle has one owner

    long handle_b = 0, bitmap_b = 0, dpi = 0;
    ASSERT_EQ(b->get_Imagen(&handle_b), S_OK);
    EXPECT_NE(handle_b, 0);
    EXPECT_NE(handle_b, handle_a);
    ASSERT_EQ(b->get_Bitmap(&bitmap_b), S_OK);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(bitmap_b), pixeles, 64 * 32), 0);
    ASSERT_EQ(b->get_DPI(&dpi), S_OK);
    EXPECT_TRUE(dpi == 300 || dpi == 299) << dpi;  // 300 x 39.4 and back, truncated twice

    // b's image, read out of b as a DIB, replaces a's own.
    long dib_b = 0;
    ASSERT_EQ(b->get_DIB(&dib_b), S_OK);
    ASSERT_EQ(a->put_DIB(dib_b), S_OK);
    EXPECT_EQ(a->Crear(1, 1, 1, 24), KSM_E_PROFUNDIDAD);  // a failure on the way out frees too

    EXPECT_EQ(a->Release(), 0u);
    EXPECT_EQ(b->Release(), 0u);
    KSM_LiberarBibliotecasSinUso();
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);
    KSM_Desinicializar();
    KSM_BorrarInfoError();

    EXPECT_EQ(Fugas(), 0);
}

// The checker is really on: a block whose only pointer is hidden is reported.
TEST(Fugas, ElDetectorLasVe) {
    if (!CON_LSAN) GTEST_SKIP() << "built without the leak checker";
    const uintptr_t clave = 0x5A5A5A5A5A5A5A5Aull;
    volatile uintptr_t oculto = reinterpret_cast<uintptr_t>(new char[64]) ^ clave;
    EXPECT_NE(Fugas(), 0);
    delete[] reinterpret_cast<char*>(oculto ^ clave);
    EXPECT_EQ(Fugas(), 0);
}
