// Scanner library frame, driven as a host drives it: settings and their
// limits, the error state, start-up and shutdown with the component check,
// the configuration file and the trace file.
#include <fstream>

#include "apoyo_captura.h"

using namespace captura;

namespace {

class Marco : public SesionCaptura {};

std::string Texto(short (*consulta)(char*)) {
    char b[300];
    std::memset(b, 'Z', sizeof b);
    EXPECT_EQ(consulta(b), 0);
    EXPECT_EQ(b[299], 'Z');
    return b;
}

short Corto(short (*consulta)(short*)) {
    short v = -99;
    EXPECT_EQ(consulta(&v), 0);
    return v;
}

TEST_F(Marco, AjustesPorDefectoYConsultas) {
    EXPECT_EQ(Texto(VORNSCAN_ConsultarScanner), "DGSB500");
    EXPECT_EQ(Texto(VORNSCAN_ConsultarDirImg), "");
    EXPECT_EQ(Corto(VORNSCAN_ConsultarIntervaloTimer), 1000);
    EXPECT_EQ(Corto(VORNSCAN_ConsultarModoAlimentacion), 0);
    EXPECT_EQ(Corto(VORNSCAN_ConsultarAlimentacionMultiple), 0);
    struct Par {
        short (*poner)(short);
        short (*consultar)(short*);
    };
    for (const Par& p : {Par{VORNSCAN_PonerSellarDoc, VORNSCAN_ConsultarSellarDoc},
                         Par{VORNSCAN_PonerEndosarDoc, VORNSCAN_ConsultarEndosarDoc},
                         Par{VORNSCAN_PonerMarcarDoc, VORNSCAN_ConsultarMarcarDoc},
                         Par{VORNSCAN_PonerCajetin, VORNSCAN_ConsultarCajetin},
                         Par{VORNSCAN_PonerDigitalizacionGris, VORNSCAN_ConsultarDigitalizacionGris}}) {
        EXPECT_EQ(Corto(p.consultar), 0);
        EXPECT_EQ(p.poner(-7), 0);
        EXPECT_EQ(Corto(p.consultar), -7);
    }
    // Null pointers are ignored.
    EXPECT_EQ(VORNSCAN_ConsultarCajetin(nullptr), 0);
    EXPECT_EQ(VORNSCAN_ConsultarDirImg(nullptr), 0);
    EXPECT_EQ(VORNSCAN_PonerDirDatos(nullptr), 0);
    // The exports kept for compatibility do nothing.
    EXPECT_EQ(VORNSCAN_RutaFicheroCstconfi("/x"), 0);
    EXPECT_EQ(VORNSCAN_PonerAcondicionadorImagenes(5), 0);
    EXPECT_EQ(VORNSCAN_ConsultarAcondicionadorImagenes(), 0);
    EXPECT_EQ(VORNSCAN_InsertarImagenVirtual(1, 2), 0);
}

TEST_F(Marco, TextosCortadosASusLimites) {
    const std::string largo(400, 'x');
    struct Caso {
        short (*poner)(const char*);
        short (*consultar)(char*);
        size_t limite;
    };
    for (const Caso& c : {Caso{VORNSCAN_PonerDirDatos, VORNSCAN_ConsultarDirDatos, 255},
                          Caso{VORNSCAN_PonerCadenaEndoso, VORNSCAN_ConsultarCadenaEndoso, 99},
                          Caso{VORNSCAN_PonerCadenaMarcaje, VORNSCAN_ConsultarCadenaMarcaje, 99},
                          Caso{VORNSCAN_PonerIdentificadorDoc, VORNSCAN_ConsultarIdentificadorDoc, 31}}) {
        EXPECT_EQ(c.poner(largo.c_str()), 0);
        EXPECT_EQ(Texto(c.consultar), largo.substr(0, c.limite));
        EXPECT_EQ(c.poner("abc"), 0);
        EXPECT_EQ(Texto(c.consultar), "abc");
    }
    // The image folder keeps 254 characters plus the added "/".
    EXPECT_EQ(VORNSCAN_PonerDirImg(largo.c_str()), 0);
    EXPECT_EQ(Texto(VORNSCAN_ConsultarDirImg), largo.substr(0, 254) + "/");
}

TEST_F(Marco, CarpetaDeImagenesTerminaEnBarra) {
    struct Caso {
        const char* puesto;
        const char* guardado;
    };
    for (const Caso& c : {Caso{"/datos/img", "/datos/img/"}, Caso{"/datos/img/", "/datos/img/"}, Caso{"", ""}}) {
        EXPECT_EQ(VORNSCAN_PonerDirImg(c.puesto), 0);
        EXPECT_EQ(Texto(VORNSCAN_ConsultarDirImg), c.guardado) << c.puesto;
    }
}

TEST_F(Marco, ModoDeAlimentacionFueraDeRangoSeIgnora) {
    EXPECT_EQ(VORNSCAN_PonerModoAlimentacion(2), 0);
    EXPECT_EQ(Corto(VORNSCAN_ConsultarModoAlimentacion), 0);
    EXPECT_EQ(VORNSCAN_PonerModoAlimentacion(0), 0);  // the mode applied
    EXPECT_EQ(VORNSCAN_PonerAlimentacionMultiple(0), 0);
}

TEST_F(Marco, ErrorLimpio) {
    EXPECT_EQ(VORNSCAN_LimpiarError(), 0);
    EXPECT_EQ(VORNSCAN_Consultar_CodError(), 0);
    EXPECT_EQ(VORNSCAN_Consultar_LineaError(), 0);
    EXPECT_STREQ(VORNSCAN_ConsultarDesError(), "No hay error");
}

TEST_F(Marco, IniciarSinConfiguracionYTerminar) {
    EXPECT_EQ(VORNSCAN_Terminar(), 0);  // before any start-up: nothing to do
    EXPECT_EQ(Iniciar(), 0) << Error();
    EXPECT_EQ(Corto(VORNSCAN_ConsultarIntervaloTimer), 1000);
    // The three component libraries are loaded while the references are held.
    EXPECT_EQ(KSM_BibliotecasCargadas(), 3);
    EXPECT_EQ(VORNSCAN_Terminar(), 0);
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);
    // Started again after shutdown, and twice in a row.
    EXPECT_EQ(Iniciar(), 0);
    EXPECT_EQ(Iniciar(), 0);
    EXPECT_EQ(KSM_BibliotecasCargadas(), 3);
    EXPECT_EQ(VORNSCAN_Terminar(), 0);
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);
    EXPECT_FALSE(KSM_HiloInicializado());
}

