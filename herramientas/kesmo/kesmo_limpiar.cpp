// kesmo_limpiar: the `kesmo limpiar` subcommand: grey or colour scans into
// a container, cleaned as the main job cleans them. Every page of every
// input file is one document: KSM_Limpieza's LimpiarEscaneo (colour to
// grey, the filter component's advanced threshold, black surround when
// asked, precise deskew, crop, ruled lines, black masses) and, when asked,
// specks (FILTRO_EliminaPorArea); the front is stored in
// Group 4 with the page's origin as user data (ORIGEN: file name, PAGINA:
// page number in a file of several pages). With --reverso the pages go in
// pairs, the second one the document's rear, stored as scanned (colour as
// grey) in JPEG. Documents are worked on -j threads and stored in input
// order, so the container's bytes do not depend on -j.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "FILTRO_EliminaPorArea.h"
#include "KSM_Bandas.h"
#include "KSM_Excepcion.h"
#include "KSM_Fichero.h"
#include "KSM_Info.h"
#include "KSM_Limpieza.h"
#include "TRANSF_ColorAGrises.h"
#include "contenedor.h"
#include "comun.h"
#include "entrada.h"
#include "lotes.h"
#include "subcomandos.h"

namespace {

struct Opciones {
    std::vector<std::string> entradas;
    std::string salida;
    int hilos = kesmo::HilosPorDefecto();
    int ventana = kVentanaUmbralAvanzado;
    bool anadir = false;
    bool reemplazar = false;
    bool fondo_negro = false;
    bool sin_lineas = false;
    float linea_mm = 10.0f;
    float grosor_mm = 1.5f;
    bool sin_masas = false;
    int motas = 0;
    bool reverso = false;
    int calidad = 80;
};

struct Pagina {
    std::string ruta;
    int numero = 0;
    int de = 1;
    std::string Nombre() const { return de == 1 ? ruta : ruta + " (pagina " + std::to_string(numero + 1) + ")"; }
};

// Every page of the inputs, in order; an input that cannot be read is
// reported and left out.
std::vector<Pagina> Paginas(const std::vector<std::string>& entradas) {
    std::vector<Pagina> paginas;
    for (const std::string& ruta : entradas) {
        try {
            const int n = kesmo::PaginasDe(ruta);
            for (int k = 0; k < n; ++k) paginas.push_back({ruta, k, n});
        } catch (const std::exception& e) {
            kesmo::Avisar(ruta, e.what());
        }
    }
    return paginas;
}

std::unique_ptr<KSM_Imagen> Limpiar(std::unique_ptr<KSM_Imagen> pagina, const Opciones& o) {
    KSM_OpcionesLimpieza opciones;
    opciones.fondo_negro = o.fondo_negro;
    opciones.quitar_lineas = !o.sin_lineas;
    opciones.longitud_linea_mm = o.linea_mm;
    opciones.grosor_linea_mm = o.grosor_mm;
    opciones.ventana_umbral = o.ventana;
    opciones.quitar_masas = !o.sin_masas;
    KSM_Limpio limpio = LimpiarEscaneo(*pagina, opciones);
    if (o.motas > 0) FILTRO_EliminaPorArea(o.motas).Aplicar(limpio.imagen.get(), nullptr);
    return std::move(limpio.imagen);
}

std::string Base(const std::string& ruta) {
    const size_t barra = ruta.find_last_of('/');
    std::string b = barra == std::string::npos ? ruta : ruta.substr(barra + 1);
    if (b.size() > KSM_Info::kMaxTexto) b.resize(KSM_Info::kMaxTexto);
    return b;
}

// A document: its front page and, with --reverso, the next page as its rear.
struct Documento {
    Pagina anverso;
    std::optional<Pagina> reverso;
};

std::vector<Documento> Documentos(const std::vector<Pagina>& paginas, bool con_reverso) {
    std::vector<Documento> docs;
    for (size_t i = 0; i < paginas.size(); ++i) {
        docs.push_back({paginas[i], std::nullopt});
        if (con_reverso && i + 1 < paginas.size()) docs.back().reverso = paginas[++i];
    }
    return docs;
}

// A page that could not be read or cleaned, by its name.
class FalloPagina : public std::runtime_error {
public:
    FalloPagina(std::string pagina_, const std::string& motivo) : std::runtime_error(motivo), pagina(std::move(pagina_)) {}
    std::string pagina;
};

template <class F>
auto EnPagina(const Pagina& p, F&& hacer) {
    try {
        return hacer();
    } catch (const KSM_Excepcion& e) {
        throw FalloPagina(p.Nombre(), e.detalles);
    } catch (const std::exception& e) {
        throw FalloPagina(p.Nombre(), e.what());
    }
}

struct Limpio {
    std::unique_ptr<KSM_Imagen> anverso, reverso;
};

// The rear as scanned, colour turned to grey.
std::unique_ptr<KSM_Imagen> Reverso(std::unique_ptr<KSM_Imagen> pagina) {
    if (pagina->BitsPorPixel() == 24) pagina = TRANSF_ColorAGrises(76, 150, 28).Aplicar(pagina.get());
    return pagina;
}

Limpio Trabajar(const Documento& d, const Opciones& o) {
    Limpio l;
    l.anverso = EnPagina(d.anverso, [&] { return Limpiar(kesmo::LeerPagina(d.anverso.ruta, d.anverso.numero), o); });
    if (d.reverso)
        l.reverso = EnPagina(*d.reverso, [&] { return Reverso(kesmo::LeerPagina(d.reverso->ruta, d.reverso->numero)); });
    return l;
}

// The cleaned front (Group 4) and the rear (grey JPEG, 1 bit Group 4) as a
// new document of the open container, with the front's origin.
void Guardar(KSM_Fichero& contenedor, const Limpio& l, const Pagina& p, int calidad) {
    KSM_Info info;
    info.PonDato("ORIGEN", Base(p.ruta));
    if (p.de > 1) info.PonDato("PAGINA", std::to_string(p.numero + 1));
    const int compresion_reverso = l.reverso && l.reverso->BitsPorPixel() == 1 ? mc_ccitt4 : mc_jpeg;
    kesmo::GuardarDocumento(contenedor, *l.anverso, mc_ccitt4, l.reverso.get(), compresion_reverso, info, calidad);
}

// Replacing (or appending to) a file that is also an input would lose its
// pages before they are read.
void ComprobarSalida(const Opciones& o) {
    std::error_code ec;
    for (const std::string& e : o.entradas)
        if (std::filesystem::equivalent(e, o.salida, ec))
            throw kesmo::Fallo(o.salida, "es tambien una de las entradas");
}

// An existing output is changed only when asked (-a appends to it,
// --reemplazar replaces it) and only when it is a container: any other file
// is left as it is.
void ComprobarDestino(const Opciones& o) {
    struct stat st {};
    if (::stat(o.salida.c_str(), &st) != 0) return;  // created
    if (!o.anadir && !o.reemplazar)
        throw kesmo::Fallo(o.salida, "exists; -a appends to it, --reemplazar replaces it; nothing written");
    if (st.st_size == 0) return;
    int tipo = -1;
    try {
        KSM_Fichero f;
        f.Abrir(o.salida, a_leer, f_null);
        tipo = f.ObtenerTipo();
    } catch (const KSM_Excepcion&) {
    }
    if (tipo != f_vorn) throw kesmo::Fallo(o.salida, "exists and is not a container; left as it is");
}

void Ejecutar(const Opciones& o) {
    ComprobarSalida(o);
    ComprobarDestino(o);
    const std::vector<Documento> docs = Documentos(Paginas(o.entradas), o.reverso);
    if (docs.empty()) throw kesmo::Fallo("ninguna pagina que limpiar");
    if (o.hilos > 1) KSM_FijarHilos(1);  // the documents are the parallel work
    // A new container is written beside its name and renamed over it at the
    // end: a failure leaves the old file as it was and nothing behind.
    if (o.anadir) kesmo::ExigirColaEntera(o.salida);
    kesmo::Temporal temporal(o.anadir ? "" : o.salida);
    const std::string destino = o.anadir ? o.salida : temporal.Ruta();
    KSM_Fichero contenedor;
    try {
        contenedor.Abrir(destino, o.anadir ? a_anadir : a_escribir, f_vorn);
    } catch (const KSM_Excepcion& e) {
        throw kesmo::Fallo(o.salida, e.detalles);
    }
    int guardados = 0;
    kesmo::Progreso progreso(docs.size());
    kesmo::EnOrden<Limpio>(
        docs.size(), o.hilos, [&](size_t i) { return Trabajar(docs[i], o); },
        [&](size_t i, std::optional<Limpio>& limpio, const std::exception_ptr& error) {
            if (error) {
                progreso.Borrar();
                try {
                    std::rethrow_exception(error);
                } catch (const FalloPagina& f) {
                    kesmo::Avisar(f.pagina, f.what());
                } catch (...) {
                    kesmo::Avisar(docs[i].anverso.Nombre(), kesmo::Motivo(error));
                }
                return;
            }
            try {
                Guardar(contenedor, *limpio, docs[i].anverso, o.calidad);
                contenedor.TerminarDocumento();  // on disk before it counts
            } catch (const KSM_Excepcion& e) {
                progreso.Borrar();
                kesmo::Avisar(docs[i].anverso.Nombre(), "not stored: " + e.detalles);
                for (size_t k = i + 1; k < docs.size(); ++k)
                    kesmo::Avisar(docs[k].anverso.Nombre(), "not stored: the run stopped at " + docs[i].anverso.Nombre());
                throw kesmo::Fallo(o.salida, std::to_string(guardados) + " documents stored before the failure" +
                                                 (o.anadir ? "" : "; the file was left as it was"));
            }
            ++guardados;
        },
        &progreso);
    progreso.Terminar();
    try {
        contenedor.Cerrar();
    } catch (const KSM_Excepcion& e) {
        throw kesmo::Fallo(o.salida, e.detalles);
    }
    if (!o.anadir) {
        if (guardados == 0) throw kesmo::Fallo(o.salida, "no document stored; the file was left as it was");
        temporal.Renombrar();
    }
    std::printf("%d documentos guardados en %s\n", guardados, o.salida.c_str());
}

}  // namespace

