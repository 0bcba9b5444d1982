// The cleaning that keeps what the page says, on the real magazine page:
// its bold title, and a reverse-video box and a bar chart made from its own
// text, keep their ink, while the masses along the page's edge (a rule and
// bars of the facing page) go; the older mass removal, measured the same
// way, holes them. The stroke width follows the page's scale, ruled lines
// no thicker than it go, and thick letters get no slits.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "FILTRO_QuitaLineasLargas.h"
#include "KSM_Limpieza.h"
#include "KSM_LimpiezaPrudente.h"
#include "apoyo_limpieza.h"
#include "comun/excepciones.h"

namespace {

long Tinta(const KSM_Imagen& img, const KSM_Rect& r) {
    long n = 0;
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) n += img.LeerPixel(x, y) == img.tinta;
    return n;
}

std::unique_ptr<KSM_Imagen> Feyn() { return comun::LeerTiffBN(comun::RutaEscaneo("feyn.tif"), 300); }

// The title's box, and the strip along the right edge where the facing
// page's bar and the rule joined to it lie (feyn.tif is 2528 x 3300).
const KSM_Rect kTitulo(500, 455, 1805, 745);
const KSM_Rect kBordeDerecho(2480, 0, 2527, 3299);
const KSM_Rect kRegla(1900, 0, 2527, 60);
// A box of body text turned to reverse video, and a chart of solid bars
// drawn over a cleared box of the page.
const KSM_Rect kInvertido(90, 1300, 700, 1600);
const KSM_Rect kGrafico(1300, 2400, 2000, 2700);

void Componer(KSM_Imagen& img) {
    for (int y = kInvertido.y0; y <= kInvertido.y1; ++y)
        for (int x = kInvertido.x0; x <= kInvertido.x1; ++x)
            img.EscribirPixel(x, y, img.LeerPixel(x, y) == img.tinta ? 0 : 1);
    for (int y = kGrafico.y0; y <= kGrafico.y1; ++y)
        for (int x = kGrafico.x0; x <= kGrafico.x1; ++x) {
            const int barra = (x - kGrafico.x0) / 70, alto = 60 + 45 * ((barra * 7) % 5);
            const bool tinta = (x - kGrafico.x0) % 70 < 50 && kGrafico.y1 - y < alto;
            img.EscribirPixel(x, y, tinta ? 1 : 0);
        }
}

KSM_OpcionesLimpieza EnSuSitio(bool prudente) {
    KSM_OpcionesLimpieza o;  // page coordinates kept: no turn, no crop
    o.enderezar = false;
    o.recortar = false;
    o.masas_del_borde = prudente;
    o.lineas_finas = prudente;
    return o;
}

TEST(LimpiezaPrudente, ConservaElContenido) {
    auto pagina = Feyn();
    Componer(*pagina);
    struct Zona {
        const char* nombre;
        KSM_Rect rect;
    } zonas[] = {{"titulo", kTitulo}, {"invertido", kInvertido}, {"grafico", kGrafico}};
    const KSM_Limpio nuevo = LimpiarEscaneo(*pagina, EnSuSitio(true));
    const KSM_Limpio viejo = LimpiarEscaneo(*pagina, EnSuSitio(false));
    ASSERT_EQ(nuevo.imagen->Ancho(), pagina->Ancho());
    ASSERT_EQ(nuevo.imagen->Alto(), pagina->Alto());
    for (const Zona& z : zonas) {
        const double antes = Tinta(*pagina, z.rect);
        const double conservada = Tinta(*nuevo.imagen, z.rect) / antes;
        const double vieja = Tinta(*viejo.imagen, z.rect) / antes;
        std::printf("[ tinta ] %s: conservada %.4f (limpieza anterior %.4f)\n", z.nombre, conservada, vieja);
        EXPECT_GE(conservada, 0.98) << z.nombre;
        EXPECT_LT(vieja, 0.98) << z.nombre;  // the measure tells the two apart
    }
    // The edge's mass goes as it did.
    for (const KSM_Rect& borde : {kBordeDerecho, kRegla}) {
        const double antes = Tinta(*pagina, borde);
        ASSERT_GT(antes, 5000);
        EXPECT_LT(Tinta(*nuevo.imagen, borde), 0.05 * antes);  // letters of the facing page
        std::printf("[ tinta ] borde: queda %.4f\n", Tinta(*nuevo.imagen, borde) / antes);
    }
    EXPECT_GT(nuevo.pixeles_masas, 0);
    EXPECT_GT(nuevo.trazo, 0);
    limpieza::GuardarPbm(*nuevo.imagen, "kesmo_limpieza_prudente.pbm");
}