// Start-up with one component unregistered or answering for another class:
// site, message, the platform's result, nothing held afterwards.
TEST_F(Marco, IniciarConComponentesQueFaltan) {
    struct Caso {
        const char* biblioteca;  // unregistered; null: none
        const char* progid;      // made to name the class of `otra`
        const char* otra;
        short linea;
        const char* mensaje;
        int linea_traza;
    };
    const Caso casos[] = {
        {KESMO_FICHERO_SO, nullptr, nullptr, 459, "No es posible cargar KSM_FICHERO_COM", 462},
        {KESMO_IMAGEN_SO, nullptr, nullptr, 501, "No es posible cargar KSM_IMAGEN_COM", 504},
        {KESMO_FILTROS_SO, nullptr, nullptr, 562, "No es posible cargar KSM_FILTROS_COM", 565},
        {nullptr, "KESMO_Fichero.KSM_Fichero_COM", "KESMO_Imagen.KSM_Imagen_COM", 480,
         "No es posible crear un objeto KSM_FICHERO_COM", 483},
        {nullptr, "KESMO_Imagen.KSM_Imagen_COM", "KESMO_Fichero.KSM_Fichero_COM", 533,
         "No es posible crear un objeto KSM_IMAGEN_COM", 536},
        {nullptr, "KESMO_Filtros.KSM_Filtros_COM", "KESMO_Imagen.KSM_Imagen_COM", 593,
         "No es posible cargar KSM_FILTROS_COM", 596},
    };
    Ini("[GENERAL]\nTrazas=1\n");
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.linea);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_FICHERO_SO), S_OK);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_FILTROS_SO), S_OK);
        HRESULT esperado = CO_E_CLASSSTRING;
        if (c.biblioteca) {
            ASSERT_EQ(KSM_DesregistrarBiblioteca(c.biblioteca), S_OK);
        }
        if (c.progid) {
            // The ProgID now names the other component's class: its factory
            // cannot make an object of the interface asked for.
            CLSID otra{};
            ASSERT_EQ(KSM_ClsidDeProgId(c.otra, otra), S_OK);
            std::string texto;
            {
                std::ifstream f(ruta_);
                texto.assign(std::istreambuf_iterator<char>(f), {});
            }
            const std::string seccion = std::string("[ProgID ") + c.progid + "]\nCLSID=";
            const size_t p = texto.find(seccion);
            ASSERT_NE(p, std::string::npos);
            texto.replace(p + seccion.size(), 38, KSM_GuidATexto(otra));
            std::ofstream(ruta_, std::ios::trunc) << texto;
            esperado = E_NOINTERFACE;
        }
        EXPECT_EQ(Iniciar(), 3);
        EXPECT_EQ(VORNSCAN_Consultar_LineaError(), c.linea);
        EXPECT_EQ(VORNSCAN_Consultar_CodError(), esperado);
        EXPECT_STREQ(VORNSCAN_ConsultarDesError(), c.mensaje);
        EXPECT_EQ(KSM_BibliotecasCargadas(), 0);
        EXPECT_FALSE(KSM_HiloInicializado());
        char linea[300];
        std::snprintf(linea, sizeof linea,
                      "ERROR: Funcion: ** VORNSCAN_DGSB500_Iniciar ** - Linea: %d - Codigo: %d - Descripcion: %s ",
                      c.linea_traza, esperado, c.mensaje);
        EXPECT_TRUE(Contiene(LineasTraza(traza_), linea)) << linea;
    }
    // Once all three are back, start-up works again.
    ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_FICHERO_SO), S_OK);
    ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
    ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_FILTROS_SO), S_OK);
    EXPECT_EQ(Iniciar(), 0);
    EXPECT_EQ(VORNSCAN_Terminar(), 0);
}

