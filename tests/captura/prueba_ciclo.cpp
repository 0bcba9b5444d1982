// Capture cycle through the virtual cheque scanner: start-up and its
// failures, the calls the device receives and their order, every result of
// a document (status, feed, conditioning), capture batch files parsed back
// and their images opened by libtiff, djpeg and the file component.
#include "IKSM_Fichero_COM.h"
#include "IKSM_Imagen_COM.h"
#include "apoyo_captura.h"

using namespace captura;

namespace {

// Adds two helpers to the capture session fixture. One processes a single document with its
// identifier set first. The other reads back the line code that the last document left.
class Ciclo : public SesionCaptura {
protected:
    // Sets the identifier before the call because the batch file name comes from it, as the tests
    // below show. The result is 0 for a captured document, 1 for an empty feeder, 2 for a jam or a
    // bad parameter, and 3 for a device or file error. Bare default names such as "a.tif" land in
    // the image folder, or in "./" when no folder is set.
    short Procesar(const std::string& id, const char* a = "a.tif", const char* r = "r.tif") {
        VORNSCAN_PonerIdentificadorDoc(id.c_str());
        return VORNSCAN_ProcesarDocumento(a, r);
    }
    std::string Marcaje() {
        // Assumes the line code fits in 256 bytes.
        char b[256];
        VORNSCAN_ConsultarMarcajeLeido(b);
        return b;
    }
};

TEST_F(Ciclo, OrdenDeLlamadasAlDispositivo) {
    // "documentos 1" loads exactly one document, so the second call finds the feeder empty and
    // returns 1 instead of feeding.
    Guion("documentos 1\n");
    // Set before start-up so that the first text setting, 135, carries this path.
    VORNSCAN_RutaFicheroConfiguracion((dir_ / "VornScan.ini").c_str());
    Arrancar();
    EXPECT_EQ(Procesar("ABCDEFG000000001"), 0) << Error();
    EXPECT_EQ(Procesar("ABCDEFG000000002"), 1);  // the feeder is empty now
    EXPECT_EQ(VORNSCAN_PararDigitalizacion(), 0);
    EXPECT_EQ(VORNSCAN_LiberarScanner(), 0);
    const std::string ini = (dir_ / "VornScan.ini").string(), carpeta = dir_.string();
    const std::string a = (dir_ / "a.tif").string(), r = (dir_ / "r.tif").string();
    // The bare names reach the device as "./a.tif" because no image folder is set. The stop reads
    // status only once, since the idle 409 ends it at once.
    const std::vector<std::string> esperado = {
        "67 PonerAjusteTexto 135 " + ini, "67 PonerAjusteTexto 159 US", "67 PonerAjusteTexto 137 " + carpeta,
        "67 PonerAjusteTexto 138 " + carpeta + "/ts220firmware.bin",
        "67 PonerAjusteTexto 113 " + carpeta + "/ts200_IJASCIIFont.bin", "67 PonerAjusteTexto 158 200", "3 Arrancar",
        "9 LeerAjuste 167", "58 Identificacion", "8 PonerAjuste 111 0", "8 PonerAjuste 104 1",
        // configuration
        "8 PonerAjuste 7 0", "8 PonerAjuste 50 0", "8 PonerAjuste 32 0", "8 PonerAjuste 161 0", "8 PonerAjuste 45 1",
        // two documents: status, feed
        "2 Estado", "79 AlimentarCapturar TIFF ./a.tif ./r.tif", "2 Estado", "79 AlimentarCapturar TIFF ./a.tif ./r.tif",
        // stop: the first status read is the idle 409
        "2 Estado", "4 Liberar"};
    // The comparison is exact, so any added, dropped or reordered device call fails here.
    EXPECT_EQ(Llamadas(), esperado);
    (void)a;
    (void)r;
    // Model and serial number are still answered after LiberarScanner.
    char b[256];
    VORNSCAN_ConsultarModeloScanner(b);
    EXPECT_STREQ(b, "SB500");
    VORNSCAN_ConsultarNumeroSerieScanner(b);
    EXPECT_STREQ(b, "KESMO-VIRTUAL-500-0001");
}

TEST_F(Ciclo, LoteDeCapturaByteAByte) {
    Arrancar();
    fs::create_directory(dir_ / "img");
    VORNSCAN_PonerDirImg((dir_ / "img").c_str());
    // The first two identifiers share their first seven characters, so they go into one batch
    // file, "2ABCDEFG.img". "XYZ" gets its own file, "2XYZ.img".
    const std::vector<std::string> ids = {"ABCDEFG000000001", "ABCDEFG000000002", "XYZ"};
    std::vector<std::vector<uint8_t>> anversos, reversos;
    for (const std::string& id : ids) {
        ASSERT_EQ(Procesar(id), 0) << Error();
        // The device's files stay where it wrote them: in the image folder.
        anversos.push_back(comun::LeerBytes(dir_ / "img" / "a.tif"));
        // Read after every call because the next document rewrites the same two files.
        reversos.push_back(comun::LeerBytes(dir_ / "img" / "r.tif"));
        ASSERT_GT(anversos.back().size(), 100u);
    }
    // The batch files are read only after this call.
    EXPECT_EQ(VORNSCAN_CerrarFicherosTemporales(), 0);
    bool entero = false;
    // `entero` reports that the file does not end in a partial record.
    auto lote = LeerLote(dir_ / "img" / "2ABCDEFG.img", &entero);
    EXPECT_TRUE(entero);
    ASSERT_EQ(lote.size(), 2u);
    auto otro = LeerLote(dir_ / "img" / "2XYZ.img", &entero);
    EXPECT_TRUE(entero);
    ASSERT_EQ(otro.size(), 1u);
    // Appending the single XYZ record lines the records up with `ids`, so index i checks document
    // i.
    lote.push_back(otro[0]);
    for (size_t i = 0; i < lote.size(); ++i) {
        EXPECT_EQ(lote[i].marcador, "CABECERA_VORNSCAN");
        EXPECT_EQ(lote[i].identificador, ids[i]);
        EXPECT_EQ(lote[i].tipo, 1);
        EXPECT_EQ(lote[i].longitud_anverso, static_cast<int32_t>(anversos[i].size()));
        EXPECT_EQ(lote[i].longitud_reverso, static_cast<int32_t>(reversos[i].size()));
        EXPECT_EQ(lote[i].anverso, anversos[i]);
        EXPECT_EQ(lote[i].reverso, reversos[i]);
    }
    // The marker is padded with NUL bytes to 20.
    const auto bytes = comun::LeerBytes(dir_ / "img" / "2ABCDEFG.img");
    // "CABECERA_VORNSCAN" is 17 characters, so three NUL bytes fill the 20-byte field.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 20), std::string("CABECERA_VORNSCAN\0\0\0", 20));
    // The images are Group 4 TIFF of 1 bit, as libtiff sees them.
    comun::EscribirBytes(dir_ / "uno.tif", lote[0].anverso);
    int rc = 0;
    // Stderr is merged so that a tiffinfo failure shows up in the assertion message.
    const std::string info = comun::Ejecutar("tiffinfo " + comun::Comillas(dir_ / "uno.tif") + " 2>&1", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: 1200 Image Length: 550"), std::string::npos) << info;
    // A white cheque with black ink, as ImageMagick decodes it.
    const comun::Pnm px = comun::SegunImageMagick(dir_ / "uno.tif", false);
    ASSERT_EQ(px.px.size(), 1200u * 550u);
    const size_t negros = std::count(px.px.begin(), px.px.end(), 0);
    // The black share must lie between 2% and 25%. For 660,000 pixels that is more than 13,200 and
    // fewer than 165,000 black pixels.
    EXPECT_GT(negros, px.px.size() / 50);
    EXPECT_LT(negros, px.px.size() / 4);
    // Different cheques in a row.
    EXPECT_NE(lote[0].anverso, lote[1].anverso);
}

TEST_F(Ciclo, ImagenesDelLoteLeidasPorElComponenteDeFicheros) {
    // Format 3 with gray scanning gives JPEG images, record type 7. No image folder is set, so the
    // batch file is written in `dir_` under the first seven characters of "GRIS0001".
    Arrancar("Formato=3\n");
    VORNSCAN_PonerDigitalizacionGris(1);
    ASSERT_EQ(Procesar("GRIS0001", "a.jpg", "r.jpg"), 0) << Error();
    VORNSCAN_CerrarFicherosTemporales();
    auto lote = LeerLote(dir_ / "2GRIS000.img");
    ASSERT_EQ(lote.size(), 1u);
    EXPECT_EQ(lote[0].tipo, 7);
    // The record's front image is the device's file byte for byte.
    EXPECT_EQ(lote[0].anverso, comun::LeerBytes(dir_ / "a.jpg"));
    comun::EscribirBytes(dir_ / "anverso.jpg", lote[0].anverso);
    comun::EscribirBytes(dir_ / "reverso.jpg", lote[0].reverso);
    int rc = 0;
    // djpeg writes the image to stdout as PNM. One channel means a grayscale PGM.
    const std::string pgm = comun::Ejecutar("djpeg -pnm " + comun::Comillas(dir_ / "anverso.jpg"), &rc);
    EXPECT_EQ(rc, 0);
    comun::Pnm p;
    ASSERT_TRUE(comun::LeerPnm(pgm, p));
    EXPECT_EQ(p.canales, 1);
    EXPECT_EQ(p.ancho, 1200);
    EXPECT_EQ(p.alto, 550);

    // The file component reads both images into image components.
    ASSERT_EQ(KSM_Inicializar(), S_FALSE);  // VORNSCAN_Iniciar initialised this thread
    IKSM_Fichero_COM* fichero = nullptr;
    IKSM_Imagen_COM* imagen = nullptr;
    ASSERT_EQ(KSM_CrearInstanciaProgId(PROGID_KSM_Fichero_COM, IID_IKSM_Fichero_COM, (void**)&fichero), S_OK);
    ASSERT_EQ(KSM_CrearInstanciaProgId(PROGID_KSM_Imagen_COM, IID_IKSM_Imagen_COM, (void**)&imagen), S_OK);
    // One image object is reused for both files. Each file is closed before the next one is
    // opened.
    for (const char* nombre : {"anverso.jpg", "reverso.jpg"}) {
        KSM_Bstr n((dir_ / nombre).string());
        EXPECT_EQ(fichero->Abrir(n.get(), a_leer, f_null), S_OK);
        EXPECT_EQ(fichero->LeerImagen(0, imagen, 0), S_OK);
        long bits = 0, ancho = 0;
        imagen->get_BitsPorPixel(&bits);
        imagen->get_Ancho(&ancho);
        // Both sides are 8-bit gray, 1200 pixels wide, like the capture.
        EXPECT_EQ(bits, 8);
        EXPECT_EQ(ancho, 1200);
        fichero->Cerrar();
    }
    fichero->Release();
    imagen->Release();
    // Balances the KSM_Inicializar call above.
    KSM_Desinicializar();
}

TEST_F(Ciclo, EstadoNegativoAntesDeAlimentar) {
    // Each case pairs a status scripted before the feed with the expected result, the message, and
    // whether the track is cleared.
    struct Caso {
        int estado;
        short resultado;
        const char* mensaje;
        bool limpia_track;
    };
    const Caso casos[] = {{-212, 1, "Alimentador sin documentos", false},
                          {-542, 2, "Atasco", true},
                          {-215, 2, "Atasco", true},
                          {-553, 2, "No es posible digitalizar debido a la falta de cartucho de tinta.", false},
                          {-126, 3, "Tiempo de espera superado al conectar con puerto USB", false},
                          {-618, 3, "Error de Dispositivo", false},
                          {-100, 3, "Error de Dispositivo", false},
                          {-7, 3, "Error no documentado", false}};
    std::string guion;
    // One script line per case, numbered from 1 in table order. For example, the first line is
    // "estado 1 -212".
    for (size_t i = 0; i < std::size(casos); ++i)
        guion += "estado " + std::to_string(i + 1) + " " + std::to_string(casos[i].estado) + "\n";
    Guion(guion);
    Arrancar();
    for (size_t i = 0; i < std::size(casos); ++i) {
        const Caso& c = casos[i];
        SCOPED_TRACE(c.estado);
        // Clearing the call log leaves only this case's calls for the LimpiarTrack check.
        fs::remove(llamadas_);
        EXPECT_EQ(Procesar("DOC"), c.resultado);
        // Every status fault reports site 1902, whatever the code.
        EXPECT_EQ(VORNSCAN_Consultar_LineaError(), 1902);
        EXPECT_EQ(VORNSCAN_Consultar_CodError(), c.estado);
        EXPECT_STREQ(VORNSCAN_ConsultarDesError(), c.mensaje);
        // Only the two jam codes, -542 and -215, make the library clear the track.
        EXPECT_EQ(Contiene(Llamadas(), "30 LimpiarTrack"), c.limpia_track);
        // This feed never happens: the next status belongs to the next case.
        ASSERT_EQ(Procesar("DOC"), 0) << Error();
    }
    // The trace shows the first raise: site 1896, code -100, message 25.
    EXPECT_TRUE(Contiene(LineasTraza(traza_),
                         "ERROR: Funcion: ** VORNSCAN_DGSB500_ProcesarDocumento ** - Linea: 1896 - Codigo: -100 - "
                         "Descripcion: Error de Dispositivo "));
    // The track clearing also shows up in the trace.
    EXPECT_TRUE(Contiene(LineasTraza(traza_), "** bLimpiarTrack **"));
}

TEST_F(Ciclo, EstadoRepetidoMenos622) {
    // The first document reads -622 five times and then a good status, 6 reads in all. The second
    // keeps asking 100000 times.
    Guion("estado 1 -622 5\nestado 2 -622 100000\n");
    Arrancar();
    EXPECT_EQ(Procesar("DOC1"), 0) << Error();
    auto ll = Llamadas();
    EXPECT_EQ(std::count(ll.begin(), ll.end(), "2 Estado"), 6);
    // A status that never stops asking again gives up after the bound.
    fs::remove(llamadas_);
    EXPECT_EQ(Procesar("DOC2"), 3);
    EXPECT_EQ(Error(), "1902/-622/Error al obtener el estado del escaner");
    ll = Llamadas();
    // 1001 status reads, far fewer than the 100000 scripted, and no feed at all.
    EXPECT_EQ(std::count(ll.begin(), ll.end(), "2 Estado"), 1001);
    EXPECT_FALSE(Contiene(ll, "79 AlimentarCapturar TIFF ./a.tif ./r.tif"));
}

TEST_F(Ciclo, FallosDeAlimentacion) {
    // Each call uses one feed. Feed 1 jams with the default -542, feed 2 jams with -553, feed 3
    // hits a full disk, and feed 4 captures the only document. The results run 2, 2, 3, 0, 1.
    Guion("atasco 1\natasco 2 -553\nlleno 3\ndocumentos 1\n");
    Arrancar();
    EXPECT_EQ(Procesar("DOC"), 2);
    // Every feed fault reports site 2017 to the caller, while the trace shows 2020.
    EXPECT_EQ(Error(), "2017/-542/Atasco");
    EXPECT_TRUE(Contiene(Llamadas(), "30 LimpiarTrack"));
    EXPECT_TRUE(Contiene(LineasTraza(traza_),
                         "ERROR: Funcion: ** VORNSCAN_DGSB500_ProcesarDocumento ** StartFeeding - Linea: 2020 - "
                         "Codigo: -542 - Descripcion: Atasco "));
    EXPECT_EQ(Procesar("DOC"), 2);
    EXPECT_EQ(Error(), "2017/-553/No es posible digitalizar debido a la falta de cartucho de tinta.");
    // Disk full for the device's image files: no file, a device error.
    EXPECT_EQ(Procesar("DOC"), 3);
    EXPECT_EQ(Error(), "2017/-100/Error de Dispositivo");
    EXPECT_FALSE(fs::exists(dir_ / "a.tif"));
    EXPECT_EQ(Procesar("DOC"), 0);
    EXPECT_EQ(Procesar("DOC"), 1);
    EXPECT_EQ(Error(), "2017/-212/Alimentador sin documentos");
    // One record only: the one document captured.
    VORNSCAN_CerrarFicherosTemporales();
    // Failed documents add nothing, so the batch file holds only the fourth call's record.
    EXPECT_EQ(LeerLote(dir_ / "2DOC.img").size(), 1u);
}

TEST_F(Ciclo, ArranqueFallido) {
    struct Caso {
        const char* guion;
        int codigo;
        const char* mensaje;
        bool habilitado;
    };
    // "arranque" fails the device start itself. "habilitar" fails after the start, so only that
    // case has sent setting 104.
    for (const Caso& c : {Caso{"arranque -125\n", -125, "Tiempo de espera superado al conectar con puerto USB", false},
                          Caso{"habilitar -542\n", -542, "Atasco", true},
                          Caso{"arranque -9\n", -9, "Error no documentado", false}}) {
        SCOPED_TRACE(c.guion);
        Guion(c.guion);
        Ini("[GENERAL]\nTrazas=1\n");
        // A fresh configuration file and call log for each case keep the cases apart.
        fs::remove(llamadas_);
        // The library starts; only the scanner start-up fails, with site 897 to the caller and 900
        // in the trace.
        ASSERT_EQ(Iniciar(), 0);
        EXPECT_EQ(VORNSCAN_InicializarScanner(), 3);
        EXPECT_EQ(VORNSCAN_Consultar_LineaError(), 897);
        EXPECT_EQ(VORNSCAN_Consultar_CodError(), c.codigo);
        EXPECT_STREQ(VORNSCAN_ConsultarDesError(), c.mensaje);
        const auto ll = Llamadas();
        EXPECT_EQ(Contiene(ll, "8 PonerAjuste 104 1"), c.habilitado);
        EXPECT_EQ(ll.back(), "2 Estado");  // read once on the failure path
        // A failed start-up never releases the device.
        EXPECT_FALSE(Contiene(ll, "4 Liberar"));
        char linea[200];
        std::snprintf(linea, sizeof linea,
                      "ERROR: Funcion: ** VORNSCAN_DGSB500_InicializarScanner ** StartUp - Linea: 900 - Codigo: %d - "
                      "Descripcion: %s ",
                      c.codigo, c.mensaje);
        EXPECT_TRUE(Contiene(LineasTraza(traza_), linea));
        // The failed device refuses configuration and documents.
        EXPECT_EQ(VORNSCAN_ConfigurarScanner(), 3);
        // After the failure, configuration reports site 1810 with code -1, and documents report
        // 2075 with code -2.
        EXPECT_EQ(Error(), "1810/-1/Identificador de Dispositivo no valido");
        EXPECT_EQ(Procesar("X"), 3);
        EXPECT_EQ(Error(), "2075/-2/Identificador de Dispositivo no valido");
    }
}

TEST_F(Ciclo, DispositivoQueNoSePuedeCargar) {
    ::setenv("VORNSCAN_DISPOSITIVO", (dir_ / "no_existe.so").c_str(), 1);
    Cstconfi(1);
    ASSERT_EQ(Iniciar(), 0);
    EXPECT_EQ(VORNSCAN_InicializarScanner(), 3);
    EXPECT_EQ(Error(), "897/-1/Error al crear el Dispositivo");
    EXPECT_EQ(Procesar("X"), 3);
    // A library without the nine operations is refused the same way.
    ::setenv("VORNSCAN_DISPOSITIVO", KESMO_IMAGEN_SO, 1);
    EXPECT_EQ(VORNSCAN_InicializarScanner(), 3);
    EXPECT_EQ(Error(), "897/-1/Error al crear el Dispositivo");
}

TEST_F(Ciclo, NombresVaciosYDispositivoLiberado) {
    Arrancar();
    // An empty or null file name returns 2 at site 1863, before any device call.
    EXPECT_EQ(VORNSCAN_ProcesarDocumento("", "r.tif"), 2);
    EXPECT_EQ(Error(), "1863/-2/Parametro Incorrecto");
    EXPECT_EQ(VORNSCAN_ProcesarDocumento("a.tif", nullptr), 2);
    EXPECT_EQ(Error(), "1863/-2/Parametro Incorrecto");
    // Conditioning on without an identifier.
    VORNSCAN_PonerIdentificadorDoc("");
    EXPECT_EQ(VORNSCAN_ProcesarDocumento("a.tif", "r.tif"), 2);
    // An empty identifier with conditioning on returns 2 at site 1944 with code 23.
    EXPECT_EQ(Error(), "1944/23/Parametro Incorrecto");
    EXPECT_EQ(VORNSCAN_LiberarScanner(), 0);
    // After LiberarScanner, documents and configuration are refused until InicializarScanner runs
    // again.
    EXPECT_EQ(Procesar("X"), 3);
    EXPECT_EQ(Error(), "2075/-2/Identificador de Dispositivo no valido");
    EXPECT_EQ(VORNSCAN_ConfigurarScanner(), 3);
    EXPECT_EQ(Error(), "1810/-1/Identificador de Dispositivo no valido");
    // Started again, it works.
    ASSERT_EQ(VORNSCAN_InicializarScanner(), 0);
    EXPECT_EQ(Procesar("X"), 0);
}

// Iniciar without InicializarScanner leaves no device. Stopping then reports 3 at site 2137 with
// code 21.
TEST_F(Ciclo, DocumentoSinIniciarElDispositivo) {
    Cstconfi(1);
    ASSERT_EQ(Iniciar(), 0);
    EXPECT_EQ(Procesar("X"), 3);
    EXPECT_EQ(Error(), "2075/-2/Identificador de Dispositivo no valido");
    EXPECT_EQ(VORNSCAN_PararDigitalizacion(), 3);
    EXPECT_EQ(Error(), "2137/21/Identificador de Dispositivo no valido");
}

TEST_F(Ciclo, TraduccionDelCodigoDeLinea) {
    struct Caso {
        const char* micr;
        const char* leido;
        const char* traducido;
    };
    // Fuente=0 maps ':'→'c', ';'→'b', '<'→'-', '='→'e', '>'→'d', '?'→'!'. Fuente=1 maps ':'→'d',
    // '<'→'c', '='→'-' and keeps '>'. Fuente=2 gives an empty code. In these cases Fuente=3
    // follows Fuente=1 when the code starts with 'E', and Fuente=0 otherwise.
    const Caso casos[] = {{"Fuente=0\n", "12:34;56<", "12c34b56-"},
                          {"Fuente=0\n", "=>?", "ed!"},
                          {"Fuente=1\n", "12:34;56<=>?", "12d34b56c->!"},
                          {"Fuente=2\n", "12:34;56<", ""},
                          {"Fuente=3\n", "E:<=", "Edc-"},
                          {"Fuente=3\n", "C:<=", "Cc-e"},
                          {"Fuente=3\n", "X:", "Xc"}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.micr) + c.leido);
        // Scripts the line code read for document 1. Each case rescripts and starts up again.
        Guion(std::string("codigo 1 ") + c.leido + "\n");
        Arrancar("Formato=1\n", 1, 0, c.micr);
        ASSERT_EQ(Procesar("M"), 0) << Error();
        EXPECT_EQ(Marcaje(), c.traducido);
    }
}

