// kesmo_importar: `kesmo importar CONTAINER FILE...`, TIFF and JPEG files
// into a container as documents through the conversion library
// (Convertir_Doc_TIF_en_IMG, Convertir_Docs_JPEG_en_IMG).
//
// Each file becomes one document: a TIFF's first page its front and its
// second page (if any) its rear; a TIFF of more pages is refused whole. A
// JPEG file is a front; with --pares the files go two by two, front and
// rear. The container is created when missing; an existing file must be a
// whole container (one damaged or cut short is refused, naming the document
// and offset). Every image is decoded first: a file the reader cannot
// decode (a JPEG whose data are damaged, ...) is refused. Bilevel TIFF pages
// that are uncompressed or PackBits, which the library would store under
// codes the container's reader refuses, are rewritten as Group 4 first. The conversion library tells TIFF and JPEG
// files by their names (.tif, .jpg): files named otherwise (.tiff, .jpeg, none) are handed to it through a link of the
// right name in a temporary folder. A side file of `kesmo exportar` beside a file (NAME.json, datos_aparte.h) gives the
// document its user data.
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KSM_Excepcion.h"
#include "KSM_Contenedor.h"
#include "KSM_Fichero.h"
#include "KSM_Tiff.h"
#include "VORNTIFF.h"
#include "comun.h"
#include "contenedor.h"
#include "grupo.h"
#include "datos_aparte.h"

