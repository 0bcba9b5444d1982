// The two seals through `kesmo`: firmar writes both, clave --publica the
// public key (read back by openssl), verificar --publica checks with nothing
// secret; verificar's state and exit status for each kind of document
// (text and JSON); damaged containers refused by verificar, firmar,
// exportar and importar; exportar of a corrupt record; importar of a JPEG
// whose data are damaged and of bilevel TIFFs that are uncompressed or
// PackBits (made with tiffcp), stored as Group 4 and read back by
// ImageMagick with the original's pixels.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KESMOFirma.h"
#include "comun/shell.h"
#include "kesmo_prueba.h"

namespace {

namespace fs = std::filesystem;
using comun::Comillas;
using prueba::Datos;
using prueba::Json;
using prueba::Kesmo;
using Bytes = std::vector<uint8_t>;

class Sellos : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* k = std::getenv("KESMOFIRMA_CLAVE")) anterior_ = k;
        clave_ = Ruta("firma.pem");
        ::setenv("KESMOFIRMA_CLAVE", clave_.c_str(), 1);
        c_ = Ruta("c.img");
        ASSERT_EQ(Kesmo("importar " + Comillas(c_) + " " + Comillas(Datos("scans/form1.tif")) + " " +
                        Comillas(Datos("scans/w91frag.jpg")))
                      .estado,
                  0);
        ASSERT_EQ(Kesmo("importar --pares " + Comillas(c_) + " " + Comillas(Datos("scans/lucasta.047.jpg")) + " " +
                        Comillas(Datos("scans/w91frag.jpg")))
                      .estado,
                  0);
        ASSERT_EQ(Kesmo("clave --bits 1024").estado, 0);
        const nlohmann::json j = Json(Kesmo("info --json " + Comillas(c_)).salida);
        for (const auto& d : j[0]["documents"]) {
            offsets_.push_back(d["offset"].get<long>());
            imagenes_.push_back(d["images"]);
        }
        ASSERT_EQ(offsets_.size(), 3u);
    }
    void TearDown() override {
        if (anterior_.empty())
            ::unsetenv("KESMOFIRMA_CLAVE");
        else
            ::setenv("KESMOFIRMA_CLAVE", anterior_.c_str(), 1);
    }
    std::string Ruta(const std::string& nombre) const { return (dir_ / nombre).string(); }
    void Cambiar(const std::string& ruta, size_t pos, uint8_t mascara) {
        Bytes b = comun::LeerBytes(ruta);
        b.at(pos) ^= mascara;
        comun::EscribirBytes(ruta, b);
    }
    std::string Cortado(const std::string& nombre, size_t menos) {
        const Bytes b = comun::LeerBytes(c_);
        const std::string r = Ruta(nombre);
        comun::EscribirBytes(r, Bytes(b.begin(), b.end() - long(menos)));
        return r;
    }

    comun::CarpetaTemporal dir_;
    std::string clave_, anterior_, c_;
    std::vector<long> offsets_;
    std::vector<nlohmann::json> imagenes_;
};

