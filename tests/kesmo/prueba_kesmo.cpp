// Tests of the `kesmo` command run as a program: help and manual page,
// info (text and JSON, parsed back), importar and exportar (checked with
// tiffinfo, djpeg and ImageMagick), firmar, verificar and clave (checked
// with the signing library), and their errors: one line on standard error
// naming the file and the reason, exit status 1 (2 for usage errors).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KESMOFirma.h"
#include "KSM_Contenedor.h"
#include "KSM_Fichero.h"
#include "KSM_Info.h"
#include "comun/shell.h"
#include "kesmo_prueba.h"

namespace {

using comun::Comillas;
using prueba::Datos;
using prueba::Json;
using prueba::Kesmo;

// Each test gets its own temporary folder, and the signing key path is pointed into it, so
// `clave`, `firmar` and `verificar` run by a test touch only that folder and leave the caller's
// environment as it was.
class KesmoCli : public ::testing::Test {
protected:
    // The earlier value of KESMOFIRMA_CLAVE is saved before it is overwritten, so TearDown can put
    // it back; the key file itself does not exist until Clave() or a `clave` command creates it.
    void SetUp() override {
        const char* k = std::getenv("KESMOFIRMA_CLAVE");
        if (k != nullptr) clave_anterior_ = k;
        clave_ = (dir_ / "firma.pem").string();
        ::setenv("KESMOFIRMA_CLAVE", clave_.c_str(), 1);
    }
    // Restores the saved key path, unsetting the variable when no earlier value was saved.
    void TearDown() override {
        if (clave_anterior_.empty())
            ::unsetenv("KESMOFIRMA_CLAVE");
        else
            ::setenv("KESMOFIRMA_CLAVE", clave_anterior_.c_str(), 1);
    }
    // Joins a name onto the test's temporary folder.
    std::string Ruta(const std::string& nombre) const { return (dir_ / nombre).string(); }
    // Three documents: form1.tif (Group 4 front), w91frag.jpg (grey JPEG
    // front), lucasta.047.jpg + w91frag.jpg (front and rear).
    std::string Contenedor() {
        // The container is created by the first `importar`, since the file does not exist before
        // it in the fresh folder.
        const std::string c = Ruta("c.img");
        // Without --pares each file becomes its own document, giving documents 1 and 2 with a
        // front only.
        EXPECT_EQ(Kesmo("importar " + Comillas(c) + " " + Comillas(Datos("scans/form1.tif")) + " " +
                        Comillas(Datos("scans/w91frag.jpg")))
                      .estado,
                  0);
        // With --pares the two files become one document, front and rear, so the container ends
        // with three documents. EXPECT rather than ASSERT lets the path still be returned if an
        // import fails.
        EXPECT_EQ(Kesmo("importar --pares " + Comillas(c) + " " + Comillas(Datos("scans/lucasta.047.jpg")) + " " +
                        Comillas(Datos("scans/w91frag.jpg")))
                      .estado,
                  0);
        return c;
    }
    // Writes a 1024-bit key to the path set in SetUp; the ASSERT ends only this helper on failure,
    // not the calling test.
    void Clave() { ASSERT_EQ(Kesmo("clave --bits 1024").estado, 0); }