TEST_F(Ciclo, NombresDeFicherosYCarpetaDeImagenes) {
    // The second argument is the conditioning. With 0, no batch file is written below.
    Arrancar("Formato=1\n", 0);
    // Without an image folder, names without "/" land in "./".
    ASSERT_EQ(Procesar("N", "f1.tif", "r1.tif"), 0);
    EXPECT_TRUE(fs::exists(dir_ / "f1.tif"));
    fs::create_directory(dir_ / "img");
    VORNSCAN_PonerDirImg((dir_ / "img").c_str());
    ASSERT_EQ(Procesar("N", "f2.tif", "r2.tif"), 0);
    EXPECT_TRUE(fs::exists(dir_ / "img" / "f2.tif"));
    const std::string fuera = (dir_ / "f3.tif").string();
    // A name with a folder is kept as given, while the bare back name still goes into the image
    // folder.
    ASSERT_EQ(Procesar("N", fuera.c_str(), "r3.tif"), 0);
    EXPECT_TRUE(fs::exists(fuera));
    EXPECT_TRUE(fs::exists(dir_ / "img" / "r3.tif"));
    // Conditioning 0: no batch file; the files are the device's images.
    for (const auto& e : fs::directory_iterator(dir_ / "img")) EXPECT_NE(e.path().extension(), ".img");
    char b[256];
    VORNSCAN_ConsultarMarcajeLeido(b);
    // The line code is kept and translated even with conditioning 0.
    EXPECT_EQ(std::string(b).substr(0, 1), "E");  // registered and translated
}

