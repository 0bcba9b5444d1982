// Tests of the registry file: round trips, damaged files, atomic and
// concurrent writes, location from the environment, registration helpers.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "KSM_Registro.h"
#include "KSM_Servidor.h"
#include "registro_prueba.h"

namespace {

// Data1 and the last byte both come from n, so numbers of different Data1 give different GUIDs
// even when the byte wraps: Guid(1001) ends in byte 233 (1001 mod 256), yet its Data1 still tells
// it apart. In text, Guid(1) is {00000001-1234-5678-0102-030405060701}, the CLSID written in the
// literal cases below.
GUID Guid(uint32_t n) { return GUID{n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(n)}}; }

// Fields go in order: clsid, description, ProgID, library path, threading model, type library,
// version. Class n points at type library Guid(1000 + n), so Clase(1) refers to the Guid(1001)
// library that the round-trip test registers.
KSM_EntradaClase Clase(uint32_t n, const std::string& progid) {
    return KSM_EntradaClase{Guid(n), "Clase " + std::to_string(n) + " Object", progid,
                            "/ruta/lib" + std::to_string(n) + ".so", "Apartment", Guid(1000 + n), "1.0"};
}

// Reads the whole file as raw bytes, so CR and zero bytes come back exactly as stored.
std::string LeerFichero(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A literal with its embedded zero bytes.
template <size_t N>
std::string Bytes(const char (&s)[N]) {
    // N counts the literal's terminating zero, so N - 1 keeps every byte before it, embedded zeros
    // included. Bytes("a\0b") gives 3 characters, where building the string from the bare pointer
    // would stop after "a".
    return std::string(s, N - 1);
}

// trunc replaces any earlier content, so the file holds exactly datos afterwards.
void EscribirFichero(const std::string& ruta, const std::string& datos) {
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f << datos;
}

}  // namespace

TEST(Registro, SerializarYAnalizarIdaYVuelta) {
    KSM_Registro r;
    r.PonerClase(Clase(1, "KESMO_Imagen.KSM_Imagen_COM"));
    r.PonerClase(Clase(2, "KESMO_Fichero.KSM_Fichero_COM"));
    // Type libraries live in their own map keyed by GUID and are filled directly, because
    // PonerClase touches only classes and the ProgID index.
    r.typelibs[Guid(1001)] = KSM_EntradaTypeLib{Guid(1001), "1.0", "KESMO_Imagen Librería", "/ruta/lib1.so"};

    const std::string texto = r.Serializar();
    const KSM_Registro leido = KSM_Registro::Analizar(texto);
    // The two PonerClase calls produce one ProgID entry each, and both entries must survive the
    // text form.
    ASSERT_EQ(leido.clases.size(), 2u);
    ASSERT_EQ(leido.progids.size(), 2u);
    const KSM_EntradaClase* c = leido.BuscarProgId("KESMO_Imagen.KSM_Imagen_COM");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->clsid, Guid(1));
    EXPECT_EQ(c->descripcion, "Clase 1 Object");
    EXPECT_EQ(c->progid, "KESMO_Imagen.KSM_Imagen_COM");
    EXPECT_EQ(c->biblioteca, "/ruta/lib1.so");
    EXPECT_EQ(c->modelo_hilos, "Apartment");
    EXPECT_EQ(c->typelib, Guid(1001));
    EXPECT_EQ(c->version, "1.0");
    ASSERT_EQ(leido.typelibs.count(Guid(1001)), 1u);
    EXPECT_EQ(leido.typelibs.at(Guid(1001)).ayuda, "KESMO_Imagen Librería");
    // Writing the parsed registry again must reproduce the first text byte for byte, so
    // serialization depends only on the contents.
    EXPECT_EQ(leido.Serializar(), texto);
}

TEST(Registro, ProgIdSinDistinguirMayusculas) {
    KSM_Registro r;
    r.PonerClase(Clase(1, "KESMO_Imagen.KSM_Imagen_COM"));
    // Lookup ignores case, but it still needs the whole name.
    ASSERT_NE(r.BuscarProgId("kesmo_imagen.ksm_imagen_com"), nullptr);
    EXPECT_EQ(r.BuscarProgId("kesmo_imagen.ksm_imagen_com")->clsid, Guid(1));
    // A prefix of a registered name does not match.
    EXPECT_EQ(r.BuscarProgId("KESMO_Imagen.KSM_Imagen"), nullptr);
}

