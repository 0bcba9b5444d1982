// kesmo_info: `kesmo info FILE...`, what image files hold.
//
// A container: every document with its offset, its images (size, depth,
// resolution, compression, data length), its user data (legacy seals shown
// as "sealed front/rear", strong seals as "strong seal front/rear") and
// whether each seal verifies with the signing key.
// A TIFF: its pages as their tags describe them; a JPEG or BMP: its image.
// Every image is decoded by the file class too, so a damaged one is
// reported (exit status 1), never described as if whole. --json prints an
// array with one object per file; a resolution the file does not give is
// null there ("no resolution" in text).
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KESMOFirma.h"
#include "KSM_ClaveFirma.h"
#include "KSM_Excepcion.h"
#include "KSM_Fichero.h"
#include "KSM_Tiff.h"
#include "comun.h"
#include "contenedor.h"

using nlohmann::ordered_json;

namespace kesmo {
namespace {

// ficheros are the files described in order, json picks the single JSON array over text, and clave
// is handed to UsarClave before any file is read.
struct Opciones {
    std::vector<std::string> ficheros;
    bool json = false;
    std::string clave;
};

// Whether seals can be checked: the reason they cannot, once per run.
const std::optional<std::string>& SinClave() {
    // A function-local static is built once, on the first call. ComprobarClave therefore runs at
    // most once per run, and later calls reuse its answer: nullopt when seals can be checked, else
    // the text of the Fallo it threw.
    static const std::optional<std::string> motivo = []() -> std::optional<std::string> {
        try {
            ComprobarClave();
            return std::nullopt;
        } catch (const Fallo& f) {
            return std::string(f.what());
        }
    }();
    return motivo;
}

// Unknown codes come out as "code N" instead of failing, so a container with an unexpected
// compression is still described.
std::string NombreCompresionContenedor(int codigo) {
    switch (codigo) {
        case 0: return "none";
        case 1: return "Group 4";
        case 7: return "JPEG";
        default: return "code " + std::to_string(codigo);
    }
}

// These keys are shared by container images (Registro) and JPEG/BMP pages (Imagen), and Linea
// reads them back for the text output.
ordered_json DescribirImagen(const KSM_Imagen& img) {
    return ordered_json{{"width", img.Ancho()},  {"height", img.Alto()}, {"bits", img.BitsPorPixel()},
                        {"dpi_x", img.DPIX()},   {"dpi_y", img.DPIY()}};
}

// One record of a container.
ordered_json Registro(KSM_Fichero& f, long offset) {
    ordered_json r{{"offset", offset}};
    // LeerImagen throws KSM_Excepcion on an image it cannot decode; Contenedor catches that and
    // records the offset with an error.
    const std::unique_ptr<KSM_Imagen> img = f.LeerImagen(offset);
    r.update(DescribirImagen(*img));
    r["compression"] = NombreCompresionContenedor(f.ObtenerCompresion());
    std::vector<uint8_t> datos;
    // data_length is the number of bytes LeerDatosIMG puts into `datos` for this offset.
    f.LeerDatosIMG(offset, datos);
    r["data_length"] = datos.size();
    return r;
}

// Walks the documents Recorrer found. For each one it describes every image, then the user data,
// then each seal with its check, and sums them up as seal_state. A damaged image or user data is
// reported and recorded, and the walk goes on to the next document.
ordered_json Contenedor(KSM_Fichero& f, const std::string& ruta) {
    ordered_json j{{"file", Legible(ruta)}, {"kind", "container"}};
    const Recorrido recorrido = Recorrer(f, ruta);
    const std::vector<Documento>& docs = recorrido.documentos;
    ordered_json lista = ordered_json::array();
    for (const Documento& d : docs) {
        ordered_json doc{{"number", d.numero}, {"offset", d.offset}};
        ordered_json imagenes = ordered_json::array();
        // A failing image becomes an {offset, error} entry with no width, so the later images of
        // the document are still listed.
        for (long o : d.imagenes) {
            try {
                imagenes.push_back(Registro(f, o));
            } catch (const KSM_Excepcion& e) {
                Avisar(ruta, "document " + std::to_string(d.numero) + ", image at offset " + std::to_string(o) +
                                 ": " + e.detalles);
                imagenes.push_back(ordered_json{{"offset", o}, {"error", Legible(e.detalles)}});
            }
        }
        doc["images"] = imagenes;
        ordered_json datos = ordered_json::object();
        ordered_json sellos = ordered_json::array();
        try {
            const KSM_Info info = LeerDatos(f, d);
            for (const auto& [clave, valor] : info.Datos()) {
                // A strong seal needs a strong-looking value and a key ending in ".FUERTE" (7
                // characters) with something before it. For example, "FIRMA.FUERTE" passes "FIRMA"
                // to KSMFirma_ComprobarSelloFuerte, while a bare ".FUERTE" key is not treated as
                // strong.
                const bool fuerte = EsSelloFuerte(valor) && clave.size() > 7 && clave.ends_with(".FUERTE");
                if (!EsSello(valor) && !fuerte) {
                    datos[Legible(clave)] = Legible(valor);
                    continue;
                }
                const std::string lados = fuerte ? LadosFuerte(valor) : Lados(valor);
                datos[Legible(clave)] = (fuerte ? "strong seal " : "sealed ") + lados;
                ordered_json s{{"field", Legible(clave)}, {"kind", fuerte ? "strong" : "legacy"}, {"sides", lados}};
                // Without a usable key every seal gets verifies null and the cached reason, and
                // seal_state becomes not_checked unless another case comes first.
                if (SinClave()) {
                    s["verifies"] = nullptr;
                    s["reason"] = *SinClave();
                } else {
                    // The document offset is narrowed to int for the signing library's calls.
                    const int off = static_cast<int>(d.offset);
                    const int r = fuerte ? KSMFirma_ComprobarSelloFuerte(ruta.c_str(), off,
                                                                         clave.substr(0, clave.size() - 7).c_str(),
                                                                         nullptr, nullptr)
                                         : KSMFirma_ComprobarFicheroImagen(ruta.c_str(), off, clave.c_str());
                    // Only a result of 1 verifies. A negative result also sets verifies to false,
                    // with a reason, so seal_state counts it as does_not_verify, not not_checked.
                    s["verifies"] = r == 1;
                    if (r < 0) s["reason"] = "the signing library could not check it";
                }
                sellos.push_back(s);
            }
        } catch (const KSM_Excepcion& e) {
            Avisar(ruta, "document " + std::to_string(d.numero) + ", user data: " + e.detalles);
            doc["user_data_error"] = Legible(e.detalles);
        }
        doc["user_data"] = datos;
        doc["seals"] = sellos;
        // One word for the document's seals, as verificar's "state": a
        // document that cannot be read, one without seal, a seal that does
        // not verify, one not checked, all verifying.
        bool ilegible = doc.contains("user_data_error");
        // Any image entry carrying an error makes the whole document unreadable, even if its seals
        // would verify.
        for (const auto& i : imagenes) ilegible |= i.contains("error");
        bool falla = false, sin_comprobar = false;
        for (const auto& s : sellos) {
            falla |= s["verifies"].is_boolean() && !s["verifies"].get<bool>();
            sin_comprobar |= s["verifies"].is_null();
        }
        // The cases are tested in this order, so an unreadable document is never reported as
        // no_seal, and one failing seal outweighs seals that were not checked.
        doc["seal_state"] = ilegible         ? "unreadable"
                            : sellos.empty() ? "no_seal"
                            : falla          ? "does_not_verify"
                            : sin_comprobar  ? "not_checked"
                                             : "verifies";
        lista.push_back(doc);
    }
    // A negative fin counts as 0 here, so the whole file size is reported as trailing. For
    // example, tamano 1000 and fin 900 give 100 trailing bytes.
    if (const std::string dano = recorrido.Dano(); !dano.empty()) {
        Avisar(ruta, dano);
        j["trailing_bytes"] = recorrido.tamano - std::max<int64_t>(recorrido.fin, 0);
    }
    j["documents"] = lista;
    return j;
}

// The three named codes are tested first; any other code takes libtiff's codec name when libtiff
// knows it, else "code N".
std::string CompresionTiff(uint16_t c) {
    const TIFFCodec* codec = TIFFFindCODEC(c);
    if (c == COMPRESSION_CCITTFAX4) return "Group 4";
    if (c == COMPRESSION_CCITTFAX3) return "Group 3";
    if (c == COMPRESSION_NONE) return "none";
    return codec != nullptr ? codec->name : "code " + std::to_string(c);
}

ordered_json Tiff(KSM_Fichero& f, const std::string& ruta) {
    ordered_json j{{"file", Legible(ruta)}, {"kind", "TIFF"}};
    // The deleter closes the TIFF on every way out of this function, returns and throws alike.
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(KSM_TiffAbrir(ruta, "r"), [](TIFF* t) {
        if (t != nullptr) TIFFClose(t);
    });
    if (!tif) throw Fallo(ruta, "libtiff cannot open it");
    const tdir_t n = TIFFNumberOfDirectories(tif.get());
    ordered_json paginas = ordered_json::array();
    for (tdir_t p = 0; p < n; ++p) {
        ordered_json pag{{"page", p + 1}};
        // A page whose directory cannot be selected keeps only its number and an error, and Linea
        // prints it as "cannot be read".
        if (!TIFFSetDirectory(tif.get(), p)) {
            Avisar(ruta, "page " + std::to_string(p + 1) + ": libtiff cannot read its directory");
            pag["error"] = "unreadable directory";
            paginas.push_back(pag);
            continue;
        }
        uint32_t ancho = 0, alto = 0;
        // These defaults stand when a tag is missing, because TIFFGetField leaves its outputs
        // untouched when it fails. A file without a width or resolution therefore shows 0 or null.
        uint16_t bps = 1, spp = 1, compresion = COMPRESSION_NONE, unidad = RESUNIT_INCH;
        float rx = 0, ry = 0;
        TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &ancho);
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &alto);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compresion);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unidad);
        TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &rx);
        TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &ry);
        // Pixels per centimetre become dpi; any other unit is taken as inches. For example, 118.11
        // px/cm times 2.54 gives 299.99, which the int cast below truncates to 299.
        const double factor = unidad == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        uint64_t bytes = 0;
        const uint64_t* cuentas = nullptr;
        const bool mosaico = TIFFIsTiled(tif.get());
        // data_length is the sum of the stored (compressed) byte counts of every strip, or every
        // tile in a tiled page; it stays 0 when the counts cannot be read.
        if (TIFFGetField(tif.get(), mosaico ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &cuentas) && cuentas)
            for (uint32_t k = 0, m = mosaico ? TIFFNumberOfTiles(tif.get()) : TIFFNumberOfStrips(tif.get()); k < m; ++k)
                bytes += cuentas[k];
        pag["width"] = ancho;
        pag["height"] = alto;
        pag["bits"] = bps * spp;
        // No resolution in the file: null.
        pag["dpi_x"] = rx > 0 ? ordered_json(static_cast<int>(rx * factor)) : ordered_json();
        // dpi_y falls back to the X resolution when only X is given. Both are null when X is
        // missing, even if Y is present.
        pag["dpi_y"] = rx > 0 ? ordered_json(static_cast<int>((ry > 0 ? ry : rx) * factor)) : ordered_json();
        pag["compression"] = CompresionTiff(compresion);
        pag["data_length"] = bytes;
        try {
            // Decoding the page through the file class catches damage the tags do not show. The
            // page then keeps its tags plus an error, and Linea appends "; cannot be read".
            f.LeerImagen(static_cast<long>(p));
        } catch (const KSM_Excepcion& e) {
            Avisar(ruta, "page " + std::to_string(p + 1) + ": " + e.detalles);
            pag["error"] = Legible(e.detalles);
        }
        paginas.push_back(pag);
    }
    j["pages"] = paginas;
    return j;
}

