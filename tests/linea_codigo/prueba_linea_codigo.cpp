// The code-line recogniser on generated lines (both fonts, the damage mix,
// orientation, resolution tags) and on a real scanned cheque.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "KSM_Fichero.h"
#include "KSM_LineaCodigo.h"
#include "KSM_NotacionMarcaje.h"
#include "comun/bandas_marcaje.h"

namespace {

struct Cuenta {
    long caracteres = 0, bien = 0, sustituidos = 0, ilegibles = 0, lineas = 0, lineas_bien = 0;
};

// Character by character when the lengths agree; else the whole line wrong.
void Anotar(Cuenta& c, const std::string& verdad, const KSM_LineaLeida& l) {
    ++c.lineas;
    c.caracteres += long(verdad.size()) - 1;
    if (l.linea == verdad) ++c.lineas_bien;
    if (l.linea.size() != verdad.size()) {
        c.sustituidos += long(verdad.size()) - 1;
        if (std::getenv("KESMO_LINEA_TRAZA")) std::printf("largo: %s\n   vs %s\n", verdad.c_str(), l.linea.c_str());
        return;
    }
    for (size_t i = 1; i < verdad.size(); ++i) {
        if (l.linea[i] == verdad[i]) ++c.bien;
        else if (l.linea[i] == KSM_MARCAJE_ILEGIBLE) ++c.ilegibles;
        else ++c.sustituidos;
    }
    if (std::getenv("KESMO_LINEA_TRAZA") && l.linea != verdad)
        std::printf("dif:   %s\n   vs %s\n", verdad.c_str(), l.linea.c_str());
}

std::unique_ptr<KSM_Imagen> Cheque() {
    KSM_Fichero f;
    f.Abrir(std::string(KESMO_TESTDATA) + "/cheques/cheque-e13b-200.tif", a_leer, f_null);
    return f.LeerImagen(0);
}

const std::string kChequeReal = std::string("E") + KSM_E13B_TRANSITO + "122000661" + KSM_E13B_TRANSITO + "1211" +
                                KSM_E13B_GUION + "1234" + KSM_E13B_GUION + "56789" + KSM_E13B_CUENTA;

TEST(LineaCodigo, ChequeRealLeidoExacto) {
    const auto img = Cheque();
    const KSM_LineaLeida l = LeerLineaCodigo(*img);
    EXPECT_EQ(l.linea, kChequeReal);
    EXPECT_EQ(l.fuente, KSM_MARCAJE_FUENTE_E13B);
    EXPECT_TRUE(l.campos_validos);
    EXPECT_FALSE(l.girada);
    // Boxes: left to right along the line near the bottom edge.
    ASSERT_EQ(l.caracteres.size(), kChequeReal.size() - 1);
    for (size_t i = 0; i < l.caracteres.size(); ++i) {
        EXPECT_GT(l.caracteres[i].caja.y0, 460);
        EXPECT_LT(l.caracteres[i].caja.y1, 510);
        if (i) {
            EXPECT_GT(l.caracteres[i].caja.x0, l.caracteres[i - 1].caja.x0 + 15);
        }
        EXPECT_GE(l.caracteres[i].confianza, 30);
    }
}

}  // namespace

