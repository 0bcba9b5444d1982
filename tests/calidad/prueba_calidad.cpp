// The sixteen image-quality tests: each against its own defect class made by
// the defect generator (caught, and its measure near the truth), the clean
// captures and the real cheque against the default profile (nothing fails),
// the dependencies between tests, and the profiles (extends, zones, sides,
// errors).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "KSM_Calidad.h"
#include "KSM_Excepcion.h"
#include "defectos.h"
#include "escaneos.h"

namespace {

using defectos::Clase;

// The clean pairs are built once, on the first call, and every test in the process then shares the
// same vector.
const std::vector<std::pair<defectos::Papel, defectos::Papel>>& Limpios() {
    static const auto papeles = defectos::PapelesLimpios();
    return papeles;
}

// A front is matched by its bare name or by the name with "_anverso" added, and the first match
// wins. An unknown name throws, and gtest reports that as a failure of the calling test.
const std::pair<defectos::Papel, defectos::Papel>& PapelDe(const std::string& nombre) {
    for (const auto& p : Limpios())
        if (p.first.nombre == nombre || p.first.nombre == nombre + "_anverso") return p;
    throw std::runtime_error("sin papel " + nombre);
}

// Each side points at the document's own image and carries its stored byte count, which the
// compression tests read. The document must therefore outlive the call.
KSM_InformeCalidad Analizar(const defectos::Documento& d, const KSM_PerfilCalidad& perfil = KSM_PerfilCalidad::PorDefecto()) {
    KSM_LadoCalidad a, r;
    a.imagen = d.anverso.get();
    a.bytes = d.bytes_anverso;
    r.imagen = d.reverso.get();
    r.bytes = d.bytes_reverso;
    return AnalizarCalidad(a, r, perfil);
}

// Builds one line per failing test in the form "id name (face): measure=value ...". When nothing
// fails it returns an empty string, so the messages added to passing checks stay empty.
std::string Fallos(const KSM_InformeCalidad& inf) {
    std::string s;
    for (const auto& t : inf.pruebas) {
        if (t.resultado != KSM_ResultadoCalidad::falla) continue;
        s += std::to_string(t.id) + " " + t.nombre + " (" + NombreCara(t.cara) + "):";
        for (const auto& m : t.medidas) s += " " + m.first + "=" + std::to_string(m.second);
        s += "\n";
    }
    return s;
}

// ---------------------------------------------------------------------------
// Each defect class is caught by its own test, measured near its truth.

struct Caso {
    Clase clase;
    double tamano;
    bool gris;
    bool fondo_negro;
    // The corner or edge (0 to 3) that is passed on to Opciones::donde.
    int donde;
    const char* papel;
    const char* medida;   // the measure compared with the truth ("" none)
    // The key in Documento::verdad that holds the injected size to compare against.
    const char* verdad;
    // An absolute tolerance for EXPECT_NEAR. A value of 0 makes count measures such as bands or
    // bytes match exactly.
    double tolerancia;
};

// Names each case "<class>_bn|_gris_negro|_blanco_<index>". The index keeps names unique when two
// cases share a class and the same capture settings.
std::string Nombre(const testing::TestParamInfo<Caso>& i) {
    return std::string(defectos::NombreClase(i.param.clase)) + (i.param.gris ? "_gris" : "_bn") +
           (i.param.fondo_negro ? "_negro" : "_blanco") + "_" + std::to_string(i.index);
}

class Defecto : public testing::TestWithParam<Caso> {};

TEST_P(Defecto, LoDetectaSuPruebaYLoMide) {
    const Caso& c = GetParam();
    defectos::Opciones o;
    o.gris = c.gris;
    o.fondo_negro = c.fondo_negro;
    o.donde = c.donde;
    // A fixed slight skew and seed keep every case reproducible, while the capture is never
    // perfectly square.
    o.angulo = 0.4;
    o.semilla = 11;
    const auto& p = PapelDe(c.papel);
    const defectos::Documento d = defectos::Capturar(p.first, p.second, c.clase, c.tamano, o);
    const KSM_InformeCalidad inf = Analizar(d);
    const int id = defectos::PruebaDeClase(c.clase);
    // A front-rear mismatch is reported on the pair entry; every other class is looked up on the
    // front.
    const KSM_CaraCalidad cara = c.clase == Clase::distintos ? KSM_CaraCalidad::par : KSM_CaraCalidad::anverso;
    const KSM_PruebaCalidad* t = inf.Prueba(id, cara);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->resultado, KSM_ResultadoCalidad::falla) << t->motivo << "\n" << Fallos(inf);
    EXPECT_FALSE(inf.Pasa());
    // An empty measure name means the case only checks that the defect is caught, not its size.
    if (*c.medida) {
        ASSERT_TRUE(d.verdad.count(c.verdad)) << c.verdad;
        std::string medidas;
        for (const auto& m : t->medidas) medidas += " " + m.first + "=" + std::to_string(m.second);
        // The fallback of -100 is far from any truth, so a missing measure fails the near-check
        // instead of passing.
        const double medida = t->Medida(c.medida, -100.0);
        // Skew is compared with its sign, since the cases inject both +6.0 and -4.5 degrees. Other
        // measures are compared by absolute value.
        EXPECT_NEAR(c.clase == Clase::inclinacion ? medida : std::fabs(medida), d.verdad.at(c.verdad), c.tolerancia)
            << c.medida << ":" << medidas;
    }
}

