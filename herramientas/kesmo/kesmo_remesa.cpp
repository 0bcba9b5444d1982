// kesmo remesa: image cash letters (X9.100-187) through libKESMO_Remesa.so.
//   crear CONTAINER -o FILE     the documents as a cash letter
//   comprobar FILE...           what each file holds, then every finding
//   importar FILE -o CONTAINER  each item one document
//   extraer FILE -o DIR         each image as a TIFF file
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KESMORemesa.h"
#include "contenedor.h"
#include "subcomandos.h"

namespace kesmo {

namespace {

// Holds the options for all four remesa subcommands. They share one object because only one
// subcommand runs per call, so crear, importar and extraer can all use `entrada` and `salida`.
// `ficheros` is used by comprobar alone.
struct OpcionesRemesa {
    std::string entrada, salida, perfil, seleccion;
    std::vector<std::string> ficheros, ajustes;
    std::string destino, origen, ece, modo, fecha_negocio, nivel;
    // Zero is the default and means the option was not given; Crear passes `por_lote` to the
    // library only when it is above zero.
    long por_lote = 0;
    bool ascii = false, parar = false, no_validos = false, json = false;
};

// Warning callback for the library: the context pointer is the address of `o.entrada`, so each
// warning line is reported under the input file's name.
void Linea(void* fichero, const char* linea) { Avisar(*static_cast<const std::string*>(fichero), linea); }

// Builds a list of "clave=valor" settings: the --ajuste entries first, then one entry per
// dedicated option that was given (empty strings are skipped). The list goes to the library with
// the chosen document numbers and the flags.
void Crear(const OpcionesRemesa& o) {
    std::vector<long> documentos;
    // With no --documentos the numbers list stays empty and is passed with size 0.
    if (!o.seleccion.empty())
        for (const Documento& d : DocumentosElegidos(o.entrada, o.seleccion)) documentos.push_back(d.numero);
    // A copy is taken because `o` is const and the dedicated options are appended to it.
    std::vector<std::string> a = o.ajustes;
    auto poner = [&](const char* clave, const std::string& v) {
        if (!v.empty()) a.push_back(std::string(clave) + "=" + v);
    };
    poner("destino", o.destino);
    poner("origen", o.origen);
    poner("ece", o.ece);
    poner("modo", o.modo);
    poner("fecha_negocio", o.fecha_negocio);
    poner("nivel", o.nivel);
    // For example, --por-lote 50 adds "por_lote=50".
    if (o.por_lote > 0) poner("por_lote", std::to_string(o.por_lote));
    if (o.ascii) poner("codigo", "ascii");
    // These pointers point into the strings of `a`, which is not touched again, so they stay valid
    // through the library call.
    std::vector<const char*> c;
    for (const std::string& s : a) c.push_back(s.c_str());
    // Zero-initialised so the summary fields read as zero if the library leaves them unset.
    KESMOREMESA_Resultado r{};
    const int banderas = (o.parar ? KESMOREMESA_PARAR_EN_RECHAZO : 0) | (o.no_validos ? KESMOREMESA_ESCRIBIR_NO_VALIDOS : 0);
    // An empty --perfil is passed as a null pointer rather than an empty path.
    const int e = KESMOREMESA_Crear(o.entrada.c_str(), o.salida.c_str(), o.perfil.empty() ? nullptr : o.perfil.c_str(),
                                    c.data(), c.size(), documentos.data(), documentos.size(), banderas, &r, Linea,
                                    const_cast<std::string*>(&o.entrada));
    // A content error does not throw here, so the summary of what was written is still printed
    // before the error is raised at the end.
    if (e != KESMOREMESA_OK && e != KESMOREMESA_ERROR_CONTENIDO) throw Fallo(KESMOREMESA_UltimoError());
    // `importe` is in cents; 123456 prints as "1234.56".
    if (r.items > 0)
        std::printf("%s: %ld items (%ld images) in %ld bundles, total %lld.%02lld, %ld records%s\n", o.salida.c_str(),
                    r.items, r.imagenes, r.lotes, r.importe / 100, r.importe % 100, r.registros,
                    r.rechazados ? (", " + std::to_string(r.rechazados) + " documents refused").c_str() : "");
    // Reached with a content error only; unlike the throw above, it names the input container.
    if (e != KESMOREMESA_OK) throw Fallo(o.entrada, KESMOREMESA_UltimoError());
}

// Finding callback: turns each finding into a JSON object and appends it to the array passed as
// context. The text output in Comprobar reads these same keys back.
void Recoger(void* lista, const KESMOREMESA_Hallazgo* h) {
    static_cast<nlohmann::json*>(lista)->push_back({{"level", h->error ? "error" : "warning"},
                                                    {"record", h->registro},
                                                    {"offset", h->offset},
                                                    {"type", h->tipo},
                                                    {"field", h->campo},
                                                    {"message", h->mensaje}});
}

void Comprobar(const OpcionesRemesa& o) {
    nlohmann::json todos = nlohmann::json::array();
    for (const std::string& f : o.ficheros) {
        // Zero-initialised so a file that fails early still prints zero counts.
        KESMOREMESA_Contenido c{};
        nlohmann::json hallazgos = nlohmann::json::array();
        const int e = KESMOREMESA_Comprobar(f.c_str(), &c, Recoger, &hallazgos);
        // Other failures skip the file with a warning; a content error still prints the contents
        // and findings.
        if (e != KESMOREMESA_OK && e != KESMOREMESA_ERROR_CONTENIDO) {
            Avisar(f, KESMOREMESA_UltimoError());
            continue;
        }
        if (o.json) {
            todos.push_back({{"file", f},
                             {"code", c.ebcdic ? "EBCDIC" : "ASCII"},
                             {"length_prefix", bool(c.prefijo)},
                             {"standard_level", c.nivel},
                             {"records", c.registros},
                             {"cash_letters", c.cartas},
                             {"bundles", c.lotes},
                             {"items", c.items},
                             {"images", c.imagenes},
                             {"total_cents", c.importe},
                             {"errors", c.errores},
                             {"warnings", c.avisos},
                             {"findings", hallazgos}});
        } else {
            // The length-prefix note is printed only when the file lacks prefixes.
            std::printf("%s: cash letter, %s%s, standard level %s: %ld records, %ld cash letters, %ld bundles, "
                        "%ld items, %ld images, total %lld.%02lld\n",
                        f.c_str(), c.ebcdic ? "EBCDIC" : "ASCII", c.prefijo ? "" : " without length prefixes",
                        c.nivel, c.registros, c.cartas, c.lotes, c.items, c.imagenes, c.importe / 100, c.importe % 100);
            for (const auto& h : hallazgos)
                std::printf("  %s: record %ld (offset %lld, type %s) %s: %s\n", h["level"].get<std::string>().c_str(),
                            h["record"].get<long>(), h["offset"].get<long long>(), h["type"].get<std::string>().c_str(),
                            h["field"].get<std::string>().c_str(), h["message"].get<std::string>().c_str());
            std::printf("  %ld errors, %ld warnings\n", c.errores, c.avisos);
        }
        // A file with errors is also reported through Avisar after its output, whether or not
        // --json is set.
        if (c.errores > 0) Avisar(f, std::to_string(c.errores) + " error(s)");
    }
    // The array is printed once, after every file, so a run in which every file fails still prints
    // "[]".
    if (o.json) std::printf("%s\n", todos.dump(2).c_str());
}

// importar and extraer: FICHERO -o SALIDA through `f`; `que` says what the count is.
using Paso = int (*)(const char*, const char*, KESMOREMESA_Resultado*, KESMOREMESA_Aviso, void*);
// Shared by importar and extraer. Any result other than OK throws, including a content error. The
// printed count is r.items + r.imagenes.
void Pasar(const OpcionesRemesa& o, Paso f, const char* que) {
    KESMOREMESA_Resultado r{};
    if (f(o.entrada.c_str(), o.salida.c_str(), &r, Linea, const_cast<std::string*>(&o.entrada)) != KESMOREMESA_OK)
        throw Fallo(KESMOREMESA_UltimoError());
    std::printf("%s: %ld %s %s\n", o.entrada.c_str(), r.items + r.imagenes, que, o.salida.c_str());
}

}  // namespace

}  // namespace kesmo

