// The image classes: construction, pixels, regions, rotations, lines,
// cropping to the ink, unions and their failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <typeinfo>
#include <utility>
#include <vector>

#include "KSM_Imagen.h"

namespace {

using Pixeles = std::set<std::pair<int, int>>;

// Collects the coordinates whose value is 1, which on a white-background image is the background
// rather than the ink.
Pixeles TintaDe(const KSM_Imagen& img) {
    Pixeles p;
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x)
            if (img.LeerPixel(x, y) == 1) p.insert({x, y});
    return p;
}

// Seeded, so the same seed always gives the same pixels; each pixel takes the generator's low bit.
void Aleatoria(KSM_Imagen& img, unsigned semilla) {
    std::mt19937 r(semilla);
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x) img.EscribirPixel(x, y, r() & 1);
}

std::string TextoDe(const KSM_Excepcion& e) { return e.objeto + "|" + e.metodo + "|" + e.detalles; }

// Returns the joined exception text, or "sin fallo" when f returns normally, so both outcomes are
// checked with one string comparison. Other exception types propagate.
template <class F>
std::string Fallo(F&& f) {
    try {
        f();
    } catch (const KSM_Excepcion& e) {
        return TextoDe(e);
    }
    return "sin fallo";
}

}  // namespace

// The third argument 1 fills every byte with 0xFF and sets tinta 0; 0 fills with zeros and sets
// tinta 1. Limpiar restores the fill after a write. A last argument of 0 gives DPIY equal to DPI.
TEST(Imagen, ConstruccionPorTamano) {
    KSM_Imagen blanca(10, 5, 1, 200, 0);
    EXPECT_EQ(blanca.BitsPorPixel(), 1);
    EXPECT_EQ(blanca.tinta, 0);
    EXPECT_EQ(blanca.DPIX(), 200);
    EXPECT_EQ(blanca.DPIY(), 200);
    EXPECT_EQ(blanca.ancho_corto, 10);
    EXPECT_EQ(blanca.alto_corto, 5);
    for (int i = 0; i < 5 * blanca.bytes_por_fila; ++i) ASSERT_EQ(blanca.datos[i], 0xFF);
    blanca.EscribirPixel(3, 3, 0);
    blanca.Limpiar();
    for (int i = 0; i < 5 * blanca.bytes_por_fila; ++i) ASSERT_EQ(blanca.datos[i], 0xFF);
    KSM_Imagen negra(10, 5, 0, 200, 300);
    EXPECT_EQ(negra.tinta, 1);
    EXPECT_EQ(negra.DPIY(), 300);
    for (int i = 0; i < 5 * negra.bytes_por_fila; ++i) ASSERT_EQ(negra.datos[i], 0);

    KSM_ImagenGris gris8(5, 2, 100, 0);
    gris8.EscribirPixel(0, 1, 77);
    KSM_ImagenGris gris(3, 3, 100, 0);
    EXPECT_EQ(gris.LeerPixel(2, 2), 255);
    gris.Inicializa(8, 8, 1, 300, 0);
    EXPECT_EQ(gris.BitsPorPixel(), 1);
    EXPECT_EQ(gris.DPI(), 300);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(gris.LeerPixel(x, y), 1);  // bits, not bytes past the row

    // The class's pixel operations follow the buffer's depth, so the
    // rotations stay inside it.
    KSM_ImagenGris g2(40, 3, 200, 0);
    // Reinitialised as 1-bit 40×3. Giro90 sends (x,y) to (alto−1−y, x), so (39,0) lands at (2,39).
    g2.Inicializa(40, 3, 0, 200, 0);
    g2.EscribirPixel(39, 0, 1);
    g2.Giro90();
    EXPECT_EQ(g2.LeerPixel(2, 39), 1);
    KSM_ImagenColor c(40, 3, 200, 0);
    c.Inicializa(40, 3, 0, 200, 0);
    c.EscribirPixel(39, 2, 1);
    // Giro180 sends (x,y) to (ancho−1−x, alto−1−y): (39,2) → (0,0).
    c.Giro180();
    EXPECT_EQ(c.LeerColor(0, 0), 1);
    // Built from the grey image through the base pointer. ReflejoVertical then moves (0,1) to
    // (4,1), mirroring columns across the 5-pixel width.
    KSM_ImagenColor c8(static_cast<const KSM_Imagen*>(&gris8));
    c8.ReflejoVertical();
    EXPECT_EQ(c8.LeerColor(4, 1), 77);
}