// PonerClase on a clsid that is already present replaces the entry and drops its old ProgID from
// the index. QuitarClase removes the class from both maps and leaves other classes alone.
TEST(Registro, PonerYQuitarClaseMantienenAmbasDirecciones) {
    KSM_Registro r;
    r.PonerClase(Clase(1, "A.Uno"));
    r.PonerClase(Clase(2, "B.Dos"));
    r.PonerClase(Clase(1, "A.Nuevo"));  // same class, new ProgID: the old one goes
    EXPECT_EQ(r.BuscarProgId("A.Uno"), nullptr);
    ASSERT_NE(r.BuscarProgId("A.Nuevo"), nullptr);
    r.QuitarClase(Guid(1));
    EXPECT_EQ(r.BuscarProgId("A.Nuevo"), nullptr);
    EXPECT_EQ(r.BuscarClase(Guid(1)), nullptr);
    EXPECT_NE(r.BuscarProgId("B.Dos"), nullptr);
}

// A damaged text and the numbers of classes and ProgID entries that parsing must still keep from
// it.
struct CasoDanado {
    const char* nombre;
    std::string texto;
    size_t clases;
    size_t progids;
};

// GoogleTest prints parameters in failure messages through this hook. Printing only the name keeps
// binary or megabyte-long texts out of the output.
void PrintTo(const CasoDanado& c, std::ostream* os) { *os << c.nombre; }

class RegistroDanado : public ::testing::TestWithParam<CasoDanado> {};

TEST_P(RegistroDanado, SeLeeSinFallar) {
    const CasoDanado& c = GetParam();
    // Analizar never throws or fails here. It keeps whatever sections it understood and skips the
    // rest.
    const KSM_Registro r = KSM_Registro::Analizar(c.texto);
    EXPECT_EQ(r.clases.size(), c.clases);
    EXPECT_EQ(r.progids.size(), c.progids);
    // What was understood survives a rewrite unchanged.
    EXPECT_EQ(KSM_Registro::Analizar(r.Serializar()).Serializar(), r.Serializar());
}

// One valid CLSID section for Guid(1). Judging by the counts below, its ProgID key alone gives a
// class but no ProgID index entry: only a [ProgID] section adds one.
const std::string kClaseValida =
    "[CLSID {00000001-1234-5678-0102-030405060701}]\nInprocServer32=/x.so\nProgID=A.B\n";

// Each case is named after its nombre field, so failures read as SeLeeSinFallar/crlf and so on.
// Notable cases: the 1 MiB value still leaves one class; a section cut at end of file drops only
// itself; [ProgID A.B] and [ProgID a.b] count as one name, since lookup ignores case, with no
// class because no CLSID section exists; a zero byte inside a line or an invalid GUID drops the
// entry.
INSTANTIATE_TEST_SUITE_P(
    Casos, RegistroDanado,
    ::testing::Values(
        CasoDanado{"vacio", "", 0, 0},
        CasoDanado{"basura", Bytes("\xFF\xFE garbage \0\x01\n[[[\n===\n]\n[ ]\n"), 0, 0},
        CasoDanado{"clsid_no_guid", "[ProgID A.B]\nCLSID=no-es-un-guid\n", 0, 0},
        CasoDanado{"seccion_guid_malo", "[CLSID {0000}]\nInprocServer32=/x\n", 0, 0},
        CasoDanado{"seccion_cortada", kClaseValida + "[CLSID {0000", 1, 0},
        CasoDanado{"crlf", "[ProgID A.B]\r\nCLSID={00000001-1234-5678-0102-030405060701}\r\n" + kClaseValida, 1, 1},
        CasoDanado{"claves_sin_seccion", "InprocServer32=/y\nCLSID={00000001-1234-5678-0102-030405060701}\n", 0, 0},
        CasoDanado{"progid_sin_nombre", "[ProgID]\nCLSID={00000001-1234-5678-0102-030405060701}\n", 0, 0},
        CasoDanado{"progid_repetido",
                   "[ProgID A.B]\nCLSID={00000001-1234-5678-0102-030405060701}\n"
                   "[ProgID a.b]\nCLSID={00000002-1234-5678-0102-030405060701}\n",
                   0, 1},
        CasoDanado{"nul_en_linea", Bytes("[ProgID A.B]\nCLSID={00000001-1234-5678-0102-030405060701}\0x\n"),
                   0, 0},
        CasoDanado{"linea_enorme", kClaseValida + "Descripcion=" + std::string(1 << 20, 'x') + "\n", 1, 0},
        CasoDanado{"seccion_desconocida", "[Otra cosa]\nCLSID={00000001-1234-5678-0102-030405060701}\n", 0, 0}),
    [](const ::testing::TestParamInfo<CasoDanado>& i) { return std::string(i.param.nombre); });

