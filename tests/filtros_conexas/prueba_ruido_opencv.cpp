// The noise filters on scanned pages and random images, against results
// built independently with OpenCV (component statistics, erosion, dilation).
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FILTRO_Dilatacion.h"
#include "FILTRO_EliminaMenorQueCaja.h"
#include "FILTRO_EliminaPorArea.h"
#include "FILTRO_EliminaPorEstructura.h"
#include "imagenes_prueba.h"

namespace {

// A .tif name is read as a 1-bit page; any other name is read as a grey JPEG and cut at 128 by
// prueba::Umbral.
std::unique_ptr<KSM_Imagen> Pagina(const std::string& fichero) {
    if (fichero.ends_with(".tif")) return prueba::LeerTiffBN(prueba::RutaScan(fichero));
    return prueba::Umbral(*prueba::LeerJpegGris(prueba::RutaScan(fichero)), 128);
}

// Gives OpenCV a 0/1 matrix with 1 wherever the bit equals img.tinta, so ink is the foreground
// whether it is stored as the 0 or the 1 bit.
cv::Mat AMat(const KSM_Imagen& img) {
    cv::Mat m(img.Alto(), img.Ancho(), CV_8U);
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x) m.at<uint8_t>(y, x) = prueba::Bit(img, x, y) == img.tinta ? 1 : 0;
    return m;
}

// Pixels (as ink 0/1) of img against the expected matrix.
void Comparar(const KSM_Imagen& img, const cv::Mat& esperado) {
    // The counter grows only for mismatches, since ++diferencias sits after the &&; only the first
    // five are reported, and the final check fails on any count above zero.
    int diferencias = 0;
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x)
            if ((prueba::Bit(img, x, y) == img.tinta ? 1 : 0) != esperado.at<uint8_t>(y, x) && ++diferencias <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
    EXPECT_EQ(diferencias, 0);
}

// A page, the smallest component size kept, and whether the filter is limited to a zone.
struct CasoArea {
    const char* fichero;
    int umbral;
    bool con_region;
};

class AreaScan : public testing::TestWithParam<CasoArea> {};

// A pixel of the zone stays when its 8-connected component inside the zone
// has at least `umbral` pixels; outside the zone nothing changes.
TEST_P(AreaScan, IgualQueEstadisticasDeOpenCV) {
    const CasoArea c = GetParam();
    auto img = Pagina(c.fichero);
    const cv::Mat antes = AMat(*img);
    // The zone starts a seventh of the width and a fifth of the height in and spans half of each,
    // so it always fits: 1/7 + 1/2 and 1/5 + 1/2 are below 1.
    const cv::Rect zona = c.con_region ? cv::Rect(img->Ancho() / 7, img->Alto() / 5, img->Ancho() / 2, img->Alto() / 2)
                                       : cv::Rect(0, 0, img->Ancho(), img->Alto());
    cv::Mat esperado = antes.clone();
    // parte is an OpenCV view into esperado, so clearing its pixels edits esperado itself.
    cv::Mat parte = esperado(zona);
    cv::Mat etiquetas, stats, centros;
    // Components are counted on the zone's pixels alone, so an object cut by the zone's edge is
    // judged by its inside part.
    cv::connectedComponentsWithStats(antes(zona).clone(), etiquetas, stats, centros, 8, CV_32S);
    for (int y = 0; y < parte.rows; ++y)
        for (int x = 0; x < parte.cols; ++x) {
            const int l = etiquetas.at<int32_t>(y, x);
            // Label 0 is OpenCV's background; a component of exactly umbral pixels stays.
            if (l > 0 && stats.at<int32_t>(l, cv::CC_STAT_AREA) < c.umbral) parte.at<uint8_t>(y, x) = 0;
        }
    // KSM_Rect takes the last pixel, not the end: a zone at x 100 of width 350 becomes x 100 to
    // 449.
    KSM_Rect region(zona.x, zona.y, zona.x + zona.width - 1, zona.y + zona.height - 1);
    FILTRO_EliminaPorArea(c.umbral).Aplicar(img.get(), c.con_region ? &region : nullptr);
    Comparar(*img, esperado);
}

INSTANTIATE_TEST_SUITE_P(Tabla, AreaScan,
                         testing::Values(CasoArea{"feyn.tif", 5, false}, CasoArea{"feyn.tif", 100, true},
                                         CasoArea{"form1.tif", 30, false}, CasoArea{"form1.tif", 8, true},
                                         CasoArea{"lucasta.047.jpg", 100, false},
                                         CasoArea{"w91frag.jpg", 20, true}));