// These are the paper names as PapelDe looks them up: a 1-bit and a grey drawing of the virtual
// scanner, and the real cheque.
const char* const kEsc = "escaner_bn_1";
const char* const kEscGris = "escaner_gris_2";
const char* const kReal = "cheque-e13b-200";

// Sizes are in inches, except for skew (degrees), stripes (band count) and specks (a count).
// Lifted paper ("calco") gets a looser tolerance of 0.08.
INSTANTIATE_TEST_SUITE_P(
    Clases, Defecto,
    testing::Values(
        Caso{Clase::pequeno, 4.5, false, true, 0, kEsc, "ancho_pulgadas", "ancho_pulgadas", 0.01},
        Caso{Clase::esquina, 0.6, false, true, 0, kEsc, "superior_izquierda_ancho_pulgadas", "ancho_pulgadas", 0.01},
        Caso{Clase::esquina, 0.5, false, true, 3, kReal, "inferior_derecha_alto_pulgadas", "alto_pulgadas", 0.01},
        Caso{Clase::esquina, 0.5, true, false, 1, kEscGris, "superior_derecha_lado_cuadrado_pulgadas",
             "lado_cuadrado_pulgadas", 0.01},
        Caso{Clase::borde, 0.2, false, true, 0, kEsc, "superior_profundidad_pulgadas", "profundidad_pulgadas", 0.01},
        Caso{Clase::borde, 0.15, true, true, 2, kEscGris, "izquierdo_longitud_pulgadas", "longitud_pulgadas", 0.01},
        Caso{Clase::borde, 0.2, false, true, 1, kReal, "inferior_longitud_pulgadas", "longitud_pulgadas", 0.01},
        Caso{Clase::encuadre, 0.5, false, true, 0, kEsc, "margen_superior_pulgadas", "margen_pulgadas", 0.01},
        Caso{Clase::encuadre, 0.4, true, false, 3, kEscGris, "margen_derecho_pulgadas", "margen_pulgadas", 0.01},
        Caso{Clase::inclinacion, 6.0, false, true, 0, kReal, "angulo_grados", "angulo_grados", 0.05},
        Caso{Clase::inclinacion, -4.5, true, false, 0, kEscGris, "angulo_grados", "angulo_grados", 0.05},
        Caso{Clase::grande, 10.0, false, true, 0, kEsc, "ancho_pulgadas", "ancho_pulgadas", 0.01},
        Caso{Clase::superpuesto, 0.3, false, true, 0, kEsc, "escalon_pulgadas", "escalon_pulgadas", 0.02},
        Caso{Clase::superpuesto, 0.25, true, false, 0, kEscGris, "escalon_pulgadas", "escalon_pulgadas", 0.02},
        Caso{Clase::desvaido, 0.7, false, true, 0, kReal, "", "", 0},
        Caso{Clase::desvaido, 0.85, true, true, 0, kEscGris, "", "", 0},
        Caso{Clase::oscurecido, 0.5, false, false, 0, kEsc, "", "", 0},
        Caso{Clase::oscurecido, 0.7, true, true, 0, kEscGris, "", "", 0},
        Caso{Clase::rayas, 3, false, true, 0, kReal, "bandas", "bandas", 0},
        Caso{Clase::rayas, 2, true, false, 0, kEscGris, "bandas", "bandas", 0},
        Caso{Clase::comprimido_minimo, 0, false, true, 0, kEsc, "bytes", "bytes", 0},
        Caso{Clase::comprimido_maximo, 0, false, true, 0, kEsc, "bytes", "bytes", 0},
        Caso{Clase::motas, 60, false, true, 0, kReal, "", "", 0},
        Caso{Clase::motas, 50, true, true, 0, kEscGris, "", "", 0},
        Caso{Clase::distintos, 0.5, false, true, 0, kEsc, "diferencia_ancho_pulgadas", "diferencia_ancho_pulgadas", 0.01},
        Caso{Clase::calco, 0.4, false, true, 0, kEsc, "alto_maximo_pulgadas", "alto_maximo_pulgadas", 0.08},
        Caso{Clase::calco, 0.3, true, true, 0, kEscGris, "alto_maximo_pulgadas", "alto_maximo_pulgadas", 0.08},
        Caso{Clase::desenfoque, 3.0, true, true, 0, kEscGris, "", "", 0}),
    Nombre);