// firmar writes both seals; the public key written by clave --publica is an
// Ed25519 key openssl reads; with it alone (no private key anywhere)
// verificar checks every strong seal and says the legacy ones are not
// checked; with the private key it checks both.
TEST_F(Sellos, AmbosSellosYLaClavePublica) {
    const prueba::Resultado f = Kesmo("firmar " + Comillas(c_));
    ASSERT_EQ(f.estado, 0) << f.error;
    EXPECT_EQ(prueba::Lineas(f.salida), 3);
    EXPECT_NE(f.salida.find("sealed front/rear under FIRMA and FIRMA.FUERTE"), std::string::npos) << f.salida;
    const nlohmann::json info = Json(Kesmo("info --json " + Comillas(c_)).salida);
    for (const auto& d : info[0]["documents"]) {
        ASSERT_EQ(d["seals"].size(), 2u) << d;
        EXPECT_EQ(d["seals"][0]["kind"], "legacy");
        EXPECT_EQ(d["seals"][1]["kind"], "strong");
        EXPECT_EQ(d["seals"][1]["verifies"], true);
    }

    const std::string pub = Ruta("publica.pem");
    const prueba::Resultado p = Kesmo("clave --publica " + Comillas(pub));
    ASSERT_EQ(p.estado, 0) << p.error;
    EXPECT_EQ(p.salida.find("new "), std::string::npos) << "the existing key is kept: " << p.salida;
    int rc = -1;
    const std::string texto = comun::Ejecutar("openssl pkey -pubin -in " + Comillas(pub) + " -noout -text", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(texto.find("ED25519 Public-Key"), std::string::npos) << texto;
    EXPECT_EQ(Kesmo("clave --publica " + Comillas(pub)).estado, 1);  // never over a file

    ::setenv("KESMOFIRMA_CLAVE", Ruta("no_existe.pem").c_str(), 1);
    const prueba::Resultado v = Kesmo("verificar --publica " + Comillas(pub) + " " + Comillas(c_));
    EXPECT_EQ(v.estado, 0) << v.error;
    EXPECT_EQ(prueba::Lineas(v.salida), 3) << v.salida;
    EXPECT_NE(v.salida.find("verifies (strong; legacy not checked without the private key)"), std::string::npos)
        << v.salida;
    EXPECT_FALSE(std::filesystem::exists(Ruta("no_existe.pem")));
    ::setenv("KESMOFIRMA_CLAVE", clave_.c_str(), 1);
    const prueba::Resultado w = Kesmo("verificar " + Comillas(c_));
    EXPECT_EQ(w.estado, 0) << w.error;
    EXPECT_NE(w.salida.find("document 3 (offset " + std::to_string(offsets_[2]) +
                            "): seal of the front/rear verifies (strong and legacy)"),
              std::string::npos)
        << w.salida;

    // Another installation's public key: does not verify.
    const std::string otra = Ruta("otra.pem"), otra_pub = Ruta("otra_pub.pem");
    ASSERT_EQ(Kesmo("clave --bits 1024 --publica " + Comillas(otra_pub) + " " + Comillas(otra)).estado, 0);
    const prueba::Resultado x = Kesmo("verificar --publica " + Comillas(otra_pub) + " " + Comillas(c_));
    EXPECT_EQ(x.estado, 1);
    EXPECT_NE(x.error.find("otra clave"), std::string::npos) << x.error;
}

// verificar's state of each kind of document, its line and its exit status:
// every seal verifies (0), weakly sealed by the legacy seal alone (0, and 5
// with --exigir-fuerte), no seal (3), a header field changed that the legacy
// seal does not cover (1), a container cut short (4); mixed, the first of 1,
// 4, 3, 5 wins.
TEST_F(Sellos, EstadosDeVerificar) {
    const long front1 = imagenes_[0][0]["offset"].get<long>();
    struct Caso {
        const char* que;
        std::function<std::string()> preparar;  // the container to check
        int estado;
        std::vector<std::string> estados;  // JSON state of each document
        std::string texto;                 // in the output or the errors
        std::string opciones = {};         // of verificar
    };
    auto firmado = [&](const std::string& nombre) {
        const std::string r = Ruta(nombre);
        fs::copy_file(c_, r);
        EXPECT_EQ(Kesmo("firmar " + Comillas(r)).estado, 0);
        return r;
    };
    auto antiguo = [&](const std::string& nombre) {  // the legacy seal alone
        const std::string r = Ruta(nombre);
        fs::copy_file(c_, r);
        for (long o : offsets_)
            EXPECT_EQ(KSMFirma_FirmarFicheroImagen(r.c_str(), int(o), o == offsets_[2] ? 3 : 1, "FIRMA"), 0);
        return r;
    };
    const std::vector<Caso> casos = {
        {"todos sellados", [&] { return firmado("a.img"); }, 0, {"verifies", "verifies", "verifies"}, "verifies"},
        {"solo el sello antiguo",
         [&] { return antiguo("b.img"); },
         0, {"weak", "weak", "weak"}, "weakly sealed: the legacy seal of the front/rear verifies"},
        {"solo el sello antiguo, exigiendo el fuerte",
         [&] { return antiguo("b2.img"); },
         5, {"weak", "weak", "weak"}, "weakly sealed", "--exigir-fuerte "},
        {"sin sello", [&] { const std::string r = Ruta("s.img"); fs::copy_file(c_, r); return r; }, 3,
         {"no_seal", "no_seal", "no_seal"}, "no seal under FIRMA nor FIRMA.FUERTE"},
        {"resolucion del anverso cambiada",
         [&] {
             const std::string r = firmado("d.img");
             Cambiar(r, size_t(front1) + 56, 0x2C);
             return r;
         },
         1, {"does_not_verify", "verifies", "verifies"}, "strong seal of the front ("},
        {"cortado", [&] { firmado("e.img"); c_ = Ruta("e.img"); return Cortado("e_cortado.img", 1000); }, 4,
         {"verifies", "verifies", "unreadable"}, "damaged or cut short at offset"},
        {"mezcla: uno sin sello, uno debil",
         [&] {
             const std::string r = Ruta("m.img");
             fs::copy_file(c_, r);
             EXPECT_EQ(Kesmo("firmar -d 1 " + Comillas(r)).estado, 0);
             EXPECT_EQ(KSMFirma_FirmarFicheroImagen(r.c_str(), int(offsets_[1]), 1, "FIRMA"), 0);
             return r;
         },
         3, {"verifies", "weak", "no_seal"}, "weakly sealed"},
    };
    const std::string original = c_;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        c_ = original;
        const std::string r = c.preparar();
        const prueba::Resultado t = Kesmo("verificar " + c.opciones + Comillas(r));
        EXPECT_EQ(t.estado, c.estado) << t.salida << t.error;
        EXPECT_NE((t.salida + t.error).find(c.texto), std::string::npos) << t.salida << t.error;
        const prueba::Resultado j = Kesmo("verificar --json " + c.opciones + Comillas(r));
        EXPECT_EQ(j.estado, c.estado);
        const nlohmann::json v = Json(j.salida);
        EXPECT_EQ(v["status"], c.estado);
        ASSERT_EQ(v["documents"].size(), c.estados.size()) << j.salida;
        for (size_t i = 0; i < c.estados.size(); ++i) EXPECT_EQ(v["documents"][i]["state"], c.estados[i]) << i;
    }
}

