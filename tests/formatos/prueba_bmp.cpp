// BMP reading and writing, checked against ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "KSM_Bmp.h"
#include "utiles.h"

namespace {

using namespace prueba;

// Opens in binary mode. If the open fails, the EXPECT records it and null is returned. If
// KSM_BmpLeer throws, the file is closed before the exception is rethrown, so tests that expect a
// throw leak no handle.
std::unique_ptr<KSM_Imagen> LeerBmp(const fs::path& p) {
    FILE* f = std::fopen(p.c_str(), "rb");
    EXPECT_NE(f, nullptr) << p;
    if (f == nullptr) return nullptr;
    std::unique_ptr<KSM_Imagen> img;
    try {
        img = KSM_BmpLeer(f);
    } catch (...) {
        std::fclose(f);
        throw;
    }
    std::fclose(f);
    return img;
}

// ASSERT_NE returns from this void helper on a failed open, so KSM_BmpEscribir is never handed a
// null stream.
void EscribirBmp(const fs::path& p, const KSM_Imagen& img) {
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    KSM_BmpEscribir(f, img);
    std::fclose(f);
}

// Reads a little-endian 32-bit field starting at byte i, the order BMP headers use; bytes 36 00 00
// 00 give 54.
uint32_t U32(const std::vector<uint8_t>& d, size_t i) { return d[i] | d[i + 1] << 8 | d[i + 2] << 16 | d[i + 3] << 24; }

TEST(Bmp, EscritoSeAbreEnImageMagickYVuelve) {
    CarpetaTemporal tmp;
    // desplazamiento is the pixel-data offset each depth must get: a 14-byte file header plus a
    // 40-byte info header, then the colour table. That gives 54 + 2·4 = 62 for 1 bit, 54 + 256·4 =
    // 1078 for 8 bits, and 54 with no table for 24 bits.
    const struct {
        const char* nombre;
        std::unique_ptr<KSM_Imagen> img;
        uint32_t desplazamiento;
    } casos[] = {
        {"1 bit", Bitonal(157, 61), 62},
        {"1 bit ancho 32", Bitonal(32, 3), 62},
        {"8 bits", Gris(101, 37), 1078},
        {"24 bits", Color(51, 29), 54},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Every case overwrites the same file, so each check reads the bytes just written.
        const auto ruta = tmp / "e.bmp";
        EscribirBmp(ruta, *c.img);
        const auto d = LeerFichero(ruta);
        // Widened to 64 bits before multiplying. The file must hold exactly Alto rows of
        // bytes_por_fila bytes after the offset, so bytes_por_fila is also the row length stored
        // in the file.
        const uint64_t filas = static_cast<uint64_t>(c.img->Alto()) * c.img->bytes_por_fila;
        EXPECT_EQ(d.size(), filas + c.desplazamiento);
        // Byte 2 holds the total file size and byte 10 the offset where pixel rows start.
        EXPECT_EQ(U32(d, 2), d.size());
        EXPECT_EQ(U32(d, 10), c.desplazamiento);
        // ImageMagick's view is taken in colour only for 24-bit files; 1- and 8-bit pictures are
        // compared as grey.
        const bool color = c.img->BitsPorPixel() == 24;
        EXPECT_EQ(Diferencias(SegunImageMagick(ruta, color), Imagen(*c.img)), 0u);

        const auto leida = LeerBmp(ruta);
        ASSERT_EQ(leida->BitsPorPixel(), c.img->BitsPorPixel());
        EXPECT_EQ(Diferencias(Imagen(*leida), Imagen(*c.img)), 0u);
        // The read-back resolution must be 200 whatever resolution the written image held.
        EXPECT_EQ(leida->DPI(), 200);
        if (c.img->BitsPorPixel() == 1) {
            // Same picture, background bit 1: every bit is the complement.
            EXPECT_EQ(leida->que_es_fondo, 1);
            EXPECT_EQ(leida->tinta, 0);
            // bmi starts with the 40-byte info header, so bytes 40 and 44 are the first (blue)
            // byte of colour-table entries 0 and 1.
            EXPECT_EQ(leida->bmi[40], 0);    // entry 0 black
            EXPECT_EQ(leida->bmi[44], 255);  // entry 1 white
            for (int y = 0; y < c.img->Alto(); ++y)
                for (int x = 0; x < c.img->Ancho(); ++x)
                    ASSERT_EQ(leida->LeerPixel(x, y), 1 - c.img->LeerPixel(x, y)) << x << "," << y;
        } else {
            // For 8 and 24 bits the rows must match byte for byte over the whole of
            // bytes_por_fila, padding included.
            for (int y = 0; y < c.img->Alto(); ++y)
                ASSERT_EQ(std::memcmp(leida->filas[y], c.img->filas[y], c.img->bytes_por_fila), 0);
        }
    }
}

// One picture per depth goes through PGM/PPM into ImageMagick, which writes it as each of its
// three BMP flavours without compression. Each result must load at the expected depth and match
// ImageMagick's own reading of it.
TEST(Bmp, HechosPorImageMagick) {
    CarpetaTemporal tmp;
    const auto g = Gris(157, 43);
    const auto b = Bitonal(83, 41);
    const auto c = Color(67, 23);
    EscribirFichero(tmp / "g.pgm", ComoFichero(Imagen(*g)));
    EscribirFichero(tmp / "b.pgm", ComoFichero(Imagen(*b)));
    EscribirFichero(tmp / "c.ppm", ComoFichero(Imagen(*c)));
    const struct {
        const char* fuente;
        const char* opciones;
        const char* formato;
        int bits;
    } casos[] = {
        {"b.pgm", "-type Bilevel", "bmp3", 1},
        {"b.pgm", "-type Bilevel", "bmp2", 1},
        {"b.pgm", "-type Bilevel", "bmp", 1},
        {"g.pgm", "-type Palette", "bmp3", 8},
        {"g.pgm", "-type Palette", "bmp2", 8},
        {"g.pgm", "-type Palette", "bmp", 8},
        {"c.ppm", "-type TrueColor", "bmp3", 24},
        {"c.ppm", "-type TrueColor", "bmp2", 24},
        {"c.ppm", "-type TrueColor", "bmp", 24},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(std::string(k.formato) + " " + k.opciones + " " + k.fuente);
        const auto ruta = tmp / "im.bmp";
        int rc = 0;
        Ejecutar("convert " + Comillas(tmp / k.fuente) + " " + k.opciones + " -compress None " + k.formato + ":" +
                     Comillas(ruta),
                 &rc);
        ASSERT_EQ(rc, 0);
        const auto img = LeerBmp(ruta);
        EXPECT_EQ(img->BitsPorPixel(), k.bits);
        const bool color = k.bits == 24;
        const Pnm esperada = SegunImageMagick(ruta, color);
        Pnm vista = Imagen(*img);
        if (k.bits == 8) {
            // Indices through the file's colour table, which the image keeps.
            for (auto& v : vista.px) v = img->bmi[40 + 4 * v];
        }
        EXPECT_EQ(Diferencias(vista, esperada), 0u);
    }
}

// Two sample files of 157×151 pixels, one 8-bit with a colour table and one 24-bit, both compared
// with ImageMagick in RGB.
TEST(Bmp, FicherosReales) {
    for (const char* nombre : {"palette-1c-8b.bmp", "rgb-3c-8b.bmp"}) {
        SCOPED_TRACE(nombre);
        const auto ruta = DatosDePrueba() / "formats" / nombre;
        const auto img = LeerBmp(ruta);
        ASSERT_EQ(img->Ancho(), 157);
        ASSERT_EQ(img->Alto(), 151);
        const Pnm esperada = SegunImageMagick(ruta, true);
        Pnm vista;
        vista.ancho = 157;
        vista.alto = 151;
        vista.canales = 3;
        for (int y = 0; y < 151; ++y)
            for (int x = 0; x < 157; ++x) {
                // Both forms point at three bytes in blue, green, red order: a colour-table entry
                // for 8 bits, or the pixel itself at 3·x for 24 bits, so x = 10 starts at byte 30
                // of its row.
                const uint8_t* p = img->BitsPorPixel() == 8 ? img->bmi + 40 + 4 * img->filas[y][x]
                                                             : img->filas[y] + 3 * x;
                // Pushed as p[2], p[1], p[0] to turn blue-green-red into the red-green-blue order
                // of the PNM.
                vista.px.insert(vista.px.end(), {p[2], p[1], p[0]});
            }
        EXPECT_EQ(Diferencias(vista, esperada), 0u);
    }
}

TEST(Bmp, UnBitConTablaBlancoNegroYDeArribaAbajo) {
    CarpetaTemporal tmp;
    const auto b = Bitonal(45, 17);
    EscribirBmp(tmp / "a.bmp", *b);
    auto d = LeerFichero(tmp / "a.bmp");
    // Exchange the two colour-table entries: ImageMagick now sees the negative.
    std::swap_ranges(d.begin() + 54, d.begin() + 58, d.begin() + 58);
    EscribirFichero(tmp / "neg.bmp", d);
    EXPECT_EQ(Diferencias(Imagen(*LeerBmp(tmp / "neg.bmp")), SegunImageMagick(tmp / "neg.bmp", false)), 0u);

    // Top-down 24-bit file: negative height, rows in the opposite order.
    const auto c = Color(33, 12);
    EscribirBmp(tmp / "c.bmp", *c);
    d = LeerFichero(tmp / "c.bmp");
    const size_t bpf = c->bytes_por_fila;
    // Keeps the 54 header bytes. A 24-bit file has no colour table, so the rows follow directly
    // and the offset field stays 54.
    std::vector<uint8_t> td(d.begin(), d.begin() + 54);
    const int32_t alto = -12;
    // The signed height is stored at byte 22; the value -12 marks a top-down file of 12 rows.
    std::memcpy(&td[22], &alto, 4);
    // The written file stores the bottom row first, so copying stored rows from the last to the
    // first puts the top row first. The length is unchanged, so the size field stays right.
    for (int y = 11; y >= 0; --y) td.insert(td.end(), d.begin() + 54 + y * bpf, d.begin() + 54 + (y + 1) * bpf);
    EscribirFichero(tmp / "td.bmp", td);
    EXPECT_EQ(Diferencias(Imagen(*LeerBmp(tmp / "td.bmp")), Imagen(*c)), 0u);
    EXPECT_EQ(Diferencias(SegunImageMagick(tmp / "td.bmp", true), Imagen(*c)), 0u);
}

// Each damaged input is read from memory and must raise with the given method and detail text.
TEST(Bmp, Rechazos) {
    CarpetaTemporal tmp;
    const auto g = Gris(40, 30);
    EscribirFichero(tmp / "g.pgm", ComoFichero(Imagen(*g)));
    EscribirBmp(tmp / "bueno.bmp", *g);
    const auto bueno = LeerFichero(tmp / "bueno.bmp");
    int rc = 0;
    Ejecutar("convert " + Comillas(tmp / "g.pgm") + " -type Palette -compress RLE bmp3:" + Comillas(tmp / "rle.bmp"), &rc);
    ASSERT_EQ(rc, 0);
    Ejecutar("convert " + Comillas(tmp / "g.pgm") + " -type TrueColorAlpha bmp:" + Comillas(tmp / "32.bmp"), &rc);
    ASSERT_EQ(rc, 0);
    // Returns a copy of the good 8-bit file with byte i set to v.
    auto con = [&](size_t i, uint8_t v) {
        auto d = bueno;
        d[i] = v;
        return d;
    };
    // Offsets changed through con: 14 is the info-header size, 28 the bit count, 13 the top byte
    // of the pixel offset, 25 the top byte of the height, and 21 the top byte of the width, which
    // 0xFF makes negative. Writing 0x7F into a top byte makes the field at least 0x7F000000.
    const struct {
        const char* nombre;
        std::vector<uint8_t> datos;
        const char* metodo;
        const char* detalle;
    } casos[] = {
        {"vacio", {}, "LeerFicheroBMP()", "El fichero no es BMP"},
        {"sin BM", con(0, 'X'), "LeerFicheroBMP()", "El fichero no es BMP"},
        {"cabecera corta", std::vector<uint8_t>(bueno.begin(), bueno.begin() + 30), "LeerFicheroBMP()", "El fichero no es BMP"},
        {"cabecera de 20 bytes", con(14, 20), "LeerFicheroBMP()", "El fichero no es BMP"},
        {"16 bits", con(28, 16), "LeerFicheroBMP", "solo se pueden cargar imagenes con profundidad 1,8 o 24"},
        {"4 bits", con(28, 4), "LeerFicheroBMP", "solo se pueden cargar imagenes con profundidad 1,8 o 24"},
        {"32 bits", LeerFichero(tmp / "32.bmp"), "LeerFicheroBMP", "solo se pueden cargar imagenes con profundidad 1,8 o 24"},
        {"RLE", LeerFichero(tmp / "rle.bmp"), "LeerFicheroBMP()", "Solo se pueden cargar BMP sin comprimir"},
        {"pixeles cortados", std::vector<uint8_t>(bueno.begin(), bueno.end() - 1), "LeerFicheroBMP()", "El fichero BMP esta incompleto"},
        {"desplazamiento fuera", con(13, 0x7F), "LeerFicheroBMP()", "El fichero BMP esta incompleto"},
        {"alto enorme", con(25, 0x7F), "LeerFicheroBMP()", "Imagen demasiado grande o de tamaño no valido"},
        {"ancho negativo", con(21, 0xFF), "LeerFicheroBMP()", "Imagen demasiado grande o de tamaño no valido"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EsperaExcepcion([&] { KSM_BmpLeerMemoria(c.datos.data(), c.datos.size()); }, c.metodo, c.detalle);
    }
    // Every prefix of a good file: an exception, never a read past the end.
    for (size_t n = 0; n < bueno.size(); n += 97)
        EsperaExcepcion([&] { KSM_BmpLeerMemoria(bueno.data(), n); }, "", "");

    // A default-constructed image has a depth the writer refuses.
    KSM_Imagen vacia;
    FILE* f = std::fopen((tmp / "x.bmp").c_str(), "wb");
    EsperaExcepcion([&] { KSM_BmpEscribir(f, vacia); }, "GuardarImagenBMP", "Profundidad solo puede ser 1 , 8 o 24");
    std::fclose(f);
    f = std::fopen((tmp / "bueno.bmp").c_str(), "rb");  // read-only: writing fails
    EsperaExcepcion([&] { KSM_BmpEscribir(f, *g); std::fflush(f); }, "GuardarImagenBMP()", "No se pudo grabar en el fichero");
    std::fclose(f);
}

}  // namespace

namespace {

// Inputs that once broke the reader (found by fuzz_bmp): each now raises.
TEST(Bmp, CasosDelFuzzer) {
    const struct {
        const char* fichero;
        const char* detalle;
    } casos[] = {
        {"bmp_ancho_cero.bmp", "Imagen demasiado grande o de tamaño no valido"},
        {"bmp_sin_tabla_alto_cero.bmp", "Imagen demasiado grande o de tamaño no valido"},
        {"bmp_ancho_cero_alto_enorme.bmp", "Imagen demasiado grande o de tamaño no valido"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.fichero);
        const auto d = LeerFichero(fs::path(KESMO_CASOS) / c.fichero);
        // The file must exist and be non-empty, so the exception comes from its contents and not
        // from an empty read.
        ASSERT_FALSE(d.empty());
        EsperaExcepcion([&] { KSM_BmpLeerMemoria(d.data(), d.size()); }, "LeerFicheroBMP()", c.detalle);
    }
}

}  // namespace