    // Removed with its contents when the fixture is destroyed, taking the key and containers with
    // it.
    comun::CarpetaTemporal dir_;
    // clave_ is where the key is expected; clave_anterior_ holds the environment value to restore.
    std::string clave_, clave_anterior_;
};

// One line on standard error, "kesmo: <file>: ...", holding `motivo`.
void UnaLinea(const prueba::Resultado& r, const std::string& fichero, const std::string& motivo) {
    // Failures that name a file exit with status 1; usage errors use 2 instead.
    EXPECT_EQ(r.estado, 1) << r.error;
    EXPECT_EQ(prueba::Lineas(r.error), 1) << r.error;
    // rfind with a start of 0 only matches at position 0, so this checks that the message begins
    // with the prefix.
    EXPECT_EQ(r.error.rfind("kesmo: " + fichero + ": ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(motivo), std::string::npos) << r.error;
}

// ---------------------------------------------------------------- help

TEST_F(KesmoCli, AyudaDeCadaSubcomandoYPaginaMan) {
    // The general help lists every subcommand; each subcommand's own help and the manual page are
    // checked against that same list.
    const prueba::Resultado general = Kesmo("--help");
    EXPECT_EQ(general.estado, 0);
    // KESMO_MAN is the path of the manual page source, read whole into `man`.
    std::ifstream f(KESMO_MAN);
    const std::string man((std::istreambuf_iterator<char>(f)), {});
    for (const char* sub : {"info", "exportar", "importar", "firmar", "verificar", "clave", "capturar"}) {
        const prueba::Resultado r = Kesmo(std::string(sub) + " --help");
        EXPECT_EQ(r.estado, 0) << sub;
        EXPECT_NE(r.salida.find(std::string("kesmo ") + sub), std::string::npos) << sub << r.salida;
        // Subcommands appear in the general help indented by two spaces and followed by a space.
        EXPECT_NE(general.salida.find(std::string("  ") + sub + " "), std::string::npos) << sub;
        // Each subcommand has its own `.SS` subsection in the manual page.
        EXPECT_NE(man.find(std::string(".SS ") + sub), std::string::npos) << sub;
    }
    EXPECT_EQ(man.rfind(".TH KESMO 1", 0), 0u);
    int rc = 0;
    // `man -l` renders the local file, so a malformed page shows up as a non-zero status or
    // missing text.
    const std::string texto = comun::Ejecutar("man -l " + Comillas(KESMO_MAN) + " 2>/dev/null", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(texto.find("--documentos"), std::string::npos);
}

// Every case is a usage error: status 2 and something on standard error.
TEST_F(KesmoCli, ErroresDeUso) {
    struct Caso {
        // The cases cover no arguments, an unknown subcommand, info without files, a document
        // number of 0, a descending range, a non-numeric range, an unsupported format and too few
        // key bits.
        const char* argumentos;
    } casos[] = {{""}, {"nada"}, {"info"}, {"exportar c.img -d 0"}, {"exportar c.img -d 3-1"},
                 {"exportar c.img -d x"}, {"exportar c.img -f png"}, {"clave --bits 100"}};
    for (const Caso& c : casos) {
        const prueba::Resultado r = Kesmo(c.argumentos);
        EXPECT_EQ(r.estado, 2) << c.argumentos << r.error;
        EXPECT_FALSE(r.error.empty()) << c.argumentos;
    }
}

// ---------------------------------------------------------------- info

TEST_F(KesmoCli, InfoDeUnContenedorEnJson) {
    // Fixture container: form1.tif, w91frag.jpg, then lucasta.047.jpg paired with w91frag.jpg.
    const std::string c = Contenedor();
    const prueba::Resultado r = Kesmo("info --json " + Comillas(c));
    ASSERT_EQ(r.estado, 0) << r.error;
    const nlohmann::json j = Json(r.salida);
    ASSERT_TRUE(j.is_array());
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0]["kind"], "container");
    const auto& docs = j[0]["documents"];
    ASSERT_EQ(docs.size(), 3u);
    // form1.tif: 390 x 516, Group 4, 300 dpi; its coded strip as tiffinfo counts it.
    const auto& a = docs[0]["images"][0];
    EXPECT_EQ(a["width"], 390);
    EXPECT_EQ(a["height"], 516);
    EXPECT_EQ(a["bits"], 1);
    EXPECT_EQ(a["dpi_x"], 300);
    EXPECT_EQ(a["compression"], "Group 4");
    const std::string tiffinfo = comun::Ejecutar("tiffinfo -s " + Comillas(Datos("scans/form1.tif")));
    EXPECT_NE(tiffinfo.find("1 Strips:"), std::string::npos) << tiffinfo;
    // tiffinfo -s prints the strip byte counts in brackets, so the stored length must appear as "
    // N]" in that list.
    EXPECT_NE(tiffinfo.find(" " + a["data_length"].dump() + "]"), std::string::npos) << tiffinfo;
    // A JPEG file is stored as its bytes.
    struct stat st {};
    ASSERT_EQ(::stat(Datos("scans/w91frag.jpg").c_str(), &st), 0);
    // A JPEG is stored unchanged, so its stored length equals the file size on disk.
    EXPECT_EQ(docs[1]["images"][0]["data_length"], st.st_size);
    EXPECT_EQ(docs[1]["images"][0]["compression"], "JPEG");
    EXPECT_EQ(docs[1]["images"][0]["bits"], 8);
    ASSERT_EQ(docs[2]["images"].size(), 2u);
    // The rear of document 3 is w91frag.jpg, 844 pixels wide.
    EXPECT_EQ(docs[2]["images"][1]["width"], 844);
    // Documents are numbered from 1.
    EXPECT_EQ(docs[2]["number"], 3);
    // Offsets: the document's is its first image's, in file order.
    EXPECT_EQ(docs[2]["offset"], docs[2]["images"][0]["offset"]);
    // Document 2 was written before document 3, so its offset is smaller.
    EXPECT_LT(docs[1]["offset"].get<long>(), docs[2]["offset"].get<long>());
    // The same in text.
    const prueba::Resultado t = Kesmo("info " + Comillas(c));
    EXPECT_NE(t.salida.find("container, 3 documents"), std::string::npos) << t.salida;
    EXPECT_NE(t.salida.find("front 390 x 516, 1 bit, 300 x 300 dpi, Group 4"), std::string::npos) << t.salida;
}

// Files that are not containers are reported by kind, with their pages listed under "pages".
TEST_F(KesmoCli, InfoDePaginasComoTiffinfo) {
    const prueba::Resultado r =
        Kesmo("info --json " + Comillas(Datos("scans/feyn.tif")) + " " + Comillas(Datos("formats/rgb-3c-8b.tiff")) +
              " " + Comillas(Datos("scans/lucasta.047.jpg")) + " " + Comillas(Datos("formats/palette-1c-8b.bmp")));
    ASSERT_EQ(r.estado, 0) << r.error;
    const nlohmann::json j = Json(r.salida);
    ASSERT_EQ(j.size(), 4u);
    EXPECT_EQ(j[0]["kind"], "TIFF");
    EXPECT_EQ(j[0]["pages"][0]["width"], 2528);
    EXPECT_EQ(j[0]["pages"][0]["height"], 3300);
    EXPECT_EQ(j[0]["pages"][0]["compression"], "Group 4");
    EXPECT_EQ(j[0]["pages"][0]["dpi_x"], 300);
    EXPECT_EQ(j[1]["pages"][0]["bits"], 24);
    // A TIFF without resolution tags gives null rather than a default value.
    EXPECT_TRUE(j[1]["pages"][0]["dpi_x"].is_null());  // the file gives no resolution
    EXPECT_EQ(j[2]["kind"], "JPEG");
    EXPECT_EQ(j[2]["pages"][0]["width"], 1065);
    EXPECT_EQ(j[3]["kind"], "BMP");
}

// A file that cannot be read is named with the reason; the others are still
// described; the status is 1.
TEST_F(KesmoCli, InfoDeFicherosMalos) {
    // Five bytes of text, which match no known format.
    const std::string texto = Ruta("texto.img");
    comun::EscribirBytes(texto, {'h', 'o', 'l', 'a', '\n'});
    struct Caso {
        std::string fichero, motivo;
    } casos[] = {{Ruta("no_existe.img"), "No such file"},
                 {texto, "desconocido"},
                 {Datos("formats/minisblack-1c-16b.tiff"), "16 bits"}};
    // Each bad file comes before a good one: the one error line must not stop form1.tif from being
    // described.
    for (const Caso& c : casos) {
        const prueba::Resultado r = Kesmo("info " + Comillas(c.fichero) + " " + Comillas(Datos("scans/form1.tif")));
        UnaLinea(r, c.fichero, c.motivo);
        EXPECT_NE(r.salida.find("form1.tif: TIFF, 1 page"), std::string::npos) << r.salida;
        // Alone, the bad file still yields parseable JSON on standard output with one entry, even
        // though the status is 1.
        const prueba::Resultado j = Kesmo("info --json " + Comillas(c.fichero));
        EXPECT_EQ(j.estado, 1);
        const nlohmann::json d = Json(j.salida);
        ASSERT_EQ(d.size(), 1u);
        // The error sits on the entry itself when the file cannot be identified, or on its page
        // when the file is a TIFF whose page cannot be read.
        EXPECT_TRUE(d[0].contains("error") || d[0]["pages"][0].contains("error")) << j.salida;
    }
}

// A container cut inside its last record: the whole documents are shown,
// the cut is reported.
TEST_F(KesmoCli, InfoDeContenedorCortado) {
    // Dropping the last 1000 bytes leaves the final record incomplete, yet document 2 is still
    // listed before the error.
    const std::string c = Contenedor();
    const auto bytes = comun::LeerBytes(c);
    const std::string cortado = Ruta("cortado.img");
    comun::EscribirBytes(cortado, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1000));
    const prueba::Resultado r = Kesmo("info " + Comillas(cortado));
    UnaLinea(r, cortado, "not a whole record");
    EXPECT_NE(r.salida.find("document 2 at offset"), std::string::npos) << r.salida;
}

// User data that are not UTF-8 text come out escaped, and the JSON parses.
TEST_F(KesmoCli, InfoDeDatosNoTexto) {
    const std::string c = Contenedor();
    {
        KSM_Fichero f;
        // Opened for reading and appending in the container format, so records already there can
        // be rewritten in place.
        f.Abrir(c, a_leer_anadir, f_vorn);
        // Offset of document 1; its user data block lies just before it, TamanoDatosUsuario()
        // bytes back.
        const long offset = f.DameOffset(0);
        KSM_Info info;
        // The literal is split because a hex escape takes every following hex digit, so "\x01a"
        // would be one character; the explicit length 6 keeps the exact bytes: two invalid ones,
        // 'a', a backslash and a two-byte UTF-8 sequence.
        info.PonDato("RARO", std::string("\xff\x01" "a\\\xc3\xb1", 6));
        f.EscribirDatosIMG(info, offset - KSM_Contenedor::TamanoDatosUsuario());
        f.Cerrar();
    }
    // "--" ends the options, so the path that follows is never read as one.
    const prueba::Resultado r = Kesmo("info --json -- " + Comillas(c));
    ASSERT_EQ(r.estado, 0) << r.error;
    const nlohmann::json j = Json(r.salida);
    // Bytes that are not valid UTF-8 become \xNN, the backslash is doubled, and the valid two-byte
    // sequence stays as it is.
    EXPECT_EQ(j[0]["documents"][0]["user_data"]["RARO"], "\\xff\\x01a\\\\\xc3\xb1");
}

// ---------------------------------------------------------------- importar

TEST_F(KesmoCli, ImportarErrores) {
    // Each refused import must leave the container's three documents as they were, checked at the
    // end.
    const std::string c = Contenedor();
    const std::string tres = Ruta("tres.tif");
    // tiffcp joins three copies into one TIFF of three pages, which importar refuses by page
    // count.
    comun::Ejecutar("tiffcp " + Comillas(Datos("scans/form1.tif")) + " " + Comillas(Datos("scans/form1.tif")) + " " +
                    Comillas(Datos("scans/form1.tif")) + " " + Comillas(tres));
    UnaLinea(Kesmo("importar " + Comillas(c) + " " + Comillas(tres)), tres, "3 pages");
    UnaLinea(Kesmo("importar " + Comillas(c) + " " + Comillas(Datos("formats/minisblack-1c-16b.tiff"))),
             Datos("formats/minisblack-1c-16b.tiff"), "cannot be decoded");
    // Into a file that is not a container: refused, the file untouched.
    const std::string tif = Ruta("copia.tif");
    comun::Ejecutar("cp " + Comillas(Datos("scans/form1.tif")) + " " + Comillas(tif));
    // The target exists but is not a container, so it is refused, not overwritten.
    UnaLinea(Kesmo("importar " + Comillas(tif) + " " + Comillas(Datos("scans/w91frag.jpg"))), tif, "not a container");
    EXPECT_EQ(comun::LeerBytes(tif), comun::LeerBytes(Datos("scans/form1.tif")));
    // A single file cannot make a front and rear pair.
    EXPECT_EQ(Kesmo("importar --pares " + Comillas(c) + " " + Comillas(Datos("scans/w91frag.jpg"))).estado, 1);
    // Nothing of the refused files reached the container.
    EXPECT_EQ(Json(Kesmo("info --json " + Comillas(c)).salida)[0]["documents"].size(), 3u);
}

// Files named .tiff and .jpeg go in through the library as well.
TEST_F(KesmoCli, ImportarConOtrosNombres) {
    // Extensions .tiff and .jpeg must be recognised like .tif and .jpg.
    const std::string c = Ruta("n.img"), tiff = Ruta("a.tiff"), jpeg = Ruta("b.jpeg");
    comun::Ejecutar("cp " + Comillas(Datos("scans/form1.tif")) + " " + Comillas(tiff));
    comun::Ejecutar("cp " + Comillas(Datos("scans/w91frag.jpg")) + " " + Comillas(jpeg));
    const prueba::Resultado r = Kesmo("importar " + Comillas(c) + " " + Comillas(tiff) + " " + Comillas(jpeg));
    ASSERT_EQ(r.estado, 0) << r.error;
    const nlohmann::json j = Json(Kesmo("info --json " + Comillas(c)).salida);
    // 390 is form1.tif's width and 844 is w91frag.jpg's, so both files went in, in that order.
    EXPECT_EQ(j[0]["documents"][0]["images"][0]["width"], 390);
    EXPECT_EQ(j[0]["documents"][1]["images"][0]["width"], 844);
}

// ---------------------------------------------------------------- exportar

TEST_F(KesmoCli, ExportarSeparadoComoLoGuardado) {
    // Without -f each side is written in its stored form, one file per side, named after the
    // container, the four-digit document number and the side.
    const std::string c = Contenedor();
    const std::string out = Ruta("out");
    const prueba::Resultado r = Kesmo("exportar " + Comillas(c) + " -o " + Comillas(out));
    ASSERT_EQ(r.estado, 0) << r.error;
    // One output line per document.
    EXPECT_EQ(prueba::Lineas(r.salida), 3) << r.salida;
    // The Group 4 front: tiffinfo sees Group 4, ImageMagick the same pixels as the original.
    const std::string t = comun::Ejecutar("tiffinfo " + Comillas(out + "/c_0001_anverso.tif") + " 2>&1");
    EXPECT_NE(t.find("CCITT Group 4"), std::string::npos) << t;
    EXPECT_NE(t.find("Image Width: 390 Image Length: 516"), std::string::npos) << t;
    const comun::Pnm a = comun::SegunImageMagick(out + "/c_0001_anverso.tif", false);
    const comun::Pnm b = comun::SegunImageMagick(Datos("scans/form1.tif"), false);
    // Same pixels as the source, so the Group 4 data went through unchanged in content.
    EXPECT_EQ(a.px, b.px);
    // JPEG sides: the stored bytes, which djpeg decodes.
    EXPECT_EQ(comun::LeerBytes(out + "/c_0002_anverso.jpg"), comun::LeerBytes(Datos("scans/w91frag.jpg")));
    for (const char* f : {"c_0003_anverso.jpg", "c_0003_reverso.jpg"}) {
        int rc = 0;
        // Only djpeg's exit status matters here; its pixels are discarded.
        comun::Ejecutar("djpeg " + Comillas(out + "/" + f) + " > /dev/null 2>&1", &rc);
        EXPECT_EQ(rc, 0) << f;
    }
    EXPECT_EQ(comun::LeerBytes(out + "/c_0003_reverso.jpg"), comun::LeerBytes(Datos("scans/w91frag.jpg")));
}

TEST_F(KesmoCli, ExportarTiffYJpegYRangos) {
    const std::string c = Contenedor();
    const std::string out = Ruta("out");
    // One TIFF of two pages for the document with a rear.
    ASSERT_EQ(Kesmo("exportar " + Comillas(c) + " -f tiff -d 3 -p doc -o " + Comillas(out)).estado, 0);
    const std::string t = comun::Ejecutar("tiffinfo " + Comillas(out + "/doc_0003.tif") + " 2>/dev/null");
    int paginas = 0;
    // tiffinfo prints one "TIFF Directory" header per page, so the count is the number of pages.
    for (size_t p = t.find("TIFF Directory"); p != std::string::npos; p = t.find("TIFF Directory", p + 1)) ++paginas;
    EXPECT_EQ(paginas, 2) << t;
    // JPEG only, for documents 2 and onwards, then 1 and 3.
    const prueba::Resultado r = Kesmo("exportar " + Comillas(c) + " -f jpeg -d 2- -o " + Comillas(out + "/j"));
    ASSERT_EQ(r.estado, 0) << r.error;
    EXPECT_EQ(prueba::Lineas(r.salida), 2);
    // A list picks documents 1 and 3 only.
    const prueba::Resultado s = Kesmo("exportar " + Comillas(c) + " -f jpeg -d 1,3 -o " + Comillas(out + "/k"));
    ASSERT_EQ(s.estado, 0) << s.error;
    EXPECT_NE(s.salida.find("document 1 "), std::string::npos);
    // The trailing space keeps this from matching text such as "document 20".
    EXPECT_EQ(s.salida.find("document 2 "), std::string::npos);
    // Every file in the folder, the Group 4 front included, must be a JPEG that djpeg decodes to a
    // valid PNM.
    for (const auto& e : std::filesystem::directory_iterator(out + "/k")) {
        EXPECT_EQ(e.path().extension(), ".jpg") << e.path();
        int rc = 0;
        const std::string pnm = comun::Ejecutar("djpeg -pnm " + Comillas(e.path()) + " 2>/dev/null", &rc);
        EXPECT_EQ(rc, 0) << e.path();
        comun::Pnm p;
        EXPECT_TRUE(comun::LeerPnm(pnm, p));
    }
    // Converting the Group 4 front to JPEG keeps its 390 x 516 size.
    const comun::Pnm g = comun::SegunImageMagick(out + "/k/c_0001_anverso.jpg", false);
    EXPECT_EQ(g.ancho, 390);
    EXPECT_EQ(g.alto, 516);
}

TEST_F(KesmoCli, ExportarErrores) {
    const std::string c = Contenedor();
    // A number that parses but exceeds the document count is an error with status 1, not a usage
    // error; the message gives the count.
    UnaLinea(Kesmo("exportar " + Comillas(c) + " -d 4 -o " + Comillas(Ruta("o"))), c, "no document 4 (it holds 3)");
    // A TIFF page file has no documents to export.
    UnaLinea(Kesmo("exportar " + Comillas(Datos("scans/form1.tif")) + " -o " + Comillas(Ruta("o"))),
             Datos("scans/form1.tif"), "not a container");
    // The missing file is reported even without -o.
    UnaLinea(Kesmo("exportar " + Comillas(Ruta("falta.img"))), Ruta("falta.img"), "No such file or directory");
}

// ---------------------------------------------------------------- seals

TEST_F(KesmoCli, FirmarYVerificarConLaBibliotecaDeFirma) {
    // Fixture container of three documents, document 3 with a rear.
    const std::string c = Contenedor();
    // The key must exist before firmar; SinClaveNadaSeSella covers its absence.
    Clave();
    // Without -d or -c every document is sealed, both sides where there is a rear, under the field
    // FIRMA.
    const prueba::Resultado f = Kesmo("firmar " + Comillas(c));
    ASSERT_EQ(f.estado, 0) << f.error;
    EXPECT_NE(f.salida.find("document 3 (offset"), std::string::npos);
    EXPECT_NE(f.salida.find("sealed front/rear under FIRMA"), std::string::npos) << f.salida;
    const nlohmann::json j = Json(Kesmo("info --json " + Comillas(c)).salida);
    for (const auto& d : j[0]["documents"]) {
        // The signing library checks each document at the offset info reports, independently of
        // kesmo; 1 means the seal holds.
        EXPECT_EQ(KSMFirma_ComprobarFicheroImagen(c.c_str(), d["offset"].get<int>(), "FIRMA"), 1) << d;
        EXPECT_EQ(d["seals"][0]["verifies"], true);
        // The field's text records whether the rear was sealed as well.
        EXPECT_EQ(d["user_data"]["FIRMA"], d["images"].size() == 2 ? "sealed front/rear" : "sealed front");
    }
    const prueba::Resultado v = Kesmo("verificar " + Comillas(c));
    EXPECT_EQ(v.estado, 0) << v.error;
    // One output line per verified document.
    EXPECT_EQ(prueba::Lineas(v.salida), 3);

    // One byte of document 3's rear changed: that seal fails, the others hold.
    const long rear = j[0]["documents"][2]["images"][1]["offset"];
    auto bytes = comun::LeerBytes(c);
    // One bit of a byte 566 bytes past the rear's offset is flipped, changing the sealed data of
    // document 3 alone.
    bytes[static_cast<size_t>(rear) + 66 + 500] ^= 0x10;
    comun::EscribirBytes(c, bytes);
    const prueba::Resultado m = Kesmo("verificar " + Comillas(c));
    // The failing document goes to standard error as one line, status 1; the other two still get
    // their lines on standard output.
    UnaLinea(m, c, "document 3 (offset");
    EXPECT_NE(m.error.find("DOES NOT VERIFY"), std::string::npos);
    EXPECT_EQ(prueba::Lineas(m.salida), 2);
    // The library agrees: 0 for the changed document.
    EXPECT_EQ(KSMFirma_ComprobarFicheroImagen(c.c_str(), j[0]["documents"][2]["offset"].get<int>(), "FIRMA"), 0);
    // info reads the same seal and reports it as not verifying.
    EXPECT_EQ(Json(Kesmo("info --json " + Comillas(c)).salida)[0]["documents"][2]["seals"][0]["verifies"], false);
}

// Sealing a rear that does not exist is refused; then only document 3's front is sealed, under the
// field SELLO.
TEST_F(KesmoCli, FirmarLadosYCampo) {
    const std::string c = Contenedor();
    Clave();
    UnaLinea(Kesmo("firmar " + Comillas(c) + " -d 1 -l reverso"), c, "no rear");
    ASSERT_EQ(Kesmo("firmar " + Comillas(c) + " -d 3 -l anverso -c SELLO").estado, 0);
    const nlohmann::json j = Json(Kesmo("info --json " + Comillas(c)).salida);
    EXPECT_EQ(j[0]["documents"][2]["user_data"]["SELLO"], "sealed front");
    // Unsealed documents, or another field: verificar fails naming them.
    const prueba::Resultado v = Kesmo("verificar " + Comillas(c) + " -c SELLO");
    // Documents 1 and 2 have no SELLO seal, giving status 3 and one error line each.
    EXPECT_EQ(v.estado, 3);  // a document without seal
    EXPECT_EQ(prueba::Lineas(v.error), 2) << v.error;
    EXPECT_NE(v.error.find("document 1 (offset"), std::string::npos);
    EXPECT_NE(v.error.find("no seal under SELLO"), std::string::npos);
    // Limited to document 3, the only one sealed under SELLO, verification passes.
    EXPECT_EQ(Kesmo("verificar " + Comillas(c) + " -c SELLO -d 3").estado, 0);
}

// Clave() is not called, so the key path from SetUp holds no file.
TEST_F(KesmoCli, SinClaveNadaSeSella) {
    const std::string c = Contenedor();
    const auto antes = comun::LeerBytes(c);
    // The error names the missing key file, not the container.
    UnaLinea(Kesmo("firmar " + Comillas(c)), clave_, "signing key");
    // A failed firmar leaves the container byte for byte as it was.
    EXPECT_EQ(comun::LeerBytes(c), antes);
    UnaLinea(Kesmo("verificar " + Comillas(c)), clave_, "signing key");
    // info still describes the seals it cannot check.
    EXPECT_EQ(Kesmo("info " + Comillas(c)).estado, 0);
    // --clave names another key.
    const std::string otra = Ruta("otra.pem");
    // `clave` with a path writes the key there instead of the environment's path.
    ASSERT_EQ(Kesmo("clave --bits 1024 " + Comillas(otra)).estado, 0);
    // --clave takes the place of the path set in KESMOFIRMA_CLAVE.
    EXPECT_EQ(Kesmo("firmar --clave " + Comillas(otra) + " " + Comillas(c)).estado, 0);
    EXPECT_EQ(Kesmo("verificar --clave " + Comillas(otra) + " " + Comillas(c)).estado, 0);
}

// The first `clave` writes the key; a second one refuses, leaving it unchanged.
TEST_F(KesmoCli, ClaveNuncaSobrescribe) {
    const prueba::Resultado r = Kesmo("clave --bits 1024");
    ASSERT_EQ(r.estado, 0) << r.error;
    // The output names the key path it wrote.
    EXPECT_NE(r.salida.find(clave_), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(clave_.c_str(), &st), 0);
    // The key file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int rc = 0;
    // openssl's first line of text output states the key size.
    const std::string bits = comun::Ejecutar("openssl rsa -in " + Comillas(clave_) + " -noout -text 2>/dev/null | head -1", &rc);
    EXPECT_NE(bits.find("1024 bit"), std::string::npos) << bits;
    const auto antes = comun::LeerBytes(clave_);
    // The key already exists, so `clave` refuses with status 1 and names the file.
    UnaLinea(Kesmo("clave"), clave_, "no se sobrescribe");
    EXPECT_EQ(comun::LeerBytes(clave_), antes);
}

}  // namespace
