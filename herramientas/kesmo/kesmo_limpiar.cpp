// kesmo_limpiar: the `kesmo limpiar` subcommand: grey or colour scans into
// a container, cleaned as the main job cleans them. Every page of every
// input file is one document: KSM_Limpieza's LimpiarEscaneo (colour to
// grey, the filter component's advanced threshold, black surround when
// asked, precise deskew, crop) taking away only what cannot be content:
// masses touching the page's edge and ruled lines no thicker than the
// text's stroke (KSM_LimpiezaPrudente; every solid mass with
// --todas-las-masas), then specks: objects that fit in a square of
// --motas mm (default kMotaMm; QuitarMotas), or, in the older form of a
// bare pixel count, objects of fewer pixels (FILTRO_EliminaPorArea);
// the front is stored in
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
#include "KSM_LimpiezaPrudente.h"
#include "TRANSF_ColorAGrises.h"
#include "contenedor.h"
#include "comun.h"
#include "entrada.h"
#include "grupo.h"
#include "lotes.h"
#include "subcomandos.h"

namespace {

// --motas: "Nmm", the side in mm of the square a speck fits in, or a bare
// whole number, the older form: objects of fewer pixels than that.
struct Motas {
    static constexpr const char* kPorDefecto = "0.2mm";
    bool en_mm = true;
    float mm = kMotaMm;
    int pixeles = 0;