TEST_F(Marco, ConfiguracionGeneral) {
    Ini("[GENERAL]\nIntervalo_Timer=  -250ms\nAlimentacion_Multiple=+1\nTrazas=\nModo_Simulacion=abc\n");
    EXPECT_EQ(Iniciar(), 0);
    EXPECT_EQ(Corto(VORNSCAN_ConsultarIntervaloTimer), -250);
    EXPECT_EQ(Corto(VORNSCAN_ConsultarAlimentacionMultiple), 1);
    // Modo_Simulacion "abc" is 0: the device is used, and its calls recorded.
    Cstconfi(0);
    EXPECT_EQ(VORNSCAN_InicializarScanner(), 0);
    EXPECT_FALSE(Llamadas().empty());
    VORNSCAN_LiberarScanner();
    VORNSCAN_Terminar();
}

TEST_F(Marco, ConfiguracionBuscadaEnPathYConCarpeta) {
    const fs::path otra = dir_ / "etc";
    fs::create_directory(otra);
    Escribir(otra / "Mio.ini", "[GENERAL]\nIntervalo_Timer=333\n");
    ASSERT_EQ(VORNSCAN_RutaFicheroConfiguracion("Mio.ini"), 0);
    EXPECT_EQ(VORNSCAN_RutaFicheroConfiguracion(""), 0);  // ignored
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (path + ":" + otra.string()).c_str(), 1);
    EXPECT_EQ(Iniciar(), 0);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(Corto(VORNSCAN_ConsultarIntervaloTimer), 333);
    // Not found any more: the defaults of a missing file.
    EXPECT_EQ(Iniciar(), 0);
    EXPECT_EQ(Corto(VORNSCAN_ConsultarIntervaloTimer), 1000);
    // A name with a folder is taken as it is.
    ASSERT_EQ(VORNSCAN_RutaFicheroConfiguracion((otra / "Mio.ini").c_str()), 0);
    EXPECT_EQ(Iniciar(), 0);
    EXPECT_EQ(Corto(VORNSCAN_ConsultarIntervaloTimer), 333);
    VORNSCAN_Terminar();
}

