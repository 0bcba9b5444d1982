// The SANE device library through libVornScan.so against SANE's `test`
// backend: the feeder emptied in both image formats (images checked by
// tiffinfo, djpeg and the file class), sides in pairs, the grey thresholded
// here, the read failures the backend can give mapped to the library's
// results and messages, a scan over its time cancelled, and the device
// still usable after a jam and after a cancel.
#include <dlfcn.h>

#include <algorithm>

#include "KSM_Fichero.h"
#include "KSM_Imagen.h"
#include "apoyo_captura.h"

using namespace captura;

// The test backend drops its read buffer when a scan fails or is
// cancelled: its own leak, not this library's (it stays loaded, see SetUp,
// so its frames have a name).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace {

// The test backend's feeder holds 10 sheets; 80 x 50 mm at 200 dpi is
// 629 x 393 pixels (the backend truncates).
constexpr int kHojas = 10, kAncho = 629, kAlto = 393, kDpi = 200;

class EscanerSane : public SesionCaptura {
protected:
    void SetUp() override {
        SesionCaptura::SetUp();
        ::setenv("VORNSCAN_DISPOSITIVO", "libKSM_EscanerSANE.so", 1);
        ::setenv("SANE_CONFIG_DIR", KESMO_SANE_CONF, 1);
        for (const char* modulo : {KESMO_ESCANER_SANE_SO, KESMO_SANE_TEST_SO})
            ASSERT_NE(::dlopen(modulo, RTLD_NOW | RTLD_NODELETE), nullptr) << ::dlerror();
    }

    // The configuration: capture format, the [SANE] keys and the free
    // SANE options (one "name=value" per line).
    void Configurar(bool tiff, const std::string& sane, const std::string& opciones = "") {
        Ini(std::string("[GENERAL]\nTrazas=1\n[MICR]\nFuente=0\n[IMAGEN]\nFormato=") + (tiff ? "1" : "3") +
            "\n[SANE]\nResolucion=200\nAncho=80\nAlto=50\n" + sane +
            "[SANE_OPCIONES]\ntest-picture=Grid\n" + opciones);
    }

    // Started and configured, images left where named.
    void Arrancar(bool tiff, const std::string& sane = "", const std::string& opciones = "") {
        Configurar(tiff, sane, opciones);
        Cstconfi(0);
        VORNSCAN_RutaFicheroConfiguracion((dir_ / "VornScan.ini").c_str());
        ASSERT_EQ(Iniciar(), 0);
        ASSERT_EQ(VORNSCAN_InicializarScanner(), 0) << Error();
        ASSERT_EQ(VORNSCAN_ConfigurarScanner(), 0) << Error();
        VORNSCAN_PonerDigitalizacionGris(tiff ? 0 : 1);
    }

    short Procesar(bool tiff) {
        VORNSCAN_PonerIdentificadorDoc("SANE0001");
        return tiff ? VORNSCAN_ProcesarDocumento("a.tif", "r.tif") : VORNSCAN_ProcesarDocumento("a.jpg", "r.jpg");
    }

    // Feeds until the result is not 0; how many sheets came in.
    int Vaciar(bool tiff) {
        int n = 0;
        short r = 0;
        while ((r = Procesar(tiff)) == 0 && n <= 2 * kHojas) ++n;
        EXPECT_EQ(r, 1) << Error();
        EXPECT_EQ(Error(), "2017/-212/Alimentador sin documentos");
        return n;
    }

    std::vector<std::string> Traza() { return LineasTraza(traza_); }
    // Whether a trace line holds `parte`; the trace, for the failure message.
    ::testing::AssertionResult EnTraza(const std::string& parte) {
        std::string todo;
        for (const std::string& l : Traza()) {
            if (l.find(parte) != std::string::npos) return ::testing::AssertionSuccess();
            todo += l + "\n";
        }
        return ::testing::AssertionFailure() << "no line holds \"" << parte << "\" in\n" << todo;
    }
};

// Ink pixels of an image read by the file class.
long Tinta(const KSM_Imagen& img) {
    long n = 0;
    for (int y = 0; y < img.Alto(); ++y)
        for (int x = 0; x < img.Ancho(); ++x)
            n += img.BitsPorPixel() == 1 ? img.LeerPixel(x, y) == img.tinta : img.LeerPixel(x, y) < 128;
    return n;
}

