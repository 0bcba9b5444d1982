// prueba_documentos: the documents a newcomer reads first agree with the
// tree (as git's check-builtins does for its commands).
//
//   Rutas        every `path/with/a/slash` in README.md and CONTRATO.md whose
//                first folder is a folder of the tree names something that is
//                there (install and build paths, such as `lib/` or `build/`,
//                start elsewhere and are left alone)
//   Subcomandos  each Registrar<Nombre> declared in subcomandos.h is defined
//                in the file its comment names and called in kesmo.cpp, and
//                every kesmo_*.cpp of the folder defines one of them
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const fs::path kRaiz = KESMO_FUENTES;

std::string Leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The paths a Markdown document names between backticks.
std::vector<std::string> RutasNombradas(const std::string& texto) {
    std::vector<std::string> rutas;
    static const std::regex codigo("`([A-Za-z0-9_.][A-Za-z0-9_./-]*/[A-Za-z0-9_./-]*)`");
    for (std::sregex_iterator it(texto.begin(), texto.end(), codigo), fin; it != fin; ++it) rutas.push_back((*it)[1]);
    return rutas;
}

// The folders at the top of the tree (build folders excepted).
std::set<std::string> CarpetasDelArbol() {
    std::set<std::string> carpetas;
    for (const auto& e : fs::directory_iterator(kRaiz)) {
        const std::string nombre = e.path().filename();
        if (e.is_directory() && nombre.rfind("build", 0) != 0 && nombre[0] != '.') carpetas.insert(nombre);
    }
    return carpetas;
}

class Rutas : public ::testing::TestWithParam<const char*> {};

TEST_P(Rutas, CadaRutaDelArbolExiste) {
    const std::string texto = Leer(kRaiz / GetParam());
    ASSERT_FALSE(texto.empty()) << GetParam();
    const std::set<std::string> carpetas = CarpetasDelArbol();
    int comprobadas = 0;
    for (const std::string& ruta : RutasNombradas(texto)) {
        if (!carpetas.count(ruta.substr(0, ruta.find('/')))) continue;
        ++comprobadas;
        EXPECT_TRUE(fs::exists(kRaiz / ruta)) << GetParam() << " names `" << ruta << "`, which is not in the tree";
    }
    EXPECT_GE(comprobadas, 5) << GetParam() << ": too few paths found; has the way they are written changed?";
}

INSTANTIATE_TEST_SUITE_P(Documentos, Rutas, ::testing::Values("README.md", "CONTRATO.md"));

TEST(Subcomandos, CadaFicheroDeclaradoYRegistrado) {
    const fs::path carpeta = kRaiz / "herramientas" / "kesmo";
    const std::string cabecera = Leer(carpeta / "subcomandos.h");
    const std::string principal = Leer(carpeta / "kesmo.cpp");
    ASSERT_FALSE(cabecera.empty());
    ASSERT_FALSE(principal.empty());

    // void Registrar<Nombre>(CLI::App& app);  // kesmo_<nombre>.cpp
    static const std::regex declaracion(R"(void (Registrar\w+)\(CLI::App& app\);\s*// (kesmo_\w+\.cpp))");
    std::map<std::string, std::set<std::string>> por_fichero;
    for (std::sregex_iterator it(cabecera.begin(), cabecera.end(), declaracion), fin; it != fin; ++it) {
        const std::string funcion = (*it)[1], fichero = (*it)[2];
        por_fichero[fichero].insert(funcion);
        const std::string fuente = Leer(carpeta / fichero);
        EXPECT_NE(fuente.find("void " + funcion + "(CLI::App& app) {"), std::string::npos)
            << funcion << " is not defined in " << fichero << ", as subcomandos.h says";
        EXPECT_NE(principal.find("    " + funcion + "(app);"), std::string::npos)
            << funcion << " is declared but kesmo.cpp never calls it";
    }
    ASSERT_GE(por_fichero.size(), 10u) << "subcomandos.h lists too few subcommands; has its form changed?";

    for (const auto& e : fs::directory_iterator(carpeta)) {
        const std::string nombre = e.path().filename();
        if (nombre.rfind("kesmo_", 0) != 0 || e.path().extension() != ".cpp") continue;
        EXPECT_TRUE(por_fichero.count(nombre)) << nombre << " registers no subcommand declared in subcomandos.h";
    }
}

}  // namespace
