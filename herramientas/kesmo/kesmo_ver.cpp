// kesmo_ver: the `kesmo ver` subcommand: a contact sheet of a container as
// a PNG. One box per document, --columnas boxes a row: the front and rear
// thumbnails (area averaging), the document's number and offset, and its
// code line (user data CMC7), or else its other user data (a seal shows as
// "sellado" and its sides). A document that failed the image-quality check
// at capture (user data CALIDAD, kesmo capturar --calidad) has its box framed
// in red. Images stored before any document are left out. The thumbnail
// boxes take the proportions of the sides shown, so portrait pages show as
// portrait. With -d N, one document at full size instead: its front and
// rear, one above the other (side by side when they are portrait pages).
// Group 4 sides show at their real width (ancho_real.h).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KSM_Excepcion.h"
#include "KSM_Fichero.h"
#include "KSM_Contenedor.h"
#include "KSM_Info.h"
#include "ancho_real.h"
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
    int documento = 0;  // -d: this one at full size
};

// Height over width of the image record at offset, as it shows (rotations
// of 90 and 270 degrees exchange the sides), from its header; 0 when the
// header cannot be read.
namespace kc = ksm_contenedor;

double Proporcion(const std::string& ruta, long offset) {
    std::ifstream f(ruta, std::ios::binary);
    uint8_t c[kc::kCabecera];
    if (offset < 0 || !f.seekg(offset) || !f.read(reinterpret_cast<char*>(c), sizeof c)) return 0;
    const int w = kc::Leer16(c + kc::kCampoAncho), h = kc::Leer16(c + kc::kCampoAlto);
    const int rotacion = (c[kc::kCampoTipo] >> kc::kDesplazaRotacion) & kc::kMascaraRotacion;
    if (w <= 0 || h <= 0) return 0;
    return rotacion % 2 == 1 ? static_cast<double>(w) / h : static_cast<double>(h) / w;
}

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
        hoja.Pegar(*kesmo::LeerLado(f, offset), x, y, w, h);
    } catch (const KSM_Excepcion& e) {
        hoja.Rectangulo(x, y, w, h, 90);
        kesmo::Avisar(o.contenedor, "documento " + std::to_string(numero) + ", imagen en el offset " +
                                        std::to_string(offset) + ": " + e.detalles);
    }
}

// -d N: the document's sides at full size, with a line naming it.
void UnDocumento(KSM_Fichero& f, const kesmo::Documento& d, const KSM_Info& datos, const Opciones& o) {
    std::vector<std::unique_ptr<KSM_Imagen>> lados;
    for (size_t i = 0; i < d.imagenes.size() && i < 2; ++i) {
        try {
            lados.push_back(kesmo::LeerLado(f, d.imagenes[i]));
        } catch (const KSM_Excepcion& e) {
            throw kesmo::Fallo(o.contenedor, "documento " + std::to_string(d.numero) + ", imagen en el offset " +
                                                 std::to_string(d.imagenes[i]) + ": " + e.detalles);
        }
    }
    const bool vertical = !lados.empty() && lados[0]->Alto() > lados[0]->Ancho();  // portrait: side by side
    const int alto_linea = kesmo::Lienzo::kAltoLetra * kEscalaTexto + 4;
    int64_t ancho = 0, alto = 0;
    for (const auto& l : lados) {
        ancho = vertical ? ancho + l->Ancho() + kMargen : std::max<int64_t>(ancho, l->Ancho());
        alto = vertical ? std::max<int64_t>(alto, l->Alto()) : alto + l->Alto() + kMargen;
    }
    // Margins between the sides only.
    if (vertical) {
        ancho -= kMargen;
    } else {
        alto -= kMargen;
    }
    ancho = std::max<int64_t>(ancho + 2 * kMargen, 400);
    alto += 3 * kMargen + 2 * alto_linea;
    if (ancho * alto > kPixelesHoja) throw kesmo::Fallo(o.contenedor, "el documento no cabe en una hoja");
    kesmo::Lienzo hoja(static_cast<int>(ancho), static_cast<int>(alto), 200);
    hoja.Texto(
        kMargen, kMargen,
        Recortado(o.contenedor + ": documento " + std::to_string(d.numero) + "  offset " + std::to_string(d.offset),
                  static_cast<int>(ancho) - 2 * kMargen),
        kEscalaTexto);
    hoja.Texto(kMargen, kMargen + alto_linea, Recortado(Datos(datos), static_cast<int>(ancho) - 2 * kMargen),
               kEscalaTexto);
    int x = kMargen, y = 2 * kMargen + 2 * alto_linea;
    for (const auto& l : lados) {
        hoja.Pegar(*l, x, y, l->Ancho(), l->Alto());
        if (vertical)
            x += l->Ancho() + kMargen;
        else
            y += l->Alto() + kMargen;
    }
    try {
        hoja.GuardarPng(o.salida);
    } catch (const std::exception& e) {
        throw kesmo::Fallo(o.salida, e.what());
    }
    std::printf("%s: documento %ld, %d x %d\n", o.salida.c_str(), d.numero, hoja.Ancho(), hoja.Alto());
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
    if (o.documento > 0) {
        if (static_cast<size_t>(o.documento) > docs.size())
            throw kesmo::Fallo(o.contenedor, "tiene " + std::to_string(docs.size()) + " documentos, no el " +
                                                 std::to_string(o.documento));
        UnDocumento(f, docs[o.documento - 1], datos[o.documento - 1], o);
        return;
    }
    const size_t desde = static_cast<size_t>(o.primero - 1);
    if (desde >= docs.size())
        throw kesmo::Fallo(o.contenedor, "tiene " + std::to_string(docs.size()) + " documentos, ninguno desde el " +
                                             std::to_string(o.primero));
    const size_t n = o.cuantos > 0 ? std::min(docs.size() - desde, static_cast<size_t>(o.cuantos)) : docs.size() - desde;

    const int alto_linea = kesmo::Lienzo::kAltoLetra * kEscalaTexto + 4;
    // Boxes as tall as the tallest side shown needs (portrait pages), at
    // least half their width (cheques), at most twice it.
    double proporcion = 0.5;
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < docs[desde + i].imagenes.size() && k < 2; ++k)
            proporcion = std::max(proporcion, Proporcion(o.contenedor, docs[desde + i].imagenes[k]));
    const int alto_mini = static_cast<int>(o.ancho * std::min(proporcion, 2.0));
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
    sub->add_option("-d,--documento", o->documento, "Show this document (from 1) alone at full size, front and rear")
        ->check(CLI::PositiveNumber);
    sub->footer(
        "Example:\n  kesmo ver lote.img -o hoja.png\n  kesmo ver lote.img --primero 101 --cuantos 50 -o hoja3.png\n"
        "  kesmo ver lote.img -d 7 -o documento7.png");
    sub->callback([o] { Ejecutar(*o); });
}