struct CasoCaja {
    const char* fichero;
    int ancho, alto;
};

class CajaScan : public testing::TestWithParam<CasoCaja> {};

// Whole image: a pixel stays when it was ink and lies in the box of a
// 4-connected component at least `ancho` wide or `alto` high.
TEST_P(CajaScan, IgualQueCajasDeOpenCV) {
    const CasoCaja c = GetParam();
    auto img = Pagina(c.fichero);
    const cv::Mat antes = AMat(*img);
    cv::Mat etiquetas, stats, centros;
    const int n = cv::connectedComponentsWithStats(antes, etiquetas, stats, centros, 4, CV_32S);
    cv::Mat cubierto = cv::Mat::zeros(antes.size(), CV_8U);
    // n counts the background label too, hence the loop from 1.
    for (int l = 1; l < n; ++l) {
        const int w = stats.at<int32_t>(l, cv::CC_STAT_WIDTH), h = stats.at<int32_t>(l, cv::CC_STAT_HEIGHT);
        if (w >= c.ancho || h >= c.alto)
            cubierto(cv::Rect(stats.at<int32_t>(l, cv::CC_STAT_LEFT), stats.at<int32_t>(l, cv::CC_STAT_TOP), w, h)) = 1;
    }
    cv::Mat esperado;
    // The whole box is marked, so ink of a small component lying inside a large one's box survives
    // too; the AND keeps only pixels that were ink.
    cv::bitwise_and(antes, cubierto, esperado);
    FILTRO_EliminaMenorQueCaja(c.ancho, c.alto).Aplicar(img.get(), nullptr);
    Comparar(*img, esperado);
}

INSTANTIATE_TEST_SUITE_P(Tabla, CajaScan,
                         testing::Values(CasoCaja{"form1.tif", 20, 2}, CasoCaja{"form1.tif", 10, 10},
                                         CasoCaja{"feyn.tif", 40, 30}, CasoCaja{"w91frag.jpg", 15, 15}));

class EstructuraScan : public testing::TestWithParam<const char*> {};