std::unique_ptr<KSM_Imagen> Leer(const fs::path& ruta) {
    KSM_Fichero f;
    f.Abrir(ruta.string(), a_leer, f_null);
    auto img = f.LeerImagen(0);
    f.Cerrar();
    return img;
}

TEST_F(EscanerSane, AlimentadorHastaVaciarseEnLosDosFormatos) {
    for (const bool tiff : {true, false}) {
        SCOPED_TRACE(tiff ? "TIFF" : "JPEG");
        Arrancar(tiff);
        char texto[256];
        VORNSCAN_ConsultarNumeroSerieScanner(texto);
        EXPECT_STREQ(texto, "Noname frontend-tester (test:0)");
        EXPECT_EQ(Vaciar(tiff), kHojas);
        const fs::path a = dir_ / (tiff ? "a.tif" : "a.jpg"), r = dir_ / (tiff ? "r.tif" : "r.jpg");
        int rc = 0;
        if (tiff) {
            const std::string info = comun::Ejecutar("tiffinfo " + comun::Comillas(a) + " 2>&1", &rc);
            EXPECT_EQ(rc, 0);
            EXPECT_NE(info.find("Image Width: 629 Image Length: 393"), std::string::npos) << info;
            EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
            EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
            EXPECT_NE(info.find("Resolution: 200, 200 pixels/inch"), std::string::npos) << info;
        } else {
            comun::Pnm p;
            ASSERT_TRUE(comun::LeerPnm(comun::Ejecutar("djpeg -pnm " + comun::Comillas(a), &rc), p));
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(p.canales, 1);
            EXPECT_EQ(p.ancho, kAncho);
            EXPECT_EQ(p.alto, kAlto);
        }
        const auto frente = Leer(a), detras = Leer(r);
        EXPECT_EQ(frente->BitsPorPixel(), tiff ? 1 : 8);
        EXPECT_EQ(frente->Ancho(), kAncho);
        EXPECT_EQ(frente->Alto(), kAlto);
        EXPECT_EQ(frente->DPIX(), kDpi);
        EXPECT_EQ(frente->DPIY(), kDpi);
        // The grid of 10 mm squares: lines of ink on white.
        const long tinta = Tinta(*frente), total = long{kAncho} * kAlto;
        EXPECT_GT(tinta, total / 50);
        EXPECT_LT(tinta, total * 3 / 4);
        // Simplex: the rear is a blank page of the front's size.
        EXPECT_EQ(detras->Ancho(), kAncho);
        EXPECT_EQ(detras->Alto(), kAlto);
        EXPECT_EQ(detras->DPIX(), kDpi);
        EXPECT_EQ(Tinta(*detras), 0);
        EXPECT_TRUE(EnTraza("SANE: simplex: el reverso es una pagina en blanco del tamano del anverso"));
        EXPECT_TRUE(EnTraza("SANE: source = Automatic Document Feeder"));
        EXPECT_TRUE(EnTraza("SANE: resolution = 200 (pedida 200, imagen a 200 dpi)"));
        EXPECT_TRUE(EnTraza(tiff ? "SANE: mode = Gray, depth = 1" : "SANE: mode = Gray, depth = 8"));
        EXPECT_TRUE(EnTraza("SANE: br-x = 80 mm"));
        // The code line stays empty.
        VORNSCAN_ConsultarMarcajeLeido(texto);
        EXPECT_STREQ(texto, "");
        EXPECT_EQ(VORNSCAN_LiberarScanner(), 0);
        EXPECT_TRUE(EnTraza("SANE: liberar: cerrar el dispositivo y salir de SANE"));
        VORNSCAN_Terminar();
        fs::remove(traza_);
    }
}

