// Outputs of `kesmo` that already exist: limpiar and exportar change them
// only when told to (-a, --reemplazar), and never a file of another kind;
// exportar goes on past numbers a container does not hold; exportar then
// importar carries the documents' user data in a side file and says the
// seals are not carried. `kesmo help SUB` and the suggestion for a
// misspelt subcommand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "comun/shell.h"
#include "kesmo_prueba.h"

namespace {

namespace fs = std::filesystem;
using comun::Comillas;
using comun::LeerBytes;
using prueba::Datos;
using prueba::Json;
using prueba::Kesmo;

class Salidas : public ::testing::Test {
protected:
    std::string Ruta(const std::string& nombre) const { return (dir_ / nombre).string(); }
    std::string Limpiar(const std::string& opciones, const std::string& salida, const char* escaneo) {
        return "limpiar -j 1 " + opciones + " -o " + Comillas(salida) + " " + Comillas(Datos(escaneo));
    }
    size_t Documentos(const std::string& c) {
        const prueba::Resultado r = Kesmo("info --json " + Comillas(c));
        EXPECT_EQ(r.estado, 0) << r.error;
        return Json(r.salida)[0]["documents"].size();
    }
    comun::CarpetaTemporal dir_;
};

TEST_F(Salidas, LimpiarNoPisaSinQueSeLePida) {
    const std::string c = Ruta("c.img");
    ASSERT_EQ(Kesmo(Limpiar("", c, "scans/w91frag.jpg")).estado, 0);
    const auto antes = LeerBytes(c);
    // Neither -a nor --reemplazar: refused, the container as it was.
    prueba::Resultado r = Kesmo(Limpiar("", c, "scans/lucasta.047.jpg"));
    EXPECT_EQ(r.estado, 1);
    EXPECT_EQ(r.error, "kesmo: " + c + ": exists; -a appends to it, --reemplazar replaces it; nothing written\n");
    EXPECT_EQ(LeerBytes(c), antes);
    EXPECT_EQ(Kesmo(Limpiar("-a --reemplazar", c, "scans/lucasta.047.jpg")).estado, 2);
    EXPECT_EQ(LeerBytes(c), antes);
    // -a appends, --reemplazar replaces.
    ASSERT_EQ(Kesmo(Limpiar("-a", c, "scans/lucasta.047.jpg")).estado, 0);
    EXPECT_EQ(Documentos(c), 2u);
    ASSERT_EQ(Kesmo(Limpiar("--reemplazar", c, "scans/lucasta.047.jpg")).estado, 0);
    EXPECT_EQ(Documentos(c), 1u);
    // A file that is not a container is never replaced nor appended to.
    const std::string jpg = Ruta("foto.jpg");
    fs::copy_file(Datos("scans/w91frag.jpg"), jpg);
    for (const char* opcion : {"", "-a", "--reemplazar"}) {
        r = Kesmo(Limpiar(opcion, jpg, "scans/lucasta.047.jpg"));
        EXPECT_EQ(r.estado, 1) << opcion;
        EXPECT_EQ(prueba::Lineas(r.error), 1) << r.error;
        EXPECT_EQ(LeerBytes(jpg), LeerBytes(Datos("scans/w91frag.jpg"))) << opcion;
    }
    EXPECT_NE(r.error.find("not a container; left as it is"), std::string::npos) << r.error;
}

TEST_F(Salidas, ExportarNoPisaYSigueConLosQueHay) {
    const std::string c = Ruta("c.img");
    for (const char* f : {"scans/form1.tif", "scans/w91frag.jpg", "scans/lucasta.047.jpg"})
        ASSERT_EQ(Kesmo("importar " + Comillas(c) + " " + Comillas(Datos(f))).estado, 0);
    // 2-5 of three documents: 2 and 3 exported, 4 and 5 named on one line, status 1.
    const std::string out = Ruta("out");
    prueba::Resultado r = Kesmo("exportar " + Comillas(c) + " -d 2-5 -o " + Comillas(out));
    EXPECT_EQ(r.estado, 1);
    EXPECT_EQ(r.error, "kesmo: " + c + ": no document 4-5 (it holds 3); the others are exported\n");
    EXPECT_EQ(prueba::Lineas(r.salida), 2) << r.salida;
    EXPECT_EQ(LeerBytes(out + "/c_0002_anverso.jpg"), LeerBytes(Datos("scans/w91frag.jpg")));
    EXPECT_EQ(LeerBytes(out + "/c_0003_anverso.jpg"), LeerBytes(Datos("scans/lucasta.047.jpg")));
    EXPECT_FALSE(fs::exists(out + "/c_0001_anverso.tif"));
    r = Kesmo("exportar " + Comillas(c) + " -d 7,9- -o " + Comillas(out));
    EXPECT_EQ(r.estado, 1);
    EXPECT_NE(r.error.find("no document 7,9- (it holds 3)"), std::string::npos) << r.error;
    // Documents 2 and 3 have files now (one of them changed since): both
    // refused, their files left alone; document 1 written.
    const std::string otro = out + "/c_0003_anverso.jpg";
    comun::EscribirBytes(otro, {'n', 'o'});
    r = Kesmo("exportar " + Comillas(c) + " -o " + Comillas(out));
    EXPECT_EQ(r.estado, 1);
    EXPECT_EQ(prueba::Lineas(r.error), 2) << r.error;
    for (const char* n : {"2", "3"})
        EXPECT_NE(r.error.find("kesmo: " + out + "/c_000" + n + "_anverso.jpg: exists; document " + n +
                               " not exported (--reemplazar replaces"),
                  std::string::npos)
            << r.error;
    EXPECT_EQ(LeerBytes(otro), std::vector<uint8_t>({'n', 'o'}));
    EXPECT_TRUE(fs::exists(out + "/c_0001_anverso.tif"));
    // --reemplazar replaces them.
    r = Kesmo("exportar " + Comillas(c) + " --reemplazar -o " + Comillas(out));
    EXPECT_EQ(r.estado, 0) << r.error;
    EXPECT_EQ(LeerBytes(otro), LeerBytes(Datos("scans/lucasta.047.jpg")));
}

TEST_F(Salidas, ExportarEImportarLlevanLosDatosNoLosSellos) {
    const std::string c = Ruta("c.img"), clave = Ruta("clave.pem");
    ASSERT_EQ(Kesmo("clave --bits 1024 " + Comillas(clave)).estado, 0);
    ASSERT_EQ(Kesmo(Limpiar("", c, "scans/w91frag.jpg")).estado, 0);  // ORIGEN w91frag.jpg
    ASSERT_EQ(Kesmo("firmar --clave " + Comillas(clave) + " " + Comillas(c)).estado, 0);
    const nlohmann::json sellado = Json(Kesmo("info --json --clave " + Comillas(clave) + " " + Comillas(c)).salida);
    EXPECT_EQ(sellado[0]["documents"][0]["seal_state"], "verifies");
    for (const char* formato : {"separado", "tiff"}) {
        SCOPED_TRACE(formato);
        const std::string out = Ruta(std::string("out-") + formato);
        const prueba::Resultado r =
            Kesmo("exportar -f " + std::string(formato) + " " + Comillas(c) + " -o " + Comillas(out));
        ASSERT_EQ(r.estado, 0) << r.error;
        EXPECT_NE(r.salida.find(out + "/c_0001.json"), std::string::npos) << r.salida;
        EXPECT_NE(r.salida.find("seal FIRMA, FIRMA.FUERTE not carried"), std::string::npos) << r.salida;
        const nlohmann::json lado = Json(comun::Ejecutar("cat " + Comillas(out + "/c_0001.json")));
        EXPECT_EQ(lado["datos"], nlohmann::json({{"ORIGEN", "w91frag.jpg"}})) << lado;
        // Imported back: the user data again, no seal.
        const std::string nuevo = out + "/nuevo.img";
        const std::string fichero = out + (std::string(formato) == "tiff" ? "/c_0001.tif" : "/c_0001_anverso.tif");
        const prueba::Resultado i = Kesmo("importar " + Comillas(nuevo) + " " + Comillas(fichero));
        ASSERT_EQ(i.estado, 0) << i.error;
        EXPECT_NE(i.salida.find("user data of " + out + "/c_0001.json"), std::string::npos) << i.salida;
        const nlohmann::json info = Json(Kesmo("info --json " + Comillas(nuevo)).salida);
        EXPECT_EQ(info[0]["documents"][0]["user_data"], nlohmann::json({{"ORIGEN", "w91frag.jpg"}}));
        EXPECT_TRUE(info[0]["documents"][0]["seals"].empty());
        EXPECT_EQ(info[0]["documents"][0]["seal_state"], "no_seal");
    }
    // A side file that is not one: the file is refused, nothing imported.
    const std::string malo = Ruta("malo.tif");
    fs::copy_file(Datos("scans/form1.tif"), malo);
    comun::EscribirBytes(Ruta("malo.json"), {'[', ']'});
    const prueba::Resultado r = Kesmo("importar " + Comillas(Ruta("m.img")) + " " + Comillas(malo));
    EXPECT_EQ(r.estado, 1);
    EXPECT_NE(r.error.find("kesmo: " + Ruta("malo.json") + ": user data: not a side file"), std::string::npos)
        << r.error;
    EXPECT_FALSE(fs::exists(Ruta("m.img")));
}

// kesmo help SUB is SUB's help; a misspelt subcommand names the closest one.
TEST_F(Salidas, AyudaYSugerencias) {
    for (const char* sub : {"exportar", "limpiar", "verificar"}) {
        const prueba::Resultado r = Kesmo(std::string("help ") + sub);
        EXPECT_EQ(r.estado, 0) << r.error;
        EXPECT_EQ(r.salida, Kesmo(std::string(sub) + " --help").salida) << sub;
    }
    EXPECT_EQ(Kesmo("help").salida, Kesmo("--help").salida);
    struct Caso {
        const char* orden;
        const char* sugerido;
    } casos[] = {{"exportr c.img", "'exportar'"},
                 {"verifcar c.img", "'verificar'"},
                 {"help limpar", "'limpiar'"},
                 {"infos", "'info'"},
                 {"zzzzzzzz", nullptr}};
    for (const Caso& c : casos) {
        const prueba::Resultado r = Kesmo(c.orden);
        EXPECT_EQ(r.estado, 2) << c.orden;
        if (c.sugerido != nullptr)
            EXPECT_NE(r.error.find(std::string("did you mean ") + c.sugerido), std::string::npos) << r.error;
        else
            EXPECT_EQ(r.error.find("did you mean"), std::string::npos) << r.error;
    }
}

}  // namespace
