// Tests of the cash letter library: code lines, writing (refusals, totals,
// atomic), reading any code and framing, every check on a crafted file, the
// round trip through a container, the real files of tests/datos/cheques, the
// TIFFs against tiffdump, tiffinfo and checkit_tiff, and `kesmo remesa`.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KESMORemesa.h"
#include "KSM_Contenedor.h"
#include "KSM_Fichero.h"
#include "KSM_Imagen.h"
#include "KSM_Info.h"
#include "KSM_NotacionMarcaje.h"
#include "KSM_RemesaComprobar.h"
#include "KSM_RemesaEscritor.h"
#include "KSM_RemesaFormato.h"
#include "KSM_RemesaImportar.h"
#include "KSM_RemesaMarcaje.h"
#include "comun/shell.h"
#include "kesmo/kesmo_prueba.h"

namespace fs = std::filesystem;
using namespace remesa;

namespace {

// Profile entries in key=value form that every Escribir call passes to LeerPerfil before its own
// extra entries; PararEnRechazoNoEscribeNada shows that LeerPerfil throws invalid_argument when
// the destination fails RutaValida.
const std::string kPerfil[] = {"destino=011000015", "origen=021000021", "ece=021000021", "fecha_negocio=20260105"};

// One document for Contenedor. An empty linea or importe means that key is not written at all.
// ancho is the front's width in pixels, with the height fixed at 300. reverso_gris adds a second,
// grey JPEG image after the front.
struct DocPrueba {
    std::string linea, importe;
    int ancho = 1201;
    bool reverso_gris = true;
};

// One document as Leer finds it: the data map stored with its first image, and every image of the
// document in container order.
struct DocLeido {
    std::map<std::string, std::string> datos;
    std::vector<std::unique_ptr<KSM_Imagen>> imagenes;
};

// Builds a 1-bit front ancho by 300 with stripes whose phase depends on semilla. With semilla 0,
// pixel (0,0) is set because 0 % 5 == 0, and (7,0) is clear because 1 % 5 != 0. The last column is
// set on every row, so the content reaches the stated width; IdaYVuelta compares pixels up to that
// width.
std::unique_ptr<KSM_Imagen> Anverso(int ancho, int semilla) {
    auto img = std::make_unique<KSM_Imagen>(ancho, 300, 0, 200, 200);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < ancho; ++x)
            if (((x / 7 + y / 5 + semilla) % 5 == 0) || x == ancho - 1) img->EscribirPixel(x, y, 1);
    return img;
}

// Writes a container in which each DocPrueba becomes one document. The front is stored first, then
// the optional back, then the data block. The data block is placed TamanoDatosUsuario bytes before
// the front's offset, which is exactly where Leer looks for it.
void Contenedor(const std::string& ruta, const std::vector<DocPrueba>& docs) {
    KSM_Fichero f;
    f.Abrir(ruta, a_escribir, f_vorn);
    int i = 0;
    for (const DocPrueba& d : docs) {
        f.EmpezarDocumento();
        // i++ gives each document a different stripe seed, so a front swapped between documents
        // would show up in the pixel comparison.
        f.GuardarImagen(*Anverso(d.ancho, i++), mc_ccitt4, 0);
        // Taken right after the front and before the back is saved, so the data block belongs to
        // the front, not to the grey image.
        const long off = f.UltimoOffset();
        if (d.reverso_gris) {
            KSM_ImagenGris g(600, 250, 200, 200);
            for (int y = 0; y < 250; ++y)
                for (int x = 0; x < 600; ++x) g.EscribirPixel(x, y, (x / 20 + y / 20) % 2 ? 230 : 30);
            f.GuardarImagen(g, mc_jpeg, 90);
        }
        KSM_Info info;
        // Keys are left out when empty. Document 4 of Cinco has neither an amount in its line nor
        // an IMPORTE, which is why Crear refuses it with "no amount".
        if (!d.linea.empty()) info.PonDato("CMC7", d.linea);
        if (!d.importe.empty()) info.PonDato("IMPORTE", d.importe);
        f.EscribirDatosIMG(info, off - KSM_Contenedor::TamanoDatosUsuario());
    }
    f.Cerrar();
}

// Walks images by index until DameOffset returns a negative value. An image whose data block
// passes ComprobarDatosIMG starts a new document. One that fails is appended to the previous
// document as its back. The first image is therefore expected to carry a data block.
std::vector<DocLeido> Leer(const std::string& ruta) {
    KSM_Fichero f;
    f.Abrir(ruta, a_leer, f_null);
    std::vector<DocLeido> docs;
    for (long i = 0;; ++i) {
        const long o = f.DameOffset(i);
        if (o < 0) break;
        bool nuevo = true;
        try {
            f.ComprobarDatosIMG(o - KSM_Contenedor::TamanoDatosUsuario());
        } catch (const KSM_Excepcion&) {
            nuevo = false;
        }
        if (nuevo) {
            docs.emplace_back();
            KSM_Info info;
            f.CargarDatosIMG(info, o - KSM_Contenedor::TamanoDatosUsuario());
            docs.back().datos = info.Datos();
        }
        docs.back().imagenes.push_back(f.LeerImagen(o));
    }
    return docs;
}

