// Connected-component labelling: small drawn cases, failure cases, huge
// components, and a cross-check against OpenCV's connectedComponentsWithStats
// on random and scanned pages (same components, same boxes).
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

#include "KSM_Etiquetado.h"
#include "imagenes_prueba.h"

namespace {

using prueba::DeDibujo;

// Pixels equal to the image's ink as a 0/1 OpenCV matrix.
cv::Mat AMat(const KSM_Imagen& img) {
    cv::Mat m(img.Alto(), img.Ancho(), CV_8U);
    // Ink is tested against img.tinta, not bit 1, so an image whose ink is the 0 bit still maps to
    // 1 in the matrix OpenCV receives.
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x) m.at<uint8_t>(y, x) = prueba::Bit(img, x, y) == img.tinta ? 1 : 0;
    return m;
}

// Our labels against OpenCV's: a one-to-one correspondence between the
// labels of every pixel, equal boxes, and numbering in the raster order of
// each component's first pixel.
void CompararConOpenCV(const KSM_Imagen& img, int conectividad) {
    // The function runs twice per image, with connectivity 4 and then 8, so the size and
    // connectivity are attached to every failure inside it.
    SCOPED_TRACE(testing::Message() << img.Ancho() << "x" << img.Alto() << " conectividad " << conectividad);
    std::vector<int32_t> mapa;
    std::vector<KSM_Rect> cajas;
    // n counts only ink components, while OpenCV's m also counts its background label 0; hence the
    // check n == m - 1.
    const int n = EtiquetarConCajas(img, conectividad, mapa, cajas);
    cv::Mat etiquetas, stats, centros;
    const int m = cv::connectedComponentsWithStats(AMat(img), etiquetas, stats, centros, conectividad, CV_32S);
    ASSERT_EQ(n, m - 1);
    ASSERT_EQ(cajas.size(), static_cast<size_t>(n));
    ASSERT_EQ(mapa.size(), static_cast<size_t>(img.Ancho()) * img.Alto());

    // Both tables are indexed directly by label, so they hold one slot past the largest label; -1
    // marks a label not yet met in the raster scan.
    std::vector<int> nuestra_a_suya(n + 1, -1), suya_a_nuestra(m, -1);
    int siguiente = 1;
    for (int y = 0; y < img.Alto(); ++y) {
        for (int x = 0; x < img.Ancho(); ++x) {
            // The map is row-major with one entry per pixel, at y * width + x; the size_t cast
            // keeps the product from overflowing int on large pages.
            const int o = mapa[static_cast<size_t>(y) * img.Ancho() + x];
            const int t = etiquetas.at<int32_t>(y, x);
            // Background must agree exactly: label 0 in one result and non-zero in the other fails
            // at once.
            ASSERT_EQ(o == 0, t == 0) << "en " << x << "," << y;
            if (o == 0) continue;
            ASSERT_GE(o, 1);
            ASSERT_LE(o, n);
            // The first time a label appears in raster order, it must be the next unused number.
            // For example, the first ink pixel must carry 1, and the next new component 2.
            if (nuestra_a_suya[o] < 0) {
                ASSERT_EQ(o, siguiente) << "numeración fuera del orden de barrido en " << x << "," << y;
                ++siguiente;
                nuestra_a_suya[o] = t;
            }
            // Both directions are checked, so the mapping is one-to-one: two of our labels sharing
            // one OpenCV label fails here, and the reverse fails two lines below.
            ASSERT_EQ(nuestra_a_suya[o], t) << "en " << x << "," << y;
            if (suya_a_nuestra[t] < 0) suya_a_nuestra[t] = o;
            ASSERT_EQ(suya_a_nuestra[t], o) << "en " << x << "," << y;
        }
    }
    // cajas[k - 1] is the box of label k. It is compared with the OpenCV component found for label
    // k during the scan.
    for (int k = 1; k <= n; ++k) {
        const int t = nuestra_a_suya[k];
        const KSM_Rect& c = cajas[k - 1];
        ASSERT_FALSE(c.vacio);
        ASSERT_EQ(c.x0, stats.at<int32_t>(t, cv::CC_STAT_LEFT)) << "componente " << k;
        ASSERT_EQ(c.y0, stats.at<int32_t>(t, cv::CC_STAT_TOP)) << "componente " << k;
        // Boxes hold inclusive corners: CajasDeUnDibujo expects KSM_Rect(1, 1, 3, 2) for a shape
        // spanning columns 1 to 3. AnchoRect must therefore equal OpenCV's pixel width.
        ASSERT_EQ(c.AnchoRect(), stats.at<int32_t>(t, cv::CC_STAT_WIDTH)) << "componente " << k;
        ASSERT_EQ(c.AltoRect(), stats.at<int32_t>(t, cv::CC_STAT_HEIGHT)) << "componente " << k;
    }
    // Etiquetar alone gives the same map.
    std::vector<int32_t> solo(7, 99);
    // solo starts with 7 entries of 99, so equality with mapa shows that Etiquetar resizes and
    // overwrites its output vector rather than appending to it.
    EXPECT_EQ(Etiquetar(img, conectividad, solo), n);
    EXPECT_TRUE(solo == mapa);
}

