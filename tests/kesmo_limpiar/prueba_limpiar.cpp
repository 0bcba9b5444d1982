// `kesmo limpiar` and `kesmo ver` run as a user runs them: every kind of
// scan into a container, the same bytes with any -j, one-line errors that
// name the file with a non-zero exit, progress only on a terminal, and
// contact sheets that ImageMagick opens at the size announced.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "KSM_Fichero.h"
#include "KSM_Info.h"

namespace fs = std::filesystem;

namespace {

std::string Datos(const std::string& nombre) { return std::string(KESMO_TESTDATA) + "/" + nombre; }

std::string Leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> Lineas(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

struct Resultado {
    int estado = -1;
    std::string salida, errores;
};

class Kesmo : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kesmo-limpiar-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // kesmo with these arguments (shell words), standard output and error
    // to files.
    Resultado Kesmo_(const std::string& argumentos) {
        const fs::path out = dir / "stdout", err = dir / "stderr";
        const std::string orden = std::string("'") + KESMO_PROGRAMA + "' " + argumentos + " >'" + out.string() +
                                  "' 2>'" + err.string() + "' </dev/null";
        const int r = std::system(orden.c_str());
        return {WIFEXITED(r) ? WEXITSTATUS(r) : -1, Leer(out), Leer(err)};
    }

    std::string Ruta(const std::string& nombre) const { return (dir / nombre).string(); }

    fs::path dir;
};

struct Documento {
    int bits = 0, compresion = -1, ancho = 0, alto = 0;
    int bits_reverso = 0, ancho_reverso = 0;  // 0: no rear
    std::string origen, pagina;
};

std::vector<Documento> Documentos(const std::string& contenedor) {
    std::vector<Documento> docs;
    KSM_Fichero f;
    f.Abrir(contenedor, a_leer, f_null);
    EXPECT_EQ(f.ObtenerTipo(), f_vorn);
    long r = -1;
    for (long o = f.DameOffset(0); o >= 0; o = f.OffsetSiguienteImagen(r >= 0 ? r : o)) {
        Documento d;
        const auto img = f.LeerImagen(o);
        d.bits = img->BitsPorPixel();
        d.compresion = f.ObtenerCompresion();
        d.ancho = img->Ancho();
        d.alto = img->Alto();
        long a = 0, datos = 0;
        f.CalculaOffsetsIMG(o, a, r, datos);
        if (r >= 0) {
            const auto reverso = f.LeerImagen(r);
            d.bits_reverso = reverso->BitsPorPixel();
            d.ancho_reverso = reverso->Ancho();
        }
        KSM_Info info;
        f.CargarDatosIMG(info, datos);
        info.LeerDato("ORIGEN", d.origen);
        if (info.NumeroDatos() > 1) info.LeerDato("PAGINA", d.pagina);
        docs.push_back(d);
    }
    return docs;
}

const char* const kEntradas[] = {
    "formats/minisblack-1c-8b.tiff", "formats/minisblack-1c-8b-tiled.tiff", "formats/minisblack-1c-16b.tiff",
    "formats/miniswhite-1c-1b.tiff", "formats/palette-1c-8b.tiff",          "formats/palette-1c-4b.tiff",
    "formats/palette-1c-2b.tiff",    "formats/rgb-3c-8b.tiff",              "formats/rgba-4c-8b.tiff",
    "formats/palette-1c-8b.bmp",     "formats/rgb-3c-8b.bmp",               "formats/minisblack-1c-8b.png",
    "formats/minisblack-1c-16b.png", "formats/palette-1c-8b.png",           "formats/rgba-4c-8b.png",
    "scans/w91frag.jpg",             "scans/lucasta.047.jpg",               "scans/feyn.tif",
};

// Each kind of input alone: one document, its front cleaned to 1 bit in
// Group 4, no larger than the scan, with the file's name as its origin;
// nothing on standard error (not a terminal), the count on standard output.
TEST_F(Kesmo, CadaTipoDeEntrada) {
    for (const char* e : kEntradas) {
        SCOPED_TRACE(e);
        const std::string img = Ruta("uno.img");
        const Resultado r = Kesmo_("limpiar -j 1 --reemplazar -o '" + img + "' '" + Datos(e) + "'");
        EXPECT_EQ(r.estado, 0);
        EXPECT_EQ(r.errores, "");
        EXPECT_EQ(r.salida, "1 documentos guardados en " + img + "\n");
        const auto docs = Documentos(img);
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_EQ(docs[0].bits, 1);
        EXPECT_EQ(docs[0].compresion, 1);
        EXPECT_EQ(docs[0].origen, fs::path(e).filename().string());
        EXPECT_EQ(docs[0].bits_reverso, 0);
        EXPECT_GT(docs[0].ancho, 10);
        EXPECT_GT(docs[0].alto, 10);
    }
}

// Every page of a multi-page TIFF is a document with its page number.
TEST_F(Kesmo, PaginasDeUnTiff) {
    const std::string tif = Ruta("paginas.tif"), img = Ruta("p.img");
    ASSERT_EQ(std::system(("tiffcp '" + Datos("formats/rgba-4c-8b.tiff") + "' '" + Datos("formats/palette-1c-4b.tiff") +
                           "' '" + Datos("formats/minisblack-1c-8b-tiled.tiff") + "' '" + tif + "'")
                              .c_str()),
              0);
    const Resultado r = Kesmo_("limpiar -o '" + img + "' '" + tif + "' '" + Datos("scans/w91frag.jpg") + "'");
    EXPECT_EQ(r.estado, 0) << r.errores;
    const auto docs = Documentos(img);
    ASSERT_EQ(docs.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(docs[i].origen, "paginas.tif");
        EXPECT_EQ(docs[i].pagina, std::to_string(i + 1));
    }
    EXPECT_EQ(docs[3].origen, "w91frag.jpg");
    EXPECT_EQ(docs[3].pagina, "");
}

// With --reverso the pages go in pairs: the rear as scanned, colour as grey;
// an odd last page makes a document without rear.
TEST_F(Kesmo, ConReverso) {
    const std::string img = Ruta("r.img");
    const Resultado r = Kesmo_("limpiar --reverso -j 2 -o '" + img + "' '" + Datos("scans/w91frag.jpg") + "' '" +
                               Datos("formats/rgb-3c-8b.tiff") + "' '" + Datos("formats/rgba-4c-8b.png") + "'");
    EXPECT_EQ(r.estado, 0) << r.errores;
    const auto docs = Documentos(img);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].origen, "w91frag.jpg");
    EXPECT_EQ(docs[0].bits, 1);
    EXPECT_EQ(docs[0].bits_reverso, 8);
    EXPECT_EQ(docs[0].ancho_reverso, 157);
    EXPECT_EQ(docs[1].origen, "rgba-4c-8b.png");
    EXPECT_EQ(docs[1].bits_reverso, 0);
    for (const Documento& d : Documentos(Ruta("r.img"))) EXPECT_EQ(d.compresion, 1);
}

