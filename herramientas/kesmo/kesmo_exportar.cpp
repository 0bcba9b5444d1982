// kesmo_exportar: `kesmo exportar CONTAINER`, documents to TIFF or JPEG
// files through the conversion library (Convertir_Doc_IMG_en_TIF,
// Convertir_Imagen_TIF_en_JPEG).
//
// Every chosen document n becomes files named <prefix>_<nnnn> in the output
// folder; a document whose files would replace existing ones is refused
// unless --reemplazar is given. Its user data go to <prefix>_<nnnn>.json
// (datos_aparte.h), which `kesmo importar` reads back; its seals are left
// out, with a note on standard output (they cover the container's records,
// which an import writes anew). Numbers chosen beyond the container's
// documents are reported and the others exported. --formato:
//   separado  (default) front and rear in files of their own, each in its
//             stored coding: bilevel as Group 4 TIFF, grey or colour as JPEG
//   tiff      one TIFF per document, the front its first page and the rear
//             its second (JPEG data as old-style JPEG pages, as the
//             conversion library writes them; libtiff reads them with a
//             warning)
//   jpeg      front and rear as JPEG files (bilevel sides turned to grey)
//   pdf       every chosen document in one PDF, <prefix>.pdf: one page a
//             side, the images embedded as stored (pdf.h)
// Group 4 sides are written at their real width (ancho_real.h).
// A damaged or cut container is refused whole, naming the document and
// offset; a document whose image records do not decode is refused and no
// file of it is written.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KSM_Excepcion.h"
#include "KSM_Fichero.h"
#include "VORNTIFF.h"
#include "ancho_real.h"
#include "pdf.h"
#include "comun.h"
#include "contenedor.h"
#include "datos_aparte.h"

namespace kesmo {

namespace fs = std::filesystem;

namespace {

struct Opciones {
    std::string contenedor;
    std::string seleccion = "all";
    std::string carpeta = ".";
    std::string prefijo;
    std::string formato = "separado";
    int calidad = 90;
    bool reemplazar = false;
};

void Borrar(const std::string& ruta) {
    std::error_code e;
    fs::remove(ruta, e);
}

}  // namespace

// Every name the export of a document may write (and removes first).
std::vector<std::string> NombresDeExportacion(const std::string& base, const std::string& formato) {
    if (formato == "tiff") return {base + ".tif"};
    return {base + "_anverso.tif", base + "_reverso.tif", base + "_anverso.jpg", base + "_reverso.jpg"};
}

std::vector<std::string> ExportarDocumento(const std::string& contenedor, const Documento& d, const std::string& base,
                                           const std::string& formato) {
    const bool un_tiff = formato == "tiff";
    const std::vector<std::string> posibles = NombresDeExportacion(base, formato);
    const std::string anverso = posibles[0];
    const std::string reverso = un_tiff ? anverso : posibles[1];
    for (const std::string& p : posibles) Borrar(p);
    Poner_Formato_Exportacion(un_tiff ? 1 : 0);
    if (Convertir_Doc_IMG_en_TIF(contenedor.c_str(), static_cast<int>(d.offset), anverso.c_str(),
                                 reverso.c_str()) != 0) {
        const std::string motivo = ErrorVorntiff();
        for (const std::string& p : posibles) Borrar(p);
        throw Fallo(contenedor, "document " + std::to_string(d.numero) + ": " + motivo);
    }
    try {  // Group 4 sides at their real width (ancho_real.h)
        const std::vector<int> anchos = AnchosReales(contenedor, d);
        if (un_tiff) {
            TiffAlAnchoReal(anverso, anchos);
        } else {
            for (size_t i = 0; i < 2 && i < anchos.size(); ++i)
                if (fs::exists(posibles[i])) TiffAlAnchoReal(posibles[i], {anchos[i]});
        }
    } catch (const Fallo&) {
        for (const std::string& p : posibles) Borrar(p);
        throw;
    }
    std::vector<std::string> hechos;
    for (const std::string& p : posibles) {
        if (!fs::exists(p)) continue;
        if (formato == "jpeg" && p.ends_with(".tif")) {
            const std::string jpg = p.substr(0, p.size() - 4) + ".jpg";
            const short r = Convertir_Imagen_TIF_en_JPEG(p.c_str(), jpg.c_str(), 0);
            Borrar(p);
            if (r != 0) throw Fallo(jpg, "document " + std::to_string(d.numero) + ": " + ErrorVorntiff());
            hechos.push_back(jpg);
        } else if (std::find(hechos.begin(), hechos.end(), p) == hechos.end()) {
            hechos.push_back(p);
        }
    }
    return hechos;
}

namespace {

// Fallo naming the document and the record when one of the images to
// export does not decode: the conversion library copies records as they
// are, so a damaged one would make an unreadable file.
void ComprobarImagenes(const Opciones& o, KSM_Fichero& f, const Documento& d) {
    for (size_t i = 0; i < d.imagenes.size() && i < 2; ++i) {
        try {
            f.LeerImagen(d.imagenes[i]);
        } catch (const KSM_Excepcion& e) {
            throw Fallo(o.contenedor, "document " + std::to_string(d.numero) + " (offset " + std::to_string(d.offset) +
                                          "): image record at offset " + std::to_string(d.imagenes[i]) +
                                          " cannot be decoded: " + e.detalles + "; not exported");
        }
    }
}

// Fallo naming the first file of the document's export that exists, unless
// replacing was asked for.
void ComprobarSinPisar(const Opciones& o, const Documento& d, const std::vector<std::string>& nombres) {
    if (o.reemplazar) return;
    for (const std::string& n : nombres) {
        std::error_code e;
        if (fs::symlink_status(n, e).type() != fs::file_type::not_found)
            throw Fallo(n, "exists; document " + std::to_string(d.numero) +
                               " not exported (--reemplazar replaces the files of an export)");
    }
}

// The document's user data into `aparte` (none written when it has none);
// the note for its seals, empty when it has none.
std::string GuardarAparte(KSM_Fichero& f, const Documento& d, const std::string& aparte) {
    DatosAparte datos;
    try {
        datos = Separar(LeerDatos(f, d));
    } catch (const KSM_Excepcion& e) {
        throw Fallo(aparte, "document " + std::to_string(d.numero) + ": its user data cannot be read: " + e.detalles);
    }
    if (datos.datos.NumeroDatos() > 0) {
        Temporal t(aparte);
        std::ofstream(t.Ruta(), std::ios::binary) << Json(datos.datos);
        t.Renombrar();
    }
    std::string nota;
    for (const std::string& s : datos.sellos) nota += (nota.empty() ? "" : ", ") + Legible(s);
    return nota;
}

void Ejecutar(const Opciones& o) {
    std::string fuera;
    const std::vector<Documento> docs = DocumentosElegidos(o.contenedor, o.seleccion, nullptr, &fuera);
    if (!fuera.empty()) Avisar(o.contenedor, fuera + "; the others are exported");
    KSM_Fichero lector;
    try {
        lector.Abrir(o.contenedor, a_leer, f_null);
    } catch (const KSM_Excepcion& e) {
        throw Fallo(o.contenedor, e.detalles);
    }
    std::error_code e;
    fs::create_directories(o.carpeta, e);
    if (!fs::is_directory(o.carpeta)) throw Fallo(o.carpeta, "cannot create the output folder");
    const std::string prefijo = o.prefijo.empty() ? fs::path(o.contenedor).stem().string() : o.prefijo;
    if (o.formato == "pdf") {
        const std::string pdf = (fs::path(o.carpeta) / (prefijo + ".pdf")).string();
        const int paginas = EscribirPdf(o.contenedor, docs, pdf);
        std::printf("%s: %d pages\n", pdf.c_str(), paginas);
        return;
    }
    Inicializar_VORNTIFF();
    Configurar_VORNTIFF(0, o.calidad);
    for (const Documento& d : docs) {
        char numero[16];
        std::snprintf(numero, sizeof numero, "_%04ld", d.numero);
        const std::string base = (fs::path(o.carpeta) / (prefijo + numero)).string();
        try {
            std::vector<std::string> nombres = NombresDeExportacion(base, o.formato);
            nombres.push_back(base + ".json");
            ComprobarSinPisar(o, d, nombres);
            ComprobarImagenes(o, lector, d);
            Borrar(base + ".json");
            const std::vector<std::string> hechos = ExportarDocumento(o.contenedor, d, base, o.formato);
            const std::string sellos = GuardarAparte(lector, d, base + ".json");
            std::printf("document %ld (offset %ld):", d.numero, d.offset);
            for (const std::string& h : hechos) std::printf(" %s", h.c_str());
            if (fs::exists(base + ".json")) std::printf(" %s.json", base.c_str());
            if (!sellos.empty())
                std::printf(" (seal %s not carried: a seal covers the container's records; seal again after importing)",
                            sellos.c_str());
            std::printf("\n");
            if (d.imagenes.size() > 2)
                Avisar(o.contenedor, "document " + std::to_string(d.numero) + ": only its first two of " +
                                         std::to_string(d.imagenes.size()) + " images were exported");
        } catch (const Fallo& f) {
            Avisar(f);
        }
    }
    Finalizar_VORNTIFF();
}

}  // namespace
}  // namespace kesmo