// A 24-bit pixel takes three bytes, highest byte first: pixel 1 of row 1 occupies bytes 3 to 5 as
// 0x11, 0x22, 0x33.
TEST(Imagen, PixelesDeColorYGris) {
    KSM_ImagenColor c(4, 2, 200, 0);
    c.EscribirPixel(1, 1, 0x112233);
    EXPECT_EQ(c.filas[1][3], 0x11);
    EXPECT_EQ(c.filas[1][4], 0x22);
    EXPECT_EQ(c.filas[1][5], 0x33);
    EXPECT_EQ(c.LeerColor(1, 1), 0x112233);
    KSM_ImagenGris g(4, 2, 200, 0);
    g.EscribirPixel(3, 1, 17);
    EXPECT_EQ(g.filas[1][3], 17);
    EXPECT_EQ(g.LeerPixel(3, 1), 17);
}

// Comparisons are by area: 2×8 = 4×4 = 16, and 5×5 = 25 is larger.
TEST(Imagen, ComparanAreas) {
    KSM_Imagen a(2, 8, 0, 200, 0), b(4, 4, 0, 200, 0), c(5, 5, 0, 200, 0);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(c > a);
    EXPECT_TRUE(c >= a);
    EXPECT_TRUE(a < c);
    EXPECT_TRUE(a <= b);
}

// Copies own their pixels and keep the origin; self-assignment leaves the content intact.
// Assigning a 1-bit image to a grey object keeps 1 bit. Clonar and KSM_CopiarSegunProfundidad
// return the matching derived class.
TEST(Imagen, CopiaYAsignacion) {
    KSM_Imagen a(20, 7, 0, 200, 0);
    Aleatoria(a, 1);
    a.origen = KSM_Punto(5, 6);
    KSM_Imagen b(a);
    EXPECT_NE(b.datos, a.datos);
    EXPECT_EQ(TintaDe(b), TintaDe(a));
    EXPECT_EQ(b.origen.x, 5);
    b = b;  // self-assignment keeps it
    EXPECT_EQ(TintaDe(b), TintaDe(a));
    KSM_ImagenGris g;
    g = a;
    EXPECT_EQ(g.BitsPorPixel(), 1);
    std::unique_ptr<KSM_Imagen> clon(KSM_ImagenGris(5, 5, 100, 0).Clonar());
    EXPECT_NE(dynamic_cast<KSM_ImagenGris*>(clon.get()), nullptr);
    std::unique_ptr<KSM_Imagen> copia(KSM_CopiarSegunProfundidad(KSM_ImagenColor(2, 2, 100, 0)));
    EXPECT_NE(dynamic_cast<KSM_ImagenColor*>(copia.get()), nullptr);
    // Without a bitmap Limpiar throws, and the message names KSM_ImagenGris for both KSM_Imagen
    // and KSM_ImagenColor.
    EXPECT_EQ(Fallo([] { KSM_Imagen().Limpiar(); }), "KSM_ImagenGris|Limpiar()|Imagen sin bitmap");
    EXPECT_EQ(Fallo([] { KSM_ImagenColor().Limpiar(); }), "KSM_ImagenGris|Limpiar()|Imagen sin bitmap");
}

