// Real scanned pages through the filter component, as a host runs a
// document: each step checked against the filter classes applied directly
// to copies. Pages are read with libtiff and libjpeg.
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "FILTRO_EliminaBloques.h"
#include "FILTRO_EliminaPorEstructura.h"
#include "FILTRO_QuitaLineas.h"
#include "KSM_BuscarCorte.h"
#include "KSM_BuscarObjetos.h"
#include "KSM_Inclinacion.h"
#include "KSM_Umbralizado.h"
#include "apoyo.h"
#include "comun/escaneos.h"

using namespace prueba;

namespace {

std::string Escaneo(const char* nombre) { return comun::RutaEscaneo(nombre); }

// A 1-bit TIFF with black as ink (1).
std::unique_ptr<KSM_Imagen> LeerTiff(const std::string& ruta, int dpi) { return comun::LeerTiffBN(ruta, dpi); }

std::unique_ptr<KSM_Imagen> LeerJpegGris(const std::string& ruta, int dpi) { return comun::LeerJpegGris(ruta, dpi); }

}  // namespace

TEST_F(ComponenteFiltros, UnaPaginaGrisDeUmbralACorte) {
    // Threshold, straighten, crop: the road of one document.
    auto pagina = LeerJpegGris(Escaneo("w91frag.jpg"), 200);
    // The copy is taken while pagina still holds the grey page, because pagina is moved into a
    // component further down; the direct class call works on this copy.
    const auto copia = CopiaDe(*pagina);

    long h = 0;
    // The result comes back as a long that holds a native image pointer; the next line takes
    // ownership of it so the image is deleted when the test ends.
    ASSERT_EQ(filtros->UmbralizadoLocal(Manejador(pagina), &h), S_OK);
    std::unique_ptr<KSM_Imagen> por_manejador(reinterpret_cast<KSM_Imagen*>(h));

    // The handle call above has to run first, because after this move pagina is empty and the grey
    // page lives only in the component and in copia.
    IKSM_Imagen_COM* gris = NuevaImagen(std::move(pagina));
    IKSM_Imagen_COM* bn = NuevaImagen();
    ASSERT_EQ(filtros->UmbralizadoAvanzado(gris, bn), S_OK);
    KSM_Imagen esperado;
    const auto tabla = TablaDeTonos();
    UmbralizadoLocal(*copia, esperado, tabla.data(), 5);
    // Both routes must equal the class result bit for bit: the result component here, and the new
    // image from the handle on the next line.
    ASSERT_TRUE(MismosPixeles(*De(bn), esperado));
    ASSERT_TRUE(MismosPixeles(*por_manejador, esperado));
    EXPECT_GT(ContarTinta(esperado), 1000);  // there is text

    float angulo = 0;
    // With no destination component the straightening happens in bn itself. The same step is
    // applied to esperado on the next line, which keeps the two images equal for the pixel check
    // that follows.
    ASSERT_EQ(filtros->CorregirInclinacion(bn, &angulo, nullptr), S_OK);
    EXPECT_EQ(angulo, ::CorregirInclinacion(esperado));
    ASSERT_TRUE(MismosPixeles(*De(bn), esperado));

    IKSM_Imagen_COM* recortada = NuevaImagen();
    ASSERT_EQ(filtros->CortarMargen(bn, recortada, nullptr, nullptr), S_OK);
    // The crop is searched on the straightened expectation. It matches what CortarMargen sees in
    // bn only because the skew step came first.
    const KSM_Rect r = BuscarCorteBlanco(esperado, 10);
    ASSERT_FALSE(r.vacio);
    const KSM_Imagen corte(&esperado, r);
    EXPECT_TRUE(MismosPixeles(*De(recortada), corte));
}