// The stored line in the device-independent notation, from a readable form:
// T transit, U on-us, A amount, D dash.
std::string L(const std::string& s) {
    // Starts with the E13B font mark, then maps each letter to its symbol; digits, blanks and
    // other characters pass unchanged. For example, L("T1U") gives the font mark, the transit
    // symbol, '1' and the on-us symbol.
    std::string r(1, KSM_MARCAJE_FUENTE_E13B);
    for (char c : s)
        r += c == 'T' ? KSM_E13B_TRANSITO : c == 'U' ? KSM_E13B_CUENTA : c == 'A' ? KSM_E13B_IMPORTE : c == 'D' ? KSM_E13B_GUION : c;
    return r;
}

// A CMC-7 line as the capture stores it.
const std::string kCmc7 = std::string(1, KSM_MARCAJE_FUENTE_CMC7) + KSM_CMC7_S1 + "00491501" + KSM_CMC7_S2 +
                          "0100123463" + KSM_CMC7_S3 + "0001" + KSM_CMC7_S5;

// A prefixed ASCII file as records, and back.
std::vector<std::string> Registros(const std::vector<uint8_t>& b) {
    // Each record is preceded by a 4-byte big-endian length. The bytes 00 00 00 50 mean an 80-byte
    // record follows, and p then advances by 84. The loop stops when fewer than 4 bytes remain, so
    // a trailing fragment shorter than a prefix is dropped.
    std::vector<std::string> r;
    for (size_t p = 0; p + 4 <= b.size();) {
        const size_t n = size_t(b[p]) << 24 | size_t(b[p + 1]) << 16 | size_t(b[p + 2]) << 8 | b[p + 3];
        r.emplace_back(reinterpret_cast<const char*>(b.data() + p + 4), n);
        p += 4 + n;
    }
    return r;
}
// Inverse of Registros: writes each record's size as 4 big-endian bytes, then the record.
// Registros(Unir(r)) returns r.
std::vector<uint8_t> Unir(const std::vector<std::string>& r) {
    std::vector<uint8_t> b;
    for (const std::string& s : r) {
        const size_t n = s.size();
        b.insert(b.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}
// Returns the index of the cual-th record (0-based) whose first two characters are tipo. Because
// of the &&, cual is only decremented on matching records, so Indice(r, "50", 1) is the second
// type 50 record. If none matches, a failure is recorded and 0 is returned.
size_t Indice(const std::vector<std::string>& r, const std::string& tipo, int cual = 0) {
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i].compare(0, 2, tipo) == 0 && cual-- == 0) return i;
    ADD_FAILURE() << "no record " << tipo;
    return 0;
}
// Looks the field up by the record's type and the field name. It asserts that the value has the
// field's exact length, so the record keeps its size. It then overwrites the field at its 1-based
// position. If an ASSERT fails, only this helper returns; the test goes on.
void PonerCampo(std::string& registro, const char* nombre, const std::string& valor) {
    const remesa::Campo* c = BuscarCampo(registro.substr(0, 2), nombre);
    ASSERT_NE(c, nullptr) << nombre;
    ASSERT_EQ(valor.size(), size_t(c->largo)) << nombre;
    registro.replace(size_t(c->posicion - 1), valor.size(), valor);
}
// Offset of the image inside a record 52 of this library (no key, no signature).
constexpr size_t kImagen52 = kLargoFijo52 + 5 + 7;

// Each test gets its own temporary folder, dir_. Ruta builds paths inside it, so files from one
// test never reach another.
class Remesa : public ::testing::Test {
protected:
    std::string Ruta(const std::string& n) const { return (dir_ / n).string(); }
    // The profile is kPerfil followed by extra. parar sets parar_en_rechazo, and each warning line
    // from Crear is appended to avisos when a vector is given.
    ResultadoCrear Escribir(const std::string& cont, const std::string& salida, std::vector<std::string> extra = {},
                            bool parar = false, std::vector<std::string>* avisos = nullptr) {
        OpcionesCrear o;
        std::vector<std::string> a(std::begin(kPerfil), std::end(kPerfil));
        a.insert(a.end(), extra.begin(), extra.end());
        o.perfil = LeerPerfil("", a);
        o.parar_en_rechazo = parar;
        return Crear(cont, salida, o, [&](const std::string& l) {
            if (avisos) avisos->push_back(l);
        });
    }
    // Five documents: amount in the line, amount as IMPORTE, business cheque
    // with auxiliary on-us and EPC, and two refused (no amount, CMC-7).
    std::vector<DocPrueba> Cinco() const {
        return {{L("T021000021T123456789U0042A0000012345A"), "", 1201, true},
                {L("T122000661T1211D1234D56789U"), "10000", 1200, false},
                {L("U004711U5T011000015T4000123456U"), "250", 1203, true},
                {L("T021000021T99U1"), "", 1201, true},
                {kCmc7, "500", 1201, true}};
    }
    comun::CarpetaTemporal dir_;
};