TEST_F(Ciclo, AcondicionadoNegativoNoRegistraNada) {
    // Negative conditioning still keeps the device files but writes neither a batch file nor a
    // line code.
    Arrancar("Formato=1\n", -1);
    ASSERT_EQ(Procesar("NEG"), 0);
    EXPECT_TRUE(fs::exists(dir_ / "a.tif"));
    EXPECT_FALSE(fs::exists(dir_ / "2NEG.img"));
    EXPECT_EQ(Marcaje(), "");
}

TEST_F(Ciclo, CodigoDeProcesoNombraElLote) {
    Arrancar();
    // The file prefix is the process code plus 48. '3' is 51, and 99 is 'c'.
    VORNSCAN_PonerProceso('3');
    ASSERT_EQ(Procesar("ABCDEFGHIJ"), 0);
    VORNSCAN_CerrarFicherosTemporales();
    EXPECT_TRUE(fs::exists(dir_ / "cABCDEFG.img"));  // '3' + 48 is 'c'
    // An identifier cannot name another folder.
    VORNSCAN_PonerProceso(2);
    // "../../x" is exactly seven characters. Its slashes become '_' in the file name, so the file
    // stays in `dir_`.
    ASSERT_EQ(Procesar("../../x"), 0);
    VORNSCAN_CerrarFicherosTemporales();
    EXPECT_TRUE(fs::exists(dir_ / "2.._.._x.img"));
}