TEST_F(ComponenteFiltros, UnFormularioConRayasComoLasClases) {
    const auto formulario = LeerTiff(Escaneo("form1.tif"), 200);
    // Without real ink, the later check that line removal lowers the ink count would prove
    // nothing.
    ASSERT_GT(ContarTinta(*formulario), 1000);

    {  // QuitarLineas on a handle
        // Each block starts from fresh copies of the form, so no filter sees another filter's
        // output.
        auto img = CopiaDe(*formulario);
        auto esperado = CopiaDe(*formulario);
        ASSERT_EQ(filtros->QuitarLineas(Manejador(img)), S_OK);
        FILTRO_QuitaLineas filtro(true, 0);
        filtro.Aplicar(esperado.get(), nullptr);
        EXPECT_TRUE(MismosPixeles(*img, *esperado));
        EXPECT_LT(ContarTinta(*img), ContarTinta(*formulario));  // the form's rules go
    }
    {  // QuitarRuidoEstructural on a handle
        auto img = CopiaDe(*formulario);
        auto esperado = CopiaDe(*formulario);
        ASSERT_EQ(filtros->QuitarRuidoEstructural(Manejador(img)), S_OK);
        FILTRO_EliminaPorEstructura filtro(KSM_Mascara(3, std::vector<int>(3, 1)), KSM_Punto(1, 1));
        filtro.Aplicar(esperado.get(), nullptr);
        EXPECT_TRUE(MismosPixeles(*img, *esperado));
    }
    {  // EliminarMasaNegra and BuscarObjejos on a component
        // EliminarMasaNegra writes into destino, so c still holds the unfiltered form when
        // BuscarObjejos runs on it. That is why the direct search further down is done on
        // *formulario.
        IKSM_Imagen_COM* c = NuevaImagen(CopiaDe(*formulario));
        IKSM_Imagen_COM* destino = NuevaImagen();
        ASSERT_EQ(filtros->EliminarMasaNegra(c, destino), S_OK);
        auto esperado = CopiaDe(*formulario);
        FILTRO_EliminaBloques filtro(5);
        filtro.Aplicar(esperado.get(), nullptr);
        EXPECT_TRUE(MismosPixeles(*De(destino), *esperado));

        const int w = formulario->Ancho(), alto = formulario->Alto();
        long n = 0;
        ASSERT_EQ(filtros->BuscarObjejos(c, 0, 0, w - 1, alto - 1, &n), S_OK);
        std::vector<KSM_Rect> directos;
        ASSERT_EQ(KSM_BuscarObjetos(*formulario, 0, 0, w - 1, alto - 1, directos), n);
        // ObtenerObjeto reads the list left by the last BuscarObjejos. Each index must give the
        // same box as the direct vector, in the same order.
        for (long i = 0; i < n; ++i) {
            long a = 0, b = 0, x = 0, y = 0;
            ASSERT_EQ(filtros->ObtenerObjeto(i, &a, &b, &x, &y), S_OK);
            EXPECT_EQ(a, directos[static_cast<size_t>(i)].x0);
            EXPECT_EQ(b, directos[static_cast<size_t>(i)].y0);
            EXPECT_EQ(x, directos[static_cast<size_t>(i)].x1);
            EXPECT_EQ(y, directos[static_cast<size_t>(i)].y1);
        }
    }
}

TEST_F(ComponenteFiltros, UnaPaginaGrandeSeEndereza) {
    IKSM_Imagen_COM* c = NuevaImagen(LeerTiff(Escaneo("feyn.tif"), 300));
    auto esperado = CopiaDe(*De(c));
    // The angle starts at 99, far outside the bound checked below, so a call that never wrote it
    // would fail.
    float angulo = 99;
    ASSERT_EQ(filtros->CorregirInclinacion(c, &angulo, nullptr), S_OK);
    EXPECT_EQ(angulo, ::CorregirInclinacion(*esperado));
    EXPECT_LT(std::fabs(angulo), 5.0f);  // a page scanned nearly straight
    EXPECT_TRUE(MismosPixeles(*De(c), *esperado));
}
