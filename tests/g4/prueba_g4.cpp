// Group 4 codec against libtiff's coder and ImageMagick: round trips both
// ways, identical coded bytes, real scanned pages, orientations, and damaged
// or short streams.
#include <gtest/gtest.h>

#include <functional>

#include "KSM_CodecG4.h"
#include "KSM_Excepcion.h"
#include "apoyo_g4.h"

using namespace prueba_g4;

namespace {

const std::string kDatos = KESMO_TESTDATA;

Raster Decodificar(const std::vector<uint8_t>& g4, int w, int h, std::size_t paso = 0) {
    Raster r(w, h, paso);
    KSM_CodecG4::Decodificar(g4.data(), g4.size(), w, h, r.bits.data(), r.paso);
    return r;
}

std::vector<uint8_t> Codificar(const Raster& r) {
    return KSM_CodecG4::Codificar(r.bits.data(), r.ancho, r.alto, r.paso);
}

struct Caso {
    const char* nombre;
    int ancho;
    int alto;
    std::function<void(Raster&)> dibujar;
};

void Ruido(Raster& r, unsigned semilla, int densidad_de_256) {
    std::mt19937 g(semilla);
    for (int y = 0; y < r.alto; ++y)
        for (int x = 0; x < r.ancho; ++x)
            if (int(g() & 255) < densidad_de_256) r.Poner(x, y);
}

const std::vector<Caso>& Casos() {
    static const std::vector<Caso> casos = {
        {"todo_blanco", 1728, 40, [](Raster&) {}},
        {"todo_negro", 1728, 40, [](Raster& r) { r.Rect(0, 0, r.ancho - 1, r.alto - 1); }},
        {"pixeles_alternos", 64, 16,
         [](Raster& r) {
             for (int y = 0; y < r.alto; ++y)
                 for (int x = (y & 1); x < r.ancho; x += 2) r.Poner(x, y);
         }},
        {"rayas_verticales", 1003, 9,
         [](Raster& r) {
             for (int y = 0; y < r.alto; ++y)
                 for (int x = 0; x < r.ancho; x += 2) r.Poner(x, y);
         }},
        {"ancho_1", 1, 50, [](Raster& r) { Ruido(r, 1, 128); }},
        {"ancho_7", 7, 33, [](Raster& r) { Ruido(r, 2, 100); }},
        {"ancho_13_negro", 13, 5, [](Raster& r) { r.Rect(0, 0, 12, 4); }},
        {"ancho_200", 200, 20, [](Raster& r) { Ruido(r, 3, 60); }},
        {"una_fila", 2000, 1, [](Raster& r) { r.Rect(100, 0, 1900, 0); r.Rect(1950, 0, 1950, 0); }},
        {"una_fila_negra_al_final", 1999, 1, [](Raster& r) { r.Rect(1, 0, 1998, 0); }},
        {"runs_de_2560_a_2624", 8000, 6,
         [](Raster& r) {
             r.Rect(0, 0, 2559, 0);      // 2560 black
             r.Rect(10, 1, 2633, 1);     // 2624 black after 10 white
             r.Rect(2623, 2, 7999, 2);   // 2623 white then black to the end
             r.Rect(0, 3, 5119, 3);      // 2 x 2560
             r.Rect(5200, 4, 7999, 4);   // 5200 white
             r.Rect(1, 5, 7998, 5);
         }},
        {"ancho_3001_ruido", 3001, 30, [](Raster& r) { Ruido(r, 4, 20); }},
        {"ruido_denso", 333, 77, [](Raster& r) { Ruido(r, 5, 128); }},
        {"todas_las_longitudes", 7000, 1500,
         [](Raster& r) {
             // a white run then a black run of every length 0 … 2700, whole
             // pairs per row (every terminating and make-up code of both colours)
             int y = 0, x = 0;
             for (int len = 0; len <= 2700 && y < r.alto; ++len) {
                 if (x + 2 * len > r.ancho) {
                     ++y;
                     x = 0;
                 }
                 if (y >= r.alto) break;
                 x += len;
                 if (len > 0) r.Rect(x, y, x + len - 1, y);
                 x += len;
             }
         }},
        {"lineas_verticales_desplazadas", 500, 40,
         [](Raster& r) {
             for (int y = 0; y < r.alto; ++y)
                 for (int k = 0; k < 20; ++k) r.Rect(k * 25 + (y * k) % 9, y, k * 25 + (y * k) % 9 + 3, y);
         }},
        {"pagina_texto_cheque", 1700, 800, [](Raster& r) { r = PaginaTexto(1700, 800, 7); }},
        {"pagina_texto_5000", 5000, 300, [](Raster& r) { r = PaginaTexto(5000, 300, 8); }},
    };
    return casos;
}

class G4Casos : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override { SilenciarLibtiff(); }
    Raster Hacer() const {
        const Caso& c = Casos()[GetParam()];
        Raster r(c.ancho, c.alto);
        c.dibujar(r);
        return r;
    }
};