namespace {

Cuenta Serie(bool cmc, int n, uint32_t semilla, bool limpio) {
    std::mt19937 r(semilla);
    Cuenta c;
    for (int i = 0; i < n; ++i) {
        const std::string linea = cmc ? bandas::LineaCMC7(r) : bandas::LineaE13B(r);
        bandas::Danos d = limpio ? bandas::Danos{} : bandas::Mezcla(i, r);
        if (limpio) d.dpi = i % 2 ? 240 : 200, d.gris = i % 3 == 0;
        const auto img = bandas::Generar(linea, d, semilla + i);
        Anotar(c, bandas::Verdad(linea), LeerLineaCodigo(*img));
    }
    return c;
}

// Floors per set: share of characters read right, of whole lines, and the
// most characters read wrong as something else.
struct CasoSerie {
    bool cmc, limpio;
    double caracteres, lineas;
    long sustituidos;
};

class Series : public testing::TestWithParam<CasoSerie> {};

TEST_P(Series, PrecisionMinima) {
    const CasoSerie& k = GetParam();
    const Cuenta c = Serie(k.cmc, 14, k.limpio ? 101 : 202, k.limpio);
    EXPECT_GE(double(c.bien) / c.caracteres, k.caracteres);
    EXPECT_GE(double(c.lineas_bien) / c.lineas, k.lineas);
    EXPECT_LE(c.sustituidos, k.sustituidos) << c.bien << " right, " << c.ilegibles << " unreadable";
}

INSTANTIATE_TEST_SUITE_P(LineaCodigo, Series,
                         testing::Values(CasoSerie{false, true, 1.0, 1.0, 0}, CasoSerie{true, true, 0.995, 0.9, 0},
                                         CasoSerie{false, false, 0.88, 0.6, 60},
                                         CasoSerie{true, false, 0.8, 0.35, 80}));

// A whole cheque, upside down, grey or 1-bit, each font: read the right way up.
TEST(LineaCodigo, ChequeGiradoSeLeeDerecho) {
    std::mt19937 r(5);
    for (bool cmc : {false, true})
        for (bool gris : {false, true}) {
            const std::string linea = cmc ? bandas::LineaCMC7(r) : bandas::LineaE13B(r);
            bandas::Danos d;
            d.cheque = d.girado = true;
            d.gris = gris;
            d.grados = 1.5;
            const auto img = bandas::Generar(linea, d, 9);
            const KSM_LineaLeida l = LeerLineaCodigo(*img);
            EXPECT_EQ(l.linea, bandas::Verdad(linea)) << cmc << gris;
            EXPECT_TRUE(l.girada);
            EXPECT_EQ(l.fuente, linea[0]);
            // Boxes on the image as given: the line is along its top edge.
            for (const auto& c : l.caracteres) EXPECT_LT(c.caja.y1, int(0.5 * d.dpi));
        }
}

// A 72 dpi tag (stored crops): the resolution comes from the characters.
TEST(LineaCodigo, EtiquetaDe72Dpi) {
    std::mt19937 r(6);
    for (int dpi : {200, 240, 300}) {
        const std::string linea = bandas::LineaE13B(r);
        bandas::Danos d;
        d.dpi = dpi;
        d.dpi_etiqueta = 72;
        const auto img = bandas::Generar(linea, d, 10);
        const KSM_LineaLeida l = LeerLineaCodigo(*img);
        EXPECT_EQ(l.linea, bandas::Verdad(linea));
        EXPECT_EQ(l.dpi, dpi);
    }
}

// A routing number printed with a wrong check digit is never returned as read.
TEST(LineaCodigo, DigitoDeControlQueFalla) {
    std::mt19937 r(7);
    std::string linea = bandas::LineaE13B(r);
    linea[10] = linea[10] == '9' ? '0' : char(linea[10] + 1);  // the ninth routing digit
    const auto img = bandas::Generar(linea, bandas::Danos{}, 11);
    const KSM_LineaLeida l = LeerLineaCodigo(*img);
    ASSERT_EQ(l.linea.size(), bandas::Verdad(linea).size());
    EXPECT_NE(l.linea, bandas::Verdad(linea));
    EXPECT_NE(l.linea.substr(2, 9).find(KSM_MARCAJE_ILEGIBLE), std::string::npos) << l.linea;
    EXPECT_FALSE(l.campos_validos);
    EXPECT_TRUE(DigitoControlRuta("122000661"));
    EXPECT_FALSE(DigitoControlRuta("122000662"));
}

// Half a character rubbed out: that character unread, the others read.
TEST(LineaCodigo, CaracterDanadoIlegible) {
    std::mt19937 r(8);
    const std::string linea = bandas::LineaE13B(r);
    auto img = bandas::Generar(linea, bandas::Danos{}, 12);
    const KSM_LineaLeida limpio = LeerLineaCodigo(*img);
    ASSERT_EQ(limpio.linea, bandas::Verdad(linea));
    const KSM_Rect caja = limpio.caracteres[13].caja;  // a digit of the account
    for (int y = caja.y0; y <= caja.y1; ++y)
        for (int x = caja.x0; x <= (caja.x0 + caja.x1) / 2; ++x) img->EscribirPixel(x, y, !img->tinta);
    const KSM_LineaLeida l = LeerLineaCodigo(*img);
    ASSERT_EQ(l.linea.size(), limpio.linea.size());
    EXPECT_EQ(l.linea[14], KSM_MARCAJE_ILEGIBLE);
    EXPECT_LT(l.caracteres[13].confianza, 50);
    for (size_t i = 1; i < l.linea.size(); ++i)
        if (i != 14) {
            EXPECT_EQ(l.linea[i], limpio.linea[i]) << i;
        }
}

TEST(LineaCodigo, FuenteDadaYErrores) {
    std::mt19937 r(9);
    const std::string linea = bandas::LineaCMC7(r);
    const auto img = bandas::Generar(linea, bandas::Danos{}, 13);
    EXPECT_EQ(LeerLineaCodigo(*img, KSM_MARCAJE_FUENTE_CMC7).linea, bandas::Verdad(linea));
    EXPECT_TRUE(LeerLineaCodigo(*img).campos_validos);
    EXPECT_THROW(LeerLineaCodigo(*img, 'X'), KSM_Excepcion);
    EXPECT_THROW(LeerLineaCodigo(KSM_Imagen()), KSM_Excepcion);
    // A page without a code line gives none.
    KSM_Imagen blanca(800, 300, 0, 200, 200);
    EXPECT_TRUE(LeerLineaCodigo(blanca).linea.empty());
}

}  // namespace