// The stroke width scales with the page: the page enlarged 2 and 3 times
// by pixel replication has a stroke 2 and 3 times as wide (one pixel
// either way).
TEST(LimpiezaPrudente, GrosorTrazoSigueLaEscala) {
    const auto feyn = Feyn();
    const int base = GrosorTrazo(*feyn);
    ASSERT_GT(base, 1);
    for (int k : {2, 3}) {
        KSM_Imagen grande(feyn->Ancho() / 2 * k, feyn->Alto() / 2 * k, 0, 300 * k, 0);
        for (int y = 0; y < grande.Alto(); ++y)
            for (int x = 0; x < grande.Ancho(); ++x)
                if (feyn->LeerPixel(x / k, y / k) == feyn->tinta) grande.EscribirPixel(x, y, 1);
        EXPECT_NEAR(GrosorTrazo(grande), k * base, k) << k;
    }
    KSM_Imagen blanca(50, 50, 0, 200, 0);
    EXPECT_EQ(GrosorTrazo(blanca), 0);
    KSM_ImagenGris gris(10, 10, 200, 0);
    comun::ExcepcionExacta([&] { GrosorTrazo(gris); }, "KSM_LimpiezaPrudente", "GrosorTrazo",
                           "Se intenta limpiar una imagen que no está en blanco y negro");
}

// Ruled lines drawn across the real page's text, horizontal and vertical:
// those no thicker than its stroke go (the pixels they added to the page),
// a thicker one stays, and the page's own text keeps its ink.
TEST(LimpiezaPrudente, LineasFinas) {
    const auto feyn = Feyn();
    const int trazo = GrosorTrazo(*feyn);
    const KSM_Rect texto(100, 1200, 2300, 3000);
    for (int grosor : {1, trazo, 2 * trazo + 2}) {
        SCOPED_TRACE(grosor);
        KSM_Imagen pagina(*feyn);
        const KSM_Rect fila(texto.x0, 1500, texto.x1, 1500 + grosor - 1),
            columna(1250, texto.y0, 1250 + grosor - 1, texto.y1);
        long anadidos = 0;
        for (const KSM_Rect& r : {fila, columna})
            for (int y = r.y0; y <= r.y1; ++y)
                for (int x = r.x0; x <= r.x1; ++x)
                    if (pagina.LeerPixel(x, y) != pagina.tinta) {
                        pagina.EscribirPixel(x, y, 1);
                        ++anadidos;
                    }
        QuitarLineasFinas(pagina, 10.0f, 1.5f, trazo);
        long quedan = 0, propia = 0, propia_antes = 0;
        for (int y = texto.y0; y <= texto.y1; ++y)
            for (int x = texto.x0; x <= texto.x1; ++x) {
                const bool linea = (y >= fila.y0 && y <= fila.y1) || (x >= columna.x0 && x <= columna.x1);
                const bool antes = feyn->LeerPixel(x, y) == feyn->tinta, ahora = pagina.LeerPixel(x, y) == pagina.tinta;
                if (linea && !antes) quedan += ahora;
                if (!linea) {
                    propia_antes += antes;
                    propia += antes && ahora;
                }
            }
        if (grosor <= trazo) {  // what stays: where letters cross or touch it
            EXPECT_LT(quedan, 0.1 * anadidos);
        } else {
            EXPECT_GT(quedan, 0.98 * anadidos);
        }
        EXPECT_GE(propia, 0.995 * propia_antes);
        std::printf("[ lineas ] grosor %d (trazo %d): queda %.4f de la linea\n", grosor, trazo,
                    static_cast<double>(quedan) / anadidos);
    }
}

// The title enlarged 3 times (letters thicker than the thickest line):
// where the line filter alone cuts slits into the letters' long strokes,
// every pixel inside a stroke thicker than the limit comes back.
TEST(LimpiezaPrudente, SinRanurasEnLetrasGruesas) {
    const auto feyn = Feyn();
    const int k = 3, ancho = kTitulo.AnchoRect() * k, alto = kTitulo.AltoRect() * k;
    KSM_Imagen titulo(ancho, alto, 0, 300, 0);
    for (int y = 0; y < alto; ++y)
        for (int x = 0; x < ancho; ++x)
            if (feyn->LeerPixel(kTitulo.x0 + x / k, kTitulo.y0 + y / k) == feyn->tinta) titulo.EscribirPixel(x, y, 1);
    const KSM_Rect todo(0, 0, ancho - 1, alto - 1);
    const double antes = Tinta(titulo, todo);
    KSM_Imagen llano(titulo);
    FILTRO_QuitaLineasLargas(10.0f, 1.5f, true).Aplicar(&llano, nullptr);
    QuitarLineasFinas(titulo, 10.0f, 1.5f, GrosorTrazo(titulo));
    std::printf("[ lineas ] titulo x3: conservada %.4f (filtro solo %.4f)\n", Tinta(titulo, todo) / antes,
                Tinta(llano, todo) / antes);
    EXPECT_GE(Tinta(titulo, todo), 0.98 * antes);
    EXPECT_LT(Tinta(llano, todo), 0.95 * antes);
    limpieza::GuardarPbm(titulo, "kesmo_titulo_sin_lineas.pbm");
}

}  // namespace
