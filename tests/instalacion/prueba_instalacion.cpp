// prueba_instalacion: the tree `cmake --install` made in KESMO_PREFIJO (the
// fixture test instalacion_en_prefijo) as hosts meet it:
// - the linked libraries carry their versions and sonames, the modules sit
//   in lib/kesmo/, and every installed library and program finds ours
//   through a RUNPATH relative to $ORIGIN, never through the build tree;
// - headers, jar, CMake package and pkg-config files are there, and the
//   public headers compile with the installed include folder alone;
// - the installed kesmo_registrar registers the installed components;
// - two outside hosts, one built with find_package(KESMO), one with
//   pkg-config, list the documents of a container this test writes, with
//   only the installed tree's libraries loaded; a C host of the installed
//   scanner library opens the virtual scanner from lib/kesmo/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KSM_Contenedor.h"
#include "KSM_Fichero.h"
#include "KSM_Imagen.h"
#include "KSM_Info.h"
#include "KSM_TiposFichero.h"
#include "comun/shell.h"

namespace {

namespace fs = std::filesystem;
using comun::CarpetaTemporal;
using comun::Comillas;
using comun::Ejecutar;

const fs::path kPrefijo = KESMO_PREFIJO;
const std::string kVersion = KESMO_VERSION;
const std::string kMayor = kVersion.substr(0, kVersion.find('.'));

// The linked libraries (file name without "lib" and ".so") and the RUNPATH
// each needs to find the others.
const std::vector<std::pair<std::string, std::string>> kEnlazadas = {
    {"KSM_Plataforma", ""}, {"KSM_DATO", ""}, {"VORNTIFF", "$ORIGIN"}, {"KESMOFirma", "$ORIGIN"},
    {"VornScan", "$ORIGIN"}, {"KESMO_Remesa", "$ORIGIN"}};
const std::vector<std::string> kModulos = {"KESMO_Imagen", "KESMO_Fichero", "KESMO_Filtros", "KSM_EscanerVirtual",
                                          "KSM_EscanerSANE"};
const std::vector<std::string> kComponentes = {"KESMO_Imagen", "KESMO_Fichero", "KESMO_Filtros"};
const std::vector<std::string> kHerramientas = {"kesmo_registrar", "kesmo_clave"};
const std::vector<std::string> kPaquetesPc = {"kesmo-plataforma", "kesmo-dato", "kesmo-vorntiff", "kesmo-firma",
                                              "kesmo-vornscan", "kesmo-remesa"};

struct Resultado {
    int rc = -1;
    std::string salida;
};

// Runs a shell command with its standard error folded into the output.
Resultado Correr(const std::string& orden) {
    Resultado r;
    r.salida = Ejecutar(orden + " 2>&1", &r.rc);
    return r;
}

std::string LeerTexto(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Canonica(const fs::path& p) { return fs::weakly_canonical(p).string(); }

// Whether `ruta` lies inside the installed tree.
bool EnElPrefijo(const fs::path& ruta) {
    const std::string base = Canonica(kPrefijo) + "/";
    return Canonica(ruta).rfind(base, 0) == 0;
}

// Whether a library file name is one of ours.
bool EsNuestra(const std::string& nombre) {
    for (const char* p : {"libKSM_", "libKESMO", "libVORNTIFF", "libVornScan"})
        if (nombre.rfind(p, 0) == 0) return true;
    return false;
}

std::vector<std::string> Lineas(const std::string& texto) {
    std::vector<std::string> v;
    std::istringstream in(texto);
    for (std::string linea; std::getline(in, linea);) v.push_back(linea);
    return v;
}

fs::path Biblioteca(const std::string& nombre) { return kPrefijo / "lib" / ("lib" + nombre + ".so"); }
fs::path Modulo(const std::string& nombre) { return kPrefijo / "lib" / "kesmo" / ("lib" + nombre + ".so"); }

// The values of one kind of dynamic entry (SONAME, RUNPATH, RPATH, NEEDED).
std::vector<std::string> Dinamica(const fs::path& elf, const std::string& tipo) {
    std::vector<std::string> v;
    for (const std::string& linea : Lineas(Ejecutar("readelf -dW " + Comillas(elf)))) {
        const size_t t = linea.find("(" + tipo + ")"), a = linea.find('['), c = linea.rfind(']');
        if (t != std::string::npos && a != std::string::npos && c != std::string::npos && a < c)
            v.push_back(linea.substr(a + 1, c - a - 1));
    }
    return v;
}

// Our libraries as the dynamic loader resolves them for `elf` with no
// search path from the environment: name -> path ("not found" when not).
std::map<std::string, std::string> Resueltas(const fs::path& elf) {
    std::map<std::string, std::string> r;
    for (std::string linea : Lineas(Ejecutar("env -u LD_LIBRARY_PATH ldd " + Comillas(elf)))) {
        linea.erase(0, linea.find_first_not_of(" \t"));
        const size_t flecha = linea.find(" => ");
        if (flecha == std::string::npos || !EsNuestra(linea.substr(0, flecha))) continue;
        std::string ruta = linea.substr(flecha + 4);
        const size_t direccion = ruta.rfind(" (0x");
        if (direccion != std::string::npos) ruta.erase(direccion);
        r[linea.substr(0, flecha)] = ruta;
    }
    return r;
}

// Every -I / -isystem folder in a compiler command line.
std::vector<std::string> CarpetasDeCabeceras(const std::string& ordenes) {
    std::vector<std::string> v;
    std::istringstream in(ordenes);
    for (std::string palabra; in >> palabra;) {
        if (palabra == "-I" || palabra == "-isystem") {
            if (!(in >> palabra)) break;
        } else if (palabra.rfind("-I", 0) == 0) {
            palabra.erase(0, 2);
        } else {
            continue;
        }
        // Quotes of the shell or of JSON around the folder.
        const size_t inicio = palabra.find_first_not_of("\\\"'");
        const size_t fin = palabra.find_last_not_of("\\\"',");
        v.push_back(inicio == std::string::npos ? "" : palabra.substr(inicio, fin - inicio + 1));
    }
    return v;
}

class ArbolInstalado : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::is_directory(kPrefijo)) << kPrefijo << ": the fixture instalacion_en_prefijo has not run";
        registro_ = dir_ / "registro";
    }

    // A command run with this case's registry file.
    std::string ConRegistro(const std::string& orden) const {
        return "KESMO_REGISTRO=" + Comillas(registro_) + " " + orden;
    }

    // Registers the installed component libraries with the installed tool.
    void RegistrarComponentes(const std::string& opcion = "") {
        std::string orden = Comillas(kPrefijo / "bin" / "kesmo_registrar") + opcion;
        for (const auto& c : kComponentes) orden += " " + Comillas(Modulo(c));
        const Resultado r = Correr(ConRegistro(orden));
        ASSERT_EQ(r.rc, 0) << r.salida;
    }

    // Runs an installed host (`orden`, in this case's folder, with its
    // registry); gives its standard output. Checks that it succeeded and
    // that every library of ours it loaded (linked or loaded with dlopen)
    // came from the installed tree; their file names go to `nuestras`.
    std::string Anfitrion(const std::string& orden, std::set<std::string>& nuestras) {
        const fs::path traza = dir_ / "cargas";
        int rc = -1;
        const std::string salida = Ejecutar("cd " + Comillas(dir_.Ruta()) + " && " +
                                                ConRegistro("LD_DEBUG=libs LD_DEBUG_OUTPUT=" + Comillas(traza) + " " +
                                                            orden + " 2>" + Comillas(dir_ / "errores")),
                                            &rc);
        EXPECT_EQ(rc, 0) << LeerTexto(dir_ / "errores");
        const std::string kInit = "calling init: ";
        for (const auto& f : fs::directory_iterator(dir_.Ruta())) {
            if (f.path().filename().string().rfind("cargas", 0) != 0) continue;
            for (const std::string& linea : Lineas(LeerTexto(f.path()))) {
                const size_t i = linea.find(kInit);
                if (i == std::string::npos) continue;
                const fs::path cargada = linea.substr(i + kInit.size());
                if (!EsNuestra(cargada.filename())) continue;
                EXPECT_TRUE(EnElPrefijo(cargada)) << cargada;
                nuestras.insert(cargada.filename());
            }
            fs::remove(f.path());
        }
        return salida;
    }

    // A host's listing of the container; the component layer and the file
    // component it loaded are the installed ones.
    std::string Listar(const fs::path& programa) {
        std::set<std::string> nuestras;
        const std::string salida = Anfitrion(Comillas(programa) + " " + Comillas(contenedor_), nuestras);
        EXPECT_TRUE(nuestras.count("libKSM_Plataforma.so." + kMayor)) << programa;
        EXPECT_TRUE(nuestras.count("libKESMO_Fichero.so")) << programa;
        return salida;
    }

    // Builds the pkg-config hosts in obra/, with the compiler lines checked
    // to name only installed header folders.
    fs::path ObraPkgConfig() {
        const fs::path obra = dir_ / "obra";
        fs::copy(fs::path(KESMO_ANFITRIONES) / "anfitrion_pkgconfig", obra, fs::copy_options::recursive);
        const Resultado r =
            Correr("PKG_CONFIG_LIBDIR=" + Comillas(kPrefijo / "lib" / "pkgconfig") + " make -C " + Comillas(obra) +
                   " CC=" KESMO_CC " CXX=" KESMO_CXX " 'OPCIONES=" KESMO_OPCIONES_ANFITRION "'");
        EXPECT_EQ(r.rc, 0) << r.salida;
        const auto carpetas = CarpetasDeCabeceras(r.salida);
        EXPECT_FALSE(carpetas.empty()) << r.salida;
        for (const auto& c : carpetas) EXPECT_TRUE(EnElPrefijo(c)) << c;
        return obra;
    }

    // One document of the container: its front and rear, how they are
    // stored, its user data; the front's offset once written.
    struct Documento {
        std::unique_ptr<KSM_Imagen> frente, reverso;
        int compresion;
        std::vector<std::pair<std::string, std::string>> datos;
        long offset = -1;
    };

    static std::unique_ptr<KSM_Imagen> Bitonal(int ancho, int alto, int dpi) {
        auto img = std::make_unique<KSM_Imagen>(ancho, alto, 0, dpi, dpi);
        for (int y = 0; y < alto; ++y)
            for (int x = (y * 7) % 13; x < ancho; x += 13) img->filas[y][x >> 3] |= uint8_t(0x80 >> (x & 7));
        return img;
    }
    static std::unique_ptr<KSM_Imagen> Gris(int ancho, int alto, int dpi) {
        auto img = std::make_unique<KSM_ImagenGris>(ancho, alto, dpi, dpi);
        for (int y = 0; y < alto; ++y)
            for (int x = 0; x < ancho; ++x) img->filas[y][x] = uint8_t((x * 5 + y * 3) & 0xFF);
        return img;
    }

    // Writes the container with the file class: a Group 4 cheque with an
    // uncompressed rear and a code line, a front alone without user data,
    // a grey JPEG front with an accented key.
    void EscribirContenedor() {
        contenedor_ = dir_ / "lote.img";
        docs_.push_back({Bitonal(1600, 720, 200), Bitonal(1600, 96, 200), mc_ccitt4,
                         {{"CMC7", "<12345678< 0123456789012>"}, {"importe", "123,45"}}});
        docs_.push_back({Bitonal(800, 40, 300), nullptr, mc_ccitt4, {}});
        docs_.push_back({Gris(96, 48, 100), nullptr, mc_jpeg, {{"clave_ñ", "válor"}}});
        KSM_Fichero f;
        f.Abrir(contenedor_.string(), a_escribir, f_vorn);
        for (Documento& d : docs_) {
            f.EmpezarDocumento();
            f.GuardarImagen(*d.frente, d.compresion, 90);
            d.offset = f.UltimoOffset();
            if (d.reverso) f.GuardarImagen(*d.reverso, mc_no_comp, 0);
            if (!d.datos.empty()) {
                KSM_Info info;
                for (const auto& [k, v] : d.datos) info.PonDato(k, v);
                f.EscribirDatosIMG(info, d.offset - KSM_Contenedor::TamanoDatosUsuario());
            }
        }
        f.Cerrar();
    }

    CarpetaTemporal dir_{"kesmo-instalacion"};
    fs::path registro_, contenedor_;
    std::vector<Documento> docs_;
};