// Each line goes through Analizar. The indicator is always compared; route and account are
// compared only when a case gives them. An accepted line must rebuild through Reconstruir to
// itself without blanks, with the amount included only when the case has one. A refused line must
// come with a reason.
TEST(RemesaMarcaje, LineasYCampos) {
    struct Caso {
        std::string linea;
        bool bien;
        std::string aux, epc, ruta, cuenta, importe;
        char micr;
    };
    // The expected route is the first eight digits of the transit field: 021000021 gives 02100002.
    // The on-us field is split at the on-us symbol into account/remainder: 123456789U0042 gives
    // 123456789/0042, and a line ending in U gives 4000123456/. Dashes come back as '-'.
    const Caso casos[] = {
        {L("T021000021T123456789U0042A0000012345A"), true, "", "", "02100002", "123456789/0042", "0000012345", '1'},
        {L("U004711U5T011000015T4000123456U"), true, "004711", "5", "01100001", "4000123456/", "", '1'},
        {L("T122000661T 1211D1234D56789U"), true, "", "", "12200066", "1211-1234-56789/", "", '1'},
        {L("T021000022T1U2"), false, "", "", "02100002", "1/2", "", '3'},        // check digit
        {L("T0210") + KSM_MARCAJE_ILEGIBLE + L("0021T1U2").substr(1), false, "", "", "0210*002", "1/2", "", '3'},        // unreadable
        {L("T02100002T1U2"), false, "", "", "", "", "", '4'},                    // eight digits
        {"", false, "", "", "", "", "", '4'},
        {kCmc7, false, "", "", "", "", "", '4'},
        {L("T021000021T1U2A12A"), false, "", "", "02100002", "1/2", "", '4'},     // short amount
    };
    for (const Caso& c : casos) {
        CamposMicr m;
        std::string motivo;
        EXPECT_EQ(Analizar(c.linea, m, motivo), c.bien) << c.linea << " " << motivo;
        EXPECT_EQ(m.indicador_micr, c.micr) << c.linea;
        if (!c.ruta.empty()) {
            EXPECT_EQ(m.ruta, c.ruta) << c.linea;
            EXPECT_EQ(m.cuenta, c.cuenta) << c.linea;
        }
        if (c.bien) {
            EXPECT_EQ(m.auxiliar, c.aux);
            EXPECT_EQ(m.epc, c.epc);
            EXPECT_EQ(m.importe, c.importe);
            std::string sin_blancos = c.linea;
            std::erase(sin_blancos, ' ');
            // The blank in the third case is removed before this comparison, because Reconstruir
            // does not restore it.
            EXPECT_EQ(Reconstruir(m, !c.importe.empty()), sin_blancos);
        } else {
            EXPECT_FALSE(motivo.empty());
        }
    }
    // The eight digits of the third case's route give check digit 1, matching the final 1 of
    // 122000661. Changing the last digit of a valid route makes RutaValida fail.
    EXPECT_EQ(DigitoControl("12200066"), 1);
    EXPECT_TRUE(RutaValida("011000015"));
    EXPECT_FALSE(RutaValida("011000016"));
}