TEST_F(EscanerSane, CarasEnParesYGrisUmbralizado) {
    // Both sides asked of a device without duplex: each sheet is two frames.
    Arrancar(true, "Duplex=1\nLineart=0\nDispositivo=test:1\n");
    EXPECT_EQ(Vaciar(true), kHojas / 2);
    EXPECT_TRUE(EnTraza("SANE: sin duplex en el dispositivo: cada hoja da dos marcos seguidos (anverso y reverso)"));
    EXPECT_TRUE(EnTraza("(gris umbralizado por KESMO)"));
    EXPECT_TRUE(EnTraza("SANE: dispositivo Noname frontend-tester (test:1)"));
    const auto frente = Leer(dir_ / "a.tif"), detras = Leer(dir_ / "r.tif");
    for (const auto* img : {frente.get(), detras.get()}) {
        EXPECT_EQ(img->BitsPorPixel(), 1);
        EXPECT_EQ(img->Ancho(), kAncho);
        EXPECT_EQ(img->Alto(), kAlto);
        EXPECT_GT(Tinta(*img), long{kAncho} * kAlto / 50);  // the grid, thresholded
    }
}

TEST_F(EscanerSane, FallosDeLecturaSegunSuEstado) {
    struct Caso {
        const char* estado;
        short resultado;
        const char* error;  // site, code, message
        const char* traza;
    };
    const Caso casos[] = {
        {"SANE_STATUS_JAMMED", 2, "2017/-542/Atasco", "SANE: limpiar el recorrido: cancelar y reabrir test:0"},
        {"SANE_STATUS_NO_DOCS", 1, "2017/-212/Alimentador sin documentos", "Document feeder out of documents -> -212"},
        {"SANE_STATUS_COVER_OPEN", 3, "2017/-618/Error de Dispositivo", "Scanner cover is open -> -618"},
        {"SANE_STATUS_DEVICE_BUSY", 3, "2017/-619/Error de Dispositivo", "Device busy -> -619"},
        {"SANE_STATUS_IO_ERROR", 3, "2017/-100/Error de Dispositivo", "Error during device I/O -> -100"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.estado);
        Arrancar(true, "", std::string("read-return-value=") + c.estado + "\n");
        EXPECT_EQ(Procesar(true), c.resultado);
        EXPECT_EQ(Error(), c.error);
        EXPECT_TRUE(EnTraza(c.traza));
        // The same device, told to read well again, scans the next sheet.
        Configurar(true, "", "read-return-value=Default\n");
        ASSERT_EQ(VORNSCAN_ConfigurarScanner(), 0);
        EXPECT_EQ(Procesar(true), 0) << Error();
        EXPECT_EQ(Leer(dir_ / "a.tif")->Ancho(), kAncho);
        VORNSCAN_LiberarScanner();
        VORNSCAN_Terminar();
    }
}

TEST_F(EscanerSane, EscaneoFueraDeTiempoCanceladoYDispositivoUsable) {
    // 200 ms per buffer of a 5.5 MB grey frame (200 x 200 mm at 300 dpi):
    // far beyond one second.
    Arrancar(false, "Espera=1\nResolucion=300\nAncho=200\nAlto=200\n", "read-delay=yes\nread-delay-duration=200000\n");
    EXPECT_EQ(Procesar(false), 3);
    EXPECT_EQ(Error(), "2017/-100/Error de Dispositivo");
    EXPECT_TRUE(EnTraza("SANE: anverso: tiempo de espera de 1 s superado, escaneo cancelado -> -100"));
    Configurar(false, "", "read-delay=no\n");
    ASSERT_EQ(VORNSCAN_ConfigurarScanner(), 0);
    EXPECT_EQ(Procesar(false), 0) << Error();
    EXPECT_EQ(Leer(dir_ / "a.jpg")->Alto(), kAlto);
}

TEST_F(EscanerSane, DispositivoQueNoExiste) {
    Configurar(true, "Dispositivo=test:7\n");
    Cstconfi(0);
    ASSERT_EQ(Iniciar(), 0);
    EXPECT_EQ(VORNSCAN_InicializarScanner(), 3);
    EXPECT_EQ(Error(), "897/-100/Error de Dispositivo");
    EXPECT_TRUE(EnTraza("SANE: no se puede abrir test:7: Invalid argument -> -100"));
    // Released: no document can be fed.
    EXPECT_EQ(Procesar(true), 3);
}

}  // namespace