TEST_F(ArbolInstalado, LasBibliotecasLlevanVersionSonameYRunpath) {
    for (const auto& [nombre, runpath] : kEnlazadas) {
        SCOPED_TRACE(nombre);
        const fs::path so = Biblioteca(nombre);
        const std::string archivo = so.filename().string() + "." + kVersion;
        const std::string soname = so.filename().string() + "." + kMayor;
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(so.parent_path() / archivo)));
        ASSERT_TRUE(fs::is_symlink(so.parent_path() / soname));
        EXPECT_EQ(fs::read_symlink(so.parent_path() / soname), archivo);
        ASSERT_TRUE(fs::is_symlink(so));
        EXPECT_EQ(fs::read_symlink(so), soname);
        EXPECT_EQ(Dinamica(so, "SONAME"), std::vector<std::string>{soname});
        EXPECT_EQ(Dinamica(so, "RUNPATH"), runpath.empty() ? std::vector<std::string>{} : std::vector{runpath});
        EXPECT_TRUE(Dinamica(so, "RPATH").empty());
        EXPECT_FALSE(fs::exists(Modulo(nombre)));
    }
    // Modules: only in lib/kesmo/, unversioned, finding the linked ones a
    // folder up.
    std::set<std::string> en_modulos;
    for (const auto& f : fs::directory_iterator(kPrefijo / "lib" / "kesmo")) en_modulos.insert(f.path().filename());
    std::set<std::string> esperados;
    for (const auto& m : kModulos) {
        SCOPED_TRACE(m);
        esperados.insert("lib" + m + ".so");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Modulo(m))));
        EXPECT_FALSE(fs::exists(Biblioteca(m)));
        EXPECT_EQ(Dinamica(Modulo(m), "RUNPATH"), std::vector<std::string>{"$ORIGIN/.."});
    }
    EXPECT_EQ(en_modulos, esperados);
    for (const auto& h : kHerramientas)
        EXPECT_EQ(Dinamica(kPrefijo / "bin" / h, "RUNPATH"), std::vector<std::string>{"$ORIGIN/../lib"}) << h;

    // Each of them resolves every library of ours inside the tree.
    std::vector<fs::path> elfs;
    for (const auto& [nombre, runpath] : kEnlazadas) elfs.push_back(Biblioteca(nombre));
    for (const auto& m : kModulos) elfs.push_back(Modulo(m));
    for (const auto& h : kHerramientas) elfs.push_back(kPrefijo / "bin" / h);
    for (const fs::path& elf : elfs) {
        const auto resueltas = Resueltas(elf);
        for (const std::string& necesaria : Dinamica(elf, "NEEDED")) {
            if (!EsNuestra(necesaria)) continue;
            ASSERT_TRUE(resueltas.count(necesaria)) << elf << " " << necesaria;
            EXPECT_TRUE(EnElPrefijo(resueltas.at(necesaria))) << elf << " " << necesaria << " => "
                                                              << resueltas.at(necesaria);
        }
    }
    EXPECT_EQ(Resueltas(Modulo("KESMO_Fichero")).count("libKSM_DATO.so." + kMayor), 1u);
}

