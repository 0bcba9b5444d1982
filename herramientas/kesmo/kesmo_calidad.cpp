// kesmo_calidad: `kesmo calidad CONTAINER|IMAGES`, the sixteen image-quality
// tests of every document against a profile (--perfil; the default one
// when none).
//
// A container's documents are read through the file class, each side with
// the data length of its stored record (the compressed size the tests 11
// and 12 judge). Any other file is one document: its first page the front,
// its second (a two-page TIFF) the rear; its compressed size is the stored
// image data the file class reports (unknown for PNG). Prints a table per
// document and a summary of how many documents failed each test, or with
// --json an array with one object per document. Exit status 1 when any
// document fails a reject-level test (or cannot be read).
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KSM_Excepcion.h"
#include "KSM_Fichero.h"
#include "calidad.h"
#include "comun.h"
#include "contenedor.h"
#include "entrada.h"

namespace kesmo {
namespace {

struct Opciones {
    std::vector<std::string> entradas;
    std::string perfil;
    std::string seleccion = "all";
    bool json = false;
};

struct Cuenta {
    std::map<std::pair<int, std::string>, int> fallos;  // (id, side) -> documents
    int documentos = 0, rechazados = 0, sospechosos = 0;
};

void Mostrar(const Opciones& o, const std::string& fichero, long numero, const KSM_InformeCalidad& inf,
             nlohmann::json& salida, Cuenta& c) {
    ++c.documentos;
    c.rechazados += !inf.Pasa();
    c.sospechosos += inf.Sospechosa();
    for (const KSM_PruebaCalidad& t : inf.pruebas)
        if (t.resultado == KSM_ResultadoCalidad::falla) ++c.fallos[{t.id, NombreCara(t.cara)}];
    if (o.json) {
        nlohmann::json j = AJson(inf, numero);
        j["fichero"] = Legible(fichero);
        salida.push_back(std::move(j));
        return;
    }
    std::printf("%s: documento %ld: %s\n%s", Legible(fichero).c_str(), numero, Resumen(inf).c_str(),
                Tabla(inf).c_str());
}

void Contenedor(const Opciones& o, const std::string& ruta, const KSM_PerfilCalidad& perfil, nlohmann::json& salida,
                Cuenta& c) {
    const std::vector<Documento> docs = DocumentosElegidos(ruta, o.seleccion);
    KSM_Fichero f;
    try {
        f.Abrir(ruta, a_leer, f_null);
    } catch (const KSM_Excepcion& e) {
        throw Fallo(ruta, e.detalles);
    }
    for (const Documento& d : docs) {
        try {
            const std::unique_ptr<KSM_Imagen> a = f.LeerImagen(d.imagenes[0]);
            std::unique_ptr<KSM_Imagen> r;
            if (d.imagenes.size() > 1) r = f.LeerImagen(d.imagenes[1]);
            Mostrar(o, ruta, d.numero, Analizar(*a, r.get(), perfil), salida, c);
        } catch (const KSM_Excepcion& e) {
            Avisar(ruta, "documento " + std::to_string(d.numero) + ": " + e.detalles);
        }
    }
}

bool EsContenedor(const std::string& ruta) {
    try {
        KSM_Fichero f;
        f.Abrir(ruta, a_leer, f_null);
        return f.ObtenerTipo() == f_vorn;
    } catch (const KSM_Excepcion&) {
        return false;
    }
}

void Ejecutar(const Opciones& o) {
    const KSM_PerfilCalidad perfil = Perfil(o.perfil);
    nlohmann::json salida = nlohmann::json::array();
    Cuenta c;
    long numero = 0;
    for (const std::string& ruta : o.entradas) {
        ExigirLegible(ruta);
        if (EsContenedor(ruta)) {
            Contenedor(o, ruta, perfil, salida, c);
            continue;
        }
        try {
            const std::unique_ptr<KSM_Imagen> a = LeerPagina(ruta, 0);
            std::unique_ptr<KSM_Imagen> r;
            if (PaginasDe(ruta) > 1) r = LeerPagina(ruta, 1);
            Mostrar(o, ruta, ++numero, Analizar(*a, r.get(), perfil), salida, c);
        } catch (const KSM_Excepcion& e) {
            Avisar(ruta, e.detalles);
        } catch (const std::exception& e) {
            Avisar(ruta, e.what());
        }
    }
    if (o.json) {
        std::printf("%s\n", salida.dump(2).c_str());
    } else {
        std::printf("perfil %s: %d documentos, %d pasan, %d fallan", perfil.Nombre().c_str(), c.documentos,
                    c.documentos - c.rechazados, c.rechazados);
        std::printf(c.sospechosos > 0 ? ", %d sospechosos\n" : "\n", c.sospechosos);
        for (const auto& [clave, n] : c.fallos)
            std::printf("  %2d %-27s %-8s %d\n", clave.first, NombrePrueba(clave.first), clave.second.c_str(), n);
    }
    if (c.rechazados > 0)
        Avisar(Fallo(std::to_string(c.rechazados) + " documento" + (c.rechazados == 1 ? "" : "s") +
               " no pasan las pruebas de calidad del perfil " + perfil.Nombre()));
}

}  // namespace
}  // namespace kesmo

void RegistrarCalidad(CLI::App& app) {
    auto o = std::make_shared<kesmo::Opciones>();
    CLI::App* sub = app.add_subcommand(
        "calidad", "The sixteen image-quality tests of cheques (size, corners, edges, framing, skew, piggyback, "
                   "light, dark, streaks, compressed size, specks, front-rear sizes, carbon bands, focus) on every "
                   "document of containers or image files, against a profile. Exit status 1 when a document fails "
                   "a reject-level test.");
    sub->add_option("entradas", o->entradas, "Containers, or image files (one document each: the first page the "
                                             "front, a second page the rear)")
        ->required();
    sub->add_option("--perfil", o->perfil, "Profile file (JSON); the default profile when not given")
        ->type_name("PERFIL.json");
    sub->add_option("-d,--documentos", o->seleccion, "Documents of a container, numbered from 1: N, N-M, N-, lists "
                                                     "such as 1,4-6, or all")
        ->check(kesmo::Seleccion::Validador())
        ->capture_default_str();
    sub->add_flag("--json", o->json, "An array of one object per document instead of the tables");
    sub->footer("Example:\n  kesmo calidad lote.img --perfil banco.json\n  kesmo calidad cheque.tif --json");
    sub->callback([o] { kesmo::Ejecutar(*o); });
}
