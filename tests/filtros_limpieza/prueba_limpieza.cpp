// The cleaning sequence on documents scanned on black: synthetic cheques
// and real pages turned by -3 ... +3 degrees come out straight (residual
// skew under 0.25 degree by leptonica's pixFindSkew, an outside measure),
// without their surround, cropped to the document.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "KSM_Limpieza.h"
#include "KSM_Reducir.h"
#include "UTIL_Ajustar.h"
#include "apoyo_limpieza.h"
#include "comun/excepciones.h"

namespace {

constexpr float kResiduoMaximo = 0.25f;

long Tinta(const KSM_Imagen& img) {
    long n = 0;
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x) n += img.LeerPixel(x, y) == img.tinta;
    return n;
}

TEST(LimpiarDocumento, ChequesSobreNegro) {
    const auto cheque = limpieza::Cheque(5);
    const KSM_Rect contenido = Ajustar(*cheque);
    const long tinta = Tinta(*cheque);
    float peor = 0;
    for (int medios = -6; medios <= 6; ++medios) {
        const float giro = medios * 0.5f;
        const auto escaneo = limpieza::SobreFondo(*cheque, 1700, 800, giro, true);
        KSM_OpcionesLimpieza opciones;
        opciones.fondo_negro = true;
        opciones.quitar_lineas = medios == -4;  // the picture looked at; its lines go
        const KSM_Limpio limpio = LimpiarDocumento(*escaneo, opciones);
        ASSERT_TRUE(limpio.inclinacion.fiable) << giro;
        EXPECT_NEAR(limpio.inclinacion.angulo, giro, 0.2f);
        const float residuo = limpieza::SesgoLeptonica(*limpio.imagen);
        EXPECT_LT(std::fabs(residuo), kResiduoMaximo) << giro;
        peor = std::max(peor, std::fabs(residuo));
        // Geometry: the crop is the cheque's content box, and nothing of the
        // surround is left (the ink is the cheque's, give or take the
        // resampling of two turns).
        EXPECT_NEAR(limpio.imagen->Ancho(), contenido.AnchoRect(), 8) << giro;
        EXPECT_NEAR(limpio.imagen->Alto(), contenido.AltoRect(), 8) << giro;
        if (!opciones.quitar_lineas) {
            EXPECT_NEAR(static_cast<double>(Tinta(*limpio.imagen)), static_cast<double>(tinta), 0.05 * tinta) << giro;
        }
        if (medios == -4) limpieza::GuardarPbm(*limpio.imagen, "kesmo_cheque_limpio.pbm");
    }
    std::printf("[ residuo ] cheques sobre negro: residuo mayor %.3f grados\n", peor);
}

TEST(LimpiarDocumento, PaginasRealesSobreNegro) {
    // The magazine page at 150 dpi and the book page, each on a black
    // surround larger than the page; their own skew goes too.
    const auto paginas = limpieza::PaginasReales();
    const auto feyn = KSM_Reducir(*paginas[0].second, paginas[0].second->Ancho() / 2, paginas[0].second->Alto() / 2);
    feyn->PonerDPI(150);
    const KSM_Imagen* casos[] = {feyn.get(), paginas[2].second.get()};
    float peor = 0;
    for (const KSM_Imagen* pagina : casos) {
        const int ancho = pagina->Ancho() + 200, alto = pagina->Alto() + 200;
        for (int giro = -3; giro <= 3; ++giro) {
            const auto escaneo = limpieza::SobreFondo(*pagina, ancho, alto, giro, true);
            KSM_OpcionesLimpieza opciones;
            opciones.fondo_negro = true;
            opciones.quitar_lineas = false;
            const KSM_Limpio limpio = LimpiarDocumento(*escaneo, opciones);
            EXPECT_TRUE(limpio.inclinacion.fiable) << giro;
            const float residuo = limpieza::SesgoLeptonica(*limpio.imagen);
            EXPECT_LT(std::fabs(residuo), kResiduoMaximo) << pagina->Ancho() << " giro " << giro;
            peor = std::max(peor, std::fabs(residuo));
            EXPECT_LE(limpio.imagen->Ancho(), pagina->Ancho() + 10);
            EXPECT_LE(limpio.imagen->Alto(), pagina->Alto() + 10);
        }
    }
    std::printf("[ residuo ] paginas reales sobre negro: residuo mayor %.3f grados\n", peor);
}

TEST(QuitarFondoNegro, SoloElFondo) {
    // A white page with a black frame of text inside, on black: the
    // surround goes, the page's own ink stays.
    KSM_Imagen img(300, 200, 0, 200, 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const bool pagina = x >= 50 && x < 250 && y >= 40 && y < 160;
            const bool marca = pagina && ((y == 60 && x >= 70 && x < 230) || (x >= 100 && x < 110 && y >= 80 && y < 100));
            const bool mota = !pagina && (x * 7 + y * 3) % 29 == 0;  // white specks in the surround
            if ((!pagina && !mota) || marca) img.EscribirPixel(x, y, 1);
        }
    EXPECT_GT(QuitarFondoNegro(img), 0);
    EXPECT_EQ(img.LeerPixel(0, 0), 0);
    EXPECT_EQ(img.LeerPixel(299, 199), 0);
    EXPECT_EQ(img.LeerPixel(20, 100), 0);
    EXPECT_EQ(img.LeerPixel(280, 100), 0);
    EXPECT_EQ(img.LeerPixel(105, 90), 1);
    EXPECT_EQ(img.LeerPixel(150, 60), 1);
    KSM_ImagenGris gris(10, 10, 200, 0);
    comun::ExcepcionExacta([&] { LimpiarDocumento(gris, {}); }, "KSM_Limpieza", "LimpiarDocumento",
                           "Se intenta limpiar una imagen que no está en blanco y negro");
    KSM_Imagen sin_bitmap;
    comun::ExcepcionExacta([&] { LimpiarDocumento(sin_bitmap, {}); }, "KSM_Limpieza", "LimpiarDocumento",
                           "Imagen sin bitmap");
    KSM_Imagen vacia(0, 5, 0, 200, 0);
    KSM_OpcionesLimpieza negro;
    negro.fondo_negro = true;
    const KSM_Limpio limpio = LimpiarDocumento(vacia, negro);
    ASSERT_NE(limpio.imagen, nullptr);
    EXPECT_EQ(limpio.imagen->Ancho(), 0);
    EXPECT_FALSE(limpio.inclinacion.fiable);
    EXPECT_EQ(QuitarFondoNegro(vacia), 0);
}

}  // namespace