TEST(Imagen, RecorteBinario) {
    KSM_Imagen a(16, 1, 0, 200, 0);
    // Ink at even x. The region starts at x 3, so its pixel x is source pixel x+3, which is ink
    // when x is odd. The origin moves by the region's corner: 100+3.
    for (int x = 0; x < 16; x += 2) a.EscribirPixel(x, 0, 1);  // 1, 0, 1, 0 ...
    a.origen = KSM_Punto(100, 200);
    KSM_Imagen r(&a, KSM_Rect(3, 0, 12, 0));
    EXPECT_EQ(r.Ancho(), 10);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(r.LeerPixel(x, 0), x % 2 == 1 ? 1 : 0) << x;
    EXPECT_EQ(r.origen.x, 103);
    EXPECT_EQ(r.origen.y, 200);

    // Every offset and width against a pixel-by-pixel reference.
    KSM_Imagen grande(83, 9, 0, 200, 0);
    Aleatoria(grande, 2);
    // Starts 0 to 19 cover every bit offset within a byte, and the widths straddle byte and 32-bit
    // boundaries. Rows 2 to 8 give 7 rows.
    for (int x0 = 0; x0 < 20; ++x0)
        for (int ancho : {1, 7, 8, 9, 31, 32, 33, 63}) {
            if (x0 + ancho > 83) continue;
            KSM_Imagen s(&grande, KSM_Rect(x0, 2, x0 + ancho - 1, 8));
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < ancho; ++x)
                    ASSERT_EQ(s.LeerPixel(x, y), grande.LeerPixel(x0 + x, y + 2)) << x0 << "," << ancho;
        }
}

TEST(Imagen, RecortesFueraDeLaImagen) {
    KSM_Imagen b(10, 10, 0, 200, 0);
    KSM_ImagenGris g(10, 10, 200, 0);
    KSM_ImagenColor c(10, 10, 200, 0);
    const std::string binario =
        "KSM_Imagen|KSM_Imagen(const KSM_Imagen *img,KSM_Rect region)|Se intenta recortar una zona fuera de una imagen";
    const std::string gris = "KSM_ImagenGris|KSM_ImagenGris(KSM_Imagen*,KSM_Rect)|Recorte fuera de la imagen";
    // The first three reach past the 10-pixel edge on one side or start at −1; the last is empty.
    const KSM_Rect malas[] = {KSM_Rect(0, 0, 10, 0), KSM_Rect(-1, 0, 3, 3), KSM_Rect(0, 9, 0, 10), KSM_Rect()};
    for (const KSM_Rect& r : malas) {
        EXPECT_EQ(Fallo([&] { KSM_Imagen x(&b, r); }), binario);
        EXPECT_EQ(Fallo([&] { KSM_ImagenGris x(&g, r); }), gris);
        // A colour image's bad region throws the grey class's message.
        EXPECT_EQ(Fallo([&] { KSM_ImagenColor x(&c, r); }), gris);
    }
    // A region copy of the wrong depth would read past the rows.
    EXPECT_EQ(Fallo([&] { KSM_ImagenGris x(&b, KSM_Rect(0, 0, 9, 9)); }), gris);
    EXPECT_EQ(Fallo([&] { KSM_Imagen x(&g, KSM_Rect(0, 0, 9, 9)); }), binario);
    // A region of the same depth inside the image does not throw.
    EXPECT_EQ(Fallo([&] { KSM_Imagen x(&b, KSM_Rect(0, 0, 9, 9)); }), "sin fallo");
}

// Each pixel holds x×16+y. The region (2,1)–(4,3) starts at 2×16+1 = 33 and ends at 4×16+3 = 67.
TEST(Imagen, RecorteGrisYColor) {
    KSM_ImagenColor c(6, 4, 150, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) c.EscribirPixel(x, y, x * 16 + y);
    KSM_ImagenColor r(&c, KSM_Rect(2, 1, 4, 3));
    EXPECT_EQ(r.Ancho(), 3);
    EXPECT_EQ(r.Alto(), 3);
    EXPECT_EQ(r.DPI(), 150);
    EXPECT_EQ(r.LeerColor(0, 0), 2 * 16 + 1);
    EXPECT_EQ(r.LeerColor(2, 2), 4 * 16 + 3);
}