TEST(RegistroDanadoExtra, CrLfNoQuedaEnLosValores) {
    const KSM_Registro r = KSM_Registro::Analizar(
        "[CLSID {00000001-1234-5678-0102-030405060701}]\r\nInprocServer32=/x.so\r\n");
    ASSERT_EQ(r.clases.size(), 1u);
    // The trailing CR of a CRLF line is not part of the stored value.
    EXPECT_EQ(r.clases.begin()->second.biblioteca, "/x.so");
}

// Mixtures of valid lines, cut lines and random bytes: never a crash, and a
// rewrite of whatever was understood reads back the same.
TEST(RegistroDanadoExtra, MezclasAleatorias) {
    // Fragments of valid syntax, stray brackets, an empty key, a lone CRLF and a zero byte. Random
    // cuts of these give half-written sections.
    const std::vector<std::string> piezas = {
        "[ProgID A.B]\n", "CLSID={00000001-1234-5678-0102-030405060701}\n", kClaseValida, "[TypeLib {",
        "00000009-1234-5678-0102-030405060701}]\n", "Version=1.0\n", "Ayuda=Librería\n", "=\n", "[", "]\n",
        "\r\n", std::string("\0", 1), "ThreadingModel=Apartment\n"};
    // A fixed seed makes all 2000 texts the same on every run, so "caso n" in a failure names a
    // text that can be rebuilt.
    std::mt19937 gen(7);
    for (int n = 0; n < 2000; ++n) {
        std::string texto;
        // Each text has 0 to 19 parts; zero parts tests the empty text.
        const int partes = static_cast<int>(gen() % 20);
        for (int k = 0; k < partes; ++k) {
            // One part in four is a single random byte; the cast keeps its low 8 bits.
            if (gen() % 4 == 0) {
                texto.push_back(static_cast<char>(gen()));
            } else {
                const std::string& p = piezas[gen() % piezas.size()];
                // One part in three is cut to a random length from 0 to its full size. For
                // "[TypeLib {" (10 bytes) that is 0 to 10 characters; the other parts go in whole.
                texto += p.substr(0, gen() % 3 == 0 ? gen() % (p.size() + 1) : p.size());
            }
        }
        const KSM_Registro r = KSM_Registro::Analizar(texto);
        const std::string s = r.Serializar();
        // The check is idempotence after one parse. Random input cannot match its own rewrite, but
        // a second parse of that rewrite must.
        ASSERT_EQ(KSM_Registro::Analizar(s).Serializar(), s) << "caso " << n;
    }
}

TEST_F(RegistroPropio, FicheroInexistenteEsRegistroVacio) {
    KSM_Registro r;
    r.PonerClase(Clase(3, "X.Y"));
    // A missing file counts as an empty registry, not as an error.
    EXPECT_EQ(KSM_Registro::Leer(ruta_, r), S_OK);
    // Leer replaces the caller's contents instead of merging into them, so the class added before
    // the call is gone.
    EXPECT_TRUE(r.clases.empty());
    EXPECT_TRUE(r.progids.empty());
}

TEST_F(RegistroPropio, CarpetaEnLugarDeFicheroNoSeLee) {
    ASSERT_EQ(::mkdir(ruta_.c_str(), 0755), 0);
    KSM_Registro r;
    // A directory at the path fails both reading and the read-modify-write.
    EXPECT_EQ(KSM_Registro::Leer(ruta_, r), REGDB_E_READREGDB);
    EXPECT_EQ(KSM_Registro::Modificar(ruta_, [](KSM_Registro& x) { x.PonerClase(Clase(1, "A.B")); }),
              REGDB_E_READREGDB);
    ::rmdir(ruta_.c_str());
}

TEST_F(RegistroPropio, FicheroDemasiadoGrandeNoSeSobrescribe) {
    // One byte over the limit, and not valid registry text.
    const std::string grande(KSM_Registro::kTamanoMaximo + 1, '#');
    EscribirFichero(ruta_, grande);
    KSM_Registro r;
    EXPECT_EQ(KSM_Registro::Leer(ruta_, r), REGDB_E_READREGDB);
    EXPECT_EQ(KSM_Registro::Modificar(ruta_, [](KSM_Registro& x) { x.PonerClase(Clase(1, "A.B")); }),
              REGDB_E_READREGDB);
    // The refused Modificar left the file untouched: it still has the oversize length.
    EXPECT_EQ(LeerFichero(ruta_).size(), grande.size());
}