    // The value read, or an empty text and the reason in `error`.
    static std::optional<Motas> Leer(const std::string& texto, std::string& error) {
        Motas m;
        try {
            size_t fin = 0;
            if (texto.size() > 2 && texto.compare(texto.size() - 2, 2, "mm") == 0) {
                const std::string numero = texto.substr(0, texto.size() - 2);
                m.mm = std::stof(numero, &fin);
                if (fin == numero.size() && m.mm >= 0 && m.mm <= 100) return m;
            } else if (!texto.empty() && texto.find_first_not_of("0123456789") == std::string::npos) {
                m.en_mm = false;
                m.pixeles = std::stoi(texto, &fin);
                return m;
            }
        } catch (const std::exception&) {
        }
        error = "--motas: a size in mm (such as 0.2mm, 0 to 100) or a whole number of pixels is expected: " + texto;
        return std::nullopt;
    }
};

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
    bool todas_las_masas = false;
    std::string motas = Motas::kPorDefecto;
    bool reverso = false;
    int calidad = 80;
    bool sin_recorte = false;
    bool sin_enderezar = false;
    float margen_mm = 0.0f;
    bool detalles = false;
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

// What the cleaning did to a page, for -v.
std::string Informe(const KSM_Limpio& l, int ancho, int alto, const Opciones& o, int64_t motas) {
    char t[512];
    std::string s;
    if (!l.inclinacion.fiable) {
        s = "skew not measured (too little text)";
    } else {
        std::snprintf(t, sizeof t, "skew %+.2f degrees, %s", l.inclinacion.angulo,
                      l.girada          ? "corrected"
                      : o.sin_enderezar ? "not corrected (--sin-enderezar)"
                                        : "not corrected (under 0.05)");
        s = t;
    }
    const KSM_Rect& r = l.recorte;
    std::snprintf(t, sizeof t, "; crop %d,%d %dx%d of %dx%d", r.x0, r.y0, r.AnchoRect(), r.AltoRect(), ancho, alto);
    s += t;
    std::snprintf(t, sizeof t, "; masses %lld px, lines %lld px", static_cast<long long>(l.pixeles_masas),
                  static_cast<long long>(l.pixeles_lineas));
    s += t;
    if (motas >= 0) {
        std::snprintf(t, sizeof t, ", specks %lld px", static_cast<long long>(motas));
        s += t;
    }
    if (l.trazo > 0) {
        std::snprintf(t, sizeof t, " (text stroke %d px)", l.trazo);
        s += t;
    }
    return s;
}

std::unique_ptr<KSM_Imagen> Limpiar(std::unique_ptr<KSM_Imagen> pagina, const Opciones& o, std::string& informe) {
    KSM_OpcionesLimpieza opciones;
    opciones.fondo_negro = o.fondo_negro;
    opciones.quitar_lineas = !o.sin_lineas;
    opciones.longitud_linea_mm = o.linea_mm;
    opciones.grosor_linea_mm = o.grosor_mm;
    opciones.ventana_umbral = o.ventana;
    opciones.quitar_masas = !o.sin_masas;
    opciones.masas_del_borde = !o.todas_las_masas;
    opciones.lineas_finas = true;
    opciones.recortar = !o.sin_recorte;
    opciones.enderezar = !o.sin_enderezar;
    opciones.margen_mm = o.margen_mm;
    KSM_Limpio limpio = LimpiarEscaneo(*pagina, opciones);
    std::string error;
    const Motas motas = *Motas::Leer(o.motas, error);  // checked when parsed
    if (!motas.en_mm && motas.pixeles > 0) FILTRO_EliminaPorArea(motas.pixeles).Aplicar(limpio.imagen.get(), nullptr);
    const int64_t pixeles_motas = motas.en_mm ? QuitarMotas(*limpio.imagen, motas.mm) : -1;
    if (o.detalles) informe = Informe(limpio, pagina->Ancho(), pagina->Alto(), o, pixeles_motas);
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
    std::string informe;  // -v
};

// The rear as scanned, colour turned to grey.
std::unique_ptr<KSM_Imagen> Reverso(std::unique_ptr<KSM_Imagen> pagina) {
    if (pagina->BitsPorPixel() == 24) pagina = TRANSF_ColorAGrises(76, 150, 28).Aplicar(pagina.get());
    return pagina;
}

Limpio Trabajar(const Documento& d, const Opciones& o) {
    Limpio l;
    l.anverso =
        EnPagina(d.anverso, [&] { return Limpiar(kesmo::LeerPagina(d.anverso.ruta, d.anverso.numero), o, l.informe); });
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
    kesmo::Grupo grupo(destino);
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
                contenedor.TerminarDocumento();  // on disk (or its group synced) before it counts
            } catch (const KSM_Excepcion& e) {
                progreso.Borrar();
                grupo.Sincronizar();
                kesmo::Avisar(docs[i].anverso.Nombre(), "not stored: " + e.detalles);
                for (size_t k = i + 1; k < docs.size(); ++k)
                    kesmo::Avisar(docs[k].anverso.Nombre(), "not stored: the run stopped at " + docs[i].anverso.Nombre());
                throw kesmo::Fallo(o.salida, std::to_string(guardados) + " documents stored before the failure" +
                                                 (o.anadir ? "" : "; the file was left as it was"));
            }
            ++guardados;
            if (o.detalles) {
                progreso.Borrar();
                std::printf("%s: %s\n", docs[i].anverso.Nombre().c_str(), limpio->informe.c_str());
                std::fflush(stdout);
            }
            grupo.Guardado("");
        },
        &progreso);
    progreso.Terminar();
    try {
        contenedor.Cerrar();
    } catch (const KSM_Excepcion& e) {
        throw kesmo::Fallo(o.salida, e.detalles);
    }
    grupo.Sincronizar();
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
        "local threshold, precise deskew, crop, masses at the page's edge and thin ruled lines removed, front stored "
        "in Group 4.");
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
    sub->add_option("--grosor-mm", o->grosor_mm,
                    "Thickest ruled line removed, in mm (never thicker than the stroke of the page's text)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    auto* sin_masas = sub->add_flag("--sin-masas", o->sin_masas, "Keep the black masses at the page's edge too");
    sub->add_flag("--todas-las-masas", o->todas_las_masas,
                  "Also remove solid black masses inside the page (bold type, reverse-video boxes and pictures "
                  "lose pixels)")
        ->excludes(sin_masas);
    sub->add_option("--motas", o->motas,
                    "Remove specks: objects that fit in a square of this side in mm (0mm: none; the default keeps "
                    "full stops, commas and i-dots from 150 to 600 dpi), or, as a bare whole number, objects of "
                    "fewer pixels than that")
        ->type_name("TAMANOmm|PIXELES")
        ->check(CLI::Validator(
            [](std::string& v) {
                std::string error;
                return Motas::Leer(v, error) ? std::string() : error;
            },
            ""))
        ->capture_default_str();
    sub->add_flag("--sin-recorte", o->sin_recorte, "Keep the whole page: no crop to the document");
    sub->add_flag("--sin-enderezar", o->sin_enderezar, "Measure the skew but do not correct it");
    sub->add_option("--margen-mm", o->margen_mm, "Margin kept around the crop, in mm (within the page)")
        ->check(CLI::Range(0.0f, 1000.0f))
        ->capture_default_str();
    sub->add_flag("-v,--detalles", o->detalles,
                  "Print per page what the cleaning did: skew found and corrected, crop box, pixels of masses, "
                  "lines and specks removed");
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