// Refused documents are named and left out; the totals are those of the
// others; the file checks clean; EBCDIC by default.
TEST_F(Remesa, EscribeLosAceptadosConSusTotales) {
    // Five images come from two documents with backs plus one without (2 + 1 + 2). The amount is
    // 12345 + 10000 + 250 = 12595. Documents 4 and 5 each produce one warning.
    Contenedor(Ruta("lote.img"), Cinco());
    std::vector<std::string> avisos;
    const ResultadoCrear r = Escribir(Ruta("lote.img"), Ruta("lote.x937"), {}, false, &avisos);
    EXPECT_EQ(r.items, 3);
    EXPECT_EQ(r.imagenes, 5);
    EXPECT_EQ(r.rechazados, 2);
    EXPECT_EQ(r.importe, 12345 + 10000 + 250);
    ASSERT_EQ(avisos.size(), 2u);
    EXPECT_NE(avisos[0].find("document 4"), std::string::npos) << avisos[0];
    EXPECT_NE(avisos[0].find("no amount"), std::string::npos) << avisos[0];
    EXPECT_NE(avisos[1].find("document 5"), std::string::npos);
    EXPECT_NE(avisos[1].find("CMC-7"), std::string::npos);
    const auto b = comun::LeerBytes(Ruta("lote.x937"));
    ASSERT_GT(b.size(), 6u);
    // Bytes 0 to 3 are the first record's length prefix, so bytes 4 and 5 are its type.
    EXPECT_EQ(b[4], 0xF0);  // "01" in EBCDIC
    EXPECT_EQ(b[5], 0xF1);
    const Informe inf = ComprobarFichero(Ruta("lote.x937"));
    EXPECT_EQ(inf.Errores(), 0);
    // Every finding, warning or error, fails here, so the written file must draw no remark at all.
    for (const Hallazgo& h : inf.hallazgos) ADD_FAILURE() << h.registro << " " << h.campo << ": " << h.mensaje;
    EXPECT_TRUE(inf.contenido.ebcdic);
    EXPECT_EQ(inf.contenido.items, 3);
    EXPECT_EQ(inf.contenido.imagenes, 5);
    EXPECT_EQ(inf.contenido.importe, r.importe);
    EXPECT_EQ(inf.contenido.registros, r.registros);
    EXPECT_EQ(inf.contenido.nivel, "35");
    // Bundles of two: 01 10 (20 items 70) x2 90 99.
    Escribir(Ruta("lote.img"), Ruta("lotes.x937"), {"por_lote=2", "nivel=03", "addendum_c=si"});
    const Informe dos = ComprobarFichero(Ruta("lotes.x937"));
    EXPECT_EQ(dos.Errores(), 0);
    EXPECT_EQ(dos.contenido.lotes, 2);
    EXPECT_EQ(dos.contenido.nivel, "03");
}

// Stop at the first refusal: no file, an existing one untouched.
TEST_F(Remesa, PararEnRechazoNoEscribeNada) {
    // Stopping at the first refusal makes Crear throw before the old file is touched.
    Contenedor(Ruta("lote.img"), Cinco());
    comun::EscribirBytes(Ruta("viejo.x937"), {'v', 'i', 'e', 'j', 'o'});
    EXPECT_THROW(Escribir(Ruta("lote.img"), Ruta("viejo.x937"), {}, true), std::runtime_error);
    EXPECT_EQ(comun::LeerBytes(Ruta("viejo.x937")), (std::vector<uint8_t>{'v', 'i', 'e', 'j', 'o'}));
    size_t n = 0;
    // The folder should hold only lote.img and viejo.x937, so a count of 2 means no partial or
    // temporary output remains.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_.Ruta())) ++n;
    EXPECT_EQ(n, 2u);  // no temporary left behind
    // The destination's last digit fails RutaValida, as 011000016 does in LineasYCampos.
    EXPECT_THROW(LeerPerfil("", {"destino=011000016", "origen=021000021", "ece=021000021"}), std::invalid_argument);
}

