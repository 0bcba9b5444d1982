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
    std::string Ruta(const std::string& n) const { return (carpeta_ / n).string(); }
    comun::CarpetaTemporal carpeta_{"kesmo-contenido"};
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
            const std::string img = Ruta(std::to_string(dpi) + "-" + std::to_string(k) + ".img");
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
    auto r =
        prueba::Kesmo("limpiar --sin-recorte --sin-enderezar -o " + comun::Comillas(img) + " " + comun::Comillas(tif));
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

// A page 2900 pixels wide is stored 2912 wide (rows padded to 32-bit
// words) with 2900 in its short width; every export gives it back 2900
// wide with the same pixels (ImageMagick's count of differing pixels is
// 0), and the exported file imports again.
// The magazine page on a 2900 x 1500 canvas at 300 dpi (ImageMagick), as a
// Group 4 TIFF.
bool PaginaAncha(const std::string& ruta) {
    return std::system(("convert " + comun::Comillas(prueba::Datos("scans/feyn.tif")) +
                        " -background white -gravity northwest -extent 2900x1500 -monochrome -density 300 "
                        "-units PixelsPerInch -compress Group4 " +
                        comun::Comillas(ruta))
                           .c_str()) == 0;
}

TEST_F(Contenido, AnchoReal) {
    const std::string pagina = Ruta("ancha.tif"), img = Ruta("ancha.img");
    ASSERT_TRUE(PaginaAncha(pagina));
    auto r = prueba::Kesmo("limpiar --sin-recorte --sin-enderezar --sin-masas --sin-lineas --motas 0mm -o " +
                           comun::Comillas(img) + " " + comun::Comillas(pagina));
    ASSERT_EQ(r.estado, 0) << r.error;
    const auto guardada = Anverso(img);
    ASSERT_EQ(guardada->Ancho(), 2912);
    ASSERT_EQ(guardada->ancho_corto, 2900);
    for (const std::string formato : {"separado", "tiff", "jpeg"}) {
        SCOPED_TRACE(formato);
        const std::string carpeta = Ruta(formato);
        r = prueba::Kesmo("exportar -f " + formato + " -o " + comun::Comillas(carpeta) + " " + comun::Comillas(img));
        ASSERT_EQ(r.estado, 0) << r.error;
        const std::string fichero = carpeta + (formato == "separado" ? "/ancha_0001_anverso.tif"
                                               : formato == "tiff"   ? "/ancha_0001.tif"
                                                                     : "/ancha_0001_anverso.jpg");
        EXPECT_EQ(comun::Ejecutar("identify -format '%w x %h' " + comun::Comillas(fichero) + "'[0]'"), "2900 x 1500");
        if (formato == "jpeg") continue;
        EXPECT_EQ(comun::Ejecutar("tiffinfo " + comun::Comillas(fichero) + " 2>&1 | grep -a -c 'Image Width: 2900 '"),
                  "1\n");
        EXPECT_EQ(comun::Ejecutar("compare -metric AE " + comun::Comillas(pagina) + " " + comun::Comillas(fichero) +
                                  "'[0]' null: 2>&1"),
                  "0");
        const std::string otra = Ruta(formato + ".img");
        r = prueba::Kesmo("importar " + comun::Comillas(otra) + " " + comun::Comillas(fichero));
        ASSERT_EQ(r.estado, 0) << r.error;
        EXPECT_EQ(Anverso(otra)->Ancho(), 2900);
    }
    // kesmo ver -d 1: the page at full size and real width, its pixels as
    // they were (the sheet's margin 12, two lines of text above).
    const std::string png = Ruta("d1.png");
    r = prueba::Kesmo("ver -d 1 -o " + comun::Comillas(png) + " " + comun::Comillas(img));
    ASSERT_EQ(r.estado, 0) << r.error;
    EXPECT_EQ(comun::Ejecutar("identify -format '%w' " + comun::Comillas(png)), "2924");
    EXPECT_EQ(comun::Ejecutar("convert " + comun::Comillas(png) +
                              " -crop 2900x1500+12+64 +repage -threshold 50% pgm:- | "
                              "compare -metric AE - " +
                              comun::Comillas(pagina) + " null: 2>&1"),
              "0");
}

