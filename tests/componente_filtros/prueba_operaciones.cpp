// Main path of each of the 27 operations of the filter component, created
// by its ProgID through the registry: images as raw handles (operations 1-5
// and 8) or as image components (the others), results checked against
// expectations worked out from the pictures and against the filter classes
// called directly.
#include <cmath>

#include "FILTRO_EliminaBloques.h"
#include "FILTRO_QuitaLineas.h"
#include "FILTRO_Rotacion.h"
#include "KSM_BuscarObjetos.h"
#include "KSM_Inclinacion.h"
#include "KSM_Umbralizado.h"
#include "SEG_Ajusta.h"
#include "apoyo.h"

using namespace prueba;

namespace {

// A grey ramp: g(x, y) = (4x + y) mod 256.
std::unique_ptr<KSM_Imagen> Rampa(int w, int h) {
    // The & 255 makes the ramp wrap. For example, at (64, 0) the value is 256 & 255 = 0, so the
    // pattern repeats every 64 columns and covers every grey level in a 70-wide image.
    auto g = Gris(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) g->filas[y][x] = static_cast<uint8_t>((4 * x + y) & 255);
    return g;
}

}  // namespace

// ---- 1, 2: thresholds on handles -----------------------------------------

TEST_F(ComponenteFiltros, UmbralizadoGlobalDevuelveUnaImagenNuevaDelLlamador) {
    const auto gris = Rampa(70, 40);
    // The copy is made before any call, so the last check can show that no threshold changed the
    // grey source.
    const auto copia = std::make_unique<KSM_ImagenGris>(gris.get());
    // The list includes values outside 0..255. Going by the bit rule checked below (ink where grey
    // < u), 0 and -5 must give an all-white page, while 256 and 100000 must give all ink.
    for (long u : {0L, 1L, 100L, 255L, 256L, 100000L, -5L}) {
        long h = 0;
        ASSERT_EQ(filtros->UmbralizadoGlobal(Manejador(gris), u, &h), S_OK) << u;
        // Each call returns a new image owned by the caller; the unique_ptr deletes it at the end
        // of each loop turn.
        std::unique_ptr<KSM_Imagen> r(reinterpret_cast<KSM_Imagen*>(h));
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->BitsPorPixel(), 1);
        ASSERT_EQ(r->Ancho(), 70);
        ASSERT_EQ(r->Alto(), 40);
        EXPECT_EQ(r->DPI(), 200);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 70; ++x)
                ASSERT_EQ(Bit(*r, x, y), gris->filas[y][x] < u ? 1 : 0) << u << " " << x << "," << y;
    }
    EXPECT_TRUE(MismosPixeles(*gris, *copia));  // the source is not changed
}

TEST_F(ComponenteFiltros, UmbralizadoLocalComoLaClaseYConElTrazoEnTinta) {
    // Uniform 100 (threshold t[100] = 88) with a vertical stroke of 60.
    auto gris = Gris(96, 96, 100);
    // This draws a stroke 3 columns wide (47..49) and 56 rows tall (20..75). It is darker than the
    // uniform 100 background, so only these pixels may come out as ink.
    for (int y = 20; y < 76; ++y)
        for (int x = 47; x < 50; ++x) gris->filas[y][x] = 60;
    long h = 0;
    ASSERT_EQ(filtros->UmbralizadoLocal(Manejador(gris), &h), S_OK);
    std::unique_ptr<KSM_Imagen> r(reinterpret_cast<KSM_Imagen*>(h));
    ASSERT_NE(r, nullptr);
    for (int y = 16; y < 80; ++y)
        for (int x = 16; x < 80; ++x)  // interior: the window does not reach outside
            ASSERT_EQ(Bit(*r, x, y), (x >= 47 && x < 50 && y >= 20 && y < 76) ? 1 : 0) << x << "," << y;
    KSM_Imagen esperado;
    const auto tabla = TablaDeTonos();
    UmbralizadoLocal(*gris, esperado, tabla.data(), 5);
    EXPECT_TRUE(MismosPixeles(*r, esperado));
}

// ---- 3, 4, 5: in-place filters on handles --------------------------------

TEST_F(ComponenteFiltros, QuitarLineasBorraUnaRayaYDejaUnBloque) {
    auto img = BN(500, 60);
    // The line is 400 pixels long and one thick. The block below it has 100 pixels, which is
    // exactly the ink count that must remain.
    Bloque(*img, 50, 30, 449, 30);    // 400 x 1: a line
    Bloque(*img, 100, 5, 109, 14);    // 10 x 10: not a line
    auto esperado = std::make_unique<KSM_Imagen>(*img);
    ASSERT_EQ(filtros->QuitarLineas(Manejador(img)), S_OK);
    for (int x = 50; x < 450; ++x) EXPECT_EQ(Bit(*img, x, 30), 0) << x;
    EXPECT_EQ(ContarTinta(*img), 100);
    FILTRO_QuitaLineas filtro(true, 0);
    filtro.Aplicar(esperado.get(), nullptr);
    EXPECT_TRUE(MismosPixeles(*img, *esperado));
}

TEST_F(ComponenteFiltros, QuitarRuidoTamanoTomaLosArgumentosComoIzquierdaArribaDerechaAbajo) {
    // Arguments (10, 20, 30, 40) are left 10, top 20, right 30, bottom 40.
    auto img = BN(64, 64);
    // The rectangle from the arguments covers x 10..30 and y 20..40. Going by the cases below, a
    // group of 4 pixels inside it is removed and a group of 5 is kept, so the size argument 5 is
    // the smallest group that survives.
    Bloque(*img, 15, 25, 16, 26);  // 4 pixels inside: removed
    Bloque(*img, 15, 30, 19, 30);  // 5 pixels inside: kept
    Bloque(*img, 45, 25, 46, 26);  // 4 pixels right of the rectangle: kept
    Bloque(*img, 15, 45, 16, 46);  // 4 pixels below it: kept
    Bloque(*img, 22, 12, 23, 13);  // 4 pixels above it (would be inside if y0 were the top): kept
    ASSERT_EQ(filtros->QuitarRuidoTamano(Manejador(img), 5, 10, 20, 30, 40), S_OK);
    EXPECT_EQ(Bit(*img, 15, 25) + Bit(*img, 16, 25) + Bit(*img, 15, 26) + Bit(*img, 16, 26), 0);
    // The 5-pixel bar plus the three 4-pixel groups outside the rectangle make 17 remaining ink
    // pixels.
    EXPECT_EQ(ContarTinta(*img), 5 + 4 + 4 + 4);
    EXPECT_EQ(Bit(*img, 45, 25), 1);
    EXPECT_EQ(Bit(*img, 15, 45), 1);
    EXPECT_EQ(Bit(*img, 22, 12), 1);
    // Corners given the other way round describe the same rectangle.
    auto otra = BN(64, 64);
    Bloque(*otra, 15, 25, 16, 26);
    // With the corners swapped to (30, 40, 10, 20), the rectangle is the same, so the inside speck
    // still goes and no ink remains.
    ASSERT_EQ(filtros->QuitarRuidoTamano(Manejador(otra), 5, 30, 40, 10, 20), S_OK);
    EXPECT_EQ(ContarTinta(*otra), 0);
}