// ---------------------------------------------------------------------------
// Clean documents pass; the real cheque as stored passes.

TEST(Limpios, PasanElPerfilPorDefecto) {
    // Counts captures across all documents. It rises by two per document, so it also selects which
    // pair of variants a document gets.
    int n = 0;
    for (const auto& p : Limpios()) {
        // Two of the four captures (1-bit or grey, black or white
        // background) per document, each capture on half of them.
        const int primera = n % 4;
        for (int variante = primera; variante < primera + 2; ++variante) {
            defectos::Opciones o;
            // Variant 0 is 1-bit on black at -0.75 degrees, 1 is grey on black at -0.25, 2 is
            // 1-bit on white at +0.25, and 3 is grey on white at +0.75.
            o.gris = variante % 2 == 1;
            o.fondo_negro = variante % 4 < 2;
            o.angulo = (variante % 4 - 1.5) * 0.5;
            // Each capture gets its own seed, so no two captures share the same random draw.
            o.semilla = static_cast<uint32_t>(100 + n);
            const defectos::Documento d = defectos::Capturar(p.first, p.second, Clase::limpio, 0, o);
            const KSM_InformeCalidad inf = Analizar(d);
            EXPECT_TRUE(inf.Pasa()) << p.first.nombre << " variante " << variante << "\n" << Fallos(inf);
            ++n;
        }
    }
    // Expects 19 clean documents with two captures each. The check fails if PapelesLimpios returns
    // a different number of pairs.
    EXPECT_EQ(n, 2 * 19);
}

TEST(Real, ElChequeTalComoSeGuardaPasa) {
    // Reads the cheque exactly as stored at 200 dpi. Its byte count is the file's real size, so
    // the size-based tests judge the real compression.
    const auto img = comun::LeerTiffBN(std::string(KESMO_TESTDATA) + "/cheques/cheque-e13b-200.tif", 200);
    KSM_LadoCalidad a;
    a.imagen = img.get();
    a.bytes = static_cast<int64_t>(std::filesystem::file_size(std::string(KESMO_TESTDATA) +
                                                              "/cheques/cheque-e13b-200.tif"));
    // The rear is an empty side. The assertions below expect the pair comparison (14) and test 16
    // to come back not evaluated.
    const KSM_InformeCalidad inf = AnalizarCalidad(a, KSM_LadoCalidad{}, KSM_PerfilCalidad::PorDefecto());
    EXPECT_TRUE(inf.Pasa()) << Fallos(inf);
    const KSM_PruebaCalidad* t = inf.Prueba(1, KSM_CaraCalidad::anverso);
    ASSERT_NE(t, nullptr);
    // The measured paper size is 6.0 by 2.75 inches, each within one hundredth of an inch.
    EXPECT_NEAR(t->Medida("ancho_pulgadas"), 6.0, 0.01);
    EXPECT_NEAR(t->Medida("alto_pulgadas"), 2.75, 0.01);
    EXPECT_EQ(inf.Prueba(14, KSM_CaraCalidad::par)->resultado, KSM_ResultadoCalidad::no_evaluada);
    EXPECT_EQ(inf.Prueba(16, KSM_CaraCalidad::anverso)->resultado, KSM_ResultadoCalidad::no_evaluada);
}