// The container's bytes do not depend on the threads.
TEST_F(Kesmo, MismosBytesConCualquierJ) {
    std::string entradas;
    for (const char* e : kEntradas) entradas += " '" + Datos(e) + "'";
    std::string primero;
    for (const char* j : {"1", "2", "3", "7"}) {
        const std::string img = Ruta(std::string("j") + j + ".img");
        const Resultado r = Kesmo_(std::string("limpiar -j ") + j + " --motas 3 -o '" + img + "'" + entradas);
        ASSERT_EQ(r.estado, 0) << r.errores;
        const std::string bytes = Leer(img);
        EXPECT_GT(bytes.size(), 10000u);
        if (primero.empty())
            primero = bytes;
        else
            EXPECT_TRUE(bytes == primero) << "-j " << j;
    }
}

// Files that cannot be read are each named on one line with the reason; the
// others are stored; the exit status is 1.
TEST_F(Kesmo, ErroresDeEntrada) {
    const std::string texto = Ruta("notas.txt"), cortado = Ruta("cortado.png"), img = Ruta("e.img");
    std::ofstream(texto) << "hola\n";
    std::ofstream(cortado, std::ios::binary) << Leer(Datos("formats/rgba-4c-8b.png")).substr(0, 20000);
    const Resultado r = Kesmo_("limpiar -j 2 -o '" + img + "' '" + texto + "' '" + Datos("scans/w91frag.jpg") +
                               "' '" + Ruta("no-existe.tif") + "' '" + cortado + "'");
    EXPECT_EQ(r.estado, 1);
    const auto lineas = Lineas(r.errores);
    ASSERT_EQ(lineas.size(), 3u) << r.errores;
    for (const std::string& f : {texto, Ruta("no-existe.tif"), cortado}) {
        int veces = 0;
        for (const std::string& l : lineas) veces += l.rfind("kesmo: " + f + ": ", 0) == 0;
        EXPECT_EQ(veces, 1) << f << "\n" << r.errores;
    }
    EXPECT_EQ(Documentos(img).size(), 1u);
}