TEST_F(ComponenteFiltros, QuitarRuidoEstructuralDejaSoloLoQueTieneUnBloqueDeTresPorTres) {
    auto img = BN(64, 40);
    Bloque(*img, 5, 10, 40, 12);   // 3-pixel-thick bar
    // The appendage stays because it touches the thick bar. The one-pixel line and the 2 x 2 speck
    // have no 3 x 3 block of their own, so the expected image leaves them out.
    Bloque(*img, 20, 13, 20, 20);  // thin appendage 4-connected to it
    Bloque(*img, 5, 30, 40, 30);   // one-pixel line
    Bloque(*img, 50, 5, 51, 6);    // speck
    ASSERT_EQ(filtros->QuitarRuidoEstructural(Manejador(img)), S_OK);
    auto esperado = BN(64, 40);
    Bloque(*esperado, 5, 10, 40, 12);
    Bloque(*esperado, 20, 13, 20, 20);
    EXPECT_TRUE(MismosPixeles(*img, *esperado));
}

// ---- 6: skew -------------------------------------------------------------

namespace {

// Text-like lines: 12 bars 2 pixels thick, 900 pixels long, rising to the
// right by `grados`.
std::unique_ptr<KSM_Imagen> Renglones(double grados) {
    auto img = BN(1024, 600);
    // For 3 degrees the slope is about 0.0524. Over 900 pixels that is a rise of 47 rows, so the
    // first bar runs from row 100 at x = 60 to row 53 at x = 960.
    const double pendiente = std::tan(grados * 3.14159265358979 / 180.0);
    for (int k = 0; k < 12; ++k) {
        const int y0 = 100 + 40 * k;
        const int y1 = static_cast<int>(std::lround(y0 - pendiente * 900));
        // Drawing two lines one row apart gives each bar its 2-pixel thickness.
        for (int g = 0; g < 2; ++g) img->DibujarLinea(60, y0 + g, 960, y1 + g, 1);
    }
    return img;
}

}  // namespace

TEST_F(ComponenteFiltros, CorregirInclinacionMideYEnderezaEnSuSitio) {
    IKSM_Imagen_COM* c = NuevaImagen(Renglones(3.0));
    IKSM_Imagen_COM* destino = NuevaImagen();
    KSM_Imagen* img = De(c);
    auto esperado = std::make_unique<KSM_Imagen>(*img);
    // The direct function runs on the copy before the component call. It both returns the angle
    // and straightens the copy, which is what the pixel comparison further down relies on.
    const float angulo_directo = ::CorregirInclinacion(*esperado);
    float angulo = -100;
    ASSERT_EQ(filtros->CorregirInclinacion(c, &angulo, destino), S_OK);
    EXPECT_NEAR(angulo, 3.0, 0.5);
    EXPECT_EQ(angulo, angulo_directo);
    EXPECT_EQ(De(c), img);  // in place: the same native image
    EXPECT_TRUE(MismosPixeles(*img, *esperado));
    // The destination passed in stays empty; the result is written into the source component.
    EXPECT_EQ(De(destino), nullptr);  // img_destino is not used
    // Straightened, it now measures about 0 and is left untouched.
    auto antes = std::make_unique<KSM_Imagen>(*img);
    // A second measurement on the already straightened page checks that the first correction
    // really removed the skew.
    ASSERT_EQ(filtros->CorregirInclinacion(c, &angulo, nullptr), S_OK);
    EXPECT_LE(std::fabs(angulo), 0.5f);
    EXPECT_TRUE(MismosPixeles(*img, *antes));
}

TEST_F(ComponenteFiltros, CorregirInclinacionDeRenglonesRectosNoGira) {
    IKSM_Imagen_COM* c = NuevaImagen(Renglones(0.0));
    auto antes = std::make_unique<KSM_Imagen>(*De(c));
    float angulo = -100;
    ASSERT_EQ(filtros->CorregirInclinacion(c, &angulo, nullptr), S_OK);
    EXPECT_EQ(angulo, 0.0f);
    EXPECT_TRUE(MismosPixeles(*De(c), *antes));
}

// ---- 8: margin skip on a handle ------------------------------------------

TEST_F(ComponenteFiltros, SaltarMargenSaltaLasColumnasCasiVacias) {
    auto img = BN(320, 100);
    // Column x gets x % 6 ink pixels in rows 0 to (x % 6) - 1. When x % 6 is 0, the end row is -1,
    // so that column stays empty. Column 120 below carries 50 pixels.
    for (int x = 0; x < 120; ++x) Bloque(*img, x, 0, x, x % 6 - 1);  // 0 ... 5 ink pixels
    Bloque(*img, 120, 0, 120, 49);
    struct Caso {
        long x0, y0, x1, y1;
        long e0, e1, e2, e3;
    };
    // In the first two cases the x range moves right by 120 and keeps its width (60 - 10 = 180 -
    // 130 = 50), while y stays the same. Reversed corners give the same answer. In the third case
    // the range moves by 120 and is then limited to the page: x1 370 becomes 319, y -5 becomes 0
    // and y 300 becomes 99.
    for (const Caso& k : {Caso{10, 20, 60, 80, 130, 20, 180, 80}, Caso{60, 80, 10, 20, 130, 20, 180, 80},
                          Caso{150, -5, 250, 300, 270, 0, 319, 99}}) {
        long a = k.x0, b = k.y0, c = k.x1, d = k.y1;
        ASSERT_EQ(filtros->SaltarMargen(Manejador(img), &a, &b, &c, &d), S_OK);
        EXPECT_EQ(a, k.e0);
        EXPECT_EQ(b, k.e1);
        EXPECT_EQ(c, k.e2);
        EXPECT_EQ(d, k.e3);
    }
    auto blanca = BN(320, 100);
    long a = 10, b = 20, c = 60, d = 80;
    // On a page with no ink, the corners come back exactly as they were given.
    ASSERT_EQ(filtros->SaltarMargen(Manejador(blanca), &a, &b, &c, &d), S_OK);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 20);
    EXPECT_EQ(c, 60);
    EXPECT_EQ(d, 80);
}

// ---- 9, 21: crops ----------------------------------------------------------

