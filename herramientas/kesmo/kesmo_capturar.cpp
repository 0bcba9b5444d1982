// kesmo_capturar: `kesmo capturar FOLDER`, a capture session through the
// scanner library (libVornScan.so; the virtual cheque scanner unless
// VORNSCAN_DISPOSITIVO names another device library).
//
// Without --configuracion, kesmo writes the scanner's configuration file
// in FOLDER (.kesmo-VornScan.ini) for the image kind asked. The session runs
// in FOLDER, where the library reads ./Cstconfi.ini; kesmo writes one that
// sends the images to the batch file (AcondicionarImagenes=1) when FOLDER
// has none. Feeds up to -n documents, until the feeder is empty; the library collects
// their images into a capture batch file in FOLDER (named after the
// identifiers, e.g. 2CAPTURA.img). Scanner warnings (a jam, a status burst)
// are printed and the session goes on; a fatal one ends it (exit 1). With
// --dispositivo sane[:NAME] captures from a scanner SANE drives (the SANE
// device library, libKSM_EscanerSANE.so; NAME as `kesmo dispositivos` lists
// it, else the first device SANE finds); kesmo's own configuration then
// names the device and turns the trace on (FOLDER/VornScan.trz unless
// VORNSCAN_TRAZA names another file), where the SANE messages go. With
// -o, the documents of this session are then read back from the batch file
// and stored in a container with their code line ("CMC7") and identifier
// ("ID") as user data: as captured, or with --limpiar the front cleaned
// (KSM_Limpieza's LimpiarEscaneo) and stored in Group 4, the rear in JPEG.
// With --calidad each document is checked as captured (image-quality tests,
// calidad.h): failures are printed, kept in its user data and listed at the end.
// The scanner library needs the components registered (KESMO_REGISTRO).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KSM_Diario.h"
#include "KSM_Excepcion.h"
#include "KSM_Fichero.h"
#include "KSM_Info.h"
#include "KSM_Jpeg.h"
#include "KSM_Limpieza.h"
#include "KSM_Registro.h"
#include "LoteCaptura.h"
#include "calidad.h"
#include "comun.h"
#include "contenedor.h"
#include "grupo.h"
#include "VornScan.h"