TEST_F(Kesmo, ErroresDeSalidaYUso) {
    Resultado r = Kesmo_("limpiar -o '" + Ruta("no/hay/carpeta.img") + "' '" + Datos("scans/w91frag.jpg") + "'");
    EXPECT_EQ(r.estado, 1);
    ASSERT_EQ(Lineas(r.errores).size(), 1u);
    EXPECT_EQ(r.errores.rfind("kesmo: " + Ruta("no/hay/carpeta.img") + ": ", 0), 0u) << r.errores;
    // The output may not be one of the inputs: nothing is written.
    const std::string copia = Ruta("copia.jpg");
    fs::copy_file(Datos("scans/w91frag.jpg"), copia);
    r = Kesmo_("limpiar -o '" + copia + "' '" + Datos("scans/lucasta.047.jpg") + "' '" + dir.string() + "/./copia.jpg'");
    EXPECT_EQ(r.estado, 1);
    EXPECT_EQ(r.errores, "kesmo: " + copia + ": es tambien una de las entradas\n");
    EXPECT_EQ(Leer(copia), Leer(Datos("scans/w91frag.jpg")));
    r = Kesmo_("limpiar '" + Datos("scans/w91frag.jpg") + "'");  // no -o
    EXPECT_EQ(r.estado, 2);
    r = Kesmo_("limpiar -j 0 -o x.img '" + Datos("scans/w91frag.jpg") + "'");
    EXPECT_EQ(r.estado, 2);
    for (const char* sub : {"limpiar", "ver"}) {
        r = Kesmo_(std::string(sub) + " --help");
        EXPECT_EQ(r.estado, 0);
        EXPECT_NE(r.salida.find("Example"), std::string::npos) << sub;
    }
}

// On a terminal (a pseudo-terminal from script(1)) the progress line shows
// the count, the rate and the time left.
TEST_F(Kesmo, ProgresoEnUnTerminal) {
    const std::string img = Ruta("t.img");
    const std::string orden = std::string("script -qfec \"'") + KESMO_PROGRAMA + "' limpiar -j 2 -o '" + img + "' '" +
                              Datos("scans/w91frag.jpg") + "' '" + Datos("scans/lucasta.047.jpg") + "'\" /dev/null";
    std::string salida;
    FILE* p = ::popen(orden.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char b[4096];
    for (size_t n; (n = std::fread(b, 1, sizeof b, p)) > 0;) salida.append(b, n);
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_NE(salida.find("2/2  "), std::string::npos) << salida;
    EXPECT_NE(salida.find(" doc/s  quedan 0:00"), std::string::npos) << salida;
}

// The sheet opens in ImageMagick at the size kesmo announced: columns of
// boxes two thumbnails wide (12-pixel margins).
TEST_F(Kesmo, HojaDeContactos) {
    const std::string img = Ruta("h.img"), png = Ruta("hoja.png");
    std::string entradas;
    for (int i = 0; i < 5; ++i) entradas += " '" + Datos(kEntradas[i]) + "'";
    ASSERT_EQ(Kesmo_("limpiar -o '" + img + "'" + entradas).estado, 0);
    const Resultado r = Kesmo_("ver '" + img + "' --ancho 200 --columnas 3 -o '" + png + "'");
    ASSERT_EQ(r.estado, 0) << r.errores;
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(r.salida.c_str(), (png + ": 5 documentos, %d x %d").c_str(), &w, &h), 2) << r.salida;
    EXPECT_EQ(w, 3 * (2 * 200 + 3 * 12 + 12) + 12);
    FILE* p = ::popen(("identify -format '%m %w %h' '" + png + "'").c_str(), "r");
    char b[128] = {};
    std::fread(b, 1, sizeof b - 1, p);
    ::pclose(p);
    EXPECT_EQ(std::string(b), "PNG " + std::to_string(w) + " " + std::to_string(h));
}

TEST_F(Kesmo, HojaDeLoQueNoEsContenedor) {
    for (const std::string& f : {Datos("scans/w91frag.jpg"), Ruta("no-existe.img")}) {
        const Resultado r = Kesmo_("ver '" + f + "' -o '" + Ruta("h.png") + "'");
        EXPECT_EQ(r.estado, 1);
        ASSERT_EQ(Lineas(r.errores).size(), 1u) << r.errores;
        EXPECT_EQ(r.errores.rfind("kesmo: " + f + ": ", 0), 0u) << r.errores;
        EXPECT_FALSE(fs::exists(Ruta("h.png")));
    }
}

}  // namespace
