// The pixel buffer: strides, DIB header and colour tables, references.
#include <gtest/gtest.h>

#include <cstring>

#include "KSM_Bitmap.h"
#include "KSM_Excepcion.h"

namespace {

// Little-endian read. The top byte is widened to uint32_t before the 24-bit shift, so a byte of
// 128 or more does not shift into int's sign bit. Bytes 40,0,0,0 give 40.
int32_t Le32(const uint8_t* p) { return int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
int Le16(const uint8_t* p) { return p[0] | p[1] << 8; }

// Joins the three fields with '|', so one comparison checks class, method and text together.
std::string TextoDe(const KSM_Excepcion& e) { return e.objeto + "|" + e.metodo + "|" + e.detalles; }

}  // namespace

// Rows are padded to a multiple of 4 bytes. 33 one-bit pixels need 5 bytes, giving 8; five 8-bit
// pixels give 8; four 24-bit pixels need 12, giving 12.
TEST(Bitmap, BytesPorFila) {
    struct Caso { int ancho, bits, esperado; };
    const Caso casos[] = {{1, 1, 4},  {32, 1, 4},  {33, 1, 8}, {5, 8, 8},
                          {4, 8, 4},  {1, 24, 4},  {2, 24, 8}, {4, 24, 12}};
    for (const Caso& c : casos) {
        KSM_Bitmap b(c.ancho, 3, 200, c.bits, 0);
        EXPECT_EQ(b.BytesPorFila(), c.esperado) << c.ancho << "x" << c.bits;
        EXPECT_EQ(b.filas[2] - b.datos, 2 * c.esperado);
        // The header's image-size field at offset 20 holds 3 rows × stride.
        EXPECT_EQ(Le32(b.cabecera + 20), 3 * c.esperado);
    }
}

// A 40-byte DIB header: size, width, height, planes, bit count, compression 0, image size at 20,
// colours used and important at 32 and 36. A 100-pixel 1-bit row needs 13 bytes, padded to 16; ×50
// rows = 800.
TEST(Bitmap, CabeceraYTablaDeColores) {
    KSM_Bitmap b1(100, 50, 200, 1, 0);
    const uint8_t* h = b1.cabecera;
    EXPECT_EQ(Le32(h), 40);
    EXPECT_EQ(Le32(h + 4), 100);
    EXPECT_EQ(Le32(h + 8), 50);
    EXPECT_EQ(Le16(h + 12), 1);
    EXPECT_EQ(Le16(h + 14), 1);
    EXPECT_EQ(Le32(h + 16), 0);
    EXPECT_EQ(Le32(h + 20), 16 * 50);
    EXPECT_EQ(Le32(h + 32), 2);
    EXPECT_EQ(Le32(h + 36), 2);
    // Entries are blue, green, red, reserved: entry 0 is white and entry 1 is black.
    const uint8_t tabla1[8] = {255, 255, 255, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(h + 40, tabla1, 8), 0);
    // 40-byte header plus 2 entries × 4 bytes.
    EXPECT_EQ(KSM_Bitmap::TamanoBMI(1), 48);

    KSM_Bitmap b8(10, 10, 200, 8, 0);
    // An 8-bit header records 0 colours used, yet carries a 256-entry grey ramp: 40 + 1024 = 1064.
    EXPECT_EQ(Le32(b8.cabecera + 32), 0);
    EXPECT_EQ(KSM_Bitmap::TamanoBMI(8), 1064);
    for (int i : {0, 1, 128, 255}) {
        const uint8_t* e = b8.cabecera + 40 + 4 * i;
        EXPECT_EQ(e[0], i);
        EXPECT_EQ(e[1], i);
        EXPECT_EQ(e[2], i);
        EXPECT_EQ(e[3], 0);
    }
    KSM_Bitmap b24(10, 10, 200, 24, 0);
    // 24-bit images carry no colour table, so the size is the bare header.
    EXPECT_EQ(KSM_Bitmap::TamanoBMI(24), 40);
    EXPECT_EQ(Le16(b24.cabecera + 14), 24);
}

TEST(Bitmap, Resoluciones) {
    const int32_t ppm200 = Le32(KSM_Bitmap(1, 1, 200, 8, 0).cabecera + 24);
    // 200 × 39.4 = 7880 exactly, but truncating a floating product can give 7879, so either is
    // accepted.
    EXPECT_TRUE(ppm200 == 7880 || ppm200 == 7879);
    KSM_Bitmap a(100, 50, 200, 8, 0);
    EXPECT_EQ(a.dpi_x, 200);
    EXPECT_EQ(a.dpi_y, 200);
    EXPECT_EQ(Le32(a.cabecera + 24), Le32(a.cabecera + 28));
    // A last argument of 0 makes dpi_y equal to dpi; 300 sets it apart. The header then holds 300
    // × 39.4 = 11820.
    KSM_Bitmap b(100, 50, 200, 8, 300);
    EXPECT_EQ(b.dpi, 200);
    EXPECT_EQ(b.dpi_x, 200);
    EXPECT_EQ(b.dpi_y, 300);
    EXPECT_EQ(Le32(b.cabecera + 28), static_cast<int32_t>(300 * 39.4));
    EXPECT_EQ(Le32(KSM_Bitmap(1, 1, 72, 1, 0).cabecera + 24), 2836);  // 72 x 39.4 = 2836.8
    EXPECT_EQ(KSM_Bitmap::PixelesPorMetro(100000000), INT32_MAX);      // saturates, no overflow
    EXPECT_EQ(KSM_Bitmap::PixelesPorMetro(-100000000), INT32_MIN);
}

TEST(Bitmap, FallosDeConstruccion) {
    // Only depths 1, 8 and 24 are accepted.
    for (int bits : {0, 4, 16, 32}) {
        try {
            KSM_Bitmap b(10, 10, 200, bits, 0);
            FAIL() << bits;
        } catch (const KSM_Excepcion& e) {
            EXPECT_EQ(TextoDe(e),
                      "KSM_Bitmap|KSM_Bitmap(int,int,int,int,int)|Profundidad solo puede ser 1 , 8 o 24");
        }
    }
    // Sizes no header can describe are refused before anything is allocated.
    for (auto [w, h] : {std::pair{-1, 10}, {10, -1}, {0x7FFFFFFF, 1}, {100000, 100000}})
        EXPECT_THROW(KSM_Bitmap(w, h, 200, 24, 0), KSM_Excepcion) << w << "x" << h;
}

// Zero height is allowed: the image size is 0 and the copy constructor copes with it.
TEST(Bitmap, AltoCero) {
    KSM_Bitmap b(10, 0, 200, 8, 0);
    EXPECT_EQ(b.alto, 0);
    EXPECT_EQ(Le32(b.cabecera + 20), 0);
    KSM_Bitmap c(b);
    EXPECT_EQ(c.alto, 0);
}

// QuitarReferencia never goes below 0, and AnadirReferencia returns the bitmap itself. Destruir
// throws while a reference is held and leaves the bitmap allocated. Once the count is back to 0,
// it frees it.
TEST(Bitmap, ReferenciasYDestruccion) {
    KSM_Bitmap* b = new KSM_Bitmap(8, 8, 200, 8, 0);
    EXPECT_EQ(b->QuitarReferencia(), 0);
    EXPECT_EQ(b->referencias, 0);
    EXPECT_EQ(b->AnadirReferencia(), b);
    EXPECT_EQ(b->referencias, 1);
    try {
        KSM_Bitmap::Destruir(b);
        FAIL();
    } catch (const KSM_Excepcion& e) {
        EXPECT_EQ(TextoDe(e),
                  "KSM_Bitmap|~KSM_Bitmap()|Se destruye un bitmap que está siendo referenciado por mas objetos.");
    }
    b->datos[0] = 7;  // still allocated and usable
    EXPECT_EQ(b->QuitarReferencia(), 0);
    KSM_Bitmap::Destruir(b);
}

// PonerPaleta keeps the high byte of each 16-bit channel (0x12AB → 0x12, 9<<8 → 9, 0xFF00 → 0xFF)
// and stores entries as blue, green, red. The copy gets its own pixels and rows, a reference count
// of 0 whatever the source held, and the same DPIs and header.
TEST(Bitmap, CopiaProfunda) {
    KSM_Bitmap b(37, 5, 200, 8, 300);
    for (int i = 0; i < b.bytes_por_fila * b.alto; ++i) b.datos[i] = static_cast<uint8_t>(i * 7);
    int16_t r[256], g[256], a[256];
    for (int i = 0; i < 256; ++i) {
        r[i] = static_cast<int16_t>(0x12AB);
        g[i] = static_cast<int16_t>(i << 8);
        a[i] = static_cast<int16_t>(0xFF00);
    }
    b.PonerPaleta(r, g, a);
    EXPECT_EQ(b.cabecera[40 + 4 * 9 + 2], 0x12);  // red
    EXPECT_EQ(b.cabecera[40 + 4 * 9 + 1], 9);     // green
    EXPECT_EQ(b.cabecera[40 + 4 * 9 + 0], 0xFF);  // blue
    b.AnadirReferencia();
    KSM_Bitmap c(b);
    EXPECT_EQ(c.referencias, 0);
    EXPECT_EQ(c.dpi_y, 300);
    EXPECT_NE(c.datos, b.datos);
    EXPECT_EQ(std::memcmp(c.datos, b.datos, b.bytes_por_fila * b.alto), 0);
    EXPECT_EQ(std::memcmp(c.bmi, b.bmi, 1064), 0);
    EXPECT_EQ(c.filas[4], c.datos + 4 * c.bytes_por_fila);
    // Drops the reference taken above before b goes out of scope.
    b.QuitarReferencia();
}

// Pixel blocks of 2 MiB and more start on a 2 MiB boundary (so they can sit
// on huge pages); cleared blocks are cleared and copies keep every byte,
// whatever the block's size.
TEST(Bitmap, BloquesGrandes) {
    // 2480×3508 bytes is about 8.7 MB. A 6000-pixel 1-bit row pads 750 bytes to 752, ×3000 =
    // 2,256,000. 1700×3×800 = 4,080,000. All three reach 2 MiB (2,097,152). 1700×800 = 1,360,000
    // and 312×3508 = 1,094,496 fall below it.
    struct Caso { int ancho, alto, bits; bool grande; };
    const Caso casos[] = {{2480, 3508, 8, true}, {6000, 3000, 1, true}, {1700, 800, 24, true},
                          {1700, 800, 8, false}, {2480, 3508, 1, false}};
    for (const Caso& c : casos) {
        KSM_Bitmap b(c.ancho, c.alto, 300, c.bits, 0);
        const size_t n = static_cast<size_t>(b.BytesPorFila()) * c.alto;
        ASSERT_EQ(n >= (size_t{2} << 20), c.grande) << c.ancho << "x" << c.alto << "x" << c.bits;
        if (c.grande) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b.datos) % (uintptr_t{2} << 20), 0u);
        }
        size_t no_cero = 0;
        for (size_t i = 0; i < n; ++i) no_cero += b.datos[i] != 0;
        EXPECT_EQ(no_cero, 0u) << c.ancho << "x" << c.alto << "x" << c.bits;

        // Writes at a stride of 4093 and sets the last byte, so the copy is checked across the
        // whole block up to its end.
        for (size_t i = 0; i < n; i += 4093) b.datos[i] = static_cast<uint8_t>(i * 7 + 1);
        b.datos[n - 1] = 0x5A;
        const KSM_Bitmap copia(b);
        if (c.grande) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(copia.datos) % (uintptr_t{2} << 20), 0u);
        }
        EXPECT_EQ(std::memcmp(copia.datos, b.datos, n), 0);
    }
}
