// `kesmo dispositivos` and `kesmo capturar --dispositivo sane[:NAME]`
// against SANE's test backend (SANE_CONFIG_DIR: the tests' own folder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "LoteCaptura.h"
#include "comun/registro_propio.h"
#include "comun/shell.h"
#include "kesmo_prueba.h"

namespace {

using comun::Comillas;
using prueba::Kesmo;

// SetUp registers three shared objects through the registering tool, each of which must exit with
// 0, then sets the environment that the kesmo child process inherits.
class KesmoSane : public RegistroPropio {
protected:
    void SetUp() override {
        RegistroPropio::SetUp();
        for (const char* so : {KESMO_IMAGEN_SO, KESMO_FICHERO_SO, KESMO_FILTROS_SO}) {
            int rc = 0;
            // The tool's output is thrown away; only its exit status is checked.
            comun::Ejecutar(std::string(KESMO_REGISTRAR_EXE) + " " + so + " >/dev/null 2>&1", &rc);
            ASSERT_EQ(rc, 0) << so;
        }
        ::setenv("VORNSCAN_ESCALA_PAUSAS", "0", 1);
        ::unsetenv("VORNSCAN_TRAZA");
        ::unsetenv("VORNSCAN_DISPOSITIVO");
        ::setenv("SANE_CONFIG_DIR", KESMO_SANE_CONF, 1);
        // kesmo runs under ASan too; the test backend leaks its read buffer.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    }
    // A path inside this test's private folder dir_.
    std::string Ruta(const std::string& n) const { return (dir_ / n).string(); }
    comun::CarpetaTemporal dir_;
};

// Each test device must appear as a block with exactly these lines, indented by two spaces, with
// the choices joined by '|'.
TEST_F(KesmoSane, DispositivosListaLosDeSaneConSusOpciones) {
    const prueba::Resultado r = Kesmo("dispositivos");
    ASSERT_EQ(r.estado, 0) << r.error;
    for (const char* dispositivo : {"test:0", "test:1"}) {
        const std::string bloque = std::string(dispositivo) +
                                   "\n  vendor: Noname\n  model: frontend-tester\n  type: virtual device\n"
                                   "  sources: Flatbed|Automatic Document Feeder\n  modes: Gray|Color\n"
                                   "  depths: 1|8|16\n  resolutions: 1..1200 (step 1) dpi\n";
        EXPECT_NE(r.salida.find(bloque), std::string::npos) << r.salida;
    }
    // The area line is looked for once rather than inside each device's block.
    EXPECT_NE(r.salida.find("  area x: 0..200 (step 1) mm\n"), std::string::npos) << r.salida;
}

TEST_F(KesmoSane, CapturaDelAlimentadorDeUnDispositivoNombrado) {
    const std::string carpeta = Ruta("cap"), contenedor = Ruta("lote.img");
    const prueba::Resultado r =
        Kesmo("capturar " + Comillas(carpeta) + " --bn --dispositivo sane:test:1 -c " + Comillas(contenedor));
    ASSERT_EQ(r.estado, 0) << r.error << r.salida;
    // The test backend's feeder holds 10 sheets, so the run captures 10 documents and stores 10 in
    // the container.
    EXPECT_NE(r.salida.find("scanner TS230 (Noname frontend-tester (test:1))"), std::string::npos) << r.salida;
    EXPECT_NE(r.salida.find("10 documents captured, 0 scanner warnings"), std::string::npos) << r.salida;
    EXPECT_NE(r.salida.find("10 documents stored in"), std::string::npos) << r.salida;
    bool entero = false;
    // LeerLoteCaptura reads the batch that was written in the capture folder, and entero reports
    // whether the whole file could be read.
    const auto registros = LeerLoteCaptura(comun::LeerBytes(carpeta + "/2CAPTURA.img"), &entero);
    EXPECT_TRUE(entero);
    ASSERT_EQ(registros.size(), 10u);
    EXPECT_EQ(registros[0].tipo, 1);
    // The trace kesmo turned on holds the device's choices.
    const auto traza = comun::LeerBytes(carpeta + "/VornScan.trz");
    const std::string t(traza.begin(), traza.end());
    EXPECT_NE(t.find("SANE: dispositivo Noname frontend-tester (test:1)\n"), std::string::npos) << t;
    EXPECT_NE(t.find("SANE: source = Automatic Document Feeder\n"), std::string::npos) << t;
}

TEST_F(KesmoSane, ErroresDeUso) {
    // With a configuration file of its own, a device named on the command line is refused with
    // status 1: the device must be named in that file's [SANE] Dispositivo key.
    std::ofstream(Ruta("propia.ini")) << "[GENERAL]\nTrazas=0\n";
    prueba::Resultado r = Kesmo("capturar " + Comillas(Ruta("cap")) + " --configuracion " +
                                Comillas(Ruta("propia.ini")) + " --dispositivo sane:test:0");
    EXPECT_EQ(r.estado, 1);
    EXPECT_NE(r.error.find("name the SANE device in its [SANE] Dispositivo key"), std::string::npos) << r.error;
    r = Kesmo("capturar " + Comillas(Ruta("cap")) + " --dispositivo escaner");
    // A device text without the sane: form gives status 2, which is not the 1 of the other
    // refusals.
    EXPECT_EQ(r.estado, 2) << r.error;
    // A device SANE does not have: start-up fails with SANE's reason in the trace.
    r = Kesmo("capturar " + Comillas(Ruta("cap")) + " --dispositivo sane:test:9");
    // Start-up fails with status 1, and the message points to the trace for SANE's own reason.
    EXPECT_EQ(r.estado, 1);
    EXPECT_NE(r.error.find("scanner: Error de Dispositivo (line 897, code -100); SANE's own words in "),
              std::string::npos)
        << r.error;
    // The trace is still written in the capture folder after the failed start-up.
    const auto traza = comun::LeerBytes(Ruta("cap/VornScan.trz"));
    const std::string t(traza.begin(), traza.end());
    EXPECT_NE(t.find("SANE: no se puede abrir test:9: Invalid argument -> -100"), std::string::npos) << t;
}

}  // namespace