// A container cut short or damaged is refused by firmar, exportar and
// importar, naming the offset, and left as it was; nothing is written.
TEST_F(Sellos, ContenedorCortadoRechazado) {
    const std::string cortado = Cortado("cortado.img", 1000);
    const Bytes antes = comun::LeerBytes(cortado);
    const std::string out = Ruta("out");
    const std::string dano =
        "kesmo: " + cortado + ": document 3 (offset " + std::to_string(offsets_[2]) + "): damaged or cut short at offset";
    // An append refuses the torn tail before anything else, with its cure.
    const std::string cola = "kesmo: " + cortado + ": ends with an incomplete document at offset ";
    struct Caso {
        std::string orden;
        std::string texto;
    } casos[] = {{"firmar " + Comillas(cortado), dano},
                 {"exportar " + Comillas(cortado) + " -o " + Comillas(out), dano},
                 {"importar " + Comillas(cortado) + " " + Comillas(Datos("scans/w91frag.jpg")), cola},
                 {"verificar " + Comillas(cortado), dano}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.orden);
        const prueba::Resultado r = Kesmo(c.orden);
        EXPECT_NE(r.estado, 0);
        EXPECT_NE(r.error.find(c.texto), std::string::npos) << r.error;
        EXPECT_EQ(comun::LeerBytes(cortado), antes);
    }
    EXPECT_FALSE(fs::exists(out) && !fs::is_empty(out));
    // Garbage after the last record, too.
    const std::string basura = Ruta("basura.img");
    Bytes b = comun::LeerBytes(c_);
    const size_t fin = b.size();
    b.insert(b.end(), {'K', 'E', 'S', 'M', 'O', 'x', 'y'});
    comun::EscribirBytes(basura, b);
    const prueba::Resultado r = Kesmo("firmar " + Comillas(basura));
    EXPECT_EQ(r.estado, 1);
    EXPECT_NE(r.error.find("at offset " + std::to_string(fin) + ": the 7 bytes from there"), std::string::npos) << r.error;
}