void RegistrarExportar(CLI::App& app) {
    auto o = std::make_shared<kesmo::Opciones>();
    CLI::App* sub = app.add_subcommand(
        "exportar",
        "Documents of a container to TIFF or JPEG files, through the conversion library. Document n "
        "becomes <prefix>_<nnnn>.tif (or _anverso/_reverso files) and its user data <prefix>_<nnnn>.json, "
        "which kesmo importar reads back; existing files are left alone unless --reemplazar is given.");
    sub->add_option("contenedor", o->contenedor, "Container file")->required();
    sub->add_option("-d,--documentos", o->seleccion, "Documents to export, numbered from 1: N, N-M, N-, lists "
                                                     "such as 1,4-6, or all")
        ->check(kesmo::Seleccion::Validador())
        ->capture_default_str();
    sub->add_option("-o,--salida", o->carpeta, "Output folder (created when missing)")->capture_default_str();
    sub->add_option("-p,--prefijo", o->prefijo, "File name prefix (default: the container's name without extension)");
    sub->add_option("-f,--formato", o->formato,
                    "separado: front and rear in files of their own, Group 4 TIFF or JPEG as stored; tiff: one TIFF "
                    "per document, front and rear its pages (JPEG sides as old-style JPEG pages); jpeg: front and "
                    "rear as JPEG files; pdf: the documents in one PDF, <prefix>.pdf, a page a side, images as "
                    "stored (Group 4 and JPEG) at their real size")
        ->check(CLI::IsMember({"tiff", "separado", "jpeg", "pdf"}))
        ->capture_default_str();
    sub->add_flag("--reemplazar", o->reemplazar, "Replace existing files of the same names");
    sub->add_option("-q,--calidad", o->calidad, "JPEG quality of JPEG files made from TIFF (0-100)")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    sub->callback([o] { kesmo::Ejecutar(*o); });
}
