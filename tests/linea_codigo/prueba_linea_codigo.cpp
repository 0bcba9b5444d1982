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
    for (const auto& c : l.caracteres) std::printf("%c %d [%d %d %d %d]\n", c.caracter, c.confianza, c.caja.x0, c.caja.y0, c.caja.x1, c.caja.y1);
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
        if (const char* v = std::getenv("KESMO_LINEA_PGM"); v && i < 4) {
            FILE* f = std::fopen((std::string(v) + (cmc ? "c" : "e") + (limpio ? "l" : "d") + std::to_string(i) + ".pgm").c_str(), "wb");
            std::fprintf(f, "P5 %d %d 255\n", img->Ancho(), img->Alto());
            for (int y = 0; y < img->Alto(); ++y)
                for (int x = 0; x < img->Ancho(); ++x) {
                    const int v8 = img->BitsPorPixel() == 8 ? img->LeerPixel(x, y) : (img->LeerPixel(x, y) == img->tinta ? 0 : 255);
                    std::fputc(v8, f);
                }
            std::fclose(f);
        }
        if (std::getenv("KESMO_LINEA_TRAZA")) std::printf("caso %d dpi %d gris %d grados %.2f\n", i, d.dpi, d.gris, d.grados);
        Anotar(c, bandas::Verdad(linea), LeerLineaCodigo(*img));
    }
    return c;
}

TEST(LineaCodigo, Explorar) {
    for (bool cmc : {false, true})
        for (bool limpio : {true, false}) {
            const Cuenta c = Serie(cmc, 60, 7, limpio);
            std::printf("%s %s: chars %ld bien %ld sust %ld ileg %ld lineas %ld/%ld\n", cmc ? "cmc7" : "e13b",
                        limpio ? "limpio" : "danado", c.caracteres, c.bien, c.sustituidos, c.ilegibles,
                        c.lineas_bien, c.lineas);
        }
}

}  // namespace
