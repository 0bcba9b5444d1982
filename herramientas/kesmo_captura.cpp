// kesmo_captura: the capture step of the main job. Acts as a capture host:
// drives libVornScan.so and the virtual cheque scanner through a batch of
// grey cheques (a scripted feeder with a status burst and a jam on the way),
// which the library collects into a capture batch file; then reads that
// file back and feeds every cheque through the cleaning and storing
// pipeline of the components (threshold, crop, deskew, line and black-mass
// removal, container with the code line as user data), printing a summary.
//
// Usage: kesmo_captura <folder>; works in <folder>/captura.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "IKSM_Fichero_COM.h"
#include "IKSM_Filtros_COM.h"
#include "IKSM_Imagen_COM.h"
#include "LoteCaptura.h"
#include "anfitrion.h"
#include "kesmo/VornScan.h"

using namespace anfitrion;

namespace {

void Escribir(const std::string& ruta, const std::string& texto) { std::ofstream(ruta, std::ios::binary) << texto; }

// A missing or unreadable file gives an empty vector, which is what LeerLoteCaptura then receives.
std::vector<uint8_t> Leer(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct Captura {
    // Filled during capture; Almacenar finds each batch record's code line here by the record's
    // identifier.
    std::map<std::string, std::string> marcajes;  // identifier -> translated code line
    int capturados = 0, sin_documentos = 0, errores = 0;
};

// Feeds the scanner until its feeder is empty.
bool Capturar(Captura& c) {
    std::printf("== Captura con libVornScan.so y el escaner virtual\n");
    // Once the library has started, a scanner setup failure calls VORNSCAN_Terminar before
    // returning. Only startup failures return false; errors while feeding are counted, and the
    // function still returns true.
    if (VORNSCAN_Iniciar() != VORNSCAN_NO_ERROR) {
        std::printf("FALLO VORNSCAN_Iniciar: %s\n", VORNSCAN_ConsultarDesError());
        return false;
    }
    char texto[VORNSCAN_LONGITUD_TEXTO];
    if (VORNSCAN_InicializarScanner() != VORNSCAN_NO_ERROR || VORNSCAN_ConfigurarScanner() != VORNSCAN_NO_ERROR) {
        std::printf("FALLO al iniciar el escaner: %s\n", VORNSCAN_ConsultarDesError());
        VORNSCAN_Terminar();
        return false;
    }
    VORNSCAN_ConsultarModeloScanner(texto);
    std::printf("  escaner %s", texto);
    VORNSCAN_ConsultarNumeroSerieScanner(texto);
    std::printf(" (%s)\n", texto);
    VORNSCAN_PonerDigitalizacionGris(1);
    // At most 20 documents. The loop ends early when there are no documents left or on a fatal
    // result. Identifiers are zero-padded to nine digits, so n = 1 gives "CAPTURA000000001".
    for (int n = 1; n <= 20; ++n) {
        char id[32];
        std::snprintf(id, sizeof id, "CAPTURA%09d", n);
        VORNSCAN_PonerIdentificadorDoc(id);
        const short r = VORNSCAN_ProcesarDocumento("anverso.jpg", "reverso.jpg");
        if (r == VORNSCAN_NO_ERROR) {
            VORNSCAN_ConsultarMarcajeLeido(texto);
            c.marcajes[id] = texto;
            ++c.capturados;
            std::printf("  %s capturado, marcaje %s\n", id, texto);
            continue;
        }
        std::printf("  %s: resultado %d, linea %d, codigo %d: %s\n", id, r, VORNSCAN_Consultar_LineaError(),
                    VORNSCAN_Consultar_CodError(), VORNSCAN_ConsultarDesError());
        // An empty feeder ends the loop and is counted in sin_documentos, not in errores.
        if (r == VORNSCAN_SIN_DOCUMENTOS) {
            ++c.sin_documentos;
            break;
        }
        ++c.errores;
        // Other non-fatal results are counted and the loop moves on to the next identifier; a
        // fatal one stops it.
        if (r == VORNSCAN_FATAL) break;
    }
    // Reached on every way out of the loop, so the scanner and the library are shut down even
    // after a fatal result.
    VORNSCAN_CerrarFicherosTemporales();
    VORNSCAN_LiberarScanner();
    VORNSCAN_Terminar();
    return true;
}

// One captured cheque, cleaned and stored in the open container.
int Limpiar(const RegistroCaptura& r, const std::string& marcaje, IKSM_Fichero_COM* fichero,
            IKSM_Filtros_COM* filtros, IKSM_Imagen_COM* gris, IKSM_Imagen_COM* bn, IKSM_Imagen_COM* recorte,
            IKSM_Imagen_COM* reverso, IKSM_Fichero_COM* lector) {
    // Returns how many steps Comprobar reported as failed. The image objects are reused from one
    // cheque to the next.
    int fallos = 0;
    // Each JPEG side goes through the same temporary file, opened with the separate `lector` as a
    // plain image, read into `destino`, then closed and removed. One name is enough because the
    // sides load one at a time.
    auto cargar = [&](const std::vector<uint8_t>& bytes, IKSM_Imagen_COM* destino) {
        const std::string tmp = "registro.jpg";
        Escribir(tmp, std::string(bytes.begin(), bytes.end()));
        KSM_Bstr n(tmp);
        fallos += !Comprobar(lector->Abrir(n.get(), a_leer, f_null), "Abrir imagen capturada");
        fallos += !Comprobar(lector->LeerImagen(0, destino, 0), "LeerImagen capturada");
        lector->Cerrar();
        ::unlink(tmp.c_str());
    };
    cargar(r.anverso, gris);
    cargar(r.reverso, reverso);
    // Each filter takes the previous one's output: gray to 1 bit, margins cropped into `recorte`,
    // then deskew, line removal and black-mass removal all on `recorte`.
    fallos += !Comprobar(filtros->UmbralizadoAvanzado(gris, bn), "UmbralizadoAvanzado");
    fallos += !Comprobar(filtros->CortarMargenBN(bn, recorte, nullptr, nullptr, Blanco), "CortarMargenBN");
    float angulo = 0;
    fallos += !Comprobar(filtros->CorregirInclinacion(recorte, &angulo, nullptr), "CorregirInclinacion");
    long h = 0, w = 0, a = 0;
    // QuitarLineas takes the image's handle, read after deskew, rather than the image object.
    recorte->get_Imagen(&h);
    fallos += !Comprobar(filtros->QuitarLineas(h), "QuitarLineas");
    fallos += !Comprobar(filtros->EliminarMasaNegra(recorte, nullptr), "EliminarMasaNegra");
    recorte->get_Ancho(&w);
    recorte->get_Alto(&a);
    fallos += !Comprobar(fichero->GuardarImagen(recorte, mc_ccitt4, 0), "GuardarImagen (anverso)");
    long offset = 0;
    // The offset is taken right after the front is stored and before the rear view is written, so
    // AnadirVista and GrabarInfo both receive the front record's offset.
    fichero->get_UltimoOffsetGrabado(&offset);
    fallos += !Comprobar(fichero->AnadirVista(reverso, mc_jpeg, 80), "AnadirVista (reverso)");
    InfoCliente info;
    // A cheque with no captured code line gets an empty CMC7 value.
    info.datos.PonDato("CMC7", marcaje);
    info.datos.PonDato("ID", r.identificador);
    // Item-wise traversal is on only around GrabarInfo and off again before the next cheque's
    // GuardarImagen.
    fichero->put_RecorrerPorItem(VARIANT_TRUE);
    fallos += !Comprobar(fichero->GrabarInfo(offset, &info), "GrabarInfo");
    fichero->put_RecorrerPorItem(VARIANT_FALSE);
    std::printf("  %s: %zu + %zu bytes JPEG -> %ld x %ld de 1 bit, inclinacion %+.1f, offset %ld\n",
                r.identificador.c_str(), r.anverso.size(), r.reverso.size(), w, a, angulo, offset);
    return fallos;
}

// Reads the batch file back and stores every cheque, cleaned, in a container.
int Almacenar(const Captura& c, const std::string& lote, const std::string& contenedor) {
    bool entero = false;
    const auto registros = LeerLoteCaptura(Leer(lote), &entero);
    std::printf("== Lote de captura %s: %zu registros%s\n", lote.c_str(), registros.size(),
                entero ? ", completo" : ", CORTADO");
    // Starts with one failure for a cut batch and one more when the record count differs from the
    // captures. For example, a whole batch with 4 records after 5 captures gives 1.
    int fallos = !entero + (registros.size() != static_cast<size_t>(c.capturados));
    if (KSM_Inicializar() < 0) return fallos + 1;
    {
        Gestor gestor;
        Ref<IKSM_Fichero_COM> fichero, lector;
        Ref<IKSM_Filtros_COM> filtros;
        Ref<IKSM_Imagen_COM> gris, bn, recorte, reverso;
        // The && chain stops creating objects at the first failure.
        bool creados = Comprobar(KSM_CrearInstanciaProgId(PROGID_KSM_Fichero_COM, IID_IKSM_Fichero_COM, (void**)&fichero.p), "crear fichero") &&
                       Comprobar(KSM_CrearInstanciaProgId(PROGID_KSM_Fichero_COM, IID_IKSM_Fichero_COM, (void**)&lector.p), "crear lector") &&
                       Comprobar(KSM_CrearInstanciaProgId(PROGID_KSM_Filtros_COM, IID_IKSM_Filtros_COM, (void**)&filtros.p), "crear filtros");
        for (Ref<IKSM_Imagen_COM>* i : {&gris, &bn, &recorte, &reverso})
            creados = creados && Comprobar(KSM_CrearInstanciaProgId(PROGID_KSM_Imagen_COM, IID_IKSM_Imagen_COM, (void**)&i->p), "crear imagen");
        if (!creados) {
            KSM_Desinicializar();
            return fallos + 1;
        }
        fichero->put_GestorError(&gestor);
        filtros->put_GestorError(&gestor);
        std::printf("== Limpieza y almacenamiento en %s\n", contenedor.c_str());
        KSM_Bstr nombre(contenedor);
        fallos += !Comprobar(fichero->Abrir(nombre.get(), a_escribir, f_vorn), "Abrir contenedor");
        for (const RegistroCaptura& r : registros) {
            const auto m = c.marcajes.find(r.identificador);
            // One failure when the record's type is not 7 or its identifier has no captured code
            // line; the cheque is still cleaned and stored.
            fallos += r.tipo != 7 || m == c.marcajes.end();
            fallos += Limpiar(r, m == c.marcajes.end() ? std::string() : m->second, fichero.p, filtros.p, gris.p,
                              bn.p, recorte.p, reverso.p, lector.p);
        }
        fallos += !Comprobar(fichero->Cerrar(), "Cerrar contenedor");

        // The container walked by documents, with the code line of each.
        fallos += !Comprobar(fichero->Abrir(nombre.get(), a_leer, f_null), "Abrir contenedor para leer");
        fichero->put_RecorrerPorItem(VARIANT_TRUE);
        // DameOffset(0) gives the first document's offset, and a negative offset ends the walk.
        // Stepping once per view moves past the document. For example, a cheque with front and
        // rear has 2 views, so two steps reach the next document.
        long documentos = 0, offset = -1;
        fichero->DameOffset(0, &offset);
        while (offset >= 0) {
            long vistas = 0;
            fichero->NumeroImagenesDocumento(offset, &vistas);
            std::printf("  documento %ld en el offset %ld, %ld imagenes:\n", documentos, offset, vistas);
            InfoCliente info;
            fallos += !Comprobar(fichero->LeerInfo(offset, &info), "LeerInfo");
            ++documentos;
            for (long v = 0; v < vistas && offset >= 0; ++v) fichero->OffsetSiguienteImagen(offset, &offset);
        }
        fichero->Cerrar();
        // The stored documents must match the batch records one for one.
        fallos += documentos != static_cast<long>(registros.size());
        std::printf("== Resumen: %d cheques capturados, %zu en el lote, %ld documentos almacenados, %d avisos del escaner\n",
                    c.capturados, registros.size(), documentos, c.errores);
    }
    KSM_Desinicializar();
    return fallos;
}

}  // namespace

int main(int argc, char** argv) {
    // Works in `<folder>/captura`, or `./captura` with no argument. mkdir's result is not checked
    // because the folder may already exist; only a failed chdir ends the run.
    const std::string carpeta = std::string(argc > 1 ? argv[1] : ".") + "/captura";
    ::mkdir(carpeta.c_str(), 0755);
    if (::chdir(carpeta.c_str()) != 0) {
        std::perror(carpeta.c_str());
        return 1;
    }
    // Removes the previous run's batch, container, trace and call log so this run starts from none
    // of them. A file that is already missing does no harm.
    for (const char* f : {"2CAPTURA.img", "capturados.img", "VornScan.trz", "llamadas.txt"}) ::unlink(f);
    // Grey cheques into capture batch files; the feeder holds six and
    // stumbles twice on the way.
    Escribir("VornScan.ini", "[GENERAL]\nTrazas=1\n[MICR]\nFuente=3\n[IMAGEN]\nFormato=3\n");
    Escribir("Cstconfi.ini", "[GENERAL]\nAcondicionarImagenes=1\n");
    Escribir("guion.txt", "documentos 6\nestado 3 -622 4\natasco 5 -215\n");
    ::setenv("VORNSCAN_GUION", "./guion.txt", 0);
    ::setenv("VORNSCAN_LLAMADAS", "./llamadas.txt", 0);
    ::setenv("VORNSCAN_TRAZA", "./VornScan.trz", 0);
    ::setenv("VORNSCAN_ESCALA_PAUSAS", "0.01", 0);
    Captura c;
    if (!Capturar(c)) return 1;
    // One more failure when no cheque was captured at all; any failure gives exit status 1.
    const int fallos = Almacenar(c, "2CAPTURA.img", "capturados.img") + (c.capturados == 0);
    std::printf("== %s\n", fallos == 0 ? "Captura terminada" : "Captura terminada con fallos");
    return fallos == 0 ? 0 : 1;
}