namespace kesmo {
namespace {

namespace fs = std::filesystem;

struct Opciones {
    std::string contenedor;
    std::vector<std::string> ficheros;
    bool pares = false;
};

// The kind of an image file by its content (f_tiff, f_jfif), else Fallo.
// The file class takes JPEG files by their name (.jpg) only: a JFIF stream
// under another name is told by its first bytes.
int Tipo(const std::string& ruta) {
    ExigirLegible(ruta);
    KSM_Fichero f;
    try {
        f.Abrir(ruta, a_leer, f_null);
    } catch (const KSM_Excepcion& e) {
        unsigned char inicio[3] = {};
        std::ifstream(ruta, std::ios::binary).read(reinterpret_cast<char*>(inicio), sizeof inicio);
        if (inicio[0] == 0xFF && inicio[1] == 0xD8 && inicio[2] == 0xFF) return f_jfif;
        throw Fallo(ruta, e.detalles);
    }
    const int tipo = f.ObtenerTipo();
    if (tipo != f_tiff && tipo != f_jfif) throw Fallo(ruta, "not a TIFF or JPEG file");
    return tipo;
}

// A temporary folder, removed with what it holds.
class CarpetaTemporal {
public:
    explicit CarpetaTemporal(const std::string& para) {
        std::string plantilla = (fs::temp_directory_path() / "kesmo.XXXXXX").string();
        if (::mkdtemp(plantilla.data()) == nullptr) throw Fallo(para, "cannot create a temporary folder");
        ruta_ = plantilla;
    }
    ~CarpetaTemporal() {
        std::error_code e;
        fs::remove_all(ruta_, e);
    }
    CarpetaTemporal(const CarpetaTemporal&) = delete;
    CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
    const std::string& Ruta() const { return ruta_; }

private:
    std::string ruta_;
};

// A name ending in the extension the library wants for `ruta`, as long as
// it is alive: `ruta` itself, or a link to it in a temporary folder.
class NombreParaVorntiff {
public:
    NombreParaVorntiff(const std::string& ruta, int tipo) {
        const std::string ext = tipo == f_tiff ? ".tif" : ".jpg";
        const std::string actual = fs::path(ruta).extension().string();
        if (actual.size() == 4 && ::strcasecmp(actual.c_str(), ext.c_str()) == 0) {
            nombre_ = ruta;
            return;
        }
        carpeta_ = std::make_unique<CarpetaTemporal>(ruta);
        nombre_ = carpeta_->Ruta() + "/imagen" + ext;
        std::error_code e;
        fs::create_symlink(fs::absolute(ruta), nombre_, e);
        if (e) throw Fallo(ruta, "cannot link it under a temporary name: " + e.message());
    }
    NombreParaVorntiff(const NombreParaVorntiff&) = delete;
    NombreParaVorntiff& operator=(const NombreParaVorntiff&) = delete;
    const char* c_str() const { return nombre_.c_str(); }

private:
    std::unique_ptr<CarpetaTemporal> carpeta_;
    std::string nombre_;
};

int Paginas(const std::string& ruta) {
    TIFF* t = KSM_TiffAbrir(ruta, "r");
    if (t == nullptr) throw Fallo(ruta, "libtiff cannot open it");
    const int n = TIFFNumberOfDirectories(t);
    TIFFClose(t);
    return n;
}

// The documents already in the container (it is created when missing);
// Fallo when it is damaged or cut short.
long DocumentosPrevios(const std::string& contenedor) {
    struct stat st {};
    if (::stat(contenedor.c_str(), &st) != 0 || st.st_size == 0) return 0;
    try {
        KSM_Fichero f;
        f.Abrir(contenedor, a_leer, f_null);
        if (f.ObtenerTipo() != f_vorn) throw Fallo(contenedor, "exists and is not a container");
        const Recorrido r = Recorrer(f, contenedor);
        if (const std::string dano = r.Dano(); !dano.empty()) throw Fallo(contenedor, dano + "; nothing imported");
        return static_cast<long>(r.documentos.size());
    } catch (const KSM_Excepcion& e) {
        throw Fallo(contenedor, e.detalles);
    }
}

// Every image of the file (`nombre`, as the file class takes it), decoded
// by the file class; Fallo naming `ruta` when one cannot be.
std::vector<std::unique_ptr<KSM_Imagen>> Decodificar(const std::string& ruta, const char* nombre, int paginas) {
    std::vector<std::unique_ptr<KSM_Imagen>> imagenes;
    try {
        KSM_Fichero f;
        f.Abrir(nombre, a_leer, f_null);
        for (int p = 0; p < paginas; ++p) imagenes.push_back(f.LeerImagen(p));
    } catch (const KSM_Excepcion& e) {
        throw Fallo(ruta, "cannot be decoded (page " + std::to_string(imagenes.size() + 1) + "): " + e.detalles);
    }
    return imagenes;
}

// Whether a page is bilevel and uncompressed or PackBits.
bool NecesitaG4(const std::string& ruta) {
    TIFF* t = KSM_TiffAbrir(ruta, "r");
    if (t == nullptr) throw Fallo(ruta, "libtiff cannot open it");
    bool necesita = false;
    do {
        uint16_t bps = 1, spp = 1, compresion = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compresion);
        necesita |= bps * spp == 1 && (compresion == COMPRESSION_NONE || compresion == COMPRESSION_PACKBITS);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return necesita;
}

// The decoded pages as a new TIFF in `carpeta`: bilevel pages in Group 4,
// the others uncompressed. Returns its name.
std::string TiffEnG4(const std::string& ruta, const std::vector<std::unique_ptr<KSM_Imagen>>& paginas,
                     const CarpetaTemporal& carpeta) {
    const std::string nombre = carpeta.Ruta() + "/g4.tif";
    try {
        KSM_Fichero f;
        f.Abrir(nombre, a_escribir, f_tiff);
        for (const auto& p : paginas) f.GuardarImagen(*p, p->BitsPorPixel() == 1 ? mc_ccitt4 : mc_no_comp, 0);
        f.Cerrar();
    } catch (const KSM_Excepcion& e) {
        throw Fallo(ruta, "cannot be rewritten as Group 4: " + e.detalles);
    }
    return nombre;
}

// One document from `anverso` (and `reverso` when not empty); Fallo naming
// the file when the library refuses it.
void Importar(const std::string& contenedor, const std::string& anverso, const std::string& reverso) {
    const int tipo = Tipo(anverso);
    if (!reverso.empty()) {
        if (tipo != f_jfif || Tipo(reverso) != f_jfif)
            throw Fallo(anverso, "--pares takes JPEG files; a TIFF brings its own rear as its second page");
        const NombreParaVorntiff a(anverso, f_jfif), r(reverso, f_jfif);
        Decodificar(anverso, a.c_str(), 1);
        Decodificar(reverso, r.c_str(), 1);
        if (Convertir_Docs_JPEG_en_IMG(a.c_str(), r.c_str(), contenedor.c_str()) != 0)
            throw Fallo(anverso, ErrorVorntiff());
        return;
    }
    if (tipo == f_jfif) {
        const NombreParaVorntiff a(anverso, f_jfif);
        Decodificar(anverso, a.c_str(), 1);
        if (Convertir_Docs_JPEG_en_IMG(a.c_str(), "", contenedor.c_str()) != 0) throw Fallo(anverso, ErrorVorntiff());
        return;
    }
    const int paginas = Paginas(anverso);
    if (paginas > 2)
        throw Fallo(anverso, std::to_string(paginas) + " pages; a document takes one or two (front, rear)");
    const NombreParaVorntiff a(anverso, f_tiff);
    const std::vector<std::unique_ptr<KSM_Imagen>> imagenes = Decodificar(anverso, a.c_str(), paginas);
    std::unique_ptr<CarpetaTemporal> carpeta;
    std::string tiff = a.c_str();
    if (NecesitaG4(anverso)) {
        carpeta = std::make_unique<CarpetaTemporal>(anverso);
        tiff = TiffEnG4(anverso, imagenes, *carpeta);
    }
    const bool bien = AbrirFichero_IMG(contenedor.c_str(), 1) == 0 && AbrirFichero_TIF(tiff.c_str(), 0) == 0 &&
                      Convertir_Doc_TIF_en_IMG(1) == 0;
    const std::string motivo = bien ? "" : ErrorVorntiff();
    CerrarFichero_TIF();
    const bool cerrado = CerrarFichero_IMG() == 0;
    if (!bien) throw Fallo(anverso, motivo);
    if (!cerrado) throw Fallo(contenedor, ErrorVorntiff());
}

// The user data of the side file into the container's last document.
void PonerDatos(const std::string& contenedor, const KSM_Info& datos) {
    try {
        KSM_Fichero f;
        f.Abrir(contenedor, a_leer_anadir, f_vorn);
        const std::vector<Documento> docs = Documentos(f);
        if (docs.empty()) throw Fallo(contenedor, "no document to give the user data to");
        f.ActualizarDatosIMG(docs.back().offset - KSM_Contenedor::TamanoDatosUsuario(), [&](KSM_Info& info) {
            for (const auto& [campo, valor] : datos.Datos()) info.PonDato(campo, valor);
        });
        f.Cerrar();
    } catch (const KSM_Excepcion& e) {
        throw Fallo(contenedor, "user data not stored: " + e.detalles);
    }
}

// The library's last failure was one of storing (opening, writing or
// closing the container), not of reading the input.
bool FalloAlGuardar() {
    char mensaje[VORNTIFF_TEXTO] = {};
    short sitio = 0;
    const short codigo = VORNTIFF_ConsultarError(mensaje, &sitio);
    switch (codigo) {
        case -112: case -113: case -123: case -124: case -125: return true;
        case -131: return sitio == 2172 || sitio == 2285 || sitio == 2303;
        default: return false;
    }
}

void Ejecutar(const Opciones& o) {
    if (o.pares && o.ficheros.size() % 2 != 0)
        throw Fallo("--pares needs an even number of files (front, rear, front, rear, ...)");
    ExigirColaEntera(o.contenedor);
    long numero = DocumentosPrevios(o.contenedor);
    Inicializar_VORNTIFF();
    const size_t paso = o.pares ? 2 : 1;
    // Each document is on disk (synced) when the library returns, or when
    // its group is synced (KESMO_GRUPO), before it is reported; a failed
    // write stops the run there.
    Grupo grupo(o.contenedor);
    for (size_t i = 0; i < o.ficheros.size(); i += paso) {
        const std::string& anverso = o.ficheros[i];
        const std::string reverso = o.pares ? o.ficheros[i + 1] : "";
        try {
            const std::string aparte = AparteDe(anverso);
            const KSM_Info datos = aparte.empty() ? KSM_Info() : LeerAparte(aparte);
            Importar(o.contenedor, anverso, reverso);
            ++numero;
            if (datos.NumeroDatos() > 0) PonerDatos(o.contenedor, datos);
            grupo.Guardado(anverso + (reverso.empty() ? "" : " + ") + reverso + " -> " + o.contenedor + ", document " +
                           std::to_string(numero) + (aparte.empty() ? "" : ", user data of " + aparte));
        } catch (const Fallo& f) {
            if (!FalloAlGuardar()) {
                Avisar(f);
                continue;
            }
            grupo.Sincronizar();
            Avisar(o.contenedor, std::string("not stored: ") + f.what());
            for (size_t k = i + paso; k < o.ficheros.size(); k += paso)
                Avisar(o.ficheros[k], "not stored: the run stopped at " + anverso);
            break;
        }
    }
    grupo.Sincronizar();
    Finalizar_VORNTIFF();
}

}  // namespace
}  // namespace kesmo

void RegistrarImportar(CLI::App& app) {
    auto o = std::make_shared<kesmo::Opciones>();
    CLI::App* sub = app.add_subcommand(
        "importar", "TIFF or JPEG files into a container as documents, through the conversion library. A TIFF's "
                    "first page is the front, its second the rear; a JPEG file is a front (--pares: the files go "
                    "two by two, front and rear). The container is created when missing.");
    sub->add_option("contenedor", o->contenedor, "Container file (created when missing)")->required();
    sub->add_option("ficheros", o->ficheros, "TIFF or JPEG files, one document each")->required();
    sub->add_flag("--pares", o->pares, "JPEG files taken two by two: front, rear");
    sub->callback([o] { kesmo::Ejecutar(*o); });
}