TEST_F(Ciclo, GrisConFormatoUnoNoSeDaPorBueno) {
    Arrancar("Formato=1\n");
    VORNSCAN_PonerDigitalizacionGris(1);
    // Gray with format 1 fails at site 2555 with code 117.
    EXPECT_EQ(Procesar("G1"), 3);
    EXPECT_EQ(Error(), "2555/117/No es posible convertir el formato de captura de imagen");
    EXPECT_TRUE(Contiene(LineasTraza(traza_),
                         "ERROR: Funcion: ** bObtener_Imagen ** - Linea: 2555 - Codigo: 117 - Descripcion: No es "
                         "posible convertir el formato de captura de imagen "));
    // The stop flag stays raised.
    VORNSCAN_PonerDigitalizacionGris(0);
    // Every later document fails at 1930/58, even with gray off again.
    EXPECT_EQ(Procesar("G2"), 3);
    EXPECT_EQ(Error(), "1930/58/No ha sido posible adquirir la imagen");
    VORNSCAN_CerrarFicherosTemporales();
    // Neither document left a record.
    EXPECT_TRUE(LeerLote(dir_ / "2G1.img").empty());
}

TEST_F(Ciclo, LoteQueNoSePuedeAbrir) {
    Arrancar();
    ASSERT_EQ(Procesar("OK1"), 0);
    // The batch file path becomes "<a.tif>/2OK1.img", which cannot be opened.
    VORNSCAN_PonerDirImg((dir_ / "a.tif").c_str());  // a file, not a folder
    // Absolute names keep the device files outside the bogus folder. The identifier is still "OK1"
    // from the previous call.
    EXPECT_EQ(VORNSCAN_ProcesarDocumento((dir_ / "a2.tif").c_str(), (dir_ / "r2.tif").c_str()), 3);
    EXPECT_EQ(Error(), "2541/118/Error al grabar el fichero de imagen");
    const std::string linea = " - Error al abrir " + (dir_ / "a.tif").string() + "/2OK1.img";
    EXPECT_TRUE(Contiene(LineasTraza(traza_), linea));
    // The failed batch write also raises the stop, so the next document fails at 1930/58.
    EXPECT_EQ(Procesar("OK2", (dir_ / "a3.tif").c_str(), (dir_ / "r3.tif").c_str()), 3);
    EXPECT_EQ(Error(), "1930/58/No ha sido posible adquirir la imagen");
}