// Container -> cash letter -> container: same fronts (at their real width),
// same code lines; EBCDIC and ASCII files import to the same documents.
TEST_F(Remesa, IdaYVueltaPorUnContenedor) {
    // Both codes are imported, and each import must return the three accepted documents. The
    // imported data must match across codes, and the fronts must match the originals pixel for
    // pixel.
    const auto docs = Cinco();
    Contenedor(Ruta("lote.img"), docs);
    Escribir(Ruta("lote.img"), Ruta("e.x937"));
    Escribir(Ruta("lote.img"), Ruta("a.x937"), {"codigo=ascii"});
    // In ASCII the type "01" starts with the character '0' after the 4-byte prefix.
    EXPECT_EQ(comun::LeerBytes(Ruta("a.x937"))[4], '0');
    EXPECT_EQ(Importar(Ruta("e.x937"), Ruta("e.img"), [](const std::string&) {}), 3);
    EXPECT_EQ(Importar(Ruta("a.x937"), Ruta("a.img"), [](const std::string&) {}), 3);
    const auto e = Leer(Ruta("e.img")), a = Leer(Ruta("a.img"));
    const auto origen = Leer(Ruta("lote.img"));
    ASSERT_EQ(e.size(), 3u);
    ASSERT_EQ(a.size(), 3u);
    const int64_t importes[] = {12345, 10000, 250};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(e[i].datos, a[i].datos);
        EXPECT_EQ(e[i].datos.at("CMC7"), docs[i].linea);
        EXPECT_EQ(e[i].datos.at("IMPORTE"), std::to_string(importes[i]));
        // The sequence number is 15 characters: 14 zeros and then i+1. This holds only while i+1
        // has one digit, which is true for three documents.
        EXPECT_EQ(e[i].datos.at("SECUENCIA"), std::string(14, '0') + std::to_string(i + 1));
        ASSERT_EQ(e[i].imagenes.size(), docs[i].reverso_gris ? 2u : 1u);
        const KSM_Imagen& f0 = *origen[i].imagenes[0];
        const KSM_Imagen& f1 = *e[i].imagenes[0];
        // ancho_corto carries the real width, such as 1203 for the third document, and only that
        // many columns are compared.
        EXPECT_EQ(f1.ancho_corto, docs[i].ancho);
        EXPECT_EQ(f1.Alto(), f0.Alto());
        int distintos = 0;
        for (int y = 0; y < f0.Alto(); ++y)
            for (int x = 0; x < docs[i].ancho; ++x) distintos += f0.LeerPixel(x, y) != f1.LeerPixel(x, y);
        EXPECT_EQ(distintos, 0) << "document " << i + 1;
        for (size_t k = 0; k < e[i].imagenes.size(); ++k) {
            const KSM_Imagen& x = *e[i].imagenes[k];
            const KSM_Imagen& y = *a[i].imagenes[k];
            ASSERT_EQ(x.longitud_datos, y.longitud_datos);
            // Image bytes must be identical whether they came from the EBCDIC or the ASCII file.
            EXPECT_EQ(std::memcmp(x.datos, y.datos, x.longitud_datos), 0);
        }
    }
    // A bad file leaves the container as it was.
    auto r = Registros(comun::LeerBytes(Ruta("a.x937")));
    // A wrong bundle amount makes Importar throw, and a.img, written earlier in this test, must
    // keep its exact bytes.
    PonerCampo(r[Indice(r, "70")], "Bundle Total Amount", "000000000001");
    comun::EscribirBytes(Ruta("malo.x937"), Unir(r));
    const auto antes = comun::LeerBytes(Ruta("a.img"));
    EXPECT_THROW(Importar(Ruta("malo.x937"), Ruta("a.img"), [](const std::string&) {}), std::runtime_error);
    EXPECT_EQ(comun::LeerBytes(Ruta("a.img")), antes);
}