// kesmo ver: a portrait page's thumbnail box takes the page's proportions
// (3300 / 2528 of the 320-pixel width: 417 rows, where a cheque's box has
// 160), and -d shows a portrait page and its rear side by side.
TEST_F(Contenido, VerRetrato) {
    const std::string feyn = prueba::Datos("scans/feyn.tif"), cheque = prueba::Datos("cheques/cheque-e13b-200.tif");
    const std::string retrato = Ruta("r.img"), apaisado = Ruta("a.img");
    auto r = prueba::Kesmo("limpiar --sin-recorte --sin-enderezar --reverso -o " + comun::Comillas(retrato) + " " +
                           comun::Comillas(feyn) + " " + comun::Comillas(feyn));
    ASSERT_EQ(r.estado, 0) << r.error;
    r = prueba::Kesmo("limpiar --sin-recorte --sin-enderezar -o " + comun::Comillas(apaisado) + " " +
                      comun::Comillas(cheque));
    ASSERT_EQ(r.estado, 0) << r.error;
    auto alto = [&](const std::string& img, const std::string& opciones) {
        const std::string png = Ruta("h.png");
        const auto v = prueba::Kesmo("ver " + opciones + " -o " + comun::Comillas(png) + " " + comun::Comillas(img));
        EXPECT_EQ(v.estado, 0) << v.error;
        return comun::Ejecutar("identify -format '%w %h' " + comun::Comillas(png));
    };
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    ASSERT_EQ(std::sscanf(alto(retrato, "").c_str(), "%d %d", &w1, &h1), 2);
    ASSERT_EQ(std::sscanf(alto(apaisado, "").c_str(), "%d %d", &w2, &h2), 2);
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(h1 - h2, 417 - 160);
    ASSERT_EQ(std::sscanf(alto(retrato, "-d 1").c_str(), "%d %d", &w1, &h1), 2);
    EXPECT_EQ(w1, 2 * 2528 + 3 * 12);
    EXPECT_EQ(h1, 3300 + 3 * 12 + 2 * 20);
    r = prueba::Kesmo("ver -d 2 -o " + comun::Comillas(Ruta("x.png")) + " " + comun::Comillas(retrato));
    EXPECT_NE(r.estado, 0);
    EXPECT_NE(r.error.find("1 documentos, no el 2"), std::string::npos) << r.error;
}

// kesmo exportar -f pdf, checked with qpdf and poppler: a page a side,
// the Group 4 front and the JPEG rear embedded byte for byte as stored
// (pdfimages -ccitt / -j give back the records' data), the front's page
// 2900 pixels at 300 dpi wide (696 points), and poppler's rendering of it
// at 300 dpi the page's pixels (but for poppler's smoothing of edges: under
// 2.5% of the pixels differ, where an inverted page differs in most).
TEST_F(Contenido, ExportarPdf) {
    const std::string pagina = Ruta("ancha.tif"), img = Ruta("doc.img"), rear = prueba::Datos("scans/w91frag.jpg");
    ASSERT_TRUE(PaginaAncha(pagina));
    auto r = prueba::Kesmo("limpiar --reverso --sin-recorte --sin-enderezar --sin-masas --sin-lineas --motas 0mm -o " +
                           comun::Comillas(img) + " " + comun::Comillas(pagina) + " " + comun::Comillas(rear));
    ASSERT_EQ(r.estado, 0) << r.error;
    r = prueba::Kesmo("exportar -f pdf -o " + comun::Comillas(Ruta("pdf")) + " " + comun::Comillas(img));
    ASSERT_EQ(r.estado, 0) << r.error;
    const std::string pdf = Ruta("pdf/doc.pdf");
    EXPECT_EQ(r.salida, pdf + ": 2 pages\n");
    int estado = -1;
    comun::Ejecutar("qpdf --check " + comun::Comillas(pdf), &estado);
    EXPECT_EQ(estado, 0);
    const std::string lista = comun::Ejecutar("pdfimages -list " + comun::Comillas(pdf));
    EXPECT_NE(lista.find("ccitt"), std::string::npos) << lista;
    EXPECT_NE(lista.find("jpeg"), std::string::npos) << lista;
    EXPECT_NE(comun::Ejecutar("pdfinfo -f 1 -l 1 " + comun::Comillas(pdf)).find("Page    1 size:  696 x 360 pts"),
              std::string::npos);

    // The embedded streams are the stored records' data.
    KSM_Fichero f;
    f.Abrir(img, a_leer, f_null);
    long anverso = 0, reverso = 0, datos = 0;
    f.CalculaOffsetsIMG(f.DameOffset(0), anverso, reverso, datos);
    std::vector<uint8_t> g4, jpeg;
    f.LeerDatosIMG(anverso, g4);
    f.LeerDatosIMG(reverso, jpeg);
    f.Cerrar();
    comun::Ejecutar("cd " + comun::Comillas(carpeta_.Ruta()) +
                    " && pdfimages -ccitt -f 1 -l 1 pdf/doc.pdf g && pdfimages -j -f 2 -l 2 "
                    "pdf/doc.pdf j");
    EXPECT_EQ(comun::LeerBytes(carpeta_.Ruta() / "g-000.ccitt"), g4);
    EXPECT_EQ(comun::LeerBytes(carpeta_.Ruta() / "j-000.jpg"), jpeg);

    comun::Ejecutar("cd " + comun::Comillas(carpeta_.Ruta()) + " && pdftoppm -r 300 -mono -f 1 -l 1 pdf/doc.pdf p");
    EXPECT_EQ(comun::Ejecutar("identify -format '%w x %h' " + comun::Comillas(carpeta_.Ruta() / "p-1.pbm")),
              "2900 x 1500");
    const std::string ae = comun::Ejecutar("compare -metric AE " + comun::Comillas(carpeta_.Ruta() / "p-1.pbm") + " " +
                                           comun::Comillas(pagina) + " null: 2>&1");
    EXPECT_LT(std::stod(ae), 0.025 * 2900 * 1500) << ae;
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