// `o` is held by a shared_ptr captured by each callback, so the parsed options outlive this
// function until the chosen subcommand runs.
void RegistrarRemesa(CLI::App& app) {
    auto o = std::make_shared<kesmo::OpcionesRemesa>();
    CLI::App* sub = app.add_subcommand("remesa", "Image cash letters (X9.100-187): write, check, import, extract");
    // Exactly one of crear, comprobar, importar or extraer must be given.
    sub->require_subcommand(1);
    CLI::App* crear = sub->add_subcommand(
        "crear", "Writes the documents of a container as a cash letter (EBCDIC, or --ascii), images as X9.100-181 "
                 "TIFFs; a document without amount (code line or IMPORTE in cents) or usable E-13B code line is "
                 "refused and named, the file holds the others");
    crear->add_option("contenedor", o->entrada, "Container file")->required();
    crear->add_option("-o,--salida", o->salida, "Cash letter file to write (replaced whole when written)")->required();
    crear->add_option("--perfil", o->perfil, "INI profile, section [remesa] (see remesa-ejemplo.ini)");
    crear->add_option("-d,--documentos", o->seleccion, "Documents, numbered from 1: N, N-M, N-, lists (default all)");
    crear->add_flag("--ascii", o->ascii, "Text in ASCII rather than EBCDIC");
    crear->add_option("--destino", o->destino, "Immediate destination routing number");
    crear->add_option("--origen", o->origen, "Immediate origin routing number");
    crear->add_option("--ece", o->ece, "ECE institution routing number");
    crear->add_option("--modo", o->modo, "T test, P production");
    crear->add_option("--fecha-negocio", o->fecha_negocio, "Business date YYYYMMDD");
    crear->add_option("--nivel", o->nivel, "Standard level: 35 or 03");
    crear->add_option("--por-lote", o->por_lote, "Items per bundle");
    crear->add_option("--ajuste", o->ajustes, "clave=valor over the profile (repeatable)");
    crear->add_flag("--parar", o->parar, "Write nothing when a document is refused");
    crear->add_flag("--escribir-no-validos", o->no_validos,
                    "Write documents with a CMC-7, missing or unparseable code line, MICR Valid Indicator 3 or 4");
    crear->callback([o] { kesmo::Crear(*o); });
    CLI::App* comprobar = sub->add_subcommand(
        "comprobar", "Checks cash letters as a receiving bank would: order, totals, pairing, check digits, images; "
                     "exit status 1 on any error");
    comprobar->add_option("ficheros", o->ficheros, "Cash letter files")->required();
    comprobar->add_flag("--json", o->json, "Print a JSON array, one object per file");
    comprobar->callback([o] { kesmo::Comprobar(*o); });
    CLI::App* importar = sub->add_subcommand(
        "importar", "Each item of a cash letter one document of a container (CMC7, IMPORTE, SECUENCIA); nothing "
                    "changes when the file has errors");
    importar->add_option("fichero", o->entrada, "Cash letter file")->required();
    importar->add_option("-o,--salida", o->salida, "Container (created when missing)")->required();
    // KESMOREMESA_Importar and KESMOREMESA_Extraer must match the Paso signature for these calls
    // to compile.
    importar->callback([o] { kesmo::Pasar(*o, KESMOREMESA_Importar, "items imported into"); });
    CLI::App* extraer = sub->add_subcommand("extraer", "Each image of a cash letter as a TIFF file");
    extraer->add_option("fichero", o->entrada, "Cash letter file")->required();
    extraer->add_option("-o,--salida", o->salida, "Output folder (created when missing)")->required();
    extraer->callback([o] { kesmo::Pasar(*o, KESMOREMESA_Extraer, "images written to"); });
}