TEST_P(G4Casos, LibtiffDecodificaLoQueCodificamos) {
    const Raster r = Hacer();
    const auto g4 = Codificar(r);
    std::string donde;
    EXPECT_TRUE(MismosPixeles(DecodificarConLibtiff(g4, r.ancho, r.alto), r, &donde)) << donde;
}

TEST_P(G4Casos, DecodificamosLoQueCodificaLibtiff) {
    const Raster r = Hacer();
    const auto g4 = CodificarConLibtiff(r);
    std::string donde;
    EXPECT_TRUE(MismosPixeles(Decodificar(g4, r.ancho, r.alto), r, &donde)) << donde;
}

TEST_P(G4Casos, MismosBytesQueLibtiff) {
    // Both coders follow the mode choice of T.6 and the same run splitting,
    // so the coded strips are equal byte for byte.
    const Raster r = Hacer();
    EXPECT_EQ(Codificar(r), CodificarConLibtiff(r));
}

TEST_P(G4Casos, GrisEsBlancoYNegro) {
    const Raster r = Hacer();
    const auto g4 = Codificar(r);
    const std::size_t paso = std::size_t(r.ancho) + 3;
    std::vector<uint8_t> gris(paso * std::size_t(r.alto), 7);
    KSM_CodecG4::DecodificarGris(g4.data(), g4.size(), r.ancho, r.alto, gris.data(), paso);
    for (int y = 0; y < r.alto; ++y) {
        for (int x = 0; x < r.ancho; ++x)
            ASSERT_EQ(gris[y * paso + x], r.Negro(x, y) ? 0 : 255) << x << "," << y;
        for (std::size_t x = std::size_t(r.ancho); x < paso; ++x) ASSERT_EQ(gris[y * paso + x], 255);
    }
}

INSTANTIATE_TEST_SUITE_P(Patologicos, G4Casos, ::testing::Range<std::size_t>(0, Casos().size()),
                         [](const auto& info) { return std::string(Casos()[info.param].nombre); });

// ------------------------------------------------------------ real pages

class G4Escaneos : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { SilenciarLibtiff(); }
};

TEST_P(G4Escaneos, TiraRealDecodificaIgualQueLibtiff) {
    const std::string ruta = kDatos + "/scans/" + GetParam();
    int w, h;
    const auto tira = LeerTiraCruda(ruta, w, h);
    const Raster esperado = LeerTiffLibtiff(ruta);
    std::string donde;
    EXPECT_TRUE(MismosPixeles(Decodificar(tira, w, h), esperado, &donde)) << donde;
}

TEST_P(G4Escaneos, RecodificadaLibtiffLaLee) {
    const Raster pagina = LeerTiffLibtiff(kDatos + "/scans/" + GetParam());
    const auto g4 = Codificar(pagina);
    std::string donde;
    EXPECT_TRUE(MismosPixeles(DecodificarConLibtiff(g4, pagina.ancho, pagina.alto), pagina, &donde)) << donde;
    EXPECT_EQ(g4, CodificarConLibtiff(pagina));
}