// Escribir creates the missing directories a and b itself.
TEST_F(RegistroPropio, EscrituraAtomicaCreaCarpetasSinDejarTemporales) {
    const std::string carpeta = ruta_ + ".d";
    const std::string ruta = carpeta + "/a/b/registro";
    KSM_Registro r;
    r.PonerClase(Clase(1, "A.B"));
    ASSERT_EQ(r.Escribir(ruta), S_OK);
    ASSERT_EQ(r.Escribir(ruta), S_OK);  // replaces the existing file
    struct stat st {};
    ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
    // Permission bits must be exactly rw-r--r--.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(LeerFichero(ruta), r.Serializar());

    std::vector<std::string> nombres;
    DIR* d = ::opendir((carpeta + "/a/b").c_str());
    ASSERT_NE(d, nullptr);
    // Entries starting with '.' are skipped, which covers "." and "..".
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') nombres.push_back(e->d_name);
    ::closedir(d);
    // Only the final file may remain after two writes.
    EXPECT_EQ(nombres, std::vector<std::string>{"registro"});
    ::unlink(ruta.c_str());
    ::rmdir((carpeta + "/a/b").c_str());
    ::rmdir((carpeta + "/a").c_str());
    ::rmdir(carpeta.c_str());
}

// Writers that each add their own classes at the same time lose nothing.
TEST_F(RegistroPropio, ModificacionesConcurrentesNoSePierden) {
    // 4 threads × 10 calls = 40 read-modify-writes. Call n adds class Guid(n + 1) with ProgID
    // P.Clase<n>, so 40 distinct classes and names. A count below 40 means one write overwrote
    // another's result.
    constexpr int kHilos = 4, kPorHilo = 10;
    std::vector<std::thread> hilos;
    // Preset to E_FAIL, so a call that never ran still fails the check below.
    std::vector<HRESULT> resultados(kHilos * kPorHilo, E_FAIL);
    for (int h = 0; h < kHilos; ++h)
        hilos.emplace_back([&, h] {
            for (int i = 0; i < kPorHilo; ++i) {
                const int n = h * kPorHilo + i;
                resultados[n] = KSM_Registro::Modificar(ruta_, [n](KSM_Registro& r) {
                    r.PonerClase(Clase(static_cast<uint32_t>(n + 1), "P.Clase" + std::to_string(n)));
                });
            }
        });
    // All threads are joined before any result or file is read.
    for (auto& h : hilos) h.join();
    for (HRESULT hr : resultados) EXPECT_EQ(hr, S_OK);
    KSM_Registro r;
    ASSERT_EQ(KSM_Registro::Leer(ruta_, r), S_OK);
    EXPECT_EQ(r.clases.size(), static_cast<size_t>(kHilos * kPorHilo));
    EXPECT_EQ(r.progids.size(), static_cast<size_t>(kHilos * kPorHilo));
}

TEST_F(RegistroPropio, RutaSegunElEntorno) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // The values are copied because setenv can invalidate the pointers that getenv returned.
    const std::string xdg_antes = xdg ? xdg : "", home_antes = home ? home : "";

    // On entry the path is ruta_. Once KESMO_REGISTRO is unset, an absolute XDG_CONFIG_HOME gives
    // <xdg>/kesmo/registro, and otherwise HOME/.config/kesmo/registro is used.
    EXPECT_EQ(KSM_Registro::Ruta(), ruta_);
    ::unsetenv("KESMO_REGISTRO");
    ::setenv("XDG_CONFIG_HOME", "/config/x", 1);
    EXPECT_EQ(KSM_Registro::Ruta(), "/config/x/kesmo/registro");
    ::setenv("XDG_CONFIG_HOME", "relativa", 1);  // not absolute: ignored
    ::setenv("HOME", "/casa/u", 1);
    EXPECT_EQ(KSM_Registro::Ruta(), "/casa/u/.config/kesmo/registro");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(KSM_Registro::Ruta(), "/casa/u/.config/kesmo/registro");

    // XDG_CONFIG_HOME was already unset above, so only a variable that existed before is put back.
    if (xdg) ::setenv("XDG_CONFIG_HOME", xdg_antes.c_str(), 1);
    if (home)
        ::setenv("HOME", home_antes.c_str(), 1);
    else
        ::unsetenv("HOME");
}