TEST_F(ArbolInstalado, CabecerasJarPaqueteYPkgConfig) {
    // The public headers, as they are in the sources.
    std::string todas, en_c;
    for (const auto& f : fs::directory_iterator(fs::path(KESMO_FUENTES) / "include" / "kesmo")) {
        const std::string nombre = f.path().filename();
        const fs::path instalada = kPrefijo / "include" / "kesmo" / nombre;
        ASSERT_TRUE(fs::exists(instalada)) << nombre;
        EXPECT_EQ(LeerTexto(instalada), LeerTexto(f.path())) << nombre;
        todas += "#include <" + nombre + ">\n";
    }
    for (const char* c : {"KSM_DATO.h", "KESMOFirma.h", "VORNTIFF.h", "VornScan.h", "KESMORemesa.h"}) en_c += "#include <" + std::string(c) + ">\n";
    en_c += "#include <kesmo/VornScan.h>\n";
    std::ofstream(dir_ / "todas.cpp") << todas;
    std::ofstream(dir_ / "en_c.c") << en_c;
    // They compile with the installed folders alone: C++20 all together,
    // the plain-function ones as C too.
    const std::string carpetas = " -I" + Comillas(kPrefijo / "include" / "kesmo") + " -I" + Comillas(kPrefijo / "include");
    Resultado r = Correr(std::string(KESMO_CXX) + " -std=c++20 -Wall -Wextra -Werror -fsyntax-only" + carpetas + " " +
                         Comillas(dir_ / "todas.cpp"));
    EXPECT_EQ(r.rc, 0) << r.salida;
    r = Correr(std::string(KESMO_CC) + " -std=c11 -Wall -Wextra -Werror -pedantic -fsyntax-only" + carpetas + " " +
               Comillas(dir_ / "en_c.c"));
    EXPECT_EQ(r.rc, 0) << r.salida;

    // The jar holds the classes of the native methods; the javadoc beside it.
    r = Correr(std::string(KESMO_JAR_HERRAMIENTA) + " tf " + Comillas(kPrefijo / "share" / "java" / "kesmo-vornscan.jar"));
    ASSERT_EQ(r.rc, 0) << r.salida;
    EXPECT_NE(r.salida.find("es/vorn/kesmo/capture/vornscan/VornScanJni.class"), std::string::npos) << r.salida;
    EXPECT_NE(r.salida.find("com/vorn/digitalizacion/basica/Generador.class"), std::string::npos) << r.salida;
    EXPECT_TRUE(fs::exists(kPrefijo / "share" / "doc" / "KESMO" / "javadoc" / "index.html"));
    // Its manifest carries the version; the sources and javadoc jars beside it.
    const fs::path java = kPrefijo / "share" / "java";
    r = Correr("cd " + Comillas(dir_.Ruta()) + " && " KESMO_JAR_HERRAMIENTA " xf " +
               Comillas(java / "kesmo-vornscan.jar") + " META-INF/MANIFEST.MF");
    EXPECT_NE(LeerTexto(dir_ / "META-INF" / "MANIFEST.MF").find("Implementation-Version: " + kVersion),
              std::string::npos);
    r = Correr(std::string(KESMO_JAR_HERRAMIENTA) + " tf " + Comillas(java / "kesmo-vornscan-sources.jar"));
    EXPECT_NE(r.salida.find("es/vorn/kesmo/capture/vornscan/VornScanJni.java"), std::string::npos) << r.salida;
    r = Correr(std::string(KESMO_JAR_HERRAMIENTA) + " tf " + Comillas(java / "kesmo-vornscan-javadoc.jar"));
    EXPECT_NE(r.salida.find("es/vorn/kesmo/capture/vornscan/VornScanJni.html"), std::string::npos) << r.salida;

    // The CMake package.
    for (const char* f : {"KESMOConfig.cmake", "KESMOConfigVersion.cmake", "KESMOObjetivos.cmake"})
        EXPECT_TRUE(fs::exists(kPrefijo / "lib" / "cmake" / "KESMO" / f)) << f;

    // pkg-config, searching only the installed tree.
    const std::string pc = "PKG_CONFIG_LIBDIR=" + Comillas(kPrefijo / "lib" / "pkgconfig") + " pkg-config ";
    for (size_t i = 0; i < kPaquetesPc.size(); ++i) {
        const std::string& p = kPaquetesPc[i];
        SCOPED_TRACE(p);
        r = Correr(pc + "--modversion " + p);
        EXPECT_EQ(r.rc, 0) << r.salida;
        EXPECT_EQ(r.salida, kVersion + "\n");
        r = Correr(pc + "--libs " + p);
        EXPECT_NE(r.salida.find(" -l" + kEnlazadas[i].first), std::string::npos) << r.salida;
        const std::string libdir = Correr(pc + "--variable=libdir " + p).salida;
        EXPECT_EQ(Canonica(libdir.substr(0, libdir.size() - 1)), Canonica(kPrefijo / "lib"));
        const std::string modulos = Correr(pc + "--variable=componentesdir " + p).salida;
        EXPECT_EQ(Canonica(modulos.substr(0, modulos.size() - 1)), Canonica(kPrefijo / "lib" / "kesmo"));
        // Requires: the .pc file of every library of ours it links.
        std::set<std::string> requeridas, enlazadas;
        for (const std::string& l : Lineas(Correr(pc + "--print-requires " + p).salida))
            requeridas.insert(l.substr(0, l.find(' ')));
        for (const std::string& n : Dinamica(Biblioteca(kEnlazadas[i].first), "NEEDED"))
            for (size_t k = 0; k < kEnlazadas.size(); ++k)
                if (n.rfind("lib" + kEnlazadas[k].first + ".so", 0) == 0) enlazadas.insert(kPaquetesPc[k]);
        EXPECT_EQ(requeridas, enlazadas);
        r = Correr(pc + "--cflags " + p);
        const auto carpetas_pc = CarpetasDeCabeceras(r.salida);
        ASSERT_FALSE(carpetas_pc.empty()) << r.salida;
        for (const auto& c : carpetas_pc) EXPECT_TRUE(EnElPrefijo(c)) << c;
    }
}

