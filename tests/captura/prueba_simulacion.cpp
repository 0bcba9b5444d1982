// Simulation mode: code lines from Sim.dat and the sample images, no device;
// the exhausted code-line file, a missing configuration file, image files
// larger than the 9,000,000-byte buffers and write-back failures.
#include "apoyo_captura.h"

using namespace captura;

namespace {

class Simulacion : public SesionCaptura {
protected:
    // Simulation folder "sim/" with the sample images and code lines.
    void Preparar(const std::string& lineas, int acondicionar, size_t tam_anverso = 5000) {
        fs::create_directory(dir_ / "sim");
        anverso_.resize(tam_anverso);
        for (size_t i = 0; i < anverso_.size(); ++i) anverso_[i] = static_cast<uint8_t>(i * 7 + 3);
        reverso_.assign(3000, 0xA5);
        comun::EscribirBytes(dir_ / "sim" / "AnversoB.tif", anverso_);
        comun::EscribirBytes(dir_ / "sim" / "ReversoB.tif", reverso_);
        Escribir(dir_ / "sim" / "Sim.dat", lineas);
        Ini("[GENERAL]\nModo_Simulacion=1\nTrazas=1\n[MICR]\nFuente=0\n[IMAGEN]\nFormato=1\n");
        Cstconfi(acondicionar);
        ASSERT_EQ(Iniciar(), 0);
        ASSERT_EQ(VORNSCAN_RutaSimulacion((dir_ / "sim").c_str()), 0);
        ASSERT_EQ(VORNSCAN_InicializarScanner(), 0);
        ASSERT_EQ(VORNSCAN_ConfigurarScanner(), 0);
    }
    std::vector<uint8_t> anverso_, reverso_;
};

TEST_F(Simulacion, DocumentosDesdeSimDat) {
    Preparar("12:34;56<\r\nABC\n", 1);
    VORNSCAN_PonerIdentificadorDoc("SIM0001");
    ASSERT_EQ(VORNSCAN_ProcesarDocumento("a", "r"), 0) << VORNSCAN_ConsultarDesError();
    char b[256];
    VORNSCAN_ConsultarMarcajeLeido(b);
    EXPECT_STREQ(b, "12c34b56-");
    ASSERT_EQ(VORNSCAN_ProcesarDocumento("a", "r"), 0);
    VORNSCAN_ConsultarMarcajeLeido(b);
    EXPECT_STREQ(b, "ABC");
    // Exhausted: 0, with the feeder's error in the error state only.
    EXPECT_EQ(VORNSCAN_ProcesarDocumento("a", "r"), 0);
    EXPECT_EQ(VORNSCAN_Consultar_CodError(), -212);
    EXPECT_EQ(VORNSCAN_Consultar_LineaError(), 1744);
    EXPECT_STREQ(VORNSCAN_ConsultarDesError(), "Alimentador sin documentos");
    EXPECT_TRUE(Contiene(LineasTraza(traza_),
                         "ERROR: Funcion: ** Simulador ** - Linea: 1747 - Codigo: -212 - Descripcion: Alimentador sin "
                         "documentos "));
    VORNSCAN_CerrarFicherosTemporales();
    bool entero = false;
    const auto lote = LeerLote(dir_ / "2SIM0001.img", &entero);
    EXPECT_TRUE(entero);
    ASSERT_EQ(lote.size(), 2u);  // nothing queued for the exhausted one
    EXPECT_EQ(lote[0].identificador, "SIM0001");
    EXPECT_EQ(lote[1].identificador, "SIM0001");  // the queue was empty: no renumbering
    EXPECT_EQ(lote[0].anverso, anverso_);
    EXPECT_EQ(lote[0].reverso, reverso_);
    // Stopping in simulation: the device state is 0.
    EXPECT_EQ(VORNSCAN_PararDigitalizacion(), 3);
    EXPECT_STREQ(VORNSCAN_ConsultarDesError(), "Identificador de Dispositivo no valido");
}

TEST_F(Simulacion, LineaLargaCortadaA99) {
    Preparar(std::string(150, '7') + "\nSEGUNDA\n", 1);
    VORNSCAN_PonerIdentificadorDoc("L");
    char b[256];
    ASSERT_EQ(VORNSCAN_ProcesarDocumento("a", "r"), 0);
    VORNSCAN_ConsultarMarcajeLeido(b);
    EXPECT_EQ(std::string(b), std::string(99, '7'));
    ASSERT_EQ(VORNSCAN_ProcesarDocumento("a", "r"), 0);
    VORNSCAN_ConsultarMarcajeLeido(b);
    EXPECT_STREQ(b, "SEGUNDA");
}

TEST_F(Simulacion, SinFicheroDeConfiguracion) {
    Preparar("X\n", 1);
    fs::remove(dir_ / "VornScan.ini");
    EXPECT_EQ(VORNSCAN_ConfigurarScanner(), 3);
    EXPECT_EQ(VORNSCAN_Consultar_LineaError(), 1783);
    EXPECT_EQ(VORNSCAN_Consultar_CodError(), -1);
    EXPECT_STREQ(VORNSCAN_ConsultarDesError(), "No se ha encontrado el fichero VornScan.ini");
}

TEST_F(Simulacion, SinSimDatNoHayDocumentos) {
    Preparar("X\n", 1);
    fs::remove(dir_ / "sim" / "Sim.dat");
    ASSERT_EQ(VORNSCAN_InicializarScanner(), 0);
    VORNSCAN_PonerIdentificadorDoc("S");
    EXPECT_EQ(VORNSCAN_ProcesarDocumento("a", "r"), 0);
    EXPECT_EQ(VORNSCAN_Consultar_CodError(), -212);
}

// An image file longer than the 9,000,000-byte buffer is read whole.
TEST_F(Simulacion, ImagenMayorQueElBuffer) {
    Preparar("G\n", 1, 9'500'001);
    VORNSCAN_PonerIdentificadorDoc("GRANDE");
    ASSERT_EQ(VORNSCAN_ProcesarDocumento("a", "r"), 0) << VORNSCAN_ConsultarDesError();
    VORNSCAN_CerrarFicherosTemporales();
    const auto lote = LeerLote(dir_ / "2GRANDE.img");
    ASSERT_EQ(lote.size(), 1u);
    EXPECT_EQ(lote[0].longitud_anverso, 9'500'001);
    EXPECT_TRUE(lote[0].anverso == anverso_);
}

// One too long for a record's 32-bit length is refused with an error (a
// sparse file: nothing is read).
TEST_F(Simulacion, ImagenDemasiadoGrandeRechazada) {
    Preparar("G\n", 1);
    ASSERT_EQ(::truncate((dir_ / "sim" / "AnversoB.tif").c_str(), 0x80000000LL), 0);
    VORNSCAN_PonerIdentificadorDoc("ENORME");
    EXPECT_EQ(VORNSCAN_ProcesarDocumento("a", "r"), 2);
    EXPECT_EQ(VORNSCAN_Consultar_LineaError(), 2025);
    EXPECT_STREQ(VORNSCAN_ConsultarDesError(), "No ha sido posible adquirir la imagen");
    VORNSCAN_CerrarFicherosTemporales();
    EXPECT_FALSE(fs::exists(dir_ / "2ENORME.img"));
}

TEST_F(Simulacion, EscrituraDeVueltaSinAcondicionar) {
    Preparar("A\nB\n", 0);
    VORNSCAN_PonerIdentificadorDoc("V");
    ASSERT_EQ(VORNSCAN_ProcesarDocumento("a", "r"), 0);
    EXPECT_EQ(comun::LeerBytes(dir_ / "sim" / "AnversoB.tif"), anverso_);  // rewritten unchanged
    EXPECT_FALSE(fs::exists(dir_ / "2V.img"));
    // A sample "file" that is a folder cannot be created for writing.
    fs::remove(dir_ / "sim" / "AnversoB.tif");
    fs::create_directory(dir_ / "sim" / "AnversoB.tif");
    EXPECT_EQ(VORNSCAN_ProcesarDocumento("a", "r"), 0);
    EXPECT_EQ(VORNSCAN_Consultar_LineaError(), 2582);
    EXPECT_EQ(VORNSCAN_Consultar_CodError(), 118);
    EXPECT_STREQ(VORNSCAN_ConsultarDesError(), "Error al grabar el fichero de imagen");
    EXPECT_TRUE(Contiene(LineasTraza(traza_),
                         "ERROR: Funcion: ** bGrabarImagen ** - Linea: 2585 - Codigo: 118 - Descripcion: Error al "
                         "grabar el fichero de imagen "));
}

}  // namespace