namespace {

std::unique_ptr<KSM_Imagen> Documento(int x0, int y0, int x1, int y1) {
    auto img = BN(320, 200);
    Bloque(*img, x0, y0, x1, y1);
    // The white dot at (x0 + 3, y0 + 3) makes a copy that is shifted by even one pixel fail the
    // pixel comparison.
    PonerBit(*img, x0 + 3, y0 + 3, 0);  // a white dot to locate the copy
    return img;
}

// The copy holds the source's rectangle (x0, y0, x1, y1).
::testing::AssertionResult EsRecorte(const KSM_Imagen& copia, const KSM_Imagen& fuente, int x0, int y0, int x1,
                                     int y1) {
    // Corners are inclusive, so a crop from x0 to x1 is x1 - x0 + 1 pixels wide. The size is
    // checked before any pixel is read.
    if (copia.Ancho() != x1 - x0 + 1 || copia.Alto() != y1 - y0 + 1)
        return ::testing::AssertionFailure() << "size " << copia.Ancho() << "x" << copia.Alto();
    for (int y = 0; y < copia.Alto(); ++y)
        for (int x = 0; x < copia.Ancho(); ++x)
            if (Pixel(copia, x, y) != Pixel(fuente, x0 + x, y0 + y))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y;
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(ComponenteFiltros, CortarMargenDeAnversoYReversoJuntos) {
    // The two pages are offset from each other. Their joint box is (30, 30) to (200, 150): the
    // smallest x0 and y0 and the largest x1 and y1 of the two blocks.
    auto f = Documento(40, 30, 200, 120), r = Documento(30, 40, 190, 150);
    auto fc = std::make_unique<KSM_Imagen>(*f), rc = std::make_unique<KSM_Imagen>(*r);
    IKSM_Imagen_COM* anverso = NuevaImagen(std::move(f));
    IKSM_Imagen_COM* reverso = NuevaImagen(std::move(r));
    IKSM_Imagen_COM* a_sin = NuevaImagen();
    IKSM_Imagen_COM* r_sin = NuevaImagen();
    KSM_Imagen* fuente_a = De(anverso);
    KSM_Imagen* fuente_r = De(reverso);
    ASSERT_EQ(filtros->CortarMargen(anverso, a_sin, reverso, r_sin), S_OK);
    EXPECT_TRUE(EsRecorte(*De(a_sin), *fc, 30, 30, 200, 150));
    EXPECT_TRUE(EsRecorte(*De(r_sin), *rc, 30, 30, 200, 150));
    // Given destinations, the sources keep both the same native image object and the same pixels.
    EXPECT_EQ(De(anverso), fuente_a);
    EXPECT_EQ(De(reverso), fuente_r);
    EXPECT_TRUE(MismosPixeles(*fuente_a, *fc));
    // Without destinations the crops replace the sources.
    ASSERT_EQ(filtros->CortarMargen(anverso, nullptr, reverso, nullptr), S_OK);
    EXPECT_TRUE(EsRecorte(*De(anverso), *fc, 30, 30, 200, 150));
    EXPECT_TRUE(EsRecorte(*De(reverso), *rc, 30, 30, 200, 150));
}

TEST_F(ComponenteFiltros, CortarMargenDelAnversoSolo) {
    auto f = Documento(40, 30, 200, 120);
    auto fc = std::make_unique<KSM_Imagen>(*f);
    IKSM_Imagen_COM* anverso = NuevaImagen(std::move(f));
    IKSM_Imagen_COM* r_sin = NuevaImagen();
    // With no rear page, the front is cropped to its own block (40, 30)-(200, 120), and the rear
    // destination receives nothing.
    ASSERT_EQ(filtros->CortarMargen(anverso, nullptr, nullptr, r_sin), S_OK);
    EXPECT_TRUE(EsRecorte(*De(anverso), *fc, 40, 30, 200, 120));
    EXPECT_EQ(De(r_sin), nullptr);
}

TEST_F(ComponenteFiltros, CortarMargenBNSobreNegro) {
    // A page scanned on black: all ink but the document (30, 20) - (170, 80).
    auto img = BN(200, 100);
    Bloque(*img, 0, 0, 199, 99);
    // The fill value 0 clears the document area, so the page is ink everywhere except this
    // rectangle.
    Bloque(*img, 30, 20, 170, 80, 0);
    Bloque(*img, 60, 40, 90, 50);  // content
    auto copia = std::make_unique<KSM_Imagen>(*img);
    IKSM_Imagen_COM* c = NuevaImagen(std::move(img));
    IKSM_Imagen_COM* destino = NuevaImagen();
    ASSERT_EQ(filtros->CortarMargenBN(c, destino, nullptr, nullptr, Negro), S_OK);
    EXPECT_TRUE(EsRecorte(*De(destino), *copia, 30, 20, 170, 80));
    EXPECT_TRUE(MismosPixeles(*De(c), *copia));
    // On white, the same page is all content: the copy is the whole page.
    ASSERT_EQ(filtros->CortarMargenBN(c, destino, nullptr, nullptr, Blanco), S_OK);
    EXPECT_TRUE(MismosPixeles(*De(destino), *copia));
}

TEST_F(ComponenteFiltros, CortarMargenBNDePaginaEnBlancoGuardaUnaCopiaEntera) {
    IKSM_Imagen_COM* c = NuevaImagen(BN(120, 80));
    KSM_Imagen* antes = De(c);
    ASSERT_EQ(filtros->CortarMargenBN(c, nullptr, nullptr, nullptr, Blanco), S_OK);
    // With no destination, the source component gets a new native image, even though its pixels
    // are the same as before.
    ASSERT_NE(De(c), antes);
    EXPECT_TRUE(MismosPixeles(*De(c), *BN(120, 80)));
}

TEST_F(ComponenteFiltros, CortarMargenBNConReversoSinResultadoSoloGuardaElAnverso) {
    auto f = Documento(40, 30, 200, 120), r = Documento(30, 40, 190, 150);
    auto fc = std::make_unique<KSM_Imagen>(*f), rc = std::make_unique<KSM_Imagen>(*r);
    IKSM_Imagen_COM* anverso = NuevaImagen(std::move(f));
    IKSM_Imagen_COM* reverso = NuevaImagen(std::move(r));
    KSM_Imagen* fuente_r = De(reverso);
    ASSERT_EQ(filtros->CortarMargenBN(anverso, nullptr, reverso, nullptr, Blanco), S_OK);
    // The front is still cropped to the joint box of both pages. The rear page is left untouched
    // because it has no result component.
    EXPECT_TRUE(EsRecorte(*De(anverso), *fc, 30, 30, 200, 150));  // joint search still used
    EXPECT_EQ(De(reverso), fuente_r);
    EXPECT_TRUE(MismosPixeles(*fuente_r, *rc));
    // With both rear components the rear crop goes to the result.
    IKSM_Imagen_COM* r_res = NuevaImagen();
    IKSM_Imagen_COM* a_res = NuevaImagen();
    auto f2 = Documento(40, 30, 200, 120);
    IKSM_Imagen_COM* anverso2 = NuevaImagen(std::move(f2));
    // The rear component was never changed in the first call, so it can serve as a source again
    // here.
    ASSERT_EQ(filtros->CortarMargenBN(anverso2, a_res, reverso, r_res, Blanco), S_OK);
    EXPECT_TRUE(EsRecorte(*De(a_res), *fc, 30, 30, 200, 150));
    EXPECT_TRUE(EsRecorte(*De(r_res), *rc, 30, 30, 200, 150));
    EXPECT_EQ(De(reverso), fuente_r);
}

// ---- 10: black masses -------------------------------------------------------

TEST_F(ComponenteFiltros, EliminarMasaNegraBorraBloquesAltosYDejaLosBajos) {
    auto img = BN(256, 64, 200);
    // The 10-row block is erased and the 4-row block further down is kept, so the expected image
    // below holds only the 4-row block.
    Bloque(*img, 64, 10, 127, 19);   // 64 x 10, word-aligned: erased
    Bloque(*img, 160, 30, 223, 33);  // 64 x 4: kept
    auto copia = std::make_unique<KSM_Imagen>(*img);
    IKSM_Imagen_COM* c = NuevaImagen(std::move(img));
    IKSM_Imagen_COM* destino = NuevaImagen();
    ASSERT_EQ(filtros->EliminarMasaNegra(c, destino), S_OK);
    auto esperado = BN(256, 64, 200);
    Bloque(*esperado, 160, 30, 223, 33);
    EXPECT_TRUE(MismosPixeles(*De(destino), *esperado));
    // The result goes to destino only; the source component keeps its pixels.
    EXPECT_TRUE(MismosPixeles(*De(c), *copia));
    FILTRO_EliminaBloques filtro(5);
    filtro.Aplicar(copia.get(), nullptr);
    EXPECT_TRUE(MismosPixeles(*De(destino), *copia));
}

// ---- 11, 12, 15, 16, 17: fixed rotations, mirrors, inversion ----------------

namespace {

using OperacionCopia = HRESULT (IKSM_Filtros_COM::*)(IUnknown*, IUnknown*);

// Each case gives the source pixel for every result pixel. For Girar90 with h = 23, the result
// pixel (0, 0) comes from source (0, 22), and the result is h wide and w tall.
struct CasoGeometrico {
    const char* nombre;
    OperacionCopia operacion;
    bool gira;  // width and height swap
    // source position of result pixel (x, y), source size w x h
    void (*fuente)(int x, int y, int w, int h, int& sx, int& sy);
};

const CasoGeometrico kGeometricos[] = {
    {"Girar90", &IKSM_Filtros_COM::Girar90, true,
     [](int x, int y, int, int h, int& sx, int& sy) { sx = y, sy = h - 1 - x; }},
    {"Girar180", &IKSM_Filtros_COM::Girar180, false,
     [](int x, int y, int w, int h, int& sx, int& sy) { sx = w - 1 - x, sy = h - 1 - y; }},
    {"ReflejoHorizontal", &IKSM_Filtros_COM::ReflejoHorizontal, false,
     [](int x, int y, int, int h, int& sx, int& sy) { sx = x, sy = h - 1 - y; }},
    {"ReflejoVertical", &IKSM_Filtros_COM::ReflejoVertical, false,
     [](int x, int y, int w, int, int& sx, int& sy) { sx = w - 1 - x, sy = y; }},
};

}  // namespace

TEST_F(ComponenteFiltros, GirosYReflejosEnLasTresProfundidades) {
    for (const CasoGeometrico& k : kGeometricos) {
        for (int bits : {1, 8, 24}) {
            SCOPED_TRACE(std::string(k.nombre) + " " + std::to_string(bits));
            // 37 is not a multiple of 8, so 1-bit rows end in a partly used byte, and the odd
            // sizes leave no middle row or column that maps onto itself.
            const int w = 37, h = 23;
            auto fuente = Patron(w, h, bits);
            auto copia = CopiaDe(*fuente);
            IKSM_Imagen_COM* c = NuevaImagen(std::move(fuente));
            IKSM_Imagen_COM* destino = NuevaImagen();
            // The operation is called through the member pointer of the current case.
            ASSERT_EQ((filtros->*k.operacion)(c, destino), S_OK);
            const KSM_Imagen& r = *De(destino);
            ASSERT_EQ(r.BitsPorPixel(), bits);
            ASSERT_EQ(r.Ancho(), k.gira ? h : w);
            ASSERT_EQ(r.Alto(), k.gira ? w : h);
            for (int y = 0; y < r.Alto(); ++y)
                for (int x = 0; x < r.Ancho(); ++x) {
                    int sx = 0, sy = 0;
                    k.fuente(x, y, w, h, sx, sy);
                    ASSERT_EQ(Pixel(r, x, y), Pixel(*copia, sx, sy)) << x << "," << y;
                }
            EXPECT_TRUE(MismosPixeles(*De(c), *copia));
        }
    }
}

TEST_F(ComponenteFiltros, InvertirComplementaCadaByteEnCualquierProfundidad) {
    for (int bits : {1, 8, 24}) {
        SCOPED_TRACE(bits);
        auto fuente = Patron(29, 11, bits);
        auto copia = CopiaDe(*fuente);
        IKSM_Imagen_COM* c = NuevaImagen(std::move(fuente));
        ASSERT_EQ(filtros->Invertir(c, nullptr), S_OK);
        const KSM_Imagen& r = *De(c);
        ASSERT_EQ(r.BitsPorPixel(), bits);
        // For 1 bit, 29 / 8 = 3 whole bytes are compared, and the fourth byte, which holds 5
        // pixels and padding, is skipped. 8 bits give 29 bytes and 24 bits give 87.
        const int bytes = bits == 1 ? 29 / 8 : 29 * bits / 8;  // whole bytes inside the width
        for (int y = 0; y < 11; ++y)
            for (int i = 0; i < bytes; ++i)
                ASSERT_EQ(r.filas[y][i], static_cast<uint8_t>(~copia->filas[y][i])) << i << "," << y;
        if (bits == 1) {
            // Every one of the 29 x 11 = 319 pixels flips, so the ink count after inversion is 319
            // minus the ink count before.
            EXPECT_EQ(ContarTinta(r), 29 * 11 - ContarTinta(*copia));
        }
    }
}

// ---- 13: rotation by an angle ------------------------------------------------

TEST_F(ComponenteFiltros, GirarConDestinoYEnSuSitio) {
    auto img = BN(64, 64);
    Bloque(*img, 8, 30, 55, 33);  // horizontal bar
    auto copia = std::make_unique<KSM_Imagen>(*img);
    IKSM_Imagen_COM* c = NuevaImagen(std::move(img));
    IKSM_Imagen_COM* destino = NuevaImagen();
    ASSERT_EQ(filtros->Girar(c, 90.0f, destino), S_OK);
    EXPECT_TRUE(MismosPixeles(*De(c), *copia));  // the source stays
    const KSM_Imagen& r = *De(destino);
    // About (32, 32) the bar becomes vertical: x near 64 - y_bar, rows near x_bar.
    int x_min = 64, x_max = -1, y_min = 64, y_max = -1;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (Bit(r, x, y)) {
                x_min = std::min(x_min, x), x_max = std::max(x_max, x);
                y_min = std::min(y_min, y), y_max = std::max(y_max, y);
            }
    EXPECT_GE(x_min, 29);
    EXPECT_LE(x_max, 35);
    EXPECT_LE(std::abs(y_min - 8), 2);
    EXPECT_LE(std::abs(y_max - 55), 2);
    // The bar is 48 x 4 = 192 pixels. The tolerance of 16 allows for pixels lost or gained at the
    // rotated edges.
    EXPECT_NEAR(ContarTinta(r), 4 * 48, 4 * 4);
    // The direct rotation turns about (32, 32). The component's result must match it pixel for
    // pixel.
    FILTRO_Rotacion rotacion(90.0f, 32, 32);
    auto esperado = std::make_unique<KSM_Imagen>(*copia);
    rotacion.Aplicar(esperado.get(), nullptr);
    EXPECT_TRUE(MismosPixeles(r, *esperado));
    // Without a destination the source itself turns.
    KSM_Imagen* antes = De(c);
    // With no destination, the same native image is rotated, so its pointer stays the same while
    // its pixels become the rotated ones.
    ASSERT_EQ(filtros->Girar(c, 90.0f, nullptr), S_OK);
    EXPECT_EQ(De(c), antes);
    EXPECT_TRUE(MismosPixeles(*De(c), *esperado));
}

// ---- 14: crop -----------------------------------------------------------------

TEST_F(ComponenteFiltros, RecortarNormalizaYRecortaAlaImagen) {
    struct Caso {
        long x0, y0, x1, y1;
        int e0, e1, e2, e3;
    };
    for (int bits : {1, 8, 24})
        for (const Caso& k : {Caso{10, 5, 200, 300, 10, 5, 49, 39}, Caso{30, 20, 4, 2, 4, 2, 30, 20},
                              Caso{-7, -9, 0, 0, 0, 0, 0, 0}, Caso{0, 0, 49, 39, 0, 0, 49, 39}}) {
            SCOPED_TRACE(std::to_string(bits) + " " + std::to_string(k.x0));
            auto fuente = Patron(50, 40, bits);
            auto copia = CopiaDe(*fuente);
            IKSM_Imagen_COM* c = NuevaImagen(std::move(fuente));
            IKSM_Imagen_COM* destino = NuevaImagen();
            ASSERT_EQ(filtros->Recortar(c, k.x0, k.y0, k.x1, k.y1, destino), S_OK);
            EXPECT_TRUE(EsRecorte(*De(destino), *copia, k.e0, k.e1, k.e2, k.e3));
            EXPECT_EQ(De(destino)->BitsPorPixel(), bits);
        }
}

// ---- 18: reduction --------------------------------------------------------------

TEST_F(ComponenteFiltros, ReducirALaMitadPromediaBloquesUniformes) {
    for (int bits : {1, 8, 24}) {
        SCOPED_TRACE(bits);
        // 2 x 2 blocks of one value: any area average gives that value.
        auto mitad = Patron(20, 15, bits);
        // The source is built at double size: pixel (x, y) takes the value of mitad at (x / 2, y /
        // 2), so each 2 x 2 block holds a single value.
        std::unique_ptr<KSM_Imagen> fuente = bits == 1 ? BN(40, 30, 300) : bits == 8 ? Gris(40, 30, 0, 300)
                                                                                      : std::make_unique<KSM_ImagenColor>(40, 30, 300, 150);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const uint32_t v = Pixel(*mitad, x / 2, y / 2);
                if (bits == 1)
                    PonerBit(*fuente, x, y, static_cast<int>(v));
                else if (bits == 8)
                    fuente->filas[y][x] = static_cast<uint8_t>(v);
                else {
                    // A 24-bit pixel is stored as three bytes taken from bits 16, 8 and 0 of the
                    // value Pixel() returns, so mitad and the source compare in the same order.
                    fuente->filas[y][3 * x] = static_cast<uint8_t>(v >> 16);
                    fuente->filas[y][3 * x + 1] = static_cast<uint8_t>(v >> 8);
                    fuente->filas[y][3 * x + 2] = static_cast<uint8_t>(v);
                }
            }
        const int dpix = fuente->DPIX(), dpiy = fuente->DPIY();
        IKSM_Imagen_COM* c = NuevaImagen(std::move(fuente));
        IKSM_Imagen_COM* destino = NuevaImagen();
        // Halving 40 x 30 to 20 x 15 must give back mitad exactly, and the DPI must stay the same
        // as the source's.
        ASSERT_EQ(filtros->Reducir(c, 20, 15, destino), S_OK);
        EXPECT_TRUE(MismosPixeles(*De(destino), *mitad));
        EXPECT_EQ(De(destino)->DPIX(), dpix);
        EXPECT_EQ(De(destino)->DPIY(), dpiy);
        // To its own size it is the same picture.
        ASSERT_EQ(filtros->Reducir(c, 40, 30, destino), S_OK);
        EXPECT_TRUE(MismosPixeles(*De(destino), *De(c)));
    }
}

// ---- 19, 24: pastes -----------------------------------------------------------------

TEST_F(ComponenteFiltros, PegarCreceCuandoLaImagenNoCabe) {
    {  // 1 bit
        auto base = BN(100, 100);
        PonerBit(*base, 0, 0);
        auto trozo = BN(10, 10);
        Bloque(*trozo, 0, 0, 9, 9);
        IKSM_Imagen_COM* c1 = NuevaImagen(std::move(trozo));
        IKSM_Imagen_COM* c2 = NuevaImagen(std::move(base));
        // The 10 x 10 square placed at (95, 95) reaches column and row 104, so the base grows to
        // 105 x 105. Ink is 100 from the square plus the base's own pixel at (0, 0), making 101.
        ASSERT_EQ(filtros->Pegar(c1, c2, 95, 95), S_OK);
        const KSM_Imagen& r = *De(c2);
        ASSERT_EQ(r.Ancho(), 105);
        ASSERT_EQ(r.Alto(), 105);
        EXPECT_EQ(ContarTinta(r), 101);
        EXPECT_EQ(Bit(r, 0, 0), 1);
        EXPECT_EQ(Bit(r, 95, 95), 1);
        EXPECT_EQ(Bit(r, 104, 104), 1);
        // The pasted image keeps all its 100 ink pixels.
        EXPECT_EQ(ContarTinta(*De(c1)), 100);
    }
    {  // 8 bits
        auto base = Gris(100, 100);
        base->filas[0][0] = 10;
        IKSM_Imagen_COM* c1 = NuevaImagen(Gris(10, 10, 50));
        IKSM_Imagen_COM* c2 = NuevaImagen(std::move(base));
        ASSERT_EQ(filtros->Pegar(c1, c2, 95, 95), S_OK);
        const KSM_Imagen& r = *De(c2);
        ASSERT_EQ(r.BitsPorPixel(), 8);
        ASSERT_EQ(r.Ancho(), 105);
        ASSERT_EQ(r.Alto(), 105);
        for (int y = 0; y < 105; ++y)
            for (int x = 0; x < 105; ++x) {
                // Outside the pasted square and the one dark pixel, every value reads 255. That
                // holds for the base's own area and for the area added by growing.
                const int esperado = (x == 0 && y == 0) ? 10 : (x >= 95 && y >= 95) ? 50 : 255;
                ASSERT_EQ(r.filas[y][x], esperado) << x << "," << y;
            }
    }
    {  // a negative position grows the image up and left
        IKSM_Imagen_COM* c1 = NuevaImagen(BN(10, 10));
        Bloque(*De(c1), 0, 0, 9, 9);
        auto base = BN(100, 100);
        PonerBit(*base, 0, 0);
        IKSM_Imagen_COM* c2 = NuevaImagen(std::move(base));
        // Pasting at (-5, -5) adds 5 columns on the left and 5 rows on top. The square lands at
        // (0, 0)-(9, 9), and the base's content shifts by (5, 5).
        ASSERT_EQ(filtros->Pegar(c1, c2, -5, -5), S_OK);
        const KSM_Imagen& r = *De(c2);
        ASSERT_EQ(r.Ancho(), 105);
        ASSERT_EQ(r.Alto(), 105);
        EXPECT_EQ(ContarTinta(r), 100);  // (0, 0) of the base, now at (5, 5), is under the paste
        EXPECT_EQ(Bit(r, 0, 0), 1);
        EXPECT_EQ(Bit(r, 9, 9), 1);
        EXPECT_EQ(Bit(r, 10, 10), 0);
    }
}

TEST_F(ComponenteFiltros, PegarUnaImagenSobreSiMisma) {
    auto img = BN(40, 40);
    Bloque(*img, 0, 0, 9, 9);
    IKSM_Imagen_COM* c = NuevaImagen(std::move(img));
    // The component pasted onto itself at (20, 20) grows from 40 x 40 to 60 x 60. Its 100-pixel
    // block appears twice, giving 200 ink pixels, and (25, 25) lies inside the second copy.
    ASSERT_EQ(filtros->Pegar(c, c, 20, 20), S_OK);
    const KSM_Imagen& r = *De(c);
    ASSERT_EQ(r.Ancho(), 60);
    ASSERT_EQ(r.Alto(), 60);
    EXPECT_EQ(ContarTinta(r), 200);
    EXPECT_EQ(Bit(r, 25, 25), 1);
}

TEST_F(ComponenteFiltros, PegarImagenesGrisOptimoSustituyeLaBase) {
    IKSM_Imagen_COM* copiar = NuevaImagen(Gris(50, 50, 0));
    IKSM_Imagen_COM* base = NuevaImagen(Gris(100, 100, 100, 240));
    KSM_Imagen* antes = De(copiar);
    // Pasting a 50 x 50 image at (80, 0) into the 100 x 100 base widens it to 80 + 50 = 130, while
    // the height stays 100. The base's 240 DPI carries over.
    ASSERT_EQ(filtros->PegarImagenesGrisOptimo(copiar, base, 80, 0), S_OK);
    const KSM_Imagen& r = *De(base);
    ASSERT_EQ(r.BitsPorPixel(), 8);
    ASSERT_EQ(r.Ancho(), 130);
    ASSERT_EQ(r.Alto(), 100);
    EXPECT_EQ(r.DPI(), 240);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 130; ++x) {
            // There are three zones: the pasted black square, the base's grey 100 in its own first
            // 100 columns, and 255 in the columns added beyond 100.
            const int esperado = (x >= 80 && y < 50) ? 0 : x < 100 ? 100 : 255;
            ASSERT_EQ(r.filas[y][x], esperado) << x << "," << y;
        }
    EXPECT_EQ(De(copiar), antes);
}