TEST_F(Marco, TrazaConTrazasActivas) {
    Ini("[GENERAL]\nTrazas=1\n");
    ASSERT_EQ(Iniciar(), 0);
    ASSERT_EQ(VORNSCAN_Terminar(), 0);
    const std::string igual(76, '=');
    char version[64];
    std::snprintf(version, sizeof version, "\t\t    Versión VornScan = %s ", __DATE__);
    // ./VornScan.trz: banner and the two lines of the first start-up.
    const auto local = LineasTraza(dir_ / "VornScan.trz");
    ASSERT_EQ(local.size(), 9u);
    EXPECT_EQ(local[0], "");
    EXPECT_EQ(local[1], igual);
    EXPECT_TRUE(Encaja(local[2], "          INICIO DE SESION - Fecha: ##/##/####  Hora: ##:##:## ")) << local[2];
    EXPECT_EQ(local[3].rfind(version, 0), 0u) << local[3];
    EXPECT_TRUE(Encaja(local[3].substr(std::strlen(version)), "##:##:## ")) << local[3];
    EXPECT_EQ(local[4], igual);
    EXPECT_EQ(std::vector<std::string>(local.begin() + 5, local.end()),
              (std::vector<std::string>{"** VORNSCAN_Iniciar **", "", "** VORNSCAN_Iniciar ** - DGSB500", ""}));
    // The fixed trace: banner, then every line of start-up and shutdown;
    // each time stamp is the local time of the line.
    const auto fija = LineasTraza(traza_);
    const std::vector<std::string> esperado = {"** VORNSCAN_DGSB500_Iniciar **", "", " - Iniciando KSM-Com", "",
                                               "** VORNSCAN_DGSB500_Terminar **", "", " - Finalizando KSM-Com", ""};
    std::vector<std::string> resto(fija.begin() + 5, fija.end());
    // Running as root the priority rises; otherwise its failure is traced.
    if (resto.size() > 2 && resto[2] == " - ERROR al cambiar la prioridad del proceso") resto.erase(resto.begin() + 2, resto.begin() + 4);
    EXPECT_EQ(resto, esperado);
    const auto crudas = Lineas(traza_);
    EXPECT_TRUE(Encaja(crudas[5], std::string(kSello) + "** VORNSCAN_DGSB500_Iniciar **")) << crudas[5];
}

TEST_F(Marco, TrazaSinTrazas) {
    ASSERT_EQ(Iniciar(), 0);
    VORNSCAN_PonerDirImg("/img");
    VORNSCAN_PonerDigitalizacionGris(1);
    VORNSCAN_PonerCajetin(2);
    ASSERT_EQ(Iniciar(), 0);  // the second start-up writes its line into the open trace
    VORNSCAN_Terminar();
    EXPECT_FALSE(fs::exists(dir_ / "VornScan.trz"));
    const auto v = LineasTraza(traza_);
    const std::string igual(76, '=');
    const std::vector<std::string> esperado = {
        "** VORNSCAN_DGSB500_Iniciar **", "",
        "ERROR: Funcion: VORNSCAN_PonerDirImg - Linea: 1223 - Codigo: 0 - Descripcion: No hay error ", "",
        "ERROR: Funcion: VORNSCAN_PonerDigitalizacionGris - Linea: 1485 - Codigo: 0 - Descripcion: No hay error ", "",
        "** VORNSCAN_Iniciar ** - DGSB500", ""};
    ASSERT_GE(v.size(), 5 + esperado.size() + 5);
    EXPECT_EQ(std::vector<std::string>(v.begin() + 5, v.begin() + 5 + esperado.size()), esperado);
    // Then a second banner and the second start-up's line.
    EXPECT_EQ(v[5 + esperado.size() + 1], igual);
    EXPECT_EQ(v.back(), "");
    EXPECT_EQ(v[v.size() - 2], "** VORNSCAN_DGSB500_Iniciar **");
}

TEST_F(Marco, TrazaQueNoSePuedeAbrir) {
    ::setenv("VORNSCAN_TRAZA", (dir_ / "no" / "existe.trz").c_str(), 1);
    Ini("[GENERAL]\nTrazas=1\n");
    EXPECT_EQ(Iniciar(), 0);
    VORNSCAN_PonerDirImg("x");
    EXPECT_EQ(VORNSCAN_Terminar(), 0);
    // Only the local trace, up to the switch to the fixed one.
    EXPECT_EQ(LineasTraza(dir_ / "VornScan.trz").size(), 9u);
}

TEST_F(Marco, PrioridadSubidaSinTiempoReal) {
    errno = 0;
    ASSERT_EQ(VORNSCAN_Iniciar(), 0);
    const int despues = ::getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);  // never a real-time class
    if (geteuid() == 0) {
        EXPECT_EQ(despues, -20);
    }
    ::setpriority(PRIO_PROCESS, 0, nice_);
    VORNSCAN_Terminar();
}

}  // namespace
