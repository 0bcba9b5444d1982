// The real work on several threads at once: each thread reads the real
// scans, thresholds, straightens and cleans them, searches their objects
// and stores each as a document (front Group 4, rear as read, user data) in
// a container of its own, once through the components (created by ProgID
// on that thread, as a host does) and once through the C++ classes. Every
// container and every measure must equal those of a run on one thread.
// KESMO_RONDAS sets how many times each thread works the whole batch. Pages
// large enough to be split into bands, thresholded on several threads at
// once, share the library's band threads or start their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FILTRO_EliminaBloques.h"
#include "FILTRO_QuitaLineas.h"
#include "KSM_Bandas.h"
#include "KSM_BuscarObjetos.h"
#include "KSM_Contenedor.h"
#include "KSM_Fichero.h"
#include "KSM_Inclinacion.h"
#include "KSM_Info.h"
#include "KSM_Umbralizado.h"
#include "comun/shell.h"
#include "componentes_hilo.h"

namespace {

// Results are stored by a document's index into this array, and threads start at different indices
// modulo its size, so the order and count here decide each thread's visiting order.
const char* const kEscaneos[] = {"w91frag.jpg", "form1.tif", "lucasta.047.jpg"};
// Three scans, so every loop over documents runs d from 0 to 2.
constexpr int kDocumentos = static_cast<int>(std::size(kEscaneos));
// PorClases passes these two values to UmbralizadoLocal and FILTRO_EliminaBloques so that its
// angle and object count can be compared exactly with the component path's.
constexpr int kVentana = 5;      // the filter component's local threshold window
constexpr int kAltoBloque = 5;   // and its black-mass block height

// d must lie in 0..kDocumentos-1. The path joins the KESMO_TESTDATA root, "/scans/" and the file
// name.
std::string Escaneo(int d) { return std::string(KESMO_TESTDATA) + "/scans/" + kEscaneos[d]; }

// What one document's work leaves: the container written and the measures.
struct Resultado {
    // The bytes of the written container read back from disk, left empty when a step fails before
    // the file is closed.
    std::vector<uint8_t> contenedor;
    float angulo = 0;
    // Starts at -1, so a run that stops early never compares equal to a run that counted objects.
    long objetos = -1;
    // Memberwise equality: the bytes, the float angle compared exactly, and the count.
    bool operator==(const Resultado&) const = default;
};

// The client object GrabarInfo takes the user data from.
class InfoCliente final : public IKSM_InfoCliente {
public:
    HRESULT QueryInterface(REFIID, void** o) override {
        *o = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT Operacion1() override { return S_OK; }
    HRESULT PonerDato(BSTR, BSTR) override { return S_OK; }
    HRESULT Operacion3() override { return S_OK; }
    HRESULT DameInfo(long* info) override {
        *info = reinterpret_cast<long>(&datos);
        return S_OK;
    }
    KSM_Info datos;
};

// Builds three user-data entries from the document's measures. The angle is formatted with three
// decimals, so 0.5 becomes "0.500", and both paths write identical text whenever their angles are
// equal.
KSM_Info DatosDe(int d, float angulo, long objetos) {
    KSM_Info info;
    info.PonDato("ESCANEO", kEscaneos[d]);
    char texto[32];
    std::snprintf(texto, sizeof texto, "%.3f", angulo);
    info.PonDato("INCLINACION", texto);
    info.PonDato("OBJETOS", std::to_string(objetos));
    return info;
}

// The components of one thread.
struct Componentes {
    Ref<IKSM_Fichero_COM> fichero = CrearFichero();
    Ref<IKSM_Filtros_COM> filtros = CrearFiltros();
    Ref<IKSM_Imagen_COM> leida = CrearImagen();
    Ref<IKSM_Imagen_COM> bn = CrearImagen();
    bool Creados() const { return fichero && filtros && leida && bn; }
};

// Any HRESULT other than S_OK records a non-fatal failure naming the call and returns the partly
// filled r from the enclosing function, so it can only be used where a local Resultado r exists.
// do/while(0) makes it a single statement after an if.
#define HECHO(llamada)                                 \
    do {                                               \
        const HRESULT hr_ = (llamada);                 \
        if (hr_ != S_OK) {                             \
            ADD_FAILURE() << #llamada << ": " << hr_;  \
            return r;                                  \
        }                                              \
    } while (0)

// Reads page 0 of the scan, thresholds or copies it into bn, straightens it, removes lines and
// black mass, then counts objects over the whole page. It then writes a container with bn as the
// front, the scan as the rear and the user data, and returns the file's bytes. The same fichero
// component serves both reading and writing, so it is closed in between.
Resultado PorComponentes(Componentes& k, int d, const std::string& salida) {
    Resultado r;
    KSM_Bstr entrada(Escaneo(d)), nombre(salida);
    HECHO(k.fichero->Abrir(entrada.get(), a_leer, f_null));
    HECHO(k.fichero->LeerImagen(0, k.leida.get(), 0));
    HECHO(k.fichero->Cerrar());
    long bits = 0, ancho = 0, alto = 0, dib = 0;
    HECHO(k.leida->get_BitsPorPixel(&bits));
    // 8-bit scans are thresholded into bn. Any other depth is handed over by its DIB handle, so
    // later steps always work on bn while leida keeps the scan as read for the rear view.
    if (bits == 8) {
        HECHO(k.filtros->UmbralizadoAvanzado(k.leida.get(), k.bn.get()));
    } else {
        HECHO(k.leida->get_DIB(&dib));
        HECHO(k.bn->put_DIB(dib));
    }
    HECHO(k.filtros->CorregirInclinacion(k.bn.get(), &r.angulo, nullptr));
    long manejador = 0;
    // QuitarLineas takes an image handle rather than the image object, so the handle is fetched
    // first.
    HECHO(k.bn->get_Imagen(&manejador));
    HECHO(k.filtros->QuitarLineas(manejador));
    HECHO(k.filtros->EliminarMasaNegra(k.bn.get(), nullptr));
    HECHO(k.bn->get_Ancho(&ancho));
    HECHO(k.bn->get_Alto(&alto));
    // The corners are inclusive: a 2480-pixel-wide page is searched from x 0 to 2479.
    HECHO(k.filtros->BuscarObjejos(k.bn.get(), 0, 0, ancho - 1, alto - 1, &r.objetos));

    HECHO(k.fichero->Abrir(nombre.get(), a_escribir, f_vorn));
    HECHO(k.fichero->GuardarImagen(k.bn.get(), mc_ccitt4, 0));
    long offset = 0;
    // Taken right after the front is saved and before the rear is added, because GrabarInfo
    // attaches the user data at this offset.
    HECHO(k.fichero->get_UltimoOffsetGrabado(&offset));
    // The rear is JPEG for 8-bit scans and Group 4 otherwise; the same 80 is passed in both cases.
    HECHO(k.fichero->AnadirVista(k.leida.get(), bits == 8 ? mc_jpeg : mc_ccitt4, 80));
    InfoCliente info;
    info.datos = DatosDe(d, r.angulo, r.objetos);
    // RecorrerPorItem is on only for the GrabarInfo call and is switched off again before closing.
    HECHO(k.fichero->put_RecorrerPorItem(VARIANT_TRUE));
    HECHO(k.fichero->GrabarInfo(offset, &info));
    HECHO(k.fichero->put_RecorrerPorItem(VARIANT_FALSE));
    HECHO(k.fichero->Cerrar());
    // Read back only after Cerrar, so the comparison covers what actually reached the file.
    r.contenedor = comun::LeerBytes(salida);
    return r;
}

// The same pipeline through the C++ classes. Any KSM_Excepcion becomes one failure and leaves r
// with whatever was filled before it.
Resultado PorClases(int d, const std::string& salida) {
    Resultado r;
    try {
        KSM_Fichero entrada;
        entrada.Abrir(Escaneo(d), a_leer, f_null);
        const std::unique_ptr<KSM_Imagen> leida = entrada.LeerImagen(0);
        entrada.Cerrar();
        KSM_Imagen bn;
        if (leida->BitsPorPixel() == 8)
            UmbralizadoLocal(*leida, bn, TablaDeTonos().data(), kVentana);
        else
            bn = *leida;
        r.angulo = CorregirInclinacion(bn);
        FILTRO_QuitaLineas(true, 0).Aplicar(&bn, nullptr);
        FILTRO_EliminaBloques(kAltoBloque).Aplicar(&bn, nullptr);
        std::vector<KSM_Rect> objetos;
        // The rectangles are collected, but only their count is kept.
        r.objetos = KSM_BuscarObjetos(bn, 0, 0, bn.Ancho() - 1, bn.Alto() - 1, objetos);

        KSM_Fichero contenedor;
        contenedor.Abrir(salida, a_escribir, f_vorn);
        contenedor.EmpezarDocumento();
        contenedor.GuardarImagen(bn, mc_ccitt4, 0);
        // The offset just after the front image; the user data below is written at this offset
        // minus the user-data size.
        const long offset = contenedor.UltimoOffset();
        contenedor.GuardarImagen(*leida, leida->BitsPorPixel() == 8 ? mc_jpeg : mc_ccitt4, 80);
        contenedor.EscribirDatosIMG(DatosDe(d, r.angulo, r.objetos), offset - KSM_Contenedor::TamanoDatosUsuario());
        contenedor.Cerrar();
        r.contenedor = comun::LeerBytes(salida);
    } catch (const KSM_Excepcion& e) {
        ADD_FAILURE() << kEscaneos[d] << ": " << e.Mensaje();
    }
    return r;
}

// Results of one thread: [round][document] through the components, then
// through the classes.
struct Trabajo {
    // Indexed by document number, not by visiting order, so threads that start at different
    // documents can be compared cell by cell.
    std::vector<std::vector<Resultado>> componentes, clases;
};

// Works the batch `rondas` times, starting at document `primero`.
void Trabajar(int hilo, int primero, int rondas, const comun::CarpetaTemporal& carpeta, Trabajo& t) {
    ASSERT_EQ(KSM_Inicializar(), S_OK);
    {
        Componentes k;
        ASSERT_TRUE(k.Creados());
        t.componentes.assign(rondas, std::vector<Resultado>(kDocumentos));
        t.clases.assign(rondas, std::vector<Resultado>(kDocumentos));
        for (int ronda = 0; ronda < rondas; ++ronda)
            for (int i = 0; i < kDocumentos; ++i) {
                // With primero 2 the order is 2, 0, 1.
                const int d = (primero + i) % kDocumentos;
                // Each thread, round, document and path gets its own file, e.g.
                // "h1_r0_d2_com.img", so no two writers share a path. The reference run uses
                // thread number 0 and the workers use 1 to 4.
                const std::string base = "h" + std::to_string(hilo) + "_r" + std::to_string(ronda) + "_d" +
                                         std::to_string(d);
                t.componentes[ronda][d] = PorComponentes(k, d, (carpeta / (base + "_com.img")).string());
                t.clases[ronda][d] = PorClases(d, (carpeta / (base + "_cpp.img")).string());
            }
    }
    KSM_Desinicializar();
}

class TrabajoParalelo : public ComponentesRegistrados {};

}  // namespace

// First runs one reference pass on a single thread, then four threads working the batch
// concurrently. Every result of every round must equal the reference.
TEST_F(TrabajoParalelo, VariosHilosDanLoMismoQueUno) {
    constexpr int kHilos = 4;
    const char* pedidas = std::getenv("KESMO_RONDAS");
    // Unset gives 1, and so do non-numeric or negative values, which atoi and max turn into 1. "3"
    // gives three rounds.
    const int rondas = pedidas != nullptr ? std::max(1, std::atoi(pedidas)) : 1;
    comun::CarpetaTemporal carpeta("kesmo-hilos");

    Trabajo solo;
    // The reference runs on its own thread, like the workers, so it also initialises and creates
    // its components on a fresh thread.
    std::thread([&] { Trabajar(0, 0, 1, carpeta, solo); }).join();
    // Later checks compare against this run, so a failed reference ends the test.
    ASSERT_FALSE(HasFailure());
    long objetos = 0;
    for (int d = 0; d < kDocumentos; ++d) {
        const Resultado& c = solo.componentes[0][d];
        // A container of 1000 bytes or less would mean little more than headers were written.
        EXPECT_GT(c.contenedor.size(), 1000u) << kEscaneos[d];
        objetos += c.objetos;
        // The component is built on the same classes: both ways agree.
        EXPECT_EQ(c.angulo, solo.clases[0][d].angulo) << kEscaneos[d];
        EXPECT_EQ(c.objetos, solo.clases[0][d].objetos) << kEscaneos[d];
    }
    // At least one object must be found over the batch, so a search that finds nothing cannot
    // pass.
    EXPECT_GT(objetos, 0);

    std::vector<Trabajo> trabajos(kHilos);
    std::vector<std::thread> hilos;
    for (int h = 0; h < kHilos; ++h)
        hilos.emplace_back(Trabajar, h + 1, h % kDocumentos, rondas, std::cref(carpeta), std::ref(trabajos[h]));
    for (auto& h : hilos) h.join();

    for (int h = 0; h < kHilos; ++h)
        for (int ronda = 0; ronda < rondas; ++ronda)
            for (int d = 0; d < kDocumentos; ++d) {
                // Compared with round 0 of the reference, across the container bytes, the exact
                // angle and the count.
                EXPECT_TRUE(trabajos[h].componentes[ronda][d] == solo.componentes[0][d])
                    << "componentes, hilo " << h << ", ronda " << ronda << ", " << kEscaneos[d];
                EXPECT_TRUE(trabajos[h].clases[ronda][d] == solo.clases[0][d])
                    << "clases, hilo " << h << ", ronda " << ronda << ", " << kEscaneos[d];
            }
    // Checked after every thread has called KSM_Desinicializar.
    EXPECT_EQ(KSM_BibliotecasCargadas(), 0);
}

TEST_F(TrabajoParalelo, PaginasPartidasEnBandasEnVariosHilosALaVez) {
    KSM_FijarHilos(2);
    KSM_ImagenGris pagina(2480, 1300, 300, 0);  // 3.2 million pixels: split in two
    for (int y = 0; y < pagina.Alto(); ++y)
        for (int x = 0; x < pagina.Ancho(); ++x)
            pagina.filas[y][x] = static_cast<uint8_t>((x * 7 + y * 13 + (x * y) % 251) & 0xff);
    const auto tabla = TablaDeTonos();
    // Copies bytes_por_fila × Alto bytes, so row padding is compared too.
    const auto pixeles = [](const KSM_Imagen& i) {
        return std::vector<uint8_t>(i.datos, i.datos + static_cast<size_t>(i.bytes_por_fila) * i.Alto());
    };
    KSM_Imagen uno;
    // The reference is thresholded with the setting at 1. The concurrent runs use 2, so each
    // banded result is compared with it.
    KSM_FijarHilos(1);
    UmbralizadoLocal(pagina, uno, tabla.data(), kVentana);
    KSM_FijarHilos(2);
    constexpr int kHilos = 3, kVeces = 3;
    // Each thread writes only its own slot, so the counters are never shared.
    std::vector<int> iguales(kHilos, 0);
    std::vector<std::thread> hilos;
    for (int h = 0; h < kHilos; ++h)
        hilos.emplace_back([&, h] {
            for (int v = 0; v < kVeces; ++v) {
                KSM_Imagen r;
                UmbralizadoLocal(pagina, r, tabla.data(), kVentana);
                // A match adds true, i.e. 1.
                iguales[static_cast<size_t>(h)] += pixeles(r) == pixeles(uno);
            }
        });
    for (auto& h : hilos) h.join();
    // Reset after the joins and before the checks, so a failed expectation cannot skip it.
    KSM_FijarHilos(0);
    // Each thread must have matched all three times.
    for (int h = 0; h < kHilos; ++h) EXPECT_EQ(iguales[static_cast<size_t>(h)], kVeces) << "hilo " << h;
}