// A JPEG or BMP is shown as one page. Its data_length is the whole file size, and it is left out
// when stat fails, in which case Linea prints "?".
ordered_json Imagen(KSM_Fichero& f, const std::string& ruta, const char* tipo, const char* compresion) {
    ordered_json j{{"file", Legible(ruta)}, {"kind", tipo}};
    ordered_json pag{{"page", 1}};
    try {
        pag.update(DescribirImagen(*f.LeerImagen(0)));
        pag["compression"] = compresion;
        struct stat st {};
        if (::stat(ruta.c_str(), &st) == 0) pag["data_length"] = st.st_size;
    } catch (const KSM_Excepcion& e) {
        Avisar(ruta, e.detalles);
        pag["error"] = Legible(e.detalles);
    }
    j["pages"] = ordered_json::array({pag});
    return j;
}

ordered_json Describir(const std::string& ruta) {
    ExigirLegible(ruta);
    KSM_Fichero f;
    try {
        f.Abrir(ruta, a_leer, f_null);
        switch (f.ObtenerTipo()) {
            case f_vorn: return Contenedor(f, ruta);
            case f_tiff: return Tiff(f, ruta);
            case f_jfif: return Imagen(f, ruta, "JPEG", "JPEG");
            case f_bmp: return Imagen(f, ruta, "BMP", "none");
            default: throw Fallo(ruta, "not a container, TIFF, JPEG or BMP file");
        }
    } catch (const KSM_Excepcion& e) {
        // A library exception from opening or from any describer becomes a Fallo naming the file,
        // which the callback reports.
        throw Fallo(ruta, e.detalles);
    }
}