void RegistrarLimpiar(CLI::App& app) {
    auto o = std::make_shared<Opciones>();
    CLI::App* sub = app.add_subcommand(
        "limpiar",
        "Grey or colour scans (any TIFF, JPEG, BMP or PNG; every page one document) cleaned into a container: "
        "local threshold, precise deskew, crop, ruled lines and black masses removed, front stored in Group 4.");
    sub->add_option("ESCANEOS", o->entradas, "Scans to clean")->required()->type_name("FICHERO...");
    sub->add_option("-o,--salida", o->salida, "Container to write")->required()->type_name("CONTENEDOR");
    sub->add_option("-j,--hilos", o->hilos, "Documents worked at once (default: the processors)")
        ->check(CLI::Range(1, 256));
    CLI::Option* anadir = sub->add_flag("-a,--anadir", o->anadir, "Append to an existing container");
    sub->add_flag("--reemplazar", o->reemplazar, "Replace an existing container (any other file is never replaced)")
        ->excludes(anadir);
    sub->add_option("--ventana", o->ventana, "Local threshold window: 2^N pixels a side")
        ->check(CLI::Range(1, 15))
        ->capture_default_str();
    sub->add_flag("--fondo-negro", o->fondo_negro, "Scanned on black: clear the black surround first");
    sub->add_flag("--sin-lineas", o->sin_lineas, "Keep ruled lines");
    sub->add_option("--linea-mm", o->linea_mm, "Shortest ruled line removed, in mm")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    sub->add_option("--grosor-mm", o->grosor_mm, "Thickest ruled line removed, in mm")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    sub->add_flag("--sin-masas", o->sin_masas, "Keep solid black masses");
    sub->add_option("--motas", o->motas, "Remove specks of fewer pixels than this (0: none)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    sub->add_flag("--pares,--reverso", o->reverso,
                  "Pages in pairs: each front's next page is its rear, stored as scanned (grey JPEG)");
    sub->add_option("--calidad", o->calidad, "JPEG quality of the rears")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    sub->footer(
        "Examples:\n"
        "  kesmo limpiar -o lote.img escaneo1.tif escaneo2.jpg\n"
        "  kesmo limpiar -j 2 --fondo-negro -o lote.img cheques/*.png\n"
        "  kesmo limpiar --reverso -o lote.img anverso1.jpg reverso1.jpg anverso2.jpg reverso2.jpg\n"
        "Progress goes to standard error when it is a terminal; a page that cannot be read or cleaned is\n"
        "named on standard error and left out, and kesmo exits with status 1.");
    sub->callback([o] { Ejecutar(*o); });
}