namespace kesmo {
namespace {

namespace fs = std::filesystem;

constexpr char kMarcaLote[] = "CABECERA_VORNSCAN";

struct Opciones {
    std::string carpeta;
    int documentos = 100;
    bool bn = false;
    std::string identificador = "CAPTURA";
    std::string configuracion;
    std::string contenedor;
    bool limpiar = false;
    bool fondo_negro = false;
    std::string dispositivo;  // empty: as VORNSCAN_DISPOSITIVO says; "virtual"; "sane" or "sane:NAME"
    std::string calidad;  // image-quality profile ("" no check)
};

constexpr char kSane[] = "libKSM_EscanerSANE.so", kVirtual[] = "libKSM_EscanerVirtual.so";

bool EsSane(const Opciones& o) { return o.dispositivo.rfind("sane", 0) == 0; }

struct Sesion {
    std::map<std::string, std::string> marcajes;  // identifier -> code line, in this session
    int avisos = 0;
    bool almacen_fallido = false;  // a document could not be stored: the session stopped
};

// Capture batch files of the folder and their sizes.
std::map<std::string, uintmax_t> Lotes(const std::string& carpeta) {
    std::map<std::string, uintmax_t> lotes;
    std::error_code e;
    for (const auto& f : fs::directory_iterator(carpeta, e)) {
        if (!f.is_regular_file() || f.path().extension() != ".img") continue;
        char marca[sizeof kMarcaLote] = {};
        std::ifstream(f.path(), std::ios::binary).read(marca, sizeof kMarcaLote - 1);
        if (std::strcmp(marca, kMarcaLote) == 0) lotes[f.path().string()] = f.file_size();
    }
    return lotes;
}

std::string ErrorEscaner() {
    const char* traza = std::getenv("VORNSCAN_TRAZA");
    const bool sane = std::getenv("VORNSCAN_DISPOSITIVO") != nullptr &&
                      std::string(std::getenv("VORNSCAN_DISPOSITIVO")).find("EscanerSANE") != std::string::npos;
    const std::string mensaje = VORNSCAN_ConsultarDesError();
    // The component libraries could not be loaded or created: the registry
    // does not name them (or names files that are gone).
    const bool componentes = mensaje.rfind("No es posible cargar KSM_", 0) == 0 ||
                             mensaje.rfind("No es posible crear un objeto KSM_", 0) == 0;
    return mensaje + " (line " + std::to_string(VORNSCAN_Consultar_LineaError()) + ", code " +
           std::to_string(VORNSCAN_Consultar_CodError()) + ")" +
           (componentes ? "; the component libraries are not registered in " + KSM_Registro::Ruta() +
                              " (KESMO_REGISTRO, else ~/.config/kesmo/registro): run kesmo_registrar on "
                              "libKESMO_Imagen.so, libKESMO_Fichero.so and libKESMO_Filtros.so (lib/kesmo/ of the "
                              "installation)"
                        : "") +
           (sane && traza != nullptr ? std::string("; SANE's own words in ") + traza : std::string());
}

// Feeds the scanner until the feeder is empty or -n documents are in;
// `captado` runs after each document captured (a Fallo it throws ends the
// session).
void Capturar(const Opciones& o, Sesion& s, const std::function<void()>& captado) {
    std::string configuracion = o.configuracion;
    if (configuracion.empty()) {
        // Grey JPEG (format 3) or black-and-white TIFF (format 1), CMC-7 code lines.
        configuracion = fs::absolute(o.carpeta + "/.kesmo-VornScan.ini").string();
        std::ofstream ini(configuracion, std::ios::binary | std::ios::trunc);
        ini << "[GENERAL]\nTrazas=" << (EsSane(o) ? 1 : 0) << "\n[MICR]\nFuente=3\n[IMAGEN]\nFormato=" << (o.bn ? 1 : 3)
            << "\n";
        if (EsSane(o) && o.dispositivo.size() > 5) ini << "[SANE]\nDispositivo=" << o.dispositivo.substr(5) << "\n";
    }
    if (EsSane(o)) {
        ::setenv("VORNSCAN_DISPOSITIVO", kSane, 1);
        if (std::getenv("VORNSCAN_TRAZA") == nullptr) ::setenv("VORNSCAN_TRAZA", (o.carpeta + "/VornScan.trz").c_str(), 1);
    } else if (o.dispositivo == "virtual") {
        ::setenv("VORNSCAN_DISPOSITIVO", kVirtual, 1);
    }
    VORNSCAN_RutaFicheroConfiguracion(configuracion.c_str());
    if (!fs::exists(o.carpeta + "/Cstconfi.ini"))
        std::ofstream(o.carpeta + "/Cstconfi.ini", std::ios::binary) << "[GENERAL]\nAcondicionarImagenes=1\n";
    // The library reads ./Cstconfi.ini: the session runs in the folder.
    const fs::path previa = fs::current_path();
    std::error_code e;
    fs::current_path(o.carpeta, e);
    if (e) throw Fallo(o.carpeta, e.message());
    struct Volver {
        fs::path a;
        ~Volver() {
            std::error_code e;
            fs::current_path(a, e);
        }
    } volver{previa};
    if (VORNSCAN_Iniciar() != VORNSCAN_NO_ERROR) throw Fallo("libVornScan.so", "start-up: " + ErrorEscaner());
    if (VORNSCAN_InicializarScanner() != VORNSCAN_NO_ERROR || VORNSCAN_ConfigurarScanner() != VORNSCAN_NO_ERROR) {
        const std::string motivo = ErrorEscaner();
        VORNSCAN_Terminar();
        throw Fallo("libVornScan.so", "scanner: " + motivo);
    }
    char texto[VORNSCAN_LONGITUD_TEXTO] = {};
    VORNSCAN_ConsultarModeloScanner(texto);
    std::string modelo = texto;
    VORNSCAN_ConsultarNumeroSerieScanner(texto);
    std::printf("scanner %s (%s)\n", modelo.c_str(), texto);
    VORNSCAN_PonerDirImg((o.carpeta + "/").c_str());
    VORNSCAN_PonerDigitalizacionGris(o.bn ? 0 : 1);
    const std::string ext = o.bn ? ".tif" : ".jpg";
    // The scanner's image files of each document, named for this process:
    // another capture in the same folder never writes over them.
    const std::string propio = "-" + std::to_string(::getpid()) + ext;
    const std::string anverso = "./anverso" + propio, reverso = "./reverso" + propio;
    std::string fatal;
    for (int n = 1; static_cast<int>(s.marcajes.size()) < o.documentos; ++n) {
        char id[64];
        std::snprintf(id, sizeof id, "%s%09d", o.identificador.c_str(), n);
        VORNSCAN_PonerIdentificadorDoc(id);
        const short r = VORNSCAN_ProcesarDocumento(anverso.c_str(), reverso.c_str());
        if (r == VORNSCAN_NO_ERROR) {
            VORNSCAN_ConsultarMarcajeLeido(texto);
            s.marcajes[id] = texto;
            std::printf("  %s captured, code line %s\n", id, texto);
            try {
                captado();
            } catch (const Fallo& f) {
                fatal = f.what();
                break;
            }
            continue;
        }
        if (r == VORNSCAN_SIN_DOCUMENTOS) break;
        if (r == VORNSCAN_FATAL) {
            fatal = ErrorEscaner();
            break;
        }
        ++s.avisos;
        std::printf("  %s: scanner warning, fed again: %s\n", id, ErrorEscaner().c_str());
    }
    VORNSCAN_CerrarFicherosTemporales();
    VORNSCAN_LiberarScanner();
    VORNSCAN_Terminar();
    fs::remove(anverso, e);
    fs::remove(reverso, e);
    if (!fatal.empty()) throw Fallo(s.almacen_fallido ? fatal : "libVornScan.so: capture stopped: " + fatal);
}

std::vector<uint8_t> Leer(const std::string& ruta, uintmax_t desde) {
    std::ifstream f(ruta, std::ios::binary);
    f.seekg(static_cast<std::streamoff>(desde));
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A captured image (JPEG or TIFF bytes) through the file class.
std::unique_ptr<KSM_Imagen> Decodificar(const std::vector<uint8_t>& bytes, const std::string& carpeta) {
    if (bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return KSM_JpegDescomprimir(bytes.data(), bytes.size());
    std::string tmp = carpeta + "/.kesmo-imagen-XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) throw KSM_Excepcion("kesmo", "capturar", "cannot create a temporary file in " + carpeta);
    const bool escrito = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    struct Borrar {
        std::string r;
        ~Borrar() { ::unlink(r.c_str()); }
    } borrar{tmp};
    if (!escrito) throw KSM_Excepcion("kesmo", "capturar", "cannot write a temporary file in " + carpeta);
    KSM_Fichero f;
    f.Abrir(tmp, a_leer, f_null);
    return f.LeerImagen(0);
}

int Compresion(const KSM_Imagen& img) { return img.BitsPorPixel() == 1 ? mc_ccitt4 : mc_jpeg; }

// Fallo unless `contenedor` is missing, or a container ending with whole
// documents: checked before anything is captured.
void ExigirContenedor(const std::string& contenedor) {
    struct stat st {};
    if (::stat(contenedor.c_str(), &st) == 0 && st.st_size > 0) {
        KSM_Fichero f;
        try {
            f.Abrir(contenedor, a_leer, f_null);
        } catch (const KSM_Excepcion& ex) {
            throw Fallo(contenedor, ex.detalles);
        }
        if (f.ObtenerTipo() != f_vorn) throw Fallo(contenedor, "exists and is not a container");
    }
    ExigirColaEntera(contenedor);
}

// Stores the records of capture batch files in a container as they come:
// each document on disk (TerminarDocumento) before it is reported; a
// failed write stops the work there, reporting what was not stored.
class Almacen {
public:
    Almacen(const Opciones& o, std::map<std::string, uintmax_t> leidos) : o_(o), leidos_(std::move(leidos)) {
        opciones_.fondo_negro = o.fondo_negro;
    }

    // The new whole records of the folder's batch files; those of
    // `marcajes` (all when `todos`) are stored. False when a file ends
    // inside a record.
    bool Recoger(const std::map<std::string, std::string>& marcajes, bool todos, bool informar) {
        bool enteros = true;
        for (const auto& [ruta, tamano] : Lotes(o_.carpeta)) enteros &= RecogerDe(ruta, tamano, marcajes, todos, informar);
        return enteros;
    }

    bool RecogerDe(const std::string& ruta, uintmax_t tamano, const std::map<std::string, std::string>& marcajes,
                   bool todos, bool informar) {
        uintmax_t& desde = leidos_[ruta];
        if (desde > tamano) desde = 0;
        if (desde == tamano) return true;
        bool entero = false;
        const std::vector<RegistroCaptura> registros = LeerLoteCaptura(Leer(ruta, desde), &entero);
        if (informar)
            std::printf("capture batch file %s: %zu new record%s%s\n", fs::relative(ruta).c_str(), registros.size(),
                        registros.size() == 1 ? "" : "s", entero ? "" : ", the last one CUT SHORT");
        for (const RegistroCaptura& r : registros) {
            desde += 61 + uintmax_t(r.longitud_anverso) + uintmax_t(r.longitud_reverso);
            ++registros_;
            const auto m = marcajes.find(r.identificador);
            if (m == marcajes.end() && !todos) continue;  // of an earlier session
            if (!o_.contenedor.empty()) Guardar(r, m == marcajes.end() ? "" : m->second);
        }
        return entero;
    }

    void Cerrar() {
        try {
            if (abierto_) f_.Cerrar();
        } catch (const KSM_Excepcion& e) {
            throw Fallo(o_.contenedor, e.detalles);
        }
        grupo_.Sincronizar();
    }

    int guardados() const { return guardados_; }
    int registros() const { return registros_; }
    // The documents that failed the image-quality tests, to be rescanned.
    void Final() const { revision_.Final(); }

private:
    void Abrir() {
        if (abierto_) return;
        ExigirColaEntera(o_.contenedor);
        try {
            f_.Abrir(o_.contenedor, a_anadir, f_vorn);
        } catch (const KSM_Excepcion& e) {
            throw Fallo(o_.contenedor, e.detalles);
        }
        if (f_.ObtenerTipo() != f_vorn) throw Fallo(o_.contenedor, "exists and is not a container");
        abierto_ = true;
    }

    void Guardar(const RegistroCaptura& r, const std::string& marcaje) {
        Abrir();
        std::unique_ptr<KSM_Imagen> anverso, reverso;
        std::string detalle;
        KSM_Info datos;
        try {
            anverso = Decodificar(r.anverso, o_.carpeta);
            reverso = Decodificar(r.reverso, o_.carpeta);
            revision_.Revisar(r.identificador, *anverso, reverso.get(), datos);  // as captured
            if (o_.limpiar) {
                KSM_Limpio limpio = LimpiarEscaneo(*anverso, opciones_);
                char t[128];
                std::snprintf(t, sizeof t, ", cleaned (skew %+.2f degrees) to %d x %d", limpio.inclinacion.angulo,
                              limpio.imagen->Ancho(), limpio.imagen->Alto());
                detalle = t;
                anverso = std::move(limpio.imagen);
            }
        } catch (const KSM_Excepcion& e) {
            Avisar(o_.contenedor, r.identificador + ": " + e.detalles);  // this record only
            return;
        }
        if (!marcaje.empty()) datos.PonDato("CMC7", marcaje);
        datos.PonDato("ID", r.identificador);
        try {
            const long offset =
                GuardarDocumento(f_, *anverso, Compresion(*anverso), reverso.get(), Compresion(*reverso), datos);
            f_.TerminarDocumento();
            ++guardados_;
            grupo_.Guardado("  " + r.identificador + " stored at offset " + std::to_string(offset) + detalle);
        } catch (const KSM_Excepcion& e) {
            grupo_.Sincronizar();
            throw Fallo(o_.contenedor, r.identificador + " and every document after it not stored: " + e.detalles);
        }
    }

    const Opciones& o_;
    Grupo grupo_{o_.contenedor};
    std::map<std::string, uintmax_t> leidos_;
    KSM_OpcionesLimpieza opciones_;
    Revision revision_{o_.calidad};
    KSM_Fichero f_;
    bool abierto_ = false;
    int guardados_ = 0, registros_ = 0;
};

void Ejecutar(Opciones o) {
    std::error_code e;
    fs::create_directories(o.carpeta, e);
    if (!fs::is_directory(o.carpeta)) throw Fallo(o.carpeta, "cannot create the capture folder");
    // Names given relative to where kesmo was started (the session runs in the folder).
    o.carpeta = fs::absolute(o.carpeta).lexically_normal().string();
    if (!o.configuracion.empty()) o.configuracion = fs::absolute(o.configuracion).string();
    if (!o.configuracion.empty() && o.dispositivo.rfind("sane:", 0) == 0)
        throw Fallo(o.configuracion, "with --configuracion, name the SANE device in its [SANE] Dispositivo key, "
                                     "not in --dispositivo");
    Revision{o.calidad};  // a bad profile stops before the capture
    if (!o.contenedor.empty()) {
        o.contenedor = fs::absolute(o.contenedor).string();
        ExigirContenedor(o.contenedor);
    }
    Sesion s;
    Almacen almacen(o, Lotes(o.carpeta));
    // Each document is stored as soon as the library has put it in the
    // capture batch file.
    Capturar(o, s, [&] {
        try {
            almacen.Recoger(s.marcajes, false, false);
        } catch (const Fallo&) {
            s.almacen_fallido = true;
            throw;
        }
    });
    std::printf("%zu document%s captured, %d scanner warning%s\n", s.marcajes.size(),
                s.marcajes.size() == 1 ? "" : "s", s.avisos, s.avisos == 1 ? "" : "s");
    if (!almacen.Recoger(s.marcajes, false, false)) Avisar(o.carpeta, "a capture batch file ends inside a record");
    if (almacen.registros() < static_cast<int>(s.marcajes.size()))
        Avisar(o.carpeta, std::to_string(s.marcajes.size() - size_t(almacen.registros())) +
                              " captured documents are missing from the capture batch file");
    if (o.contenedor.empty()) return;
    almacen.Cerrar();
    if (almacen.guardados() == 0) throw Fallo(o.contenedor, "nothing to store: no document was captured");
    std::printf("%d document%s stored in %s\n", almacen.guardados(), almacen.guardados() == 1 ? "" : "s",
                o.contenedor.c_str());
    almacen.Final();
}

// `kesmo lote`: a capture batch file (one an interrupted capture left
// behind) stored in a container.
void EjecutarLote(const std::string& lote, Opciones o) {
    ExigirLegible(lote);
    if (!KSM_RegularOAusente(lote)) throw Fallo(lote, "not a regular file");
    o.carpeta = fs::absolute(fs::path(lote)).parent_path().string();
    o.contenedor = fs::absolute(o.contenedor).string();
    ExigirContenedor(o.contenedor);
    Almacen almacen(o, {});
    const std::string ruta = fs::absolute(lote).string();
    const bool entero = almacen.RecogerDe(ruta, fs::file_size(ruta), {}, true, true);
    almacen.Cerrar();
    if (!entero) Avisar(lote, "the capture batch file ends inside a record (that record was not stored)");
    if (almacen.registros() == 0) throw Fallo(lote, "no whole record in it: not a capture batch file, or empty");
    std::printf("%d document%s stored in %s\n", almacen.guardados(), almacen.guardados() == 1 ? "" : "s",
                o.contenedor.c_str());
}

}  // namespace
}  // namespace kesmo

void RegistrarCapturar(CLI::App& app) {
    auto o = std::make_shared<kesmo::Opciones>();
    CLI::App* sub = app.add_subcommand(
        "capturar",
        "Captures cheques through the scanner library (the virtual scanner unless "
        "VORNSCAN_DISPOSITIVO names another device library) into a capture batch file in FOLDER; with "
        "-o stores them, optionally cleaned, in a container with their code lines. The components must "
        "be registered (KESMO_REGISTRO).");
    sub->add_option("carpeta", o->carpeta, "Folder of the capture batch file (created when missing)")->required();
    // -d and --documentos choose documents by number elsewhere: a count is
    // -n/--cuantos (--documentos still accepted).
    sub->add_option("-n,--cuantos", o->documentos, "At most this many documents")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    sub->add_option("--documentos", o->documentos, "Old name of --cuantos")->check(CLI::Range(1, 1000000))->group("");
    sub->add_flag("--bn", o->bn, "Capture black and white (Group 4 TIFF) instead of grey (JPEG)");
    sub->add_option("-i,--identificador", o->identificador,
                    "Identifier prefix; document n is <prefix><n in 9 digits>, and the batch file is named after it")
        ->check([](const std::string& t) {
            return t.empty() || t.size() > 22 || t.find('/') != std::string::npos
                       ? std::string("1 to 22 characters, no '/'")
                       : std::string();
        })
        ->capture_default_str();
    sub->add_option("--configuracion", o->configuracion,
                    "Scanner configuration file (default: one kesmo writes in FOLDER, .kesmo-VornScan.ini: grey JPEG "
                    "or, with --bn, Group 4 TIFF images, CMC-7 code lines)");
    // The container written is -o, as in limpiar and lote; -c (the seal's
    // field in firmar and verificar) still accepted here.
    sub->add_option("-o,--contenedor", o->contenedor,
                    "Store the captured documents in this container (appended; "
                    "created when missing)");
    sub->add_option("-c", o->contenedor, "Old name of -o")->group("");
    sub->add_flag("--limpiar", o->limpiar, "Clean the fronts before storing them (threshold, deskew, crop, lines, "
                                          "black masses; Group 4)");
    sub->add_flag("--fondo-negro", o->fondo_negro, "With --limpiar: the documents were scanned on black");
    sub->add_option("--dispositivo", o->dispositivo,
                    "Device: virtual (the virtual cheque scanner), sane (the first scanner SANE finds) or sane:NAME "
                    "(a SANE device as `kesmo dispositivos` names it); default: VORNSCAN_DISPOSITIVO, else virtual")
        ->check([](const std::string& t) {
            return t == "virtual" || t == "sane" || (t.rfind("sane:", 0) == 0 && t.size() > 5)
                       ? std::string()
                       : std::string("virtual, sane or sane:NAME");
        });
    sub->add_option("--calidad", o->calidad,
                    "With -o: the image-quality tests of each document as captured, "
                    "against this profile file (\"defecto\": the default profile); "
                    "failures are reported, kept in the user data (CALIDAD) and listed "
                    "at the end to be rescanned")
        ->type_name("PERFIL");
    sub->callback([o] { kesmo::Ejecutar(*o); });
}

void RegistrarLote(CLI::App& app) {
    auto o = std::make_shared<kesmo::Opciones>();
    auto lote = std::make_shared<std::string>();
    CLI::App* sub = app.add_subcommand(
        "lote", "Stores the documents of a capture batch file (such as one an interrupted capture left) in a "
                "container, with their identifier (\"ID\") as user data; appended, the container created when "
                "missing.");
    sub->add_option("lote", *lote, "Capture batch file (e.g. cap/2CAPTURA.img)")->required();
    sub->add_option("-o,--contenedor", o->contenedor, "Container to append to")->required();
    sub->add_flag("--limpiar", o->limpiar, "Clean the fronts before storing them (Group 4)");
    sub->add_flag("--fondo-negro", o->fondo_negro, "With --limpiar: the documents were scanned on black");
    sub->callback([o, lote] { kesmo::EjecutarLote(*lote, *o); });
}