// The written TIFFs: tiffdump shows each profile tag, tiffinfo -D decodes
// them, checkit_tiff passes them with the profile's rules.
TEST_F(Remesa, TiffsDelPerfilSegunHerramientasExternas) {
    Contenedor(Ruta("lote.img"), Cinco());
    Escribir(Ruta("lote.img"), Ruta("lote.x937"));
    // Five TIFFs are expected, one per image of the three items; any warning from Extraer fails
    // the test.
    EXPECT_EQ(Extraer(Ruta("lote.x937"), Ruta("imgs"), [](const std::string& l) { ADD_FAILURE() << l; }), 5);
    const std::string tif = Ruta("imgs/lote_0001_anverso.tif");
    ASSERT_TRUE(fs::exists(tif));
    int rc = 0;
    const std::string d = comun::Ejecutar("tiffdump " + comun::Comillas(tif), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_NE(d.find("<little-endian>"), std::string::npos) << d;
    for (const char* t : {"ImageWidth (256) LONG (4) 1<1201>", "ImageLength (257) LONG (4) 1<300>",
                          "BitsPerSample (258) SHORT (3) 1<1>", "Compression (259) SHORT (3) 1<4>",
                          "Photometric (262) SHORT (3) 1<0>", "FillOrder (266) SHORT (3) 1<1>",
                          "StripOffsets (273) LONG (4) 1<8>", "Orientation (274) SHORT (3) 1<1>",
                          "SamplesPerPixel (277) SHORT (3) 1<1>", "RowsPerStrip (278) LONG (4) 1<300>",
                          "XResolution (282) RATIONAL (5) 1<200>", "YResolution (283) RATIONAL (5) 1<200>",
                          "ResolutionUnit (296) SHORT (3) 1<2>", "next 0"})
        EXPECT_NE(d.find(t), std::string::npos) << t << "\n" << d;
    // Tags in ascending order, as tiffdump lists them in file order.
    int anterior = 0;
    // Reads the number after each " (" and skips values below 250, such as the type codes (3), (4)
    // and (5). For example, "ImageWidth (256) LONG (4)" yields 256, then 4 is skipped. Each
    // remaining tag must be greater than the one before it.
    for (size_t p = d.find(" ("); p != std::string::npos; p = d.find(" (", p + 1)) {
        const int tag = std::atoi(d.c_str() + p + 2);
        if (tag < 250) continue;
        EXPECT_GT(tag, anterior);
        anterior = tag;
    }
    std::string info = comun::Ejecutar("tiffinfo -D " + comun::Comillas(tif) + " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << info;
    // "rror" matches both "Error" and "error" in tiffinfo's output.
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    // checkit_tiff runs only when installed at that path; otherwise the test records a failure
    // instead of passing silently.
    if (fs::exists("/usr/bin/checkit_tiff")) {
        for (const char* n : {"imgs/lote_0001_anverso.tif", "imgs/lote_0001_reverso.tif", "imgs/lote_0003_anverso.tif"}) {
            const std::string c = comun::Ejecutar(std::string("checkit_tiff ") + REGLAS_PERFIL + " " +
                                                      comun::Comillas(Ruta(n)) + " 2>&1", &rc);
            EXPECT_EQ(rc, 0) << n << "\n" << c;
        }
    } else {
        ADD_FAILURE() << "checkit_tiff missing (herramientas/instalar_dependencias.sh installs it)";
    }
}

// Each check trips on its crafted file, with record, type and field named.
TEST_F(Remesa, CadaComprobacionConSuFicheroManipulado) {
    Contenedor(Ruta("lote.img"), Cinco());
    Escribir(Ruta("lote.img"), Ruta("a.x937"), {"codigo=ascii"});
    const auto bueno = Registros(comun::LeerBytes(Ruta("a.x937")));
    struct Caso {
        const char* que;
        std::function<void(std::vector<std::string>&)> cambiar;
        std::string tipo, campo;
        bool truncar = false;
    };
    // Patches a little-endian TIFF inside the first type 52 record. It reads the IFD offset from
    // header bytes 4 to 7 and the entry count from the two bytes at that offset. Each 12-byte
    // entry holds its tag in bytes 0 and 1 and its value or offset from byte 8. Only bytes 8 and 9
    // are written, so valor must fit in 16 bits. For a RATIONAL tag such as 282 those bytes are an
    // offset, so the patch moves where the value is read from.
    auto tiff = [](std::vector<std::string>& r, uint16_t tag, uint32_t valor) {
        std::string& s = r[Indice(r, "52")];
        const size_t t = kImagen52;
        const uint32_t ifd = uint8_t(s[t + 4]) | uint8_t(s[t + 5]) << 8 | uint8_t(s[t + 6]) << 16 | uint32_t(uint8_t(s[t + 7])) << 24;
        const int n = uint8_t(s[t + ifd]) | uint8_t(s[t + ifd + 1]) << 8;
        for (int i = 0; i < n; ++i) {
            const size_t e = t + ifd + 2 + size_t(i) * 12;
            if ((uint8_t(s[e]) | uint8_t(s[e + 1]) << 8) == tag) {
                s[e + 8] = char(valor & 0xFF);
                s[e + 9] = char(valor >> 8);
            }
        }
    };
    const std::vector<Caso> casos = {
        {"50 50 52 52", [](auto& r) { std::swap(r[Indice(r, "52")], r[Indice(r, "50", 1)]); }, "50", "Record Type"},
        {"70 count", [](auto& r) { PonerCampo(r[Indice(r, "70")], "Items Within Bundle Count", "0002"); }, "70", "Items Within Bundle Count"},
        {"70 amount", [](auto& r) { PonerCampo(r[Indice(r, "70")], "Bundle Total Amount", "000000000001"); }, "70", "Bundle Total Amount"},
        {"70 images", [](auto& r) { PonerCampo(r[Indice(r, "70")], "Images Within Bundle Count", "00009"); }, "70", "Images Within Bundle Count"},
        {"90 amount", [](auto& r) { PonerCampo(r[Indice(r, "90")], "Cash Letter Total Amount", "00000000000001"); }, "90", "Cash Letter Total Amount"},
        {"99 records", [](auto& r) { PonerCampo(r[Indice(r, "99")], "Total Record Count", "00000099"); }, "99", "Total Record Count"},
        {"99 items", [](auto& r) { PonerCampo(r[Indice(r, "99")], "Total Item Count", "00000007"); }, "99", "Total Item Count"},
        {"50 size", [](auto& r) { PonerCampo(r[Indice(r, "50")], "Image View Data Size", "0000001"); }, "52", "Image View Data Size"},
        {"52 sequence", [](auto& r) { PonerCampo(r[Indice(r, "52")], "ECE Institution Item Sequence Number", "000000000000009"); }, "52", "ECE Institution Item Sequence Number"},
        {"25 routing", [](auto& r) { PonerCampo(r[Indice(r, "25")], "Payor Bank Routing Number Check Digit", "7"); }, "25", "Payor Bank Routing Number Check Digit"},
        {"01 routing", [](auto& r) { PonerCampo(r[0], "Immediate Origin Routing Number", "021000022"); }, "01", "Immediate Origin Routing Number"},
        {"addenda count", [](auto& r) { PonerCampo(r[Indice(r, "25")], "Check Detail Record Addendum Count", "02"); }, "25", "Check Detail Record Addendum Count"},
        {"no 99", [](auto& r) { r.pop_back(); }, "99", "Record Type"},
        {"no 70", [](auto& r) { r.erase(r.begin() + std::ptrdiff_t(Indice(r, "70"))); }, "90", "Record Type"},
        {"52 without 50", [](auto& r) { r.erase(r.begin() + std::ptrdiff_t(Indice(r, "50"))); }, "52", "Record Type"},
        {"cut", [](auto&) {}, "", "Record Length", true},
        {"compression", [&](auto& r) { tiff(r, 259, 3); }, "52", "Image Data: Compression"},
        {"photometric", [&](auto& r) { tiff(r, 262, 1); }, "52", "Image Data: PhotometricInterpretation"},
        {"resolution", [&](auto& r) { tiff(r, 282, 0x7FFF); }, "52", "Image Data: TIFF tag 282"},
        {"rows", [&](auto& r) { tiff(r, 257, 301); tiff(r, 278, 301); }, "52", "Image Data: StripByteCounts"},
        {"fewer rows", [&](auto& r) { tiff(r, 257, 299); tiff(r, 278, 299); }, "52", "Image Data: ImageLength"},
        {"rows per strip", [&](auto& r) { tiff(r, 278, 150); }, "52", "Image Data: RowsPerStrip"},
    };
    // Each case starts from a copy of the good records. truncar drops the last 1000 bytes so the
    // final record's length no longer fits. A case passes when some error has the expected type
    // and a field that starts with the expected name, since rfind(..., 0) == 0 is a prefix test.
    // That error must also carry a record number of at least 1 and a non-negative offset.
    for (const Caso& c : casos) {
        auto r = bueno;
        c.cambiar(r);
        auto b = Unir(r);
        if (c.truncar) b.resize(b.size() - 1000);
        comun::EscribirBytes(Ruta("m.x937"), b);
        const Informe inf = ComprobarFichero(Ruta("m.x937"));
        bool visto = false;
        std::string todos;
        for (const Hallazgo& h : inf.hallazgos) {
            todos += h.tipo + " " + h.campo + ": " + h.mensaje + "\n";
            if (h.error && h.tipo == c.tipo && h.campo.rfind(c.campo, 0) == 0) {
                visto = true;
                EXPECT_GT(h.registro, 0) << c.que;
                EXPECT_GE(h.offset, 0) << c.que;
            }
        }
        EXPECT_TRUE(visto) << c.que << ":\n" << todos;
    }
    // The untouched file is still clean, so every error above comes from its case's change.
    EXPECT_EQ(ComprobarFichero(Ruta("a.x937")).Errores(), 0);
}

// The real files: both codes read to the same content, check without
// errors (their missing optional TIFF tags are warnings) and import.
TEST_F(Remesa, FicherosReales) {
    std::vector<std::map<std::string, std::string>> datos;
    for (const char* n : {"cheques/remesa-ascii.x937", "cheques/remesa-ebcdic.x937"}) {
        // Each real file holds 12 records: one item with two images and 10000 in amount. Both
        // codes must give these same totals.
        const Informe inf = ComprobarFichero(prueba::Datos(n));
        EXPECT_EQ(inf.Errores(), 0) << n;
        for (const Hallazgo& h : inf.hallazgos)
            if (h.error) ADD_FAILURE() << n << " " << h.registro << " " << h.campo << ": " << h.mensaje;
        EXPECT_EQ(inf.contenido.items, 1);
        EXPECT_EQ(inf.contenido.imagenes, 2);
        EXPECT_EQ(inf.contenido.importe, 10000);
        EXPECT_EQ(inf.contenido.registros, 12);
        // The container is named after the file's stem, so the ASCII and EBCDIC imports do not
        // overwrite each other.
        const std::string c = Ruta(fs::path(n).stem().string() + ".img");
        EXPECT_EQ(Importar(prueba::Datos(n), c, [](const std::string&) {}), 1);
        const auto docs = Leer(c);
        ASSERT_EQ(docs.size(), 1u);
        ASSERT_EQ(docs[0].imagenes.size(), 2u);
        EXPECT_EQ(docs[0].imagenes[0]->ancho_corto, 1200);
        EXPECT_EQ(docs[0].imagenes[0]->Alto(), 550);
        datos.push_back(docs[0].datos);
    }
    EXPECT_EQ(datos[0], datos[1]);
    EXPECT_EQ(datos[0].at("CMC7"), L("T122000661T1211D1234D56789U"));
    EXPECT_EQ(datos[0].at("IMPORTE"), "10000");
    // The sequence number is taken from the file, not generated as in IdaYVuelta.
    EXPECT_EQ(datos[0].at("SECUENCIA"), "000000029001104");
    // Without length prefixes, one record a line: the same content.
    std::vector<uint8_t> lineas;
    // Strips each length prefix and ends each record with a newline. ComprobarFichero must then
    // detect the missing prefix and still find the same totals.
    for (const std::string& s : Registros(comun::LeerBytes(prueba::Datos("cheques/remesa-ascii.x937")))) {
        lineas.insert(lineas.end(), s.begin(), s.end());
        lineas.push_back('\n');
    }
    comun::EscribirBytes(Ruta("lineas.x937"), lineas);
    const Informe l = ComprobarFichero(Ruta("lineas.x937"));
    EXPECT_FALSE(l.contenido.prefijo);
    EXPECT_EQ(l.Errores(), 0);
    EXPECT_EQ(l.contenido.importe, 10000);
    EXPECT_EQ(l.contenido.registros, 12);
}

// The command: crear, comprobar (text and JSON, exit status), importar, extraer.
TEST_F(Remesa, Orden) {
    Contenedor(Ruta("lote.img"), Cinco());
    // The empty write is immediately replaced by the real profile on the next line.
    comun::EscribirBytes(Ruta("p.ini"), std::vector<uint8_t>{});
    // The "; comment" after origen must be ignored by the profile reader, or the files written
    // below would fail their checks.
    std::string ini = "[remesa]\ndestino = 011000015\norigen = 021000021 ; comment\nece = 021000021\nmodo = P\n";
    comun::EscribirBytes(Ruta("p.ini"), std::vector<uint8_t>(ini.begin(), ini.end()));
    using comun::Comillas;
    // -d 1-3 keeps only the accepted documents, so the command succeeds and reports 3 items with 5
    // images.
    auto r = prueba::Kesmo("remesa crear " + Comillas(Ruta("lote.img")) + " -o " + Comillas(Ruta("l.x937")) +
                           " --perfil " + Comillas(Ruta("p.ini")) + " -d 1-3 --ascii");
    EXPECT_EQ(r.estado, 0) << r.error;
    EXPECT_NE(r.salida.find("3 items (5 images)"), std::string::npos) << r.salida;
    // Without -d, document 4 is refused and the exit status is 1. The file is still written, since
    // comprobar reads t.x937 below as EBCDIC.
    r = prueba::Kesmo("remesa crear " + Comillas(Ruta("lote.img")) + " -o " + Comillas(Ruta("t.x937")) + " --perfil " +
                      Comillas(Ruta("p.ini")));
    EXPECT_EQ(r.estado, 1);
    EXPECT_NE(r.error.find("document 4 (offset"), std::string::npos) << r.error;
    // Two files give two JSON objects, in the order given on the command line.
    r = prueba::Kesmo("remesa comprobar --json " + Comillas(Ruta("l.x937")) + " " + Comillas(Ruta("t.x937")));
    EXPECT_EQ(r.estado, 0) << r.error;
    const auto j = prueba::Json(r.salida);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0]["code"], "ASCII");
    EXPECT_EQ(j[1]["code"], "EBCDIC");
    EXPECT_EQ(j[0]["items"], 3);
    EXPECT_EQ(j[0]["errors"], 0);
    auto m = Registros(comun::LeerBytes(Ruta("l.x937")));
    // The 90 record is the one before the final 99, so with records numbered from 1 its number is
    // m.size() - 1, which the message must name.
    PonerCampo(m[Indice(m, "90")], "Items Within Cash Letter Count", "00000004");
    comun::EscribirBytes(Ruta("m.x937"), Unir(m));
    r = prueba::Kesmo("remesa comprobar " + Comillas(Ruta("m.x937")));
    EXPECT_EQ(r.estado, 1);
    EXPECT_NE(r.salida.find("error: record " + std::to_string(m.size() - 1)), std::string::npos) << r.salida;
    EXPECT_NE(r.salida.find("Items Within Cash Letter Count"), std::string::npos) << r.salida;
    r = prueba::Kesmo("remesa importar " + Comillas(Ruta("l.x937")) + " -o " + Comillas(Ruta("i.img")));
    EXPECT_EQ(r.estado, 0) << r.error;
    EXPECT_EQ(Leer(Ruta("i.img")).size(), 3u);
    r = prueba::Kesmo("remesa extraer " + Comillas(Ruta("l.x937")) + " -o " + Comillas(Ruta("x")));
    EXPECT_EQ(r.estado, 0) << r.error;
    // Extracted files are named from the input's stem plus the four-digit document number.
    EXPECT_TRUE(fs::exists(Ruta("x/l_0003_anverso.tif")));
    // The C API on a missing file.
    EXPECT_EQ(KESMOREMESA_Comprobar(Ruta("no.x937").c_str(), nullptr, nullptr, nullptr), KESMOREMESA_ERROR_FICHERO);
    EXPECT_NE(std::string(KESMOREMESA_UltimoError()).find("no.x937"), std::string::npos);
}

}  // namespace