// ---- text output

std::string Linea(const ordered_json& i) {
    // An entry with an error and no width, such as an unreadable directory or image, is printed as
    // just the error.
    if (i.contains("error") && !i.contains("width")) return "cannot be read: " + i["error"].get<std::string>();
    const std::string dpi = i["dpi_x"].is_null() ? std::string("no resolution")
                                                 : i["dpi_x"].dump() + " x " + i["dpi_y"].dump() + " dpi";
    // snprintf cuts the line to the 255 characters that fit in this buffer.
    char t[256];
    std::snprintf(t, sizeof t, "%d x %d, %d bit%s, %s, %s, %s bytes", i["width"].get<int>(), i["height"].get<int>(),
                  i["bits"].get<int>(), i["bits"].get<int>() == 1 ? "" : "s", dpi.c_str(),
                  i["compression"].get<std::string>().c_str(),
                  i.contains("data_length") ? i["data_length"].dump().c_str() : "?");
    std::string s = t;
    if (i.contains("error")) s += "; cannot be read: " + i["error"].get<std::string>();
    return s;
}

void Imprimir(const ordered_json& j) {
    const std::string fichero = j["file"];
    if (j["kind"] == "container") {
        const auto& docs = j["documents"];
        std::printf("%s: container, %zu document%s\n", fichero.c_str(), docs.size(), docs.size() == 1 ? "" : "s");
        for (const auto& d : docs) {
            std::printf("  document %ld at offset %ld, %zu image%s\n", d["number"].get<long>(), d["offset"].get<long>(),
                        d["images"].size(), d["images"].size() == 1 ? "" : "s");
            int v = 0;
            for (const auto& i : d["images"]) {
                // The first image of a document is its front and the second its rear; the rest are
                // numbered from 3, as "view 3", "view 4".
                const std::string lado = v == 0 ? "front" : v == 1 ? "rear" : "view " + std::to_string(v + 1);
                std::printf("    %-5s %s (offset %ld)\n", lado.c_str(), Linea(i).c_str(), i["offset"].get<long>());
                ++v;
            }
            for (const auto& [clave, valor] : d["user_data"].items()) {
                std::string extra;
                // A seal note is attached by matching its field against the user-data key. Both
                // were made with Legible from the same key, so they line up.
                for (const auto& s : d["seals"])
                    if (s["field"] == clave)
                        extra = s["verifies"].is_null()  ? " (not checked: " + s["reason"].get<std::string>() + ")"
                                : s["verifies"].get<bool>() ? " (verifies)"
                                                            : " (DOES NOT VERIFY)";
                std::printf("    %s = %s%s\n", clave.c_str(), valor.get<std::string>().c_str(), extra.c_str());
            }
        }
        // trailing_bytes exists only when Recorrer reported damage.
        if (j.contains("trailing_bytes"))
            std::printf("  %s bytes at the end are not a whole record\n", j["trailing_bytes"].dump().c_str());
        return;
    }
    const auto& pags = j["pages"];
    std::printf("%s: %s, %zu page%s\n", fichero.c_str(), j["kind"].get<std::string>().c_str(), pags.size(),
                pags.size() == 1 ? "" : "s");
    for (const auto& p : pags) std::printf("  page %d: %s\n", p["page"].get<int>(), Linea(p).c_str());
}

}  // namespace
}  // namespace kesmo