// ---- 20: advanced threshold -------------------------------------------------------

TEST_F(ComponenteFiltros, UmbralizadoAvanzadoGuardaElResultadoEnSuComponente) {
    auto gris = Rampa(90, 70);
    auto copia = std::make_unique<KSM_ImagenGris>(gris.get());
    IKSM_Imagen_COM* c = NuevaImagen(std::move(gris));
    // The result component starts with a 3 x 3 image, which the call must replace.
    IKSM_Imagen_COM* resultado = NuevaImagen(BN(3, 3));
    ASSERT_EQ(filtros->UmbralizadoAvanzado(c, resultado), S_OK);
    KSM_Imagen esperado;
    const auto tabla = TablaDeTonos();
    UmbralizadoLocal(*copia, esperado, tabla.data(), 5);
    EXPECT_TRUE(MismosPixeles(*De(resultado), esperado));
    EXPECT_TRUE(MismosPixeles(*De(c), *copia));
    // The same component as source and result: the grey image is replaced.
    ASSERT_EQ(filtros->UmbralizadoAvanzado(c, c), S_OK);
    EXPECT_TRUE(MismosPixeles(*De(c), esperado));
}

// ---- 22: content box ------------------------------------------------------------------

TEST_F(ComponenteFiltros, AjustarImagenAContenidoIgnoraLasMotas) {
    auto img = BN(200, 150);
    // The block has 20 x 20 = 400 ink pixels. The 3 x 3 speck of 9 pixels must not widen the box.
    Bloque(*img, 50, 40, 69, 59);     // 400 pixels
    Bloque(*img, 150, 100, 152, 102);  // 9 pixels: a speck
    IKSM_Imagen_COM* c = NuevaImagen(std::move(img));
    long a = 0, b = 0, x = 199, y = 149;
    ASSERT_EQ(filtros->AjustarImagenAContenido(c, &a, &b, &x, &y), S_OK);
    EXPECT_EQ(a, 50);
    EXPECT_EQ(b, 40);
    EXPECT_EQ(x, 69);
    EXPECT_EQ(y, 59);
    // The region (140, 90)-(199, 149) holds only the speck, so no content is found and all four
    // corners come back as 0.
    a = 199, b = 149, x = 140, y = 90;  // only the speck, corners given reversed
    ASSERT_EQ(filtros->AjustarImagenAContenido(c, &a, &b, &x, &y), S_OK);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(ComponenteFiltros, AjustarImagenAContenidoDeUnaImagenGrisComoLaClase) {
    auto gris = Gris(120, 100, 230);
    for (int y = 30; y < 60; ++y)
        for (int x = 40; x < 80; ++x) gris->filas[y][x] = 20;
    auto copia = std::make_unique<KSM_ImagenGris>(gris.get());
    IKSM_Imagen_COM* c = NuevaImagen(std::move(gris));
    long a = 10, b = 10, x = 110, y = 90;
    ASSERT_EQ(filtros->AjustarImagenAContenido(c, &a, &b, &x, &y), S_OK);
    SEG_Ajusta ajuste;
    std::vector<KSM_Rect> lista;
    const KSM_Rect region(10, 10, 110, 90);
    // The direct class is given the same region, (10, 10) to (110, 90), and must find exactly one
    // box. The component's corners must equal that box.
    ASSERT_EQ(ajuste.Segmentar(copia.get(), lista, &region), 1);
    EXPECT_EQ(a, lista[0].x0);
    EXPECT_EQ(b, lista[0].y0);
    EXPECT_EQ(x, lista[0].x1);
    EXPECT_EQ(y, lista[0].y1);
    EXPECT_LE(a, 40);  // the dark block is inside the box
    EXPECT_LE(b, 30);
    EXPECT_GE(x, 79);
    EXPECT_GE(y, 59);
}

// ---- 23: resampling ---------------------------------------------------------------------

TEST_F(ComponenteFiltros, ReescalarAlDobleRepiteCadaPixelDosPorDos) {
    auto fuente = Patron(100, 50, 1);
    fuente->PonerDPI(100);
    fuente->PonerDPIX(100);
    fuente->PonerDPIY(100);
    auto copia = std::make_unique<KSM_Imagen>(*fuente);
    IKSM_Imagen_COM* c = NuevaImagen(std::move(fuente));
    for (long ry : {0L, 200L}) {
        IKSM_Imagen_COM* destino = NuevaImagen();
        // A vertical resolution of 0 gives the same result as 200. Doubling from 100 DPI makes the
        // 100 x 50 image 200 x 100, and each source pixel fills a 2 x 2 block.
        ASSERT_EQ(filtros->Reescalar(c, 200, ry, destino), S_OK);
        const KSM_Imagen& r = *De(destino);
        ASSERT_EQ(r.Ancho(), 200);
        ASSERT_EQ(r.Alto(), 100);
        EXPECT_EQ(r.DPIX(), 200);
        EXPECT_EQ(r.DPIY(), 200);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) ASSERT_EQ(Bit(r, x, y), Bit(*copia, x / 2, y / 2)) << x << "," << y;
    }
    EXPECT_TRUE(MismosPixeles(*De(c), *copia));
}

