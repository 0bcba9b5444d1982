// kesmo_ver: the `kesmo ver` subcommand: a contact sheet of a container as
// a PNG. One box per document, --columnas boxes a row: the front and rear
// thumbnails (area averaging), the document's number and offset, and its
// code line (user data CMC7), or else its other user data (a seal shows as
// "sellado" and its sides). A document that failed the image-quality check
// at capture (user data CALIDAD, kesmo capturar --calidad) has its box framed
// in red. Images stored before any document are left out.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "KSM_Excepcion.h"
#include "KSM_Fichero.h"
#include "KSM_Info.h"
#include "calidad.h"
#include "contenedor.h"
#include "hoja.h"
#include "subcomandos.h"

namespace {

constexpr int kMargen = 12;
constexpr int kEscalaTexto = 2;
constexpr int64_t kPixelesHoja = int64_t{1} << 27;

struct Opciones {
    std::string contenedor, salida;
    int ancho = 320;
    int columnas = 2;
    int primero = 1;
    int cuantos = 0;  // 0: all
};

bool Imprimible(const std::string& s) {
    for (unsigned char c : s)
        if (c < 32 || c >= 127) return false;
    return true;
}

// The code line, or the other user data.
std::string Datos(const KSM_Info& info) {
    if (info.NumeroDatos() == 0) return "sin datos de usuario";
    std::string texto;
    for (long i = 0; i < info.NumeroDatos(); ++i) {
        std::string k, v;
        info.DameDato(i, k, v);
        if (k == "CMC7") return "CMC7 " + v;
        if (k == kesmo::kDatoCalidad) continue;
        if (!texto.empty()) texto += "  ";
        if (kesmo::EsSello(v))
            texto += k + " sellado (" + kesmo::Lados(v) + ")";
        else
            texto += k + "=" + (Imprimible(v) ? v : std::string("?"));
    }
    return texto;
}

// The capture's image-quality check failed (user data CALIDAD "falla...").
bool FallaCalidad(const KSM_Info& info) {
    std::string v;
    try {
        info.LeerDato(kesmo::kDatoCalidad, v);
    } catch (const KSM_Excepcion&) {
        return false;
    }
    return v.rfind("falla", 0) == 0;
}

std::string Recortado(const std::string& s, int ancho_px) {
    const size_t caben = static_cast<size_t>(ancho_px / kesmo::Lienzo::AnchoTexto(1, kEscalaTexto));
    return s.size() <= caben ? s : s.substr(0, caben > 3 ? caben - 3 : 0) + "...";
}

// One side's thumbnail in its box; a side that cannot be read shows as a
// dark box and is reported.
void Miniatura(KSM_Fichero& f, long offset, kesmo::Lienzo& hoja, int x, int y, int w, int h, const Opciones& o,
               size_t numero) {
    hoja.Rectangulo(x, y, w, h, 255);
    if (offset < 0) {
        hoja.Rectangulo(x, y, w, h, 225);
        hoja.Texto(x + 8, y + 8, "sin reverso", kEscalaTexto);
        return;
    }
    try {
        hoja.Pegar(*f.LeerImagen(offset), x, y, w, h);
    } catch (const KSM_Excepcion& e) {
        hoja.Rectangulo(x, y, w, h, 90);
        kesmo::Avisar(o.contenedor, "documento " + std::to_string(numero) + ", imagen en el offset " +
                                        std::to_string(offset) + ": " + e.detalles);
    }
}

void Ejecutar(const Opciones& o) {
    KSM_Fichero f;
    std::vector<kesmo::Documento> docs;
    std::vector<KSM_Info> datos;
    try {
        f.Abrir(o.contenedor, a_leer, f_null);
        if (f.ObtenerTipo() != f_vorn) throw kesmo::Fallo(o.contenedor, "no es un contenedor");
        docs = kesmo::Documentos(f);
        for (const kesmo::Documento& d : docs) datos.push_back(kesmo::LeerDatos(f, d));
    } catch (const KSM_Excepcion& e) {
        throw kesmo::Fallo(o.contenedor, e.detalles);
    }
    const size_t desde = static_cast<size_t>(o.primero - 1);
    if (desde >= docs.size())
        throw kesmo::Fallo(o.contenedor, "tiene " + std::to_string(docs.size()) + " documentos, ninguno desde el " +
                                             std::to_string(o.primero));
    const size_t n = o.cuantos > 0 ? std::min(docs.size() - desde, static_cast<size_t>(o.cuantos)) : docs.size() - desde;

    const int alto_linea = kesmo::Lienzo::kAltoLetra * kEscalaTexto + 4;
    const int alto_mini = o.ancho / 2;
    const int ancho_caja = 2 * o.ancho + 3 * kMargen;
    const int alto_caja = 2 * kMargen + alto_mini + 2 * alto_linea + kMargen / 2;
    const int columnas = static_cast<int>(std::min<size_t>(static_cast<size_t>(o.columnas), n));
    const int filas = static_cast<int>((n + columnas - 1) / columnas);
    const int64_t ancho = int64_t{columnas} * (ancho_caja + kMargen) + kMargen;
    const int64_t alto = 2 * kMargen + alto_linea + int64_t{filas} * (alto_caja + kMargen);
    if (ancho * alto > kPixelesHoja)
        throw kesmo::Fallo(o.contenedor, std::to_string(n) + " documentos no caben en una hoja; elija menos con "
                                                             "--primero y --cuantos");
    kesmo::Lienzo hoja(static_cast<int>(ancho), static_cast<int>(alto), 200);
    hoja.Texto(kMargen, kMargen,
               Recortado(o.contenedor + ": documentos " + std::to_string(desde + 1) + " a " +
                             std::to_string(desde + n) + " de " + std::to_string(docs.size()),
                         static_cast<int>(ancho) - 2 * kMargen),
               kEscalaTexto);
    for (size_t i = 0; i < n; ++i) {
        const kesmo::Documento& d = docs[desde + i];
        const long reverso = d.imagenes.size() > 1 ? d.imagenes[1] : -1;
        const int x = kMargen + static_cast<int>(i % columnas) * (ancho_caja + kMargen);
        const int y = 2 * kMargen + alto_linea + static_cast<int>(i / columnas) * (alto_caja + kMargen);
        hoja.Rectangulo(x, y, ancho_caja, alto_caja, 240);
        Miniatura(f, d.offset, hoja, x + kMargen, y + kMargen, o.ancho, alto_mini, o, desde + i + 1);
        Miniatura(f, reverso, hoja, x + 2 * kMargen + o.ancho, y + kMargen, o.ancho, alto_mini, o, desde + i + 1);
        const int texto_y = y + 2 * kMargen + alto_mini;
        const int texto_w = ancho_caja - 2 * kMargen;
        hoja.Texto(x + kMargen, texto_y,
                   Recortado("#" + std::to_string(desde + i + 1) + "  offset " + std::to_string(d.offset), texto_w),
                   kEscalaTexto);
        hoja.Texto(x + kMargen, texto_y + alto_linea, Recortado(Datos(datos[desde + i]), texto_w), kEscalaTexto);
        if (FallaCalidad(datos[desde + i])) hoja.Marco(x, y, ancho_caja, alto_caja, 4, 220, 0, 0);
    }
    try {
        hoja.GuardarPng(o.salida);
    } catch (const std::exception& e) {
        throw kesmo::Fallo(o.salida, e.what());
    }
    std::printf("%s: %zu documentos, %d x %d\n", o.salida.c_str(), n, hoja.Ancho(), hoja.Alto());
}

}  // namespace

void RegistrarVer(CLI::App& app) {
    auto o = std::make_shared<Opciones>();
    CLI::App* sub = app.add_subcommand(
        "ver", "A contact sheet of a container as a PNG: front and rear thumbnails of every document with its "
               "number, offset and code line.");
    sub->add_option("CONTENEDOR", o->contenedor, "Container to show")->required();
    sub->add_option("-o,--salida", o->salida, "PNG file to write")->required()->type_name("HOJA.png");
    sub->add_option("--ancho", o->ancho, "Width of a thumbnail in pixels")
        ->check(CLI::Range(64, 2000))
        ->capture_default_str();
    sub->add_option("--columnas", o->columnas, "Documents a row")->check(CLI::Range(1, 20))->capture_default_str();
    sub->add_option("--primero", o->primero, "First document shown (1: the first)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    sub->add_option("--cuantos", o->cuantos, "Documents shown (0: all from the first)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    sub->footer("Example:\n  kesmo ver lote.img -o hoja.png\n  kesmo ver lote.img --primero 101 --cuantos 50 -o hoja3.png");
    sub->callback([o] { Ejecutar(*o); });
}