void RegistrarInfo(CLI::App& app) {
    auto o = std::make_shared<kesmo::Opciones>();
    CLI::App* sub = app.add_subcommand(
        "info", "What image files hold: a container's documents (offsets, images, user data, seals and whether "
                "they verify); a TIFF's pages; a JPEG's or BMP's image.");
    sub->add_option("ficheros", o->ficheros, "Containers, TIFF, JPEG or BMP files")->required();
    sub->add_flag("--json", o->json, "Print a JSON array, one object per file");
    kesmo::OpcionClave(sub, o->clave);
    sub->callback([o] {
        // The key is set before any file is described, so SinClave's cached answer reflects it.
        kesmo::UsarClave(o->clave);
        nlohmann::ordered_json todos = nlohmann::ordered_json::array();
        for (const std::string& f : o->ficheros) {
            nlohmann::ordered_json j;
            try {
                j = kesmo::Describir(f);
            } catch (const kesmo::Fallo& e) {
                kesmo::Avisar(e);
                // A file that fails is warned about. With --json it still gets a {file, error}
                // entry in the array, while the text output simply skips it.
                j = {{"file", kesmo::Legible(f)}, {"error", kesmo::Legible(e.what())}};
                if (!o->json) continue;
            }
            if (o->json)
                todos.push_back(j);
            else
                kesmo::Imprimir(j);
        }
        // The JSON array is printed only after every file has been described.
        if (o->json) std::printf("%s\n", todos.dump(2).c_str());
    });
}