// ---- 25, 26: object search ------------------------------------------------------------------

TEST_F(ComponenteFiltros, BuscarObjejosYObtenerObjetoEnCoordenadasDeLaImagen) {
    auto img = BN(500, 600);
    Bloque(*img, 250, 350, 349, 449);  // 10000 pixels
    Bloque(*img, 420, 500, 421, 501);  // speck
    auto copia = std::make_unique<KSM_Imagen>(*img);
    IKSM_Imagen_COM* c = NuevaImagen(std::move(img));
    long n = -1;
    // The search region holds both the 100 x 100 block and the speck, but only the block is
    // counted.
    ASSERT_EQ(filtros->BuscarObjejos(c, 200, 300, 499, 599, &n), S_OK);
    ASSERT_EQ(n, 1);
    long a = 0, b = 0, x = 0, y = 0;
    ASSERT_EQ(filtros->ObtenerObjeto(0, &a, &b, &x, &y), S_OK);
    // The box holds the block, thickened by a few pixels at most.
    EXPECT_TRUE(a <= 250 && a >= 246) << a;
    EXPECT_TRUE(b <= 350 && b >= 346) << b;
    EXPECT_TRUE(x >= 349 && x <= 353) << x;
    EXPECT_TRUE(y >= 449 && y <= 453) << y;
    std::vector<KSM_Rect> directos;
    ASSERT_EQ(KSM_BuscarObjetos(*copia, 200, 300, 499, 599, directos), 1);
    EXPECT_EQ(a, directos[0].x0);
    EXPECT_EQ(b, directos[0].y0);
    EXPECT_EQ(x, directos[0].x1);
    EXPECT_EQ(y, directos[0].y1);

    // The same picture cut at (200, 300) gives the box moved by (200, 300).
    IKSM_Imagen_COM* recorte = NuevaImagen();
    // The crop puts the same block at (50, 50) in its own coordinates. Adding the offset (200,
    // 300) back must give the first box, which shows that the boxes are in image coordinates.
    ASSERT_EQ(filtros->Recortar(c, 200, 300, 499, 599, recorte), S_OK);
    ASSERT_EQ(filtros->BuscarObjejos(recorte, 0, 0, 299, 299, &n), S_OK);
    ASSERT_EQ(n, 1);
    long a2 = 0, b2 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(filtros->ObtenerObjeto(0, &a2, &b2, &x2, &y2), S_OK);
    EXPECT_EQ(a2 + 200, a);
    EXPECT_EQ(b2 + 300, b);
    EXPECT_EQ(x2 + 200, x);
    EXPECT_EQ(y2 + 300, y);

    // A second search replaces the list: only specks here.
    ASSERT_EQ(filtros->BuscarObjejos(c, 400, 480, 499, 599, &n), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(filtros->ObtenerObjeto(0, &a, &b, &x, &y), kFallo);
}

TEST_F(ComponenteFiltros, BuscarObjejosFusionaBloquesQueSeTocan) {
    auto img = BN(400, 300);
    Bloque(*img, 20, 20, 119, 119);
    // The two squares also overlap in columns 100 to 119 on row 119, so they form one object whose
    // box reaches (199, 218).
    Bloque(*img, 100, 119, 199, 218);  // shares row 119 with the first
    Bloque(*img, 300, 20, 379, 99);    // apart
    IKSM_Imagen_COM* c = NuevaImagen(std::move(img));
    long n = 0;
    ASSERT_EQ(filtros->BuscarObjejos(c, 0, 0, 399, 299, &n), S_OK);
    ASSERT_EQ(n, 2);
    long a = 0, b = 0, x = 0, y = 0;
    ASSERT_EQ(filtros->ObtenerObjeto(0, &a, &b, &x, &y), S_OK);
    EXPECT_TRUE(a <= 20 && b <= 20 && x >= 199 && y >= 218);
    ASSERT_EQ(filtros->ObtenerObjeto(1, &a, &b, &x, &y), S_OK);
    // a > 200 and y < 119 show that the separate square was not joined to the merged pair.
    EXPECT_TRUE(a <= 300 && a > 200 && b <= 20 && x >= 379 && y >= 99 && y < 119);
}

// ---- 27: painting ---------------------------------------------------------------------------------

TEST_F(ComponenteFiltros, PonerAColorPintaSinLosBordesDerechoEInferior) {
    struct Caso {
        int bits;
        OLE_COLOR color;
        uint32_t esperado;  // as Pixel() reads it
    };
    // The expected value is as Pixel() reads it. For 24 bits it is the low three bytes, for 8 bits
    // it is 0x7F from 0x00ABCD7F, and for 1 bit the colour 1 gives ink while 0x00FFFF00 gives 0.
    for (const Caso& k : {Caso{24, 0x00112233u, 0x112233u}, Caso{8, 0x00ABCD7Fu, 0x7Fu}, Caso{1, 0x00000001u, 1u},
                          Caso{1, 0x00FFFF00u, 0u}}) {
        SCOPED_TRACE(k.bits);
        auto fuente = Patron(20, 10, k.bits);
        // Filling the 1-bit pattern with ink first means that painting 0 shows up as a change.
        if (k.bits == 1) Bloque(*fuente, 0, 0, 19, 9);  // all ink, to see a 0 written
        auto copia = CopiaDe(*fuente);
        IKSM_Imagen_COM* c = NuevaImagen(std::move(fuente));
        KSM_Imagen* antes = De(c);
        ASSERT_EQ(filtros->PonerAColor(c, 2, 3, 5, 6, k.color), S_OK);
        EXPECT_EQ(De(c), antes);  // in place
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                // The corners (2, 3, 5, 6) paint only x 2..4 and y 3..5; column 5 and row 6 are
                // left out.
                const bool dentro = x >= 2 && x < 5 && y >= 3 && y < 6;
                ASSERT_EQ(Pixel(*antes, x, y), dentro ? k.esperado : Pixel(*copia, x, y)) << x << "," << y;
            }
        // x0 = x1 paints nothing.
        auto intacta = CopiaDe(*antes);
        // With x0 equal to x1 the painted width is zero, so not even the 0 colour changes a pixel.
        ASSERT_EQ(filtros->PonerAColor(c, 7, 0, 7, 10, 0), S_OK);
        EXPECT_TRUE(MismosPixeles(*antes, *intacta));
    }
}