// A rear whose paper fills its frame shows no edge: its size is unknown, so
// the two sides' sizes are not compared (a skewed front on a wide background
// was taken as a different document).
TEST(Par, UnReversoSinBordesNoSeCompara) {
    defectos::Opciones o;
    o.gris = true;
    o.angulo = 1.2;
    // A 0.3-inch margin on every side leaves a wide band of background around the skewed front.
    for (double& m : o.margen) m = 0.3;
    const auto& p = PapelDe(kEscGris);
    defectos::Documento d = defectos::Capturar(p.first, p.second, Clase::limpio, 0, o);
    ASSERT_TRUE(d.reverso);
    for (int y = 0; y < d.reverso->Alto(); ++y)
        for (int x = 0; x < d.reverso->Ancho(); ++x) d.reverso->EscribirPixel(x, y, 235 - (x / 7 + y / 5) % 3);
    const auto inf = Analizar(d);
    const KSM_PruebaCalidad* t = inf.Prueba(14, KSM_CaraCalidad::par);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->resultado, KSM_ResultadoCalidad::no_evaluada) << Fallos(inf);
    EXPECT_EQ(t->motivo, "bordes no visibles");
}

// ---------------------------------------------------------------------------
// Order and dependencies: a piggyback leaves corners, edges and skew unrun.

TEST(Orden, UnaPruebaGeometricaFallidaDejaSinEvaluarLasQueDependen) {
    defectos::Opciones o;
    const auto& p = PapelDe(kEsc);
    // Uses the default options: 1-bit, black background, no skew, seed 1.
    const auto d = defectos::Capturar(p.first, p.second, Clase::superpuesto, 0.4, o);
    const auto inf = Analizar(d);
    ASSERT_EQ(inf.Prueba(7, KSM_CaraCalidad::anverso)->resultado, KSM_ResultadoCalidad::falla);
    // Corners (2), edges (3) and skew (5) depend on test 7. Their reason names that failure
    // instead of a measure.
    for (int id : {2, 3, 5}) {
        const auto* t = inf.Prueba(id, KSM_CaraCalidad::anverso);
        EXPECT_EQ(t->resultado, KSM_ResultadoCalidad::no_evaluada) << id;
        EXPECT_EQ(t->motivo, "falla documento_superpuesto");
    }
    EXPECT_EQ(inf.Prueba(14, KSM_CaraCalidad::par)->resultado, KSM_ResultadoCalidad::no_evaluada);
    // Ordered by id, front then rear, the pair's entry alone at 14.
    ASSERT_EQ(inf.pruebas.size(), 31u);  // 15 a side and the pair's
    // Ids must be non-decreasing through the whole list, with both sides' entries for an id
    // adjacent.
    for (size_t i = 1; i < inf.pruebas.size(); ++i) EXPECT_LE(inf.pruebas[i - 1].id, inf.pruebas[i].id);
    EXPECT_EQ(inf.pruebas[0].registro54, 6);
}

// ---------------------------------------------------------------------------
// Profiles.

namespace fs = std::filesystem;