// exportar of a document whose record does not decode fails naming it and
// writes no file of it; the other documents are exported.
TEST_F(Sellos, ExportarRegistroCorrupto) {
    struct Caso {
        const char* que;
        size_t doc;
        std::function<void(Bytes&, size_t, size_t)> dano;  // record offset, data length
    } casos[] = {
        {"JPEG con datos cambiados", 1,
         [](Bytes& b, size_t o, size_t n) {
             for (size_t i = o + 66 + n / 3; i < o + 66 + n / 3 + 400; ++i) b[i] = uint8_t(i * 37);
         }},
        {"Group 4 con datos cambiados", 0,
         [](Bytes& b, size_t o, size_t n) {
             for (size_t i = o + 66 + n / 4; i < o + 66 + n / 4 + 64; ++i) b[i] = 0;
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        const std::string r = Ruta("corrupto.img"), out = Ruta(std::string("o_") + char('0' + c.doc));
        Bytes b = comun::LeerBytes(c_);
        const auto& img = imagenes_[c.doc][0];
        c.dano(b, img["offset"].get<size_t>(), img["data_length"].get<size_t>());
        comun::EscribirBytes(r, b);
        const prueba::Resultado e = Kesmo("exportar " + Comillas(r) + " -o " + Comillas(out));
        EXPECT_EQ(e.estado, 1);
        EXPECT_NE(e.error.find("document " + std::to_string(c.doc + 1) + " (offset " + std::to_string(offsets_[c.doc]) +
                               "): image record at offset " + std::to_string(img["offset"].get<long>()) +
                               " cannot be decoded"),
                  std::string::npos)
            << e.error;
        EXPECT_EQ(prueba::Lineas(e.salida), 2) << e.salida;
        for (const auto& f : fs::directory_iterator(out))
            EXPECT_EQ(f.path().filename().string().find("corrupto_000" + std::to_string(c.doc + 1)), std::string::npos)
                << f.path();
        fs::remove(r);
    }
}

// importar decodes first: a JPEG whose header is whole and whose data are
// damaged or cut is refused (exit 1) and nothing reaches the container.
TEST_F(Sellos, ImportarJpegDanado) {
    const Bytes jpeg = comun::LeerBytes(Datos("scans/w91frag.jpg"));
    Bytes cambiado = jpeg;
    for (size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 600; ++i) cambiado[i] = uint8_t(i * 131);
    const Bytes cortado(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2));
    const Bytes antes = comun::LeerBytes(c_);
    for (const auto& [nombre, bytes] : {std::pair{"cambiado.jpg", cambiado}, std::pair{"cortado.jpg", cortado}}) {
        SCOPED_TRACE(nombre);
        const std::string r = Ruta(nombre);
        comun::EscribirBytes(r, bytes);
        int rc = 0;
        comun::Ejecutar("djpeg " + Comillas(r) + " 2>&1 >/dev/null | grep -q -i -e corrupt -e premature", &rc);
        EXPECT_EQ(rc, 0) << "djpeg sees the damage too";
        const prueba::Resultado i = Kesmo("importar " + Comillas(c_) + " " + Comillas(r));
        EXPECT_EQ(i.estado, 1);
        EXPECT_NE(i.error.find("kesmo: " + r + ": cannot be decoded"), std::string::npos) << i.error;
        EXPECT_EQ(comun::LeerBytes(c_), antes);
    }
}

// Bilevel TIFFs uncompressed and PackBits (tiffcp makes them; tiffinfo
// says so) are stored as Group 4: info reads every record, and the exported
// front has the original's pixels by ImageMagick.
TEST_F(Sellos, ImportarTiffSinComprimirYPackBits) {
    for (const char* compresion : {"none", "packbits"}) {
        SCOPED_TRACE(compresion);
        const std::string tif = Ruta(std::string(compresion) + ".tif"), c = Ruta(std::string(compresion) + ".img");
        int rc = -1;
        comun::Ejecutar("tiffcp -c " + std::string(compresion) + " " + Comillas(Datos("scans/form1.tif")) + " " +
                            Comillas(tif),
                        &rc);
        ASSERT_EQ(rc, 0);
        const std::string ti = comun::Ejecutar("tiffinfo " + Comillas(tif) + " 2>&1");
        EXPECT_NE(ti.find(std::string(compresion) == "none" ? "None" : "PackBits"), std::string::npos) << ti;
        const prueba::Resultado i = Kesmo("importar " + Comillas(c) + " " + Comillas(tif));
        ASSERT_EQ(i.estado, 0) << i.error;
        const prueba::Resultado info = Kesmo("info --json " + Comillas(c));
        ASSERT_EQ(info.estado, 0) << info.error;
        const nlohmann::json j = Json(info.salida);
        EXPECT_EQ(j[0]["documents"][0]["images"][0]["compression"], "Group 4");
        const std::string out = Ruta(std::string("x_") + compresion);
        ASSERT_EQ(Kesmo("exportar " + Comillas(c) + " -o " + Comillas(out)).estado, 0);
        const comun::Pnm a = comun::SegunImageMagick(out + "/" + compresion + "_0001_anverso.tif", false);
        const comun::Pnm b = comun::SegunImageMagick(Datos("scans/form1.tif"), false);
        EXPECT_EQ(a.ancho, b.ancho);
        EXPECT_EQ(a.px, b.px);
    }
}

}  // namespace