// que_es_fondo is the bit value used for background; ink is the other value.
struct CasoAleatorio {
    int ancho, alto;
    double densidad;
    int que_es_fondo;
};

class EtiquetadoAleatorio : public testing::TestWithParam<CasoAleatorio> {};

TEST_P(EtiquetadoAleatorio, IgualQueOpenCV) {
    const CasoAleatorio c = GetParam();
    // The seed depends on the size, so each case differs but repeats run to run. For example, 63 x
    // 40 gives 1234 + 441 + 40 = 1715.
    const auto img = prueba::Aleatoria(c.ancho, c.alto, c.densidad, 1234u + c.ancho * 7 + c.alto, c.que_es_fondo);
    CompararConOpenCV(*img, 4);
    CompararConOpenCV(*img, 8);
}

// Widths 63, 64 and 65 straddle a multiple of 8 and of 64 bits. Single-row and single-column
// images, and a 1 x 1 image of pure ink, cover the degenerate shapes.
INSTANTIATE_TEST_SUITE_P(
    Tabla, EtiquetadoAleatorio,
    testing::Values(CasoAleatorio{1, 1, 1.0, 0}, CasoAleatorio{1, 300, 0.5, 0}, CasoAleatorio{300, 1, 0.5, 0},
                    CasoAleatorio{7, 9, 0.5, 0}, CasoAleatorio{63, 40, 0.3, 0}, CasoAleatorio{64, 40, 0.5, 0},
                    CasoAleatorio{65, 40, 0.7, 0}, CasoAleatorio{129, 77, 0.45, 0},
                    CasoAleatorio{500, 400, 0.1, 0}, CasoAleatorio{500, 400, 0.5, 0},
                    CasoAleatorio{500, 400, 0.6, 0}, CasoAleatorio{333, 200, 0.9, 0},
                    // Images whose ink is the 0 bit.
                    CasoAleatorio{101, 60, 0.4, 1}, CasoAleatorio{64, 64, 0.55, 1}));

struct CasoScan {
    const char* fichero;
    bool tiff;
};

class EtiquetadoScan : public testing::TestWithParam<CasoScan> {};

TEST_P(EtiquetadoScan, IgualQueOpenCV) {
    const CasoScan c = GetParam();
    std::unique_ptr<KSM_Imagen> img;
    if (c.tiff) img = prueba::LeerTiffBN(prueba::RutaScan(c.fichero));
    else img = prueba::Umbral(*prueba::LeerJpegGris(prueba::RutaScan(c.fichero)), 128);
    CompararConOpenCV(*img, 4);
    CompararConOpenCV(*img, 8);
}

INSTANTIATE_TEST_SUITE_P(Tabla, EtiquetadoScan,
                         testing::Values(CasoScan{"feyn.tif", true}, CasoScan{"form1.tif", true},
                                         CasoScan{"lucasta.047.jpg", false}, CasoScan{"w91frag.jpg", false}));

struct CasoDibujo {
    const char* nombre;
    std::vector<std::string> dibujo;
    int componentes4, componentes8;
    std::vector<std::string> mapa8;  // expected 8-connected labels, '.' for 0
};