// Every installed program takes --help, -h and --version, has its manual
// page (with exit status, files, environment and related pages), refuses an
// unknown option rather than taking it for a file, and takes a file whose
// name begins with '-' after "--".
TEST_F(ArbolInstalado, LasHerramientasTienenAyudaVersionYPaginaMan) {
    for (const std::string& h : {std::string("kesmo"), kHerramientas[0], kHerramientas[1]}) {
        SCOPED_TRACE(h);
        const std::string programa =
            "cd " + Comillas(dir_.Ruta()) + " && " + ConRegistro(Comillas(kPrefijo / "bin" / h));
        for (const char* ayuda : {" --help", " -h"}) {
            const Resultado r = Correr(programa + ayuda);
            EXPECT_EQ(r.rc, 0) << r.salida;
            EXPECT_NE(r.salida.find("Usage: "), std::string::npos) << r.salida;
        }
        Resultado r = Correr(programa + " --version");
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.salida, h + " " + kVersion + "\n");
        r = Correr(programa + " --no-existe");
        EXPECT_EQ(r.rc, 2) << r.salida;
        const fs::path pagina = kPrefijo / "share" / "man" / "man1" / (h + ".1");
        ASSERT_TRUE(fs::exists(pagina));
        r = Correr("MANWIDTH=200 man -l " + Comillas(pagina));
        EXPECT_EQ(r.rc, 0) << r.salida;
        for (const char* seccion :
             {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES", "ENVIRONMENT", "SEE ALSO"})
            EXPECT_NE(r.salida.find(std::string("\n") + seccion + "\n"), std::string::npos) << seccion;
        EXPECT_NE(r.salida.find(h == "kesmo_registrar" ? "KESMO_REGISTRO" : "KESMOFIRMA_CLAVE"), std::string::npos);
    }
    // Nothing was written under the names of the options.
    for (const char* nombre : {"--help", "-h", "--version", "--no-existe"})
        EXPECT_FALSE(fs::exists(dir_ / nombre)) << nombre;
    // After "--", a key file named "-k.pem"; an existing one is left alone.
    const std::string clave = "cd " + Comillas(dir_.Ruta()) + " && " + Comillas(kPrefijo / "bin" / "kesmo_clave");
    Resultado r = Correr(clave + " -- -k.pem");
    EXPECT_EQ(r.rc, 0) << r.salida;
    EXPECT_NE(LeerTexto(dir_ / "-k.pem").find("PRIVATE KEY"), std::string::npos);
    r = Correr(clave + " -- -k.pem");
    EXPECT_EQ(r.rc, 1) << r.salida;
    // kesmo_registrar with nothing to register is a usage error.
    EXPECT_EQ(Correr(ConRegistro(Comillas(kPrefijo / "bin" / "kesmo_registrar"))).rc, 2);
}

TEST_F(ArbolInstalado, RegistraLosComponentesInstalados) {
    RegistrarComponentes();
    // The registry names the installed files, never the build tree's.
    std::set<std::string> servidores;
    std::istringstream in(LeerTexto(registro_));
    for (std::string linea; std::getline(in, linea);) {
        const size_t igual = linea.find('=');
        if (igual != std::string::npos && linea.find(".so") != std::string::npos) {
            const std::string valor = linea.substr(igual + 1);
            EXPECT_TRUE(EnElPrefijo(valor)) << linea;
            if (linea.rfind("InprocServer32=", 0) == 0) servidores.insert(valor);
        }
    }
    std::set<std::string> esperados;
    for (const auto& c : kComponentes) esperados.insert(Canonica(Modulo(c)));
    EXPECT_EQ(servidores, esperados);

    // -u takes them out again.
    RegistrarComponentes(" -u");
    EXPECT_EQ(LeerTexto(registro_).find("InprocServer32"), std::string::npos) << LeerTexto(registro_);
}

TEST_F(ArbolInstalado, AnfitrionConFindPackage) {
    RegistrarComponentes();
    EscribirContenedor();
    // The host's sources, copied out of the source tree, configured against
    // the installed package.
    const fs::path fuente = dir_ / "fuente", obra = dir_ / "obra";
    fs::copy(fs::path(KESMO_ANFITRIONES) / "anfitrion_cmake", fuente, fs::copy_options::recursive);
    Resultado r = Correr(std::string(KESMO_CMAKE) + " -S " + Comillas(fuente) + " -B " + Comillas(obra) +
                         " -DCMAKE_PREFIX_PATH=" + Comillas(kPrefijo) + " -DCMAKE_CXX_COMPILER=" + KESMO_CXX +
                         " '-DCMAKE_CXX_FLAGS=" KESMO_OPCIONES_ANFITRION "' -DCMAKE_EXPORT_COMPILE_COMMANDS=ON");
    ASSERT_EQ(r.rc, 0) << r.salida;
    r = Correr(std::string(KESMO_CMAKE) + " --build " + Comillas(obra));
    ASSERT_EQ(r.rc, 0) << r.salida;
    const auto carpetas = CarpetasDeCabeceras(LeerTexto(obra / "compile_commands.json"));
    ASSERT_FALSE(carpetas.empty());
    for (const auto& c : carpetas) EXPECT_TRUE(EnElPrefijo(c)) << c;

    std::string esperado;
    for (size_t i = 0; i < docs_.size(); ++i) {
        const Documento& d = docs_[i];
        esperado += "documento " + std::to_string(i) + ": offset " + std::to_string(d.offset) + ", " +
                    (d.reverso ? "2" : "1") + " imagenes, anverso " + std::to_string(d.frente->Ancho()) + "x" +
                    std::to_string(d.frente->Alto()) + ", " + std::to_string(d.frente->BitsPorPixel()) + " bits, " +
                    std::to_string(d.frente->DPI()) + " ppp\n";
        for (const auto& [k, v] : d.datos) esperado += "  " + k + " = " + v + "\n";
    }
    esperado += "documentos: " + std::to_string(docs_.size()) + "\n";
    EXPECT_EQ(Listar(obra / "lista_documentos"), esperado);
}

TEST_F(ArbolInstalado, AnfitrionConPkgConfig) {
    RegistrarComponentes();
    EscribirContenedor();
    const fs::path obra = ObraPkgConfig();
    ASSERT_FALSE(HasFailure());

    std::string esperado;
    for (size_t i = 0; i < docs_.size(); ++i) {
        const Documento& d = docs_[i];
        esperado += "documento " + std::to_string(i) + ": offset " + std::to_string(d.offset) + ", " +
                    (d.reverso ? "2" : "1") + " imagenes, registro " + std::to_string(d.frente->Ancho()) + "x" +
                    std::to_string(d.frente->Alto()) + ", " + std::to_string(d.frente->DPI()) + " ppp\n";
    }
    esperado += "documentos: " + std::to_string(docs_.size()) + "\n";
    EXPECT_EQ(Listar(obra / "lista_pkgconfig"), esperado);
}

// The installed scanner library finds its default device, the virtual
// scanner, in lib/kesmo/ beside it.
TEST_F(ArbolInstalado, ElEscanerVirtualSeCargaDelArbolInstalado) {
    RegistrarComponentes();
    const fs::path obra = ObraPkgConfig();
    ASSERT_FALSE(HasFailure());
    std::ofstream(dir_ / "VornScan.ini") << "[GENERAL]\nTrazas=0\n[MICR]\nFuente=0\n[IMAGEN]\nFormato=1\n";
    std::ofstream(dir_ / "Cstconfi.ini") << "[GENERAL]\nAcondicionarImagenes=1\n";
    const std::string entorno = "VORNSCAN_TRAZA=" + Comillas(dir_ / "traza.trz") + " VORNSCAN_ESCALA_PAUSAS=0" +
                                " VORNSCAN_LLAMADAS=" + Comillas(dir_ / "llamadas.txt") + " ";
    std::set<std::string> nuestras;
    EXPECT_EQ(Anfitrion("env -u VORNSCAN_DISPOSITIVO " + entorno + Comillas(obra / "identifica_escaner"), nuestras),
              "modelo SB500, serie KESMO-VIRTUAL-500-0001\n");
    EXPECT_TRUE(nuestras.count("libVornScan.so." + kMayor));
    EXPECT_TRUE(nuestras.count("libKSM_EscanerVirtual.so"));
}

// The README's Java example, as written there (anfitrion_java/Host.java
// holds its lines in a main), compiled against the installed jar and run
// with the installed libraries and the virtual scanner, with the
// configuration file the README shows.
TEST_F(ArbolInstalado, ElEjemploJavaDelReadme) {
    const std::string readme = LeerTexto(fs::path(KESMO_FUENTES) / "README.md");
    const fs::path fuente = fs::path(KESMO_ANFITRIONES) / "anfitrion_java" / "Host.java";
    const std::string host = LeerTexto(fuente);
    const std::string inicio = "// README begins\n", fin = "        // README ends";
    const size_t a = host.find(inicio), b = host.find(fin);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    std::string bloque;
    for (const std::string& l : Lineas(host.substr(a + inicio.size(), b - a - inicio.size())))
        bloque += (l.rfind("    ", 0) == 0 ? l.substr(4) : l) + "\n";
    EXPECT_NE(readme.find(bloque), std::string::npos) << bloque;
    EXPECT_NE(readme.find("    [IMAGEN]\n    Formato=1\n"), std::string::npos);

    RegistrarComponentes();
    fs::copy_file(fuente, dir_ / "Host.java");
    const fs::path jar = kPrefijo / "share" / "java" / "kesmo-vornscan.jar";
    Resultado r = Correr("cd " + Comillas(dir_.Ruta()) + " && " KESMO_JAVAC " -cp " + Comillas(jar) + " Host.java");
    ASSERT_EQ(r.rc, 0) << r.salida;
    std::ofstream(dir_ / "VornScan.ini") << "[IMAGEN]\nFormato=1\n";
    std::ofstream(dir_ / "guion.txt") << "documentos 3\n";
    std::set<std::string> nuestras;
    const std::string salida =
        Anfitrion("env -u VORNSCAN_DISPOSITIVO VORNSCAN_GUION=" + Comillas(dir_ / "guion.txt") +
                      " VORNSCAN_ESCALA_PAUSAS=0 VORNSCAN_TRAZA=" + Comillas(dir_ / "traza.trz") +
                      " " KESMO_ENTORNO_JVM " " KESMO_JAVA " -Djava.library.path=" + Comillas(kPrefijo / "lib") +
                      " -cp " + Comillas(jar) + ":. Host",
                  nuestras);
    EXPECT_EQ(salida, "3 documents, last result 1\n");
    // (The JVM's own loads are not in the loader's trace: java.library.path,
    // the installed lib/ alone, is where libVornScan.so comes from.)
    // The last cheque's two sides, as the example names them.
    for (const char* lado : {"anverso.tif", "reverso.tif"}) {
        r = Correr("tiffinfo " + Comillas(dir_ / lado));
        EXPECT_EQ(r.rc, 0) << lado << r.salida;
    }
}

}  // namespace
