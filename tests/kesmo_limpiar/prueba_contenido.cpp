// `kesmo limpiar` on the real magazine page as a user runs it: the bold
// title keeps its ink and the masses along the edge go; specks go by their
// size in mm at the page's resolution while full stops, commas and i-dots
// stay (the older pixel-count form of --motas still works); crop and
// deskew can be left out and a margin kept; -v tells per page what was
// done, and the image stored is the crop it tells.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "KSM_Etiquetado.h"
#include "KSM_Fichero.h"
#include "comun/shell.h"
#include "kesmo_prueba.h"

namespace fs = std::filesystem;

namespace {

class Contenido : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kesmo-contenido-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Ruta(const std::string& n) const { return (dir / n).string(); }
    fs::path dir;
};

// The front of the container's first document.
std::unique_ptr<KSM_Imagen> Anverso(const std::string& contenedor) {
    KSM_Fichero f;
    f.Abrir(contenedor, a_leer, f_null);
    auto img = f.LeerImagen(f.DameOffset(0));
    f.Cerrar();
    return img;
}

// Objects by the side of their bounding box: specks (both sides at most
// `mota` pixels) and punctuation-sized ones (larger, both sides at most
// 0.8 mm).
struct Objetos {
    int motas = 0, puntos = 0;
};

Objetos Contar(const KSM_Imagen& img, int mota) {
    const KSM_Etiquetado e(img, 8);
    const int punto = img.DPI() * 8 / 254;
    Objetos o;
    for (const KSM_Rect& c : e.Cajas()) {
        const int lado = std::max(c.AnchoRect(), c.AltoRect());
        o.motas += lado <= mota;
        o.puntos += lado > mota && lado <= punto;
    }
    return o;
}

// The page at 150 and 300 dpi (ImageMagick's reduction of the 300 dpi
// scan), with square specks of the largest size the default takes drawn on
// a grid over it: with the default, the specks go and every
// punctuation-sized object stays; --motas 0mm keeps the specks; the older
// form, --motas 30 (pixels), takes punctuation too, as it did.
TEST_F(Contenido, MotasEnMilimetros) {
    for (int dpi : {150, 300}) {
        SCOPED_TRACE(dpi);
        const int lado = dpi == 150 ? 1 : 2;  // round(0.2 mm at dpi)
        std::string puntos;
        for (int y = 40; y < 33 * dpi / 3; y += dpi / 3)
            for (int x = 30; x < 25 * dpi / 3; x += dpi / 3 + 7)
                puntos += " -draw 'rectangle " + std::to_string(x) + "," + std::to_string(y) + " " +
                          std::to_string(x + lado - 1) + "," + std::to_string(y + lado - 1) + "'";
        const std::string pagina = Ruta("pagina.tif");
        const std::string reducir = dpi == 150 ? " -filter Box -resize 50% -threshold 50%" : "";
        ASSERT_EQ(std::system(("convert " + comun::Comillas(prueba::Datos("scans/feyn.tif")) + reducir +
                               " -fill black" + puntos + " -monochrome -density " + std::to_string(dpi) +
                               " -units PixelsPerInch -compress Group4 " + comun::Comillas(pagina))
                                  .c_str()),
                  0);
        Objetos salida[3];
        const char* const motas[] = {"", "--motas 0mm", "--motas 30"};
        for (int k = 0; k < 3; ++k) {
            const std::string img = Ruta(std::to_string(k) + ".img");
            const auto r = prueba::Kesmo("limpiar -j 1 --sin-lineas " + std::string(motas[k]) + " -o " +
                                         comun::Comillas(img) + " " + comun::Comillas(pagina));
            ASSERT_EQ(r.estado, 0) << r.error;
            const auto anverso = Anverso(img);
            ASSERT_EQ(anverso->DPI(), dpi);
            salida[k] = Contar(*anverso, lado);
        }
        std::printf("[ motas ] %d dpi: motas %d -> %d, signos %d -> %d (--motas 30: %d)\n", dpi, salida[1].motas,
                    salida[0].motas, salida[1].puntos, salida[0].puntos, salida[2].puntos);
        EXPECT_GT(salida[1].motas, 300);  // the specks drawn, where they fell on paper
        EXPECT_EQ(salida[0].motas, 0);
        EXPECT_GT(salida[1].puntos, 300);
        EXPECT_EQ(salida[0].puntos, salida[1].puntos);
        EXPECT_LT(salida[2].puntos, salida[1].puntos * 9 / 10);
    }
}

long Tinta(const KSM_Imagen& img, const KSM_Rect& r) {
    long n = 0;
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) n += img.LeerPixel(x, y) == img.tinta;
    return n;
}

// The feyn.tif title's box, and the facing page's bar along its right edge.
const KSM_Rect kTitulo(500, 455, 1805, 745);
const KSM_Rect kBordeDerecho(2480, 0, 2527, 3299);

