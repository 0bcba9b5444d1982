// `kesmo limpiar` on the real magazine page as a user runs it: specks go by
// their size in mm at the page's resolution while full stops, commas and
// i-dots stay; the older pixel-count form of --motas still works.
#include <gtest/gtest.h>

#include <filesystem>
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