// ---- 7: the handler ------------------------------------------------------------------------------

TEST_F(ComponenteFiltros, ElGestorSeLlamaUnaVezPorFalloYNoSeRetiene) {
    GestorContador gestor;
    ASSERT_EQ(filtros->put_GestorError(&gestor), S_OK);
    IKSM_Imagen_COM* c = NuevaImagen(Gris(10, 10));
    // Reducing a 10 x 10 image to a width of 11 fails. The handler must be called once, with the
    // component name and the full message.
    EXPECT_EQ(filtros->Reducir(c, 11, 5, nullptr), kFallo);
    EXPECT_EQ(gestor.llamadas, 1);
    EXPECT_EQ(gestor.componente, "KSM_Filtros_COM");
    EXPECT_EQ(gestor.mensaje, "Objeto: KSM_Filtros_COM\nMetodo: Reducir\nDetalles: La imagen resultado es más grande.");
    EXPECT_EQ(filtros->Reducir(c, 5, 5, nullptr), S_OK);  // success: no call
    EXPECT_EQ(gestor.llamadas, 1);
    // Clearing the handler stops further calls. The reference count of 0 shows that the component
    // did not keep a reference to it.
    ASSERT_EQ(filtros->put_GestorError(nullptr), S_OK);
    EXPECT_EQ(filtros->Reducir(c, 11, 5, nullptr), kFallo);
    EXPECT_EQ(gestor.llamadas, 1);
    EXPECT_EQ(gestor.referencias, 0);
    // The error info still holds the message, source and interface of the last failure, even
    // though no handler was set.
    const KSM_InfoError info = Info();
    EXPECT_EQ(info.descripcion, "Objeto: KSM_Filtros_COM\nMetodo: Reducir\nDetalles: La imagen resultado es más grande.");
    EXPECT_EQ(info.fuente, "KESMO_Filtros.KSM_Filtros_COM");
    EXPECT_EQ(info.iid, IID_IKSM_Filtros_COM);
}