// In page coordinates (no crop, no deskew): the default cleaning keeps
// the title's ink (the older mass removal, --todas-las-masas, does not)
// and clears the edge.
TEST_F(Contenido, TituloNegritaYBorde) {
    const std::string tif = prueba::Datos("scans/feyn.tif");
    const std::string img = Ruta("a.img"), viejo = Ruta("b.img");
    auto r = prueba::Kesmo("limpiar --sin-recorte --sin-enderezar -o " + comun::Comillas(img) + " " + comun::Comillas(tif));
    ASSERT_EQ(r.estado, 0) << r.error;
    r = prueba::Kesmo("limpiar --sin-recorte --sin-enderezar --todas-las-masas -o " + comun::Comillas(viejo) + " " +
                      comun::Comillas(tif));
    ASSERT_EQ(r.estado, 0) << r.error;
    // The scan itself, through the same reader (a 1-bit TIFF container).
    const std::string solo = Ruta("s.img");
    r = prueba::Kesmo("limpiar --sin-recorte --sin-enderezar --sin-masas --sin-lineas --motas 0mm -o " +
                      comun::Comillas(solo) + " " + comun::Comillas(tif));
    ASSERT_EQ(r.estado, 0) << r.error;
    const auto antes = Anverso(solo), limpio = Anverso(img), anterior = Anverso(viejo);
    ASSERT_EQ(limpio->Ancho(), 2528);
    ASSERT_EQ(limpio->Alto(), 3300);
    const double titulo = Tinta(*antes, kTitulo);
    std::printf("[ tinta ] titulo: conservada %.4f (--todas-las-masas %.4f); borde: queda %.4f\n",
                Tinta(*limpio, kTitulo) / titulo, Tinta(*anterior, kTitulo) / titulo,
                Tinta(*limpio, kBordeDerecho) / static_cast<double>(Tinta(*antes, kBordeDerecho)));
    EXPECT_GE(Tinta(*limpio, kTitulo), 0.98 * titulo);
    EXPECT_LT(Tinta(*anterior, kTitulo), 0.98 * titulo);
    EXPECT_LT(Tinta(*limpio, kBordeDerecho), 0.05 * Tinta(*antes, kBordeDerecho));
}

// -v's line for a page: the crop box it tells (x, y, width, height of a
// page of pw x ph) and whether the skew was corrected.
struct Linea {
    int x = -1, y = -1, w = 0, h = 0, pw = 0, ph = 0;
    bool corregida = false;
};

Linea LeerLinea(const std::string& l) {
    Linea d;
    const size_t p = l.find("; crop ");
    if (p != std::string::npos)
        std::sscanf(l.c_str() + p, "; crop %d,%d %dx%d of %dx%d", &d.x, &d.y, &d.w, &d.h, &d.pw, &d.ph);
    d.corregida = l.find("corrected;") != std::string::npos && l.find("not corrected") == std::string::npos;
    return d;
}

// Default, --margen-mm 5, --sin-enderezar and --sin-recorte on the real
// page: the image stored is the crop -v tells; the margin widens the crop
// by 5 mm (59 pixels at 300 dpi) on each side within the page; without
// deskew the skew is still told but not corrected; without crop the page
// keeps its size. Two pages, one line each, in order.
TEST_F(Contenido, PasosYMargen) {
    const std::string tif = prueba::Datos("scans/feyn.tif"), jpg = prueba::Datos("scans/w91frag.jpg");
    const char* const casos[] = {"", "--margen-mm 5", "--sin-enderezar", "--sin-recorte"};
    Linea lineas[4];
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(casos[k]);
        const std::string img = Ruta(std::to_string(k) + ".img");
        const auto r = prueba::Kesmo("limpiar -j 2 -v " + std::string(casos[k]) + " -o " + comun::Comillas(img) + " " +
                                     comun::Comillas(tif) + " " + comun::Comillas(jpg));
        ASSERT_EQ(r.estado, 0) << r.error;
        std::istringstream in(r.salida);
        std::string l1, l2, l3;
        std::getline(in, l1);
        std::getline(in, l2);
        std::getline(in, l3);
        EXPECT_EQ(l1.rfind(tif + ": skew ", 0), 0u) << l1;
        EXPECT_EQ(l2.rfind(jpg + ": ", 0), 0u) << l2;
        EXPECT_NE(l1.find("masses "), std::string::npos) << l1;
        EXPECT_NE(l1.find("lines "), std::string::npos) << l1;
        EXPECT_NE(l1.find("specks "), std::string::npos) << l1;
        EXPECT_EQ(l3, "2 documentos guardados en " + img);
        lineas[k] = LeerLinea(l1);
        const auto anverso = Anverso(img);  // rows padded; the real width in the short width
        EXPECT_EQ(anverso->ancho_corto, lineas[k].w);
        EXPECT_EQ(anverso->Alto(), lineas[k].h);
        EXPECT_EQ(lineas[k].pw, 2528);
        EXPECT_EQ(lineas[k].ph, 3300);
    }
    const Linea &base = lineas[0], &margen = lineas[1];
    EXPECT_TRUE(base.corregida);
    EXPECT_LT(base.w, 2528 - 60);
    EXPECT_EQ(margen.x, std::max(0, base.x - 59));
    EXPECT_EQ(margen.y, std::max(0, base.y - 59));
    EXPECT_EQ(margen.x + margen.w, std::min(2528, base.x + base.w + 59));
    EXPECT_EQ(margen.y + margen.h, std::min(3300, base.y + base.h + 59));
    EXPECT_FALSE(lineas[2].corregida);
    EXPECT_NE(lineas[2].w, 0);
    EXPECT_EQ(lineas[3].w, 2528);
    EXPECT_EQ(lineas[3].h, 3300);
    EXPECT_EQ(lineas[3].x, 0);
}

TEST_F(Contenido, MotasMalEscritas) {
    for (const char* v : {"abc", "0.2", "-1mm", "2cm", "mm", "0.2mmx"}) {
        const auto r = prueba::Kesmo("limpiar --motas '" + std::string(v) + "' -o " + comun::Comillas(Ruta("x.img")) +
                                     " " + comun::Comillas(prueba::Datos("scans/w91frag.jpg")));
        EXPECT_NE(r.estado, 0) << v;
        EXPECT_NE(r.error.find("--motas"), std::string::npos) << v << ": " << r.error;
        EXPECT_FALSE(fs::exists(Ruta("x.img"))) << v;
    }
}

}  // namespace