class Perfiles : public testing::Test {
protected:
    void SetUp() override {
        // The folder name includes the process id, so separate test processes never share profile
        // files. It is removed after each case.
        dir_ = fs::temp_directory_path() / ("perfiles_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Escribir(const std::string& nombre, const std::string& texto) {
        // The temporary stream is flushed and closed at the end of this statement, before the path
        // is returned and Cargar reads the file.
        std::ofstream(dir_ / nombre) << texto;
        return (dir_ / nombre).string();
    }
    fs::path dir_;
};

TEST_F(Perfiles, ElInstaladoEsElIncorporado) {
    // The installed kesmo.json must give the same thresholds as the built-in default profile.
    const auto p = KSM_PerfilCalidad::Cargar(std::string(KESMO_PERFILES) + "/kesmo.json");
    const auto& d = KSM_PerfilCalidad::PorDefecto();
    EXPECT_EQ(p.Nombre(), "kesmo");
    EXPECT_EQ(p.Umbral(1, "anverso", "", "ancho_minimo_pulgadas"), d.Umbral(1, "anverso", "", "ancho_minimo_pulgadas"));
    // The minimum byte size differs by side: 250 for the rear and 1500 for the front.
    EXPECT_EQ(d.Umbral(11, "reverso", "", "bytes_minimos"), 250);
    EXPECT_EQ(d.Umbral(11, "anverso", "", "bytes_minimos"), 1500);
}

TEST_F(Perfiles, ElEjemploExtiendeElDefectoConZonasYCaras) {
    // This example profile overrides thresholds per corner or edge and per side. Anything it
    // leaves out comes from the profile it extends.
    const auto p = KSM_PerfilCalidad::Cargar(std::string(KESMO_PERFILES) + "/camara_compensacion.json");
    EXPECT_EQ(p.Nombre(), "camara_compensacion");
    EXPECT_DOUBLE_EQ(p.Umbral(2, "anverso", "superior_izquierda", "ancho_maximo_pulgadas"), 0.25);
    EXPECT_DOUBLE_EQ(p.Umbral(2, "anverso", "inferior_izquierda", "ancho_maximo_pulgadas"), 0.4);
    EXPECT_DOUBLE_EQ(p.Umbral(4, "reverso", "superior", "margen_maximo_pulgadas"), 0.35);
    EXPECT_DOUBLE_EQ(p.Umbral(4, "anverso", "superior", "margen_maximo_pulgadas"), 0.25);
    EXPECT_DOUBLE_EQ(p.Umbral(1, "anverso", "", "ancho_minimo_pulgadas"), 5.0);  // from kesmo.json
    EXPECT_EQ(p.Severidad(5), KSM_SeveridadCalidad::sospecha);
    EXPECT_EQ(p.Severidad(1), KSM_SeveridadCalidad::rechazo);
}

TEST_F(Perfiles, UnaFallaDeSospechaNoRechaza) {
    Escribir("base.json", R"({"pruebas": {"inclinacion_excesiva": {"angulo_maximo_grados": 1.0}}})");
    // The child extends "base.json" by bare name. It is found beside the child, since the current
    // folder is not changed here.
    const std::string ruta = Escribir("hijo.json",
        R"({"extends": "base.json", "pruebas": {"inclinacion_excesiva": {"severidad": "sospecha"}}})");
    const auto p = KSM_PerfilCalidad::Cargar(ruta);
    EXPECT_DOUBLE_EQ(p.Umbral(5, "anverso", "", "angulo_maximo_grados"), 1.0);
    defectos::Opciones o;
    const auto& papel = PapelDe(kEsc);
    // A skew of 4.0 degrees is well above the base file's 1.0-degree limit, so test 5 must fail.
    const auto d = defectos::Capturar(papel.first, papel.second, Clase::inclinacion, 4.0, o);
    const auto inf = Analizar(d, p);
    EXPECT_EQ(inf.Prueba(5, KSM_CaraCalidad::anverso)->resultado, KSM_ResultadoCalidad::falla);
    // Because the failure has "sospecha" severity, the report still passes but is marked
    // suspicious.
    EXPECT_TRUE(inf.Pasa()) << Fallos(inf);
    EXPECT_TRUE(inf.Sospechosa());
    EXPECT_FALSE(Analizar(d).Pasa());  // a reject under the default profile
}

TEST_F(Perfiles, ErroresClaros) {
    struct E {
        const char* fichero;
        const char* texto;
        const char* motivo;
    };
    // a.json and b.json extend each other. c.json below reaches that cycle through a.json.
    Escribir("a.json", R"({"extends": "b.json"})");
    Escribir("b.json", R"({"extends": "a.json"})");
    // Each motivo only needs to appear somewhere in the exception's details.
    const E casos[] = {
        {"c.json", R"({"extends": "a.json"})", "cycle"},
        {"d.json", R"({"extends": "no_existe.json"})", "cannot be read"},
        {"e.json", "{ no es json", "not a JSON document"},
        {"f.json", R"({"pruebas": {"inventada": {}}})", "unknown test"},
        {"g.json", R"({"pruebas": {"desenfoque": {"anchura": 1}}})", "unknown threshold"},
        {"h.json", R"({"pruebas": {"desenfoque": {"severidad": "grave"}}})", "severidad"},
        {"i.json", R"({"pruebas": {"desenfoque": {"anchura_borde_maxima_pulgadas": "x"}}})", "finite number"},
        {"j.json", R"({"pruebas": {"desenfoque": {"anverso": {"reverso": {}}}}})", "side inside a side"},
        {"k.json", R"({"otra": 1})", "unknown key"},
    };
    for (const E& e : casos) {
        const std::string ruta = Escribir(e.fichero, e.texto);
        try {
            KSM_PerfilCalidad::Cargar(ruta);
            // This line is reached only when Cargar accepted a profile that should have been
            // rejected.
            ADD_FAILURE() << e.fichero << " loaded";
        } catch (const KSM_Excepcion& x) {
            EXPECT_NE(x.detalles.find(e.motivo), std::string::npos) << e.fichero << ": " << x.detalles;
            // The details must also name the profile's folder, so the error points at the file
            // that caused it.
            EXPECT_NE(x.detalles.find(dir_.string()), std::string::npos) << x.detalles;
        }
    }
}

}  // namespace