// QuitarRuidoEstructural's filter: the 4-connected objects holding a 3 x 3
// block of ink whose centre lies at 1 <= x <= w - 4, 1 <= y <= h - 4 (the
// placements tried) survive whole; everything else goes.
TEST_P(EstructuraScan, ObjetosConBloque3x3) {
    auto img = Pagina(GetParam());
    const cv::Mat antes = AMat(*img);
    cv::Mat erosion;
    // A 3 x 3 kernel of ones anchored at its centre with a zero border leaves 1 exactly where the
    // 3 x 3 block around the pixel is all ink.
    cv::erode(antes, erosion, cv::Mat::ones(3, 3, CV_8U), cv::Point(1, 1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::Mat etiquetas;
    const int n = cv::connectedComponents(antes, etiquetas, 4, CV_32S);
    std::vector<uint8_t> vive(static_cast<size_t>(n), 0);
    // One qualifying centre marks its whole component alive; the centre is ink, so its label is
    // never 0.
    for (int y = 1; y <= antes.rows - 4; ++y)
        for (int x = 1; x <= antes.cols - 4; ++x)
            if (erosion.at<uint8_t>(y, x)) vive[static_cast<size_t>(etiquetas.at<int32_t>(y, x))] = 1;
    cv::Mat esperado(antes.size(), CV_8U);
    for (int y = 0; y < antes.rows; ++y)
        for (int x = 0; x < antes.cols; ++x) {
            const int l = etiquetas.at<int32_t>(y, x);
            esperado.at<uint8_t>(y, x) = l > 0 && vive[static_cast<size_t>(l)] ? 1 : 0;
        }
    // The 3 x 3 block of ones with point (1, 1), the same kernel and anchor the erosion used.
    FILTRO_EliminaPorEstructura({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, KSM_Punto(1, 1)).Aplicar(img.get(), nullptr);
    Comparar(*img, esperado);
}

INSTANTIATE_TEST_SUITE_P(Tabla, EstructuraScan, testing::Values("feyn.tif", "form1.tif", "lucasta.047.jpg"));

// Dilation = OR with OpenCV's dilation by the mask turned by 180 degrees
// (the mask is stamped on each ink pixel), with the zone's last column and
// row not spreading; checked inside a zone and outside it.
struct CasoDilatacion {
    // The seed drives the generator for mask, centre and image size, and is passed to
    // prueba::Aleatoria too.
    uint32_t semilla;
    bool con_region;
};

class DilatacionAleatoria : public testing::TestWithParam<CasoDilatacion> {};

TEST_P(DilatacionAleatoria, IgualQueOpenCV) {
    const CasoDilatacion c = GetParam();
    std::mt19937 gen(c.semilla);
    const int filas = 1 + static_cast<int>(gen() % 6), columnas = 1 + static_cast<int>(gen() % 6);
    KSM_Mascara mascara(static_cast<size_t>(filas), std::vector<int>(static_cast<size_t>(columnas)));
    cv::Mat nucleo(filas, columnas, CV_8U);
    for (int a = 0; a < filas; ++a)
        for (int b = 0; b < columnas; ++b) {
            mascara[a][b] = static_cast<int>(gen() % 3);  // 0, 1 or 2 (only 1 stamps)
            // nucleo holds the mask turned by 180 degrees: with 3 rows and 2 columns, mask[0][0]
            // lands at nucleo(2, 1).
            nucleo.at<uint8_t>(filas - 1 - a, columnas - 1 - b) = mascara[a][b] == 1 ? 1 : 0;
        }
    const KSM_Punto centro(static_cast<int>(gen() % columnas), static_cast<int>(gen() % filas));
    // Images between 203 x 90 and 272 x 129.
    auto img = prueba::Aleatoria(203 + static_cast<int>(gen() % 70), 90 + static_cast<int>(gen() % 40), 0.03,
                                 c.semilla, static_cast<int>(gen() % 2));
    const cv::Mat antes = AMat(*img);
    // The zone starts at (13, 7) and stops 27 columns and 13 rows short of the right and bottom
    // edges.
    const cv::Rect zona = c.con_region ? cv::Rect(13, 7, img->Ancho() - 40, img->Alto() - 20)
                                       : cv::Rect(0, 0, img->Ancho(), img->Alto());
    cv::Mat fuente = antes(zona).clone();
    fuente.col(fuente.cols - 1).setTo(0);
    fuente.row(fuente.rows - 1).setTo(0);
    cv::Mat dilatado;
    // The anchor turns with the kernel: 4 columns and centro.x 1 give anchor column 2.
    cv::dilate(fuente, dilatado, nucleo, cv::Point(columnas - 1 - centro.x, filas - 1 - centro.y), 1,
               cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::Mat esperado = antes.clone();
    cv::Mat parte = esperado(zona);
    // Dilating only the zone's copy drops ink that would spread past its edges, and outside the
    // zone esperado keeps antes.
    cv::bitwise_or(parte, dilatado, parte);

    KSM_Rect region(zona.x, zona.y, zona.x + zona.width - 1, zona.y + zona.height - 1);
    FILTRO_Dilatacion(mascara, centro).Aplicar(img.get(), c.con_region ? &region : nullptr);
    Comparar(*img, esperado);
}

INSTANTIATE_TEST_SUITE_P(Tabla, DilatacionAleatoria,
                         testing::Values(CasoDilatacion{1, false}, CasoDilatacion{2, true}, CasoDilatacion{3, false},
                                         CasoDilatacion{4, true}, CasoDilatacion{5, false}, CasoDilatacion{6, true},
                                         CasoDilatacion{7, false}, CasoDilatacion{8, true}, CasoDilatacion{9, true},
                                         CasoDilatacion{10, false}));

TEST(DilatacionScan, ObjetosDeFeyn) {
    // The object search's thickening: 5 x 5 of ones centred at (1, 1).
    auto img = Pagina("feyn.tif");
    cv::Mat fuente = AMat(*img);
    const cv::Mat antes = fuente.clone();
    fuente.col(fuente.cols - 1).setTo(0);
    fuente.row(fuente.rows - 1).setTo(0);
    cv::Mat dilatado, esperado;
    // (3, 3) is centre (1, 1) turned within the 5 x 5 kernel: 5 - 1 - 1 = 3.
    cv::dilate(fuente, dilatado, cv::Mat::ones(5, 5, CV_8U), cv::Point(3, 3), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    // The OR uses the untouched page, so ink in the cleared last column and row still stays.
    cv::bitwise_or(antes, dilatado, esperado);
    FILTRO_Dilatacion(KSM_Mascara(5, std::vector<int>(5, 1)), KSM_Punto(1, 1)).Aplicar(img.get(), nullptr);
    Comparar(*img, esperado);
}

}  // namespace