namespace {
// In order: clsid Guid(77), ProgID, description, type library Guid(78), major 2, minor 3 (stored
// as the version "2.3"), and the type library's help text.
const KSM_DatosComponente kDatosPrueba{Guid(77), "Prueba.KSM_Prueba_COM", "KSM_Prueba_COM Object", Guid(78), 2, 3,
                                       "Prueba Librería"};
}

TEST_F(RegistroPropio, RegistrarYDesregistrarComponente) {
    KSM_Registro otro;
    otro.PonerClase(Clase(5, "Otra.Clase"));
    // Another component's class is already in the file, so the test can check that registering and
    // unregistering leave it in place.
    ASSERT_EQ(otro.Escribir(ruta_), S_OK);

    // The second argument is an address. The library recorded is the file that holds it, here the
    // test program itself, because it is the address of Guid. The "Apartment" model is filled in
    // by the registration, not taken from kDatosPrueba.
    ASSERT_EQ(KSM_RegistrarComponente(kDatosPrueba, reinterpret_cast<const void*>(&Guid)), S_OK);
    KSM_Registro r;
    ASSERT_EQ(KSM_Registro::Leer(ruta_, r), S_OK);
    const KSM_EntradaClase* c = r.BuscarProgId("Prueba.KSM_Prueba_COM");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->clsid, Guid(77));
    EXPECT_EQ(c->progid, "Prueba.KSM_Prueba_COM");
    EXPECT_EQ(c->descripcion, "KSM_Prueba_COM Object");
    EXPECT_EQ(c->modelo_hilos, "Apartment");
    EXPECT_EQ(c->typelib, Guid(78));
    EXPECT_EQ(c->version, "2.3");
    char exe[4096];
    // realpath resolves the /proc link to this executable's absolute path.
    ASSERT_NE(::realpath("/proc/self/exe", exe), nullptr);
    EXPECT_EQ(c->biblioteca, exe);  // the address given lies in this program
    ASSERT_EQ(r.typelibs.count(Guid(78)), 1u);
    EXPECT_EQ(r.typelibs.at(Guid(78)).ayuda, "Prueba Librería");
    EXPECT_EQ(r.typelibs.at(Guid(78)).version, "2.3");
    EXPECT_NE(r.BuscarProgId("Otra.Clase"), nullptr);

    // Unregistering removes the class, its ProgID and its type library.
    ASSERT_EQ(KSM_DesregistrarComponente(kDatosPrueba), S_OK);
    ASSERT_EQ(KSM_Registro::Leer(ruta_, r), S_OK);
    EXPECT_EQ(r.BuscarProgId("Prueba.KSM_Prueba_COM"), nullptr);
    EXPECT_EQ(r.BuscarClase(Guid(77)), nullptr);
    EXPECT_EQ(r.typelibs.count(Guid(78)), 0u);
    EXPECT_NE(r.BuscarProgId("Otra.Clase"), nullptr);
}

TEST_F(RegistroPropio, TextosQueNoCabenEnUnaLineaSeRechazan) {
    KSM_DatosComponente malo = kDatosPrueba;
    malo.descripcion = "dos\nlineas";
    // Every field must fit on one line of the file.
    EXPECT_EQ(KSM_RegistrarComponente(malo, reinterpret_cast<const void*>(&Guid)), E_INVALIDARG);
    // malo is reset so that only the ProgID is invalid in the next calls.
    malo = kDatosPrueba;
    malo.progid = "con espacio";
    EXPECT_EQ(KSM_RegistrarComponente(malo, reinterpret_cast<const void*>(&Guid)), E_INVALIDARG);
    malo.progid = "[corchete]";
    EXPECT_EQ(KSM_RegistrarComponente(malo, reinterpret_cast<const void*>(&Guid)), E_INVALIDARG);
    // A null address leaves no library to record.
    EXPECT_EQ(KSM_RegistrarComponente(kDatosPrueba, nullptr), SELFREG_E_CLASS);
    KSM_Registro r;
    ASSERT_EQ(KSM_Registro::Leer(ruta_, r), S_OK);
    // None of the rejected calls wrote an entry.
    EXPECT_TRUE(r.clases.empty());
}