TEST_P(G4Escaneos, FilasConRellenoComoEnUnaImagen) {
    // Rows padded to 32 bits as the image buffers keep them; the padding
    // holds garbage before decoding and zeros after it.
    const Raster pagina = LeerTiffLibtiff(kDatos + "/scans/" + GetParam());
    const std::size_t paso = ((std::size_t(pagina.ancho) + 31) / 32) * 4;
    Raster ancha(pagina.ancho, pagina.alto, paso);
    for (int y = 0; y < pagina.alto; ++y) {
        std::memcpy(&ancha.bits[y * paso], pagina.Fila(y), pagina.paso);
        for (std::size_t b = pagina.paso; b < paso; ++b) ancha.bits[y * paso + b] = 0xA5;
        if (pagina.ancho % 8) ancha.bits[y * paso + pagina.paso - 1] |= uint8_t(0xFF >> (pagina.ancho % 8));
    }
    const auto g4 = Codificar(ancha);
    EXPECT_EQ(g4, Codificar(pagina));
    std::vector<uint8_t> salida(paso * pagina.alto, 0xEE);
    KSM_CodecG4::Decodificar(g4.data(), g4.size(), pagina.ancho, pagina.alto, salida.data(), paso);
    for (int y = 0; y < pagina.alto; ++y) {
        for (std::size_t b = 0; b < paso; ++b) {
            uint8_t esperado = b < pagina.paso ? pagina.bits[y * pagina.paso + b] : 0;
            if (b + 1 == pagina.paso && pagina.ancho % 8) esperado &= uint8_t(0xFF << (8 - pagina.ancho % 8));
            ASSERT_EQ(salida[y * paso + b], esperado) << "fila " << y << " byte " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paginas, G4Escaneos, ::testing::Values("feyn.tif", "form1.tif"),
                         [](const auto& info) {
                             std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });

// ---------------------------------------------------------- orientations

struct Orientacion {
    int tiff;      // TIFF Orientation tag value
    int rotacion;  // container rotation code
    bool espejo;   // container mirror bit
};

// The container's orientation bits for each TIFF orientation (the same
// table the conversion library uses); ImageMagick's -auto-orient tells how
// each page should look.
class G4Orientacion : public ::testing::TestWithParam<Orientacion> {};

TEST_P(G4Orientacion, ComoImageMagickAutoOrient) {
    SilenciarLibtiff();
    const Orientacion o = GetParam();
    const Raster r = PaginaTexto(61, 37, 11);
    const auto g4 = Codificar(r);

    const std::string tif = ArchivoTemporal(".tif");
    const std::string pbm = ArchivoTemporal(".pbm");
    EscribirTiffCrudo(tif, g4, r.ancho, r.alto, o.tiff);
    ASSERT_EQ(Ejecutar("convert '" + tif + "' -auto-orient '" + pbm + "'"), 0);
    const Raster esperado = LeerPbm(pbm);
    std::remove(tif.c_str());
    std::remove(pbm.c_str());

    int w, h;
    KSM_CodecG4::TamanoSalida(r.ancho, r.alto, o.rotacion, w, h);
    Raster nuestro(w, h);
    KSM_CodecG4::Decodificar(g4.data(), g4.size(), r.ancho, r.alto, nuestro.bits.data(), nuestro.paso,
                             o.rotacion, o.espejo);
    std::string donde;
    EXPECT_TRUE(MismosPixeles(nuestro, esperado, &donde)) << donde;

    std::vector<uint8_t> gris(std::size_t(w) * h);
    KSM_CodecG4::DecodificarGris(g4.data(), g4.size(), r.ancho, r.alto, gris.data(), std::size_t(w), o.rotacion,
                                 o.espejo);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(gris[y * w + x], esperado.Negro(x, y) ? 0 : 255);
}

INSTANTIATE_TEST_SUITE_P(Tiff, G4Orientacion,
                         ::testing::Values(Orientacion{1, 0, false}, Orientacion{2, 0, true},
                                           Orientacion{3, 2, false}, Orientacion{4, 2, true},
                                           Orientacion{5, 3, true}, Orientacion{6, 1, false},
                                           Orientacion{7, 1, true}, Orientacion{8, 3, false}),
                         [](const auto& info) { return "orientacion_" + std::to_string(info.param.tiff); });

// ------------------------------------------------- damaged and bad input

template <class F>
std::string Detalle(F&& f) {
    try {
        f();
    } catch (const KSM_Excepcion& e) {
        EXPECT_EQ(e.objeto, "KSM_CodecG4");
        return e.detalles;
    }
    return "";
}

TEST(G4Danado, CortadoEnCadaByte) {
    // Every prefix either fails with KSM_Excepcion or, when only the end of
    // block and its padding are missing, still gives the full picture.
    const Raster r = PaginaTexto(150, 70, 3);
    const auto g4 = Codificar(r);
    int completos = 0;
    for (std::size_t n = 0; n < g4.size(); ++n) {
        std::vector<uint8_t> corto(g4.begin(), g4.begin() + long(n));  // exact size: ASan sees overreads
        Raster salida(r.ancho, r.alto);
        bool fallo = false;
        try {
            KSM_CodecG4::Decodificar(corto.data(), corto.size(), r.ancho, r.alto, salida.bits.data(), salida.paso);
        } catch (const KSM_Excepcion&) {
            fallo = true;
        }
        if (!fallo) {
            ASSERT_TRUE(MismosPixeles(salida, r)) << "prefijo de " << n << " bytes";
            ++completos;
        }
    }
    EXPECT_LE(completos, 3);  // at most the bytes holding the 24 EOFB bits
}

TEST(G4Danado, BitsCambiadosNoRompenNada) {
    const Raster r = PaginaTexto(300, 120, 4);
    const auto g4 = Codificar(r);
    std::mt19937 g(99);
    int fallos = 0;
    for (int i = 0; i < 2000; ++i) {
        auto roto = g4;
        const int cambios = 1 + int(g() % 4);
        for (int k = 0; k < cambios; ++k) roto[g() % roto.size()] ^= uint8_t(1u << (g() % 8));
        Raster salida(r.ancho, r.alto, 40);  // 2 spare bytes per row: must end up zero
        try {
            KSM_CodecG4::Decodificar(roto.data(), roto.size(), r.ancho, r.alto, salida.bits.data(), salida.paso);
            for (int y = 0; y < r.alto; ++y) {
                ASSERT_EQ(salida.bits[y * 40 + 38], 0);
                ASSERT_EQ(salida.bits[y * 40 + 39], 0);
                ASSERT_EQ(salida.bits[y * 40 + 37] & 0x0F, 0);  // bits 300..303
            }
        } catch (const KSM_Excepcion&) {
            ++fallos;
        }
    }
    EXPECT_GT(fallos, 1000);  // most damage is detected
}

TEST(G4Danado, BasuraAleatoria) {
    // Random bytes either fail with one of the two damaged-data messages or
    // decode to a page that codes back to itself.
    std::mt19937 g(5);
    int rechazadas = 0;
    for (int i = 0; i < 500; ++i) {
        std::vector<uint8_t> basura(1 + g() % 300);
        for (auto& b : basura) b = uint8_t(g());
        const int w = 1 + int(g() % 2000), h = 1 + int(g() % 200);
        Raster salida(w, h);
        const std::string d = Detalle([&] {
            KSM_CodecG4::Decodificar(basura.data(), basura.size(), w, h, salida.bits.data(), salida.paso);
        });
        if (d.empty()) {
            EXPECT_EQ(Decodificar(Codificar(salida), w, h).bits, salida.bits) << i;
        } else {
            ++rechazadas;
            EXPECT_TRUE(d == "Datos CCITT4 corruptos" || d == "Datos CCITT4 incompletos") << i << ": " << d;
        }
    }
    EXPECT_GT(rechazadas, 0);
}

TEST(G4Danado, MensajesDeDatosMalos) {
    Raster salida(100, 10);
    auto dec = [&](std::vector<uint8_t> d, int h = 10) {
        return Detalle([&] {
            KSM_CodecG4::Decodificar(d.data(), d.size(), 100, h, salida.bits.data(), salida.paso);
        });
    };
    EXPECT_EQ(dec({}), "Datos CCITT4 incompletos");
    // 10 white lines are ten V0 codes (bits "1"); only 8 of them here.
    EXPECT_EQ(dec({0xFF}), "Datos CCITT4 incompletos");
    EXPECT_EQ(dec({0xFF, 0xC0}), "");
    // end of block after two lines
    EXPECT_EQ(dec({0xC0, 0x04, 0x00, 0x40}), "Datos CCITT4 incompletos");
    // uncompressed-mode extension "0000001111"
    EXPECT_EQ(dec({0x03, 0xC0}), "Datos CCITT4 corruptos");
    // VR3 on an all-white reference line puts a1 past the line's end
    EXPECT_EQ(dec({0x06, 0x00}), "Datos CCITT4 corruptos");
    // horizontal mode with a white run of 128 on a 100-pixel line
    EXPECT_EQ(dec({0x32, 0x00, 0x00}), "Datos CCITT4 corruptos");
}

TEST(G4Danado, MuchasLineasConPocosDatos) {
    const int h = 32767, w = 32767;
    std::vector<uint8_t> d(64, 0xFF);  // 512 white lines
    // A raster too small for the claim is never reached: the data run out first.
    std::vector<uint8_t> destino(std::size_t(4096) * h, 0);
    EXPECT_EQ(Detalle([&] { KSM_CodecG4::Decodificar(d.data(), d.size(), w, h, destino.data(), 4096); }),
              "Datos CCITT4 incompletos");
}

TEST(G4Tamanos, AbsurdosSeRechazan) {
    uint8_t buf[64] = {};
    const std::string malo = "Tamaño de imagen CCITT4 no valido";
    EXPECT_EQ(Detalle([&] { KSM_CodecG4::Decodificar(buf, 1, -1, 1, buf, 8); }), malo);
    EXPECT_EQ(Detalle([&] { KSM_CodecG4::Decodificar(buf, 1, 8, -5, buf, 8); }), malo);
    EXPECT_EQ(Detalle([&] { KSM_CodecG4::Decodificar(buf, 1, KSM_CodecG4::kAnchoMaximo + 1, 1, buf, 8); }), malo);
    EXPECT_EQ(Detalle([&] { KSM_CodecG4::Decodificar(buf, 1, 65, 1, buf, 8); }), malo);  // row too short
    EXPECT_EQ(Detalle([&] { KSM_CodecG4::Decodificar(buf, 1, 8, 2, buf, 8, 4); }), malo);
    EXPECT_EQ(Detalle([&] { KSM_CodecG4::Decodificar(buf, 1, 8, 9, buf, 1, 1); }), malo);  // 9 px wide after turning
    EXPECT_EQ(Detalle([&] { KSM_CodecG4::DecodificarGris(buf, 1, 9, 1, buf, 8); }), malo);
    EXPECT_EQ(Detalle([&] { KSM_CodecG4::Codificar(buf, 65, 1, 8); }), malo);
    EXPECT_EQ(Detalle([&] { KSM_CodecG4::Codificar(nullptr, 8, 1, 1); }), malo);
    EXPECT_EQ(Detalle([&] { KSM_CodecG4::Codificar(buf, -3, 1, 1); }), malo);
}

TEST(G4Tamanos, SinFilas) {
    // No lines: only the end of block, which reads back as nothing.
    const auto g4 = KSM_CodecG4::Codificar(nullptr, 100, 0, 13);
    EXPECT_EQ(g4, (std::vector<uint8_t>{0x00, 0x10, 0x01}));
    KSM_CodecG4::Decodificar(g4.data(), g4.size(), 100, 0, nullptr, 13);
}

}  // namespace