TEST_F(ComponenteFiltros, InterfacesQueResponde) {
    void* p = nullptr;
    ASSERT_EQ(filtros->QueryInterface(IID_IUnknown, &p), S_OK);
    // A successful QueryInterface hands back a counted reference, so it is released here.
    static_cast<IUnknown*>(p)->Release();
    ISupportErrorInfo* info = nullptr;
    ASSERT_EQ(filtros->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IKSM_Filtros_COM), S_OK);
    // Error info is reported for the filter interface only; for the image interface the answer is
    // S_FALSE.
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IKSM_Imagen_COM), S_FALSE);
    info->Release();
    EXPECT_EQ(filtros->QueryInterface(IID_IKSM_Imagen_COM, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    // The registry holds what a host looks for.
    CLSID clsid{};
    ASSERT_EQ(KSM_ClsidDeProgId("KESMO_Filtros.KSM_Filtros_COM", clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KSM_Filtros_COM);
    KSM_Registro registro;
    ASSERT_EQ(KSM_Registro::Leer(KSM_Registro::Ruta(), registro), S_OK);
    const KSM_EntradaClase* clase = registro.BuscarClase(CLSID_KSM_Filtros_COM);
    ASSERT_NE(clase, nullptr);
    EXPECT_EQ(clase->descripcion, "KSM_Filtros_COM Object");
    EXPECT_EQ(clase->progid, "KESMO_Filtros.KSM_Filtros_COM");
    EXPECT_EQ(clase->modelo_hilos, "Apartment");
    EXPECT_NE(clase->biblioteca.find("libKESMO_Filtros.so"), std::string::npos);
    EXPECT_EQ(clase->typelib, LIBID_KESMO_Filtros);
    ASSERT_EQ(registro.typelibs.count(LIBID_KESMO_Filtros), 1u);
    EXPECT_EQ(registro.typelibs.at(LIBID_KESMO_Filtros).ayuda, "KESMO_Filtros Librería");
    EXPECT_EQ(registro.typelibs.at(LIBID_KESMO_Filtros).version, "1.0");
    // Unregistering removes the entries: the ProgID no longer creates anything.
    ASSERT_EQ(KSM_DesregistrarBiblioteca(KESMO_FILTROS_SO), S_OK);
    EXPECT_EQ(KSM_ClsidDeProgId("KESMO_Filtros.KSM_Filtros_COM", clsid), CO_E_CLASSSTRING);
}

// ---- library lifetime ------------------------------------------------------------------------------

TEST_F(ComponenteFiltros, LaBibliotecaSigueCargadaMientrasPuedanVivirImagenesSuyas) {
    IKSM_Imagen_COM* gris = NuevaImagen(Gris(40, 40, 100));
    IKSM_Imagen_COM* resultado = NuevaImagen();
    ASSERT_EQ(filtros->UmbralizadoAvanzado(gris, resultado), S_OK);
    // At this point two libraries are loaded.
    ASSERT_EQ(KSM_BibliotecasCargadas(), 2);
    filtros->Release();
    filtros = nullptr;
    // The filter component is gone, but the result component still holds an image from the filter
    // library, so freeing unused libraries must leave both loaded.
    KSM_LiberarBibliotecasSinUso();
    // The result's destructor is code of the filter library: it stays.
    EXPECT_EQ(KSM_BibliotecasCargadas(), 2);
    // Passing 0 deletes the held image, and after that the component holds no native image.
    EXPECT_EQ(resultado->put_Imagen(0), S_OK);  // deletes the filter library's image
    EXPECT_EQ(De(resultado), nullptr);
}