TEST_F(Ciclo, PararDigitalizacion) {
    Arrancar();
    fs::remove(llamadas_);
    EXPECT_EQ(VORNSCAN_PararDigitalizacion(), 0);
    // The idle status 409 ends the stop after a single read.
    EXPECT_EQ(Llamadas(), std::vector<std::string>{"2 Estado"});  // 409 at once
}

TEST_F(Ciclo, DocumentosEnProceso) {
    VORNSCAN_DocumentoEnProceso d;
    // Filling with 0x55 shows that the empty-queue query writes every field it reports.
    std::memset(&d, 0x55, sizeof d);
    // An empty queue returns 1 with cleared text, DocProcesado 1 and EstadoDispositivo 1.
    EXPECT_EQ(VORNSCAN_ConsultarDocumentoEnProceso(&d), 1);
    EXPECT_STREQ(d.IdDocumento, "");
    EXPECT_STREQ(d.Marcaje, "");
    EXPECT_EQ(d.EstadoProceso, 0);
    EXPECT_EQ(d.DocProcesado, 1);
    EXPECT_EQ(d.EstadoDispositivo, 1);
    EXPECT_EQ(VORNSCAN_ConsultarDocumentoEnProceso(nullptr), 0);
    VORNSCAN_DocumentoEnProceso uno{}, dos{};
    std::strcpy(uno.IdDocumento, "UNO");
    // The copy stores this unterminated field as 99 characters plus a terminator.
    std::memset(uno.Marcaje, 'm', sizeof uno.Marcaje);  // no terminator: ends within the field
    uno.EstadoProceso = 0;
    uno.EstadoDispositivo = 1;
    std::strcpy(dos.IdDocumento, "DOS");
    dos.EstadoProceso = 4;
    EXPECT_EQ(VORNSCAN_AnadirDocumentoEnProceso(&uno), 0);
    EXPECT_EQ(VORNSCAN_AnadirDocumentoEnProceso(&dos), 0);
    // A null record returns 2 and adds nothing.
    EXPECT_EQ(VORNSCAN_AnadirDocumentoEnProceso(nullptr), 2);
    EXPECT_EQ(VORNSCAN_ConsultarDocumentoEnProceso(&d), 0);
    EXPECT_STREQ(d.IdDocumento, "UNO");
    EXPECT_EQ(std::strlen(d.Marcaje), 99u);
    VORNSCAN_DocumentoEnProceso sin{};
    // A record with DocProcesado 0 leaves the head of the queue in place.
    EXPECT_EQ(VORNSCAN_PonerDocumentoEnProceso(&sin), 0);  // DocProcesado 0: kept
    EXPECT_EQ(VORNSCAN_ConsultarDocumentoEnProceso(&d), 0);
    EXPECT_STREQ(d.IdDocumento, "UNO");
    // Multiple feed: a document drops the leading records already done.
    Arrancar();
    EXPECT_EQ(VORNSCAN_AnadirDocumentoEnProceso(&uno), 0);  // start-up emptied the queue
    EXPECT_EQ(VORNSCAN_AnadirDocumentoEnProceso(&dos), 0);
    EXPECT_EQ(VORNSCAN_PonerAlimentacionMultiple(1), 0);
    // With multiple feed on, processing a document drops UNO from the head, leaving DOS first.
    ASSERT_EQ(Procesar("MF"), 0);
    EXPECT_EQ(VORNSCAN_ConsultarDocumentoEnProceso(&d), 0);
    EXPECT_STREQ(d.IdDocumento, "DOS");
    VORNSCAN_DocumentoEnProceso hecho{};
    hecho.DocProcesado = 1;
    EXPECT_EQ(VORNSCAN_PonerDocumentoEnProceso(&hecho), 0);
    // DocProcesado 1 removes DOS, so the queue is empty and the query returns 1.
    EXPECT_EQ(VORNSCAN_ConsultarDocumentoEnProceso(&d), 1);
}

TEST_F(Ciclo, CambioDeModoReconfigura) {
    Arrancar();
    fs::remove(llamadas_);
    // Setting the mode already in force sends nothing to the device.
    EXPECT_EQ(VORNSCAN_PonerModoAlimentacion(0), 0);  // already applied
    EXPECT_TRUE(Llamadas().empty());
    EXPECT_EQ(VORNSCAN_PonerModoAlimentacion(1), 0);
    // A new mode resends the five configuration settings.
    EXPECT_EQ(Llamadas().size(), 5u);
    EXPECT_EQ(VORNSCAN_PonerAlimentacionMultiple(3), 0);
    // Five more calls, counted on top of the earlier five since the log was not cleared. The
    // multiple-feed change reconfigures too.
    EXPECT_EQ(Llamadas().size(), 10u);
    short v = 0;
    VORNSCAN_ConsultarAlimentacionMultiple(&v);
    EXPECT_EQ(v, 3);
}

}  // namespace