class EtiquetadoDibujo : public testing::TestWithParam<CasoDibujo> {};

TEST_P(EtiquetadoDibujo, ComponentesYNumeracion) {
    const CasoDibujo& c = GetParam();
    // Each drawing is labelled with both bit values as ink, and the counts and labels must not
    // change.
    for (int fondo : {0, 1}) {
        const auto img = DeDibujo(c.dibujo, fondo);
        std::vector<int32_t> mapa;
        EXPECT_EQ(Etiquetar(*img, 4, mapa), c.componentes4) << c.nombre;
        EXPECT_EQ(Etiquetar(*img, 8, mapa), c.componentes8) << c.nombre;
        // When mapa8 is given, mapa still holds the 8-connected labels, because that was the last
        // call.
        if (c.mapa8.empty()) continue;
        for (size_t y = 0; y < c.mapa8.size(); ++y)
            for (size_t x = 0; x < c.mapa8[y].size(); ++x) {
                const char e = c.mapa8[y][x];
                EXPECT_EQ(mapa[y * img->Ancho() + x], e == '.' ? 0 : e - '0') << c.nombre << " en " << x << "," << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tabla, EtiquetadoDibujo,
    testing::Values(
        CasoDibujo{"esquina", {"#.", ".#"}, 2, 1, {"1.", ".1"}},
        CasoDibujo{"antidiagonal", {".#", "#."}, 2, 1, {".1", "1."}},
        // The arms meet only at the bottom: one label, numbered by the
        // topmost-leftmost pixel; the speck to the right of the right arm is
        // first in its row but comes second.
        CasoDibujo{"U",
                   {"..#...#.#", "..#...#..", "..#####.."},
                   2,
                   2,
                   {"..1...1.2", "..1...1..", "..11111.."}},
        // The objects are numbered in the order of their first pixel.
        CasoDibujo{"orden",
                   {"....##", "#.....", "#..#..", "...#.#"},
                   4,
                   4,
                   {"....11", "2.....", "2..3..", "...3.4"}},
        CasoDibujo{"escalera", {"#...", ".#..", "..#.", "...#"}, 4, 1, {}},
        CasoDibujo{"vacia", {"....", "...."}, 0, 0, {"....", "...."}},
        CasoDibujo{"llena", {"####", "####"}, 1, 1, {"1111", "1111"}},
        // A shape that needs merging in the row below (W) and an X.
        CasoDibujo{"W", {"#...#...#", ".#.#.#.#.", "..#...#.."}, 9, 1, {}},
        CasoDibujo{"X", {"#.#", ".#.", "#.#"}, 5, 1, {"1.1", ".1.", "1.1"}}),
    [](const testing::TestParamInfo<CasoDibujo>& i) { return std::string(i.param.nombre); });

TEST(Etiquetado, CajasDeUnDibujo) {
    const auto img = DeDibujo({"..........", ".###......", ".#.#...#..", "......###.", "#.........", "#........#"});
    std::vector<int32_t> mapa;
    std::vector<KSM_Rect> cajas(5);  // replaced
    ASSERT_EQ(EtiquetarConCajas(*img, 8, mapa, cajas), 4);
    ASSERT_EQ(cajas.size(), 4u);
    // The boxes come in label order: the bracket in rows 1 to 2, the 8-connected shape from (7, 2)
    // down to row 3, the column-0 bar, and the lone pixel at (9, 5).
    const KSM_Rect esperadas[] = {KSM_Rect(1, 1, 3, 2), KSM_Rect(6, 2, 8, 3), KSM_Rect(0, 4, 0, 5), KSM_Rect(9, 5, 9, 5)};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FALSE(cajas[k].vacio);
        EXPECT_TRUE(cajas[k] == esperadas[k]) << k;
    }
}

TEST(Etiquetado, BitsDeRellenoNoCuentan) {
    // Width 10: the last byte's 6 padding bits and the padding bytes are set.
    KSM_Imagen img(10, 3, 0, 200, 0);
    // Byte 0 is left clear, and every later byte of each row is set to 0xFF; this includes the
    // padding bits of byte 1 and any padding bytes.
    for (int y = 0; y < 3; ++y)
        for (int b = 1; b < img.bytes_por_fila; ++b) img.filas[y][b] = 0xFF;
    for (int y = 0; y < 3; ++y) img.filas[y][1] &= 0x3F;  // pixels 8 and 9 background
    std::vector<int32_t> mapa;
    // Only padding bits are set, so no component exists. Then pixel 9, next to padding bit 10,
    // must form exactly one component and not merge with the padding.
    EXPECT_EQ(Etiquetar(img, 8, mapa), 0);
    prueba::PonerBit(img, 9, 1, 1);
    EXPECT_EQ(Etiquetar(img, 8, mapa), 1);
}

TEST(Etiquetado, ComponentesEnormesSinRecursion) {
    // A solid page, and a one-pixel-wide serpentine whose equivalences keep
    // chaining: one component each.
    const int w = 1500, h = 1500;
    KSM_Imagen llena(w, h, 1, 200, 0);
    llena.Invertir();  // all ink (bit 0)
    std::vector<int32_t> mapa;
    std::vector<KSM_Rect> cajas;
    // One component covering the whole page, with its box from (0, 0) to (w - 1, h - 1).
    ASSERT_EQ(EtiquetarConCajas(llena, 8, mapa, cajas), 1);
    EXPECT_TRUE(cajas[0] == KSM_Rect(0, 0, w - 1, h - 1));

    KSM_Imagen serpiente(w, h, 0, 200, 0);
    for (int y = 0; y < h; y += 2) {
        for (int x = 0; x < w; ++x) prueba::PonerBit(serpiente, x, y, 1);
        // The connectors alternate sides. Row 1 gets column w - 1, since (0 / 2) % 2 is 0, and row
        // 3 gets column 0. The even rows thus form a single zigzag path 1500 pixels wide.
        if (y + 1 < h) prueba::PonerBit(serpiente, (y / 2) % 2 ? 0 : w - 1, y + 1, 1);
    }
    // Comb teeth hanging from every row merge from right to left.
    for (int x = 0; x < w; x += 2) prueba::PonerBit(serpiente, x, h - 1, 1);
    // Both connectivities must give one component.
    EXPECT_EQ(Etiquetar(serpiente, 4, mapa), 1);
    EXPECT_EQ(Etiquetar(serpiente, 8, mapa), 1);
}

TEST(Etiquetado, Errores) {
    std::vector<int32_t> mapa;
    KSM_ImagenGris gris(20, 10, 200, 0);
    // A grey image passed through its KSM_Imagen base must be refused, with the exception naming
    // KSM_Imagen and Etiquetar.
    for (const KSM_Imagen* img : {static_cast<const KSM_Imagen*>(&gris)}) {
        try {
            Etiquetar(*img, 8, mapa);
            FAIL() << "una imagen gris se ha etiquetado";
        } catch (const KSM_Excepcion& e) {
            EXPECT_EQ(e.objeto, "KSM_Imagen");
            EXPECT_EQ(e.metodo, "Etiquetar");
        }
    }
    KSM_ImagenColor color(20, 10, 200, 0);
    std::vector<KSM_Rect> cajas;
    EXPECT_THROW(EtiquetarConCajas(color, 4, mapa, cajas), KSM_Excepcion);
    KSM_Imagen bn(20, 10, 0, 200, 0);
    // Only 4 and 8 are valid connectivities; 0, 1, 6, -8 and 16 each throw.
    for (int c : {0, 1, 6, -8, 16}) EXPECT_THROW(Etiquetar(bn, c, mapa), KSM_Excepcion) << c;
    KSM_Imagen vacia;
    // mapa is prefilled with 3 entries, so the empty image's result must leave it cleared, not
    // untouched.
    mapa.assign(3, 5);
    EXPECT_EQ(Etiquetar(vacia, 8, mapa), 0);
    EXPECT_TRUE(mapa.empty());
    EXPECT_EQ(EtiquetarConCajas(vacia, 4, mapa, cajas), 0);
    EXPECT_TRUE(cajas.empty());
}

}  // namespace