TEST(Imagen, Giros) {
    KSM_Imagen a(3, 2, 0, 200, 0);
    a.EscribirPixel(0, 0, 1);
    a.Giro90();
    EXPECT_EQ(a.Ancho(), 2);
    EXPECT_EQ(a.Alto(), 3);
    // The pixel at (0,0) of a 3×2 image moves to (alto−1−y, x) = (1,0) of the 2×3 result.
    EXPECT_EQ(TintaDe(a), (Pixeles{{1, 0}}));
    EXPECT_EQ(a.ancho_corto, 3);  // the short size keeps the size before the rotation

    // For each depth: one turn maps new(x,y) to old(y, 6−x); three more make a full turn; a half
    // turn then gives old(12−x, 6−y); and both reflections undo that half turn.
    for (int bits : {1, 8, 24}) {
        std::unique_ptr<KSM_Imagen> img;
        if (bits == 1) img = std::make_unique<KSM_Imagen>(13, 7, 0, 200, 0);
        if (bits == 8) img = std::make_unique<KSM_ImagenGris>(13, 7, 200, 0);
        if (bits == 24) img = std::make_unique<KSM_ImagenColor>(13, 7, 200, 0);
        std::mt19937 r(bits);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) img->EscribirPixel(x, y, bits == 1 ? r() & 1 : r() & 0xFFFFFF & (bits == 8 ? 0xFF : 0xFFFFFF));
        std::unique_ptr<KSM_Imagen> original(img->Clonar());
        auto valor = [bits](const KSM_Imagen& i, int x, int y) {
            return bits == 24 ? static_cast<const KSM_ImagenColor&>(i).LeerColor(x, y) : i.LeerPixel(x, y);
        };
        img->Giro90();
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 7; ++x) ASSERT_EQ(valor(*img, x, y), valor(*original, y, 6 - x));
        for (int i = 0; i < 3; ++i) img->Giro90();
        img->Giro180();
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(valor(*img, x, y), valor(*original, 12 - x, 6 - y));
        img->ReflejoHorizontal();
        img->ReflejoVertical();
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_EQ(valor(*img, x, y), valor(*original, x, y)) << bits;
    }
}

TEST(Imagen, Invertir) {
    KSM_ImagenGris g(3, 2, 200, 0);
    g.EscribirPixel(0, 0, 10);
    g.Invertir();
    // 255 − 10 = 245. Unwritten pixels start at 255 and become 0.
    EXPECT_EQ(g.LeerPixel(0, 0), 245);
    EXPECT_EQ(g.LeerPixel(2, 1), 0);
    // A 3-pixel grey row is padded to 4 bytes; its fourth byte is inverted along with the pixels.
    EXPECT_EQ(g.datos[3], 0);  // padding complemented too
}

