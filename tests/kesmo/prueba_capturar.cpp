// Tests of `kesmo capturar`: a session with the virtual scanner through the
// scanner library, its capture batch file, the documents stored (as
// captured or cleaned) with their code lines, and its failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "LoteCaptura.h"
#include "escaner_prueba.h"
#include "comun/shell.h"
#include "kesmo_prueba.h"

namespace {

using comun::Comillas;
using prueba::Json;
using prueba::Kesmo;

using KesmoCapturar = EscanerPrueba;

TEST_F(KesmoCapturar, LimpiaYGuardaConSusMarcajes) {
    Guion("documentos 3\natasco 2 -215\n");
    const std::string c = Ruta("lote.img");
    const prueba::Resultado r = Kesmo("capturar " + Comillas(Ruta("cap")) + " -c " + Comillas(c) + " --limpiar");
    ASSERT_EQ(r.estado, 0) << r.error << r.salida;
    EXPECT_NE(r.salida.find("3 documents captured, 1 scanner warning"), std::string::npos) << r.salida;
    EXPECT_NE(r.salida.find("Atasco"), std::string::npos) << r.salida;
    // The capture batch file holds the three cheques, grey JPEG.
    bool entero = false;
    const auto registros = LeerLoteCaptura(comun::LeerBytes(Ruta("cap/2CAPTURA.img")), &entero);
    EXPECT_TRUE(entero);
    ASSERT_EQ(registros.size(), 3u);
    EXPECT_EQ(registros[0].tipo, 7);
    // Stored: front cleaned to Group 4, rear JPEG, the code line of each.
    const nlohmann::json j = Json(Kesmo("info --json " + Comillas(c)).salida);
    const auto& docs = j[0]["documents"];
    ASSERT_EQ(docs.size(), 3u);
    for (size_t i = 0; i < docs.size(); ++i) {
        const auto& d = docs[i];
        EXPECT_EQ(d["images"][0]["compression"], "Group 4");
        EXPECT_EQ(d["images"][0]["bits"], 1);
        EXPECT_EQ(d["images"][1]["compression"], "JPEG");
        EXPECT_EQ(d["user_data"]["ID"], registros[i].identificador);
        const std::string cmc7 = d["user_data"]["CMC7"];
        EXPECT_FALSE(cmc7.empty());
        EXPECT_NE(r.salida.find(registros[i].identificador + " captured, code line " + cmc7), std::string::npos);
        // Cropped: smaller than the scan.
        EXPECT_LT(d["images"][0]["height"].get<int>(), d["images"][1]["height"].get<int>());
    }
}

// Without --limpiar the images go in as captured; a second session appends
// only its own documents.
TEST_F(KesmoCapturar, ComoSeCapturaYSesionesSeguidas) {
    Guion("documentos 2\n");
    const std::string c = Ruta("lote.img");
    ASSERT_EQ(Kesmo("capturar " + Comillas(Ruta("cap")) + " -o " + Comillas(c)).estado, 0);  // -c: the old name
    Guion("documentos 5\n");
    const prueba::Resultado r = Kesmo("capturar " + Comillas(Ruta("cap")) + " --cuantos 3 -i OTRO -c " + Comillas(c));
    ASSERT_EQ(r.estado, 0) << r.error;
    const nlohmann::json j = Json(Kesmo("info --json " + Comillas(c)).salida);
    const auto& docs = j[0]["documents"];
    ASSERT_EQ(docs.size(), 5u);
    EXPECT_EQ(docs[0]["images"][0]["compression"], "JPEG");
    EXPECT_EQ(docs[0]["images"][0]["bits"], 8);
    EXPECT_EQ(docs[4]["user_data"]["ID"], "OTRO000000003");
    EXPECT_TRUE(std::filesystem::exists(Ruta("cap/2OTRO000.img")));
}

TEST_F(KesmoCapturar, BlancoYNegro) {
    Guion("documentos 1\n");
    const std::string c = Ruta("bn.img");
    ASSERT_EQ(Kesmo("capturar --bn " + Comillas(Ruta("cap")) + " -c " + Comillas(c)).estado, 0);
    const nlohmann::json j = Json(Kesmo("info --json " + Comillas(c)).salida);
    EXPECT_EQ(j[0]["documents"][0]["images"][0]["compression"], "Group 4");
    EXPECT_EQ(j[0]["documents"][0]["images"][1]["compression"], "Group 4");
}

TEST_F(KesmoCapturar, Fallos) {
    // The scanner does not start: one line naming the library, status 1.
    Guion("arranque -1\n");
    prueba::Resultado r = Kesmo("capturar " + Comillas(Ruta("cap")) + " -c " + Comillas(Ruta("x.img")));
    EXPECT_EQ(r.estado, 1);
    EXPECT_EQ(prueba::Lineas(r.error), 1) << r.error;
    EXPECT_EQ(r.error.rfind("kesmo: libVornScan.so: ", 0), 0u) << r.error;
    EXPECT_FALSE(std::filesystem::exists(Ruta("x.img")));
    // An empty feeder: nothing to store is a failure too.
    Guion("documentos 0\n");
    r = Kesmo("capturar " + Comillas(Ruta("cap")) + " -c " + Comillas(Ruta("x.img")));
    EXPECT_EQ(r.estado, 1);
    EXPECT_NE(r.error.find("nothing to store"), std::string::npos) << r.error;
    // Components not registered: the library says so.
    Borrar();
    Guion("documentos 1\n");
    r = Kesmo("capturar " + Comillas(Ruta("cap")));
    EXPECT_EQ(r.estado, 1);
    EXPECT_EQ(r.error.rfind("kesmo: libVornScan.so: start-up: ", 0), 0u) << r.error;
    // The cause and the cure: the registry searched, the tool to run.
    EXPECT_NE(r.error.find("not registered in " + ruta_), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("run kesmo_registrar"), std::string::npos) << r.error;
    // A container that is not one is left alone.
    const std::string tif = Ruta("a.tif");
    comun::Ejecutar("cp " + Comillas(prueba::Datos("scans/form1.tif")) + " " + Comillas(tif));
    ASSERT_EQ(comun::Ejecutar(std::string(KESMO_REGISTRAR_EXE) + " " + KESMO_IMAGEN_SO + " " + KESMO_FICHERO_SO +
                              " " + KESMO_FILTROS_SO + " >/dev/null 2>&1; echo $?"),
              "0\n");
    r = Kesmo("capturar " + Comillas(Ruta("cap")) + " -c " + Comillas(tif));
    EXPECT_EQ(r.estado, 1);
    EXPECT_NE(r.error.find("not a container"), std::string::npos) << r.error;
    EXPECT_EQ(comun::LeerBytes(tif), comun::LeerBytes(prueba::Datos("scans/form1.tif")));
}

}  // namespace
