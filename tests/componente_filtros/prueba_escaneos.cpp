// Real scanned pages through the filter component, as a host runs a
// document: each step checked against the filter classes applied directly
// to copies. Pages are read with libtiff and libjpeg.
#include <cmath>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <tiffio.h>
#include <stdexcept>

#include "FILTRO_EliminaBloques.h"
#include "FILTRO_EliminaPorEstructura.h"
#include "FILTRO_QuitaLineas.h"
#include "KSM_BuscarCorte.h"
#include "KSM_BuscarObjetos.h"
#include "KSM_Inclinacion.h"
#include "KSM_Umbralizado.h"
#include "apoyo.h"

using namespace prueba;

namespace {

std::string Escaneo(const char* nombre) { return std::string(KESMO_TESTDATA) + "/scans/" + nombre; }

// A 1-bit TIFF with black as ink (1).
std::unique_ptr<KSM_Imagen> LeerTiff(const std::string& ruta, int dpi) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(ruta.c_str(), "r");
    if (t == nullptr) throw std::runtime_error("no se abre " + ruta);
    uint32_t w = 0, h = 0;
    uint16_t bps = 1, fotometrica = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &fotometrica);
    if (bps != 1) {
        TIFFClose(t);
        throw std::runtime_error("no es de 1 bit: " + ruta);
    }
    auto img = BN(static_cast<int>(w), static_cast<int>(h), dpi);
    std::vector<uint8_t> linea(static_cast<size_t>(TIFFScanlineSize(t)));
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, linea.data(), y, 0) < 0) {
            TIFFClose(t);
            throw std::runtime_error("error de lectura en " + ruta);
        }
        for (size_t i = 0; i < (w + 7) / 8; ++i)
            img->filas[y][i] = fotometrica == PHOTOMETRIC_MINISBLACK ? static_cast<uint8_t>(~linea[i]) : linea[i];
        if (w % 8 != 0) img->filas[y][w / 8] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
    }
    TIFFClose(t);
    return img;
}

std::unique_ptr<KSM_Imagen> LeerJpegGris(const std::string& ruta, int dpi) {
    FILE* f = std::fopen(ruta.c_str(), "rb");
    if (f == nullptr) throw std::runtime_error("no se abre " + ruta);
    jpeg_decompress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&c);
    auto img = Gris(static_cast<int>(c.output_width), static_cast<int>(c.output_height), 255, dpi);
    while (c.output_scanline < c.output_height) {
        JSAMPROW fila = img->filas[c.output_scanline];
        jpeg_read_scanlines(&c, &fila, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    return img;
}

}  // namespace

TEST_F(ComponenteFiltros, UnaPaginaGrisDeUmbralACorte) {
    // Threshold, straighten, crop: the road of one document.
    auto pagina = LeerJpegGris(Escaneo("w91frag.jpg"), 200);
    const auto copia = CopiaDe(*pagina);

    long h = 0;
    ASSERT_EQ(filtros->UmbralizadoLocal(Manejador(pagina), &h), S_OK);
    std::unique_ptr<KSM_Imagen> por_manejador(reinterpret_cast<KSM_Imagen*>(h));

    IKSM_Imagen_COM* gris = NuevaImagen(std::move(pagina));
    IKSM_Imagen_COM* bn = NuevaImagen();
    ASSERT_EQ(filtros->UmbralizadoAvanzado(gris, bn), S_OK);
    KSM_Imagen esperado;
    const auto tabla = TablaDeTonos();
    UmbralizadoLocal(*copia, esperado, tabla.data(), 5);
    ASSERT_TRUE(MismosPixeles(*De(bn), esperado));
    ASSERT_TRUE(MismosPixeles(*por_manejador, esperado));
    EXPECT_GT(ContarTinta(esperado), 1000);  // there is text

    float angulo = 0;
    ASSERT_EQ(filtros->CorregirInclinacion(bn, &angulo, nullptr), S_OK);
    EXPECT_EQ(angulo, ::CorregirInclinacion(esperado));
    ASSERT_TRUE(MismosPixeles(*De(bn), esperado));

    IKSM_Imagen_COM* recortada = NuevaImagen();
    ASSERT_EQ(filtros->CortarMargen(bn, recortada, nullptr, nullptr), S_OK);
    const KSM_Rect r = BuscarCorteBlanco(esperado, 10);
    ASSERT_FALSE(r.vacio);
    const KSM_Imagen corte(&esperado, r);
    EXPECT_TRUE(MismosPixeles(*De(recortada), corte));
}

TEST_F(ComponenteFiltros, UnFormularioConRayasComoLasClases) {
    const auto formulario = LeerTiff(Escaneo("form1.tif"), 200);
    ASSERT_GT(ContarTinta(*formulario), 1000);

    {  // QuitarLineas on a handle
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
    float angulo = 99;
    ASSERT_EQ(filtros->CorregirInclinacion(c, &angulo, nullptr), S_OK);
    EXPECT_EQ(angulo, ::CorregirInclinacion(*esperado));
    EXPECT_LT(std::fabs(angulo), 5.0f);  // a page scanned nearly straight
    EXPECT_TRUE(MismosPixeles(*De(c), *esperado));
}