TEST(Imagen, DibujarLinea) {
    KSM_Imagen a(5, 5, 0, 200, 0);
    // From (0,0) to (3,1) four pixels are set, stepping to row 1 halfway. A zero-length line sets
    // one pixel, and a vertical line of 5 rows sets 5.
    a.DibujarLinea(0, 0, 3, 1, 1);
    EXPECT_EQ(TintaDe(a), (Pixeles{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    KSM_Imagen b(5, 5, 0, 200, 0);
    b.DibujarLinea(2, 2, 2, 2, 1);
    EXPECT_EQ(TintaDe(b), (Pixeles{{2, 2}}));
    KSM_Imagen c(5, 5, 0, 200, 0);
    c.DibujarLinea(4, 4, 4, 0, 1);
    EXPECT_EQ(TintaDe(c).size(), 5u);
    // An endpoint off the 5×5 image throws.
    EXPECT_THROW(c.DibujarLinea(0, 0, 5, 0, 1), KSM_Excepcion);
    EXPECT_THROW(c.DibujarLinea(-1, 0, 2, 0, 1), KSM_Excepcion);
}

// With no ink the size is unchanged. A single ink pixel at (4,7) leaves a 1×1 image, and the
// origin moves by the crop corner: 1+4 = 5 and 1+7 = 8.
TEST(Imagen, AjustarAContenido) {
    KSM_Imagen vacia(10, 10, 0, 200, 0);
    vacia.AjustarAContenido();
    EXPECT_EQ(vacia.Ancho(), 10);
    KSM_Imagen a(10, 10, 0, 200, 0);
    a.origen = KSM_Punto(1, 1);
    a.EscribirPixel(4, 7, 1);
    a.AjustarAContenido();
    EXPECT_EQ(a.Ancho(), 1);
    EXPECT_EQ(a.Alto(), 1);
    EXPECT_EQ(a.LeerPixel(0, 0), 1);
    EXPECT_EQ(a.origen.x, 5);
    EXPECT_EQ(a.origen.y, 8);
    // White background: ink is 0.
    KSM_Imagen b(20, 10, 1, 200, 0);
    b.EscribirPixel(3, 2, 0);
    b.EscribirPixel(11, 5, 0);
    b.AjustarAContenido();
    EXPECT_EQ(b.Ancho(), 9);
    EXPECT_EQ(b.Alto(), 4);
}

TEST(Imagen, UnionBinaria) {
    KSM_Imagen a(10, 10, 0, 200, 0), b(5, 5, 0, 300, 0);
    a.EscribirPixel(0, 0, 1);
    b.EscribirPixel(4, 4, 1);
    b.origen = KSM_Punto(20, 20);
    // The box runs from (0,0) to b's far corner (24,24): 25×25. The result takes b's 300 DPI, and
    // b's pixel (4,4) lands at (24,24).
    KSM_Imagen u = a + b;
    EXPECT_EQ(u.Ancho(), 25);
    EXPECT_EQ(u.Alto(), 25);
    EXPECT_EQ(u.origen.x, 0);
    EXPECT_EQ(u.DPI(), 300);
    EXPECT_EQ(TintaDe(u), (Pixeles{{0, 0}, {24, 24}}));
    EXPECT_EQ(Fallo([&] { KSM_Imagen v = a + KSM_Imagen(); }),
              "KSM_Imagen|operator+()|Una de las imagenes en una union esta vacia o tiene tamaño 0");
}

TEST(Imagen, UnionGris) {
    KSM_ImagenGris a(2, 2, 200, 0), b(2, 2, 200, 0);
    a.EscribirPixel(1, 1, 10);
    b.EscribirPixel(0, 0, 20);
    b.origen = KSM_Punto(1, 1);
    // b at (1,1) and 2×2 extends the box to 3×3. Where both cover, b's value is kept; cells
    // covered only by a keep its fill, 255.
    KSM_ImagenGris u = a + b;
    EXPECT_EQ(u.Ancho(), 3);
    EXPECT_EQ(u.LeerPixel(1, 1), 20);  // otra wins
    EXPECT_EQ(u.LeerPixel(0, 0), 255);
}

TEST(Imagen, SumaEnDestino) {
    KSM_Imagen d(16, 16, 0, 200, 0), dentro(4, 4, 0, 200, 0);
    d.origen = KSM_Punto(10, 10);
    dentro.origen = KSM_Punto(13, 14);
    dentro.EscribirPixel(3, 3, 1);
    // A fully contained image keeps the destination's size and origin; page (16,17) is local
    // (6,7).
    d += dentro;
    EXPECT_EQ(d.Ancho(), 16);
    EXPECT_EQ(d.origen.x, 10);
    EXPECT_EQ(TintaDe(d), (Pixeles{{6, 7}}));

    KSM_Imagen fuera(5, 5, 0, 200, 0);
    fuera.origen = KSM_Punto(0, 30);
    fuera.EscribirPixel(0, 4, 1);
    // The box grows to x 0..25 and y 10..34, so 26×25 at origin (0,10), and the image owns its new
    // buffer.
    d += fuera;
    EXPECT_EQ(d.origen.x, 0);
    EXPECT_EQ(d.origen.y, 10);
    EXPECT_EQ(d.Ancho(), 26);
    EXPECT_EQ(d.Alto(), 25);
    EXPECT_TRUE(d.propietario);
    EXPECT_EQ(TintaDe(d), (Pixeles{{16, 7}, {0, 24}}));  // page (16, 17) and (0, 34)
    EXPECT_EQ(Fallo([&] { d += KSM_Imagen(); }),
              "GLOBAL|operator+=()|Una de las imagenes en una union esta vacia o tiene tamaño 0");
}

TEST(Imagen, PegarORDesplazamientos) {
    // Every bit offset and width against a pixel-by-pixel OR.
    for (int dx = 0; dx < 9; ++dx)
        for (int ancho : {1, 3, 8, 9, 15, 17}) {
            // dx 0 to 8 covers every bit offset. f is the source pixel inside the source's box and
            // 0 outside, so the destination must equal its old value OR f.
            KSM_Imagen fuente(ancho, 3, 0, 200, 0), destino(40, 5, 0, 200, 0);
            Aleatoria(fuente, dx * 100 + ancho);
            Aleatoria(destino, dx);
            fuente.origen = KSM_Punto(dx, 1);
            const KSM_Imagen antes(destino);
            PegarOR(fuente, destino);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 40; ++x) {
                    int f = (x >= dx && x < dx + ancho && y >= 1 && y < 4) ? fuente.LeerPixel(x - dx, y - 1) : 0;
                    ASSERT_EQ(destino.LeerPixel(x, y), antes.LeerPixel(x, y) | f) << dx << "," << ancho;
                }
        }
    KSM_Imagen pequena(10, 10, 0, 200, 0), grande(20, 20, 0, 200, 0);
    // A source larger than the destination, or with a negative origin, throws.
    EXPECT_THROW(PegarOR(grande, pequena), KSM_Excepcion);
    KSM_Imagen otra(10, 10, 0, 200, 0);
    pequena.origen = KSM_Punto(-1, 0);
    EXPECT_THROW(PegarOR(pequena, otra), KSM_Excepcion);
}

TEST(Imagen, VistasYPropiedad) {
    auto* duena = new KSM_Imagen(8, 8, 0, 200, 0);
    KSM_Imagen vista;
    // The view shares the buffer: the reference count is 2, the view does not own it, and writes
    // through either are seen by both.
    duena->CompartirBitmap(vista);
    EXPECT_EQ(vista.datos, duena->datos);
    EXPECT_FALSE(vista.propietario);
    EXPECT_EQ(duena->bitmap->referencias, 2);
    vista.EscribirPixel(1, 1, 1);
    EXPECT_EQ(duena->LeerPixel(1, 1), 1);
    // The owner goes first: the buffer stays alive for the view.
    delete duena;
    EXPECT_EQ(vista.LeerPixel(1, 1), 1);
}

TEST(Imagen, OrigenesExtremos) {
    // Origins read from a file can be anything: unions refuse boxes past int
    // coordinates, region copies wrap like 32-bit arithmetic, nothing overflows.
    KSM_Imagen a(10, 10, 0, 200, 0), b(10, 10, 0, 200, 0);
    // INT32_MAX−5 plus a width of 10 passes the largest int, so both kinds of union refuse it.
    a.origen = KSM_Punto(INT32_MAX - 5, 0);
    EXPECT_EQ(Fallo([&] { KSM_Imagen u = a + b; }),
              "KSM_Imagen|operator+()|La union sale del rango de coordenadas");
    EXPECT_EQ(Fallo([&] { b += a; }), "GLOBAL|operator+=()|La union sale del rango de coordenadas");
    b.origen = KSM_Punto(INT32_MIN, 0);
    a.origen = KSM_Punto(0, 0);
    EXPECT_EQ(Fallo([&] { a += b; }), "GLOBAL|operator+=()|La union sale del rango de coordenadas");
    KSM_Imagen c(10, 10, 0, 200, 0);
    c.origen = KSM_Punto(INT32_MAX, 0);
    // The region's x corner 2 added to INT32_MAX wraps to INT32_MIN+1.
    KSM_Imagen r(&c, KSM_Rect(2, 0, 5, 3));
    EXPECT_EQ(r.origen.x, INT32_MIN + 1);
    // The width from INT32_MIN to INT32_MAX is 2^32, which does not fit and comes out as
    // INT32_MAX.
    EXPECT_EQ(KSM_Rect(INT32_MIN, 0, INT32_MAX, 0).AnchoRect(), INT32_MAX);
}

// An image made for a decoder has the class, size and header of the size
// constructors and the same row padding (the padding bits of a 1-bit row's
// last byte included); its pixel bytes are left to write.
TEST(CrearPorEscribir, ComoLosConstructoresSalvoLosPixeles) {
    // The widths cover a single pixel, partial bytes, a whole byte, and both sides of 32 bits.
    for (int ancho : {1, 5, 8, 9, 31, 33}) {
        SCOPED_TRACE(ancho);
        const KSM_Imagen bitonal(ancho, 3, 0, 300, 150);
        const KSM_ImagenGris gris(ancho, 3, 300, 150);
        const KSM_ImagenColor color(ancho, 3, 300, 150);
        for (const KSM_Imagen* modelo : {&bitonal, static_cast<const KSM_Imagen*>(&gris),
                                         static_cast<const KSM_Imagen*>(&color)}) {
            const int bits = modelo->BitsPorPixel();
            const auto img = KSM_Imagen::CrearPorEscribir(bits, ancho, 3, 300, 150);
            EXPECT_EQ(typeid(*img), typeid(*modelo));
            EXPECT_EQ(img->bytes_por_fila, modelo->bytes_por_fila);
            EXPECT_EQ(img->DPI(), 300);
            EXPECT_EQ(img->DPIY(), 150);
            EXPECT_EQ(img->ancho_corto, ancho);
            EXPECT_EQ(img->que_es_fondo, modelo->que_es_fondo);
            EXPECT_EQ(std::vector<uint8_t>(img->bmi, img->bmi + KSM_Bitmap::TamanoBMI(bits)),
                      std::vector<uint8_t>(modelo->bmi, modelo->bmi + KSM_Bitmap::TamanoBMI(bits)));
            // util counts only whole pixel bytes, so for 1-bit width 9 it is 1. The second byte,
            // with one pixel and seven padding bits, must already match the model when
            // CrearPorEscribir returns.
            const int util = bits == 1 ? ancho / 8 : ancho * bits / 8;
            for (int y = 0; y < 3; ++y) {
                // The whole pixel bytes get the model's first byte, then the entire row is
                // compared, padding included.
                std::fill(img->filas[y], img->filas[y] + util, modelo->filas[y][0]);
                EXPECT_TRUE(std::equal(img->filas[y], img->filas[y] + img->bytes_por_fila, modelo->filas[y]));
            }
        }
    }
    // Depth 4 and a negative width both throw.
    EXPECT_THROW(KSM_Imagen::CrearPorEscribir(4, 8, 8, 200, 0), KSM_Excepcion);
    EXPECT_THROW(KSM_Imagen::CrearPorEscribir(8, -1, 8, 200, 0), KSM_Excepcion);
}
