// py_fichero: image files, seals and the conversion library for Python.
//
// Offers (Python):
//   paginas(ruta), leer(ruta, pagina=0)
//       any TIFF, JPEG, BMP or PNG, as `kesmo limpiar` reads them (the file
//       class first, libtiff's RGBA reader and libpng for what it refuses)
//   escribir(ruta, imagen, compresion=None, calidad=80, anadir=False)
//       TIFF (.tif/.tiff), JPEG (.jpg/.jpeg) and BMP (.bmp) through the file
//       class, PNG (.png) through libpng
//   sellar, comprobar_sello, firmas      the signing library (KESMOFirma.h)
//   exportar_tiff, tiff_a_jpeg, importar_jpeg, importar_tiff
//       the conversion library (VORNTIFF.h); its state is process-wide, so
//       these calls take one lock in turn
// Every call releases the GIL while the libraries work.
#include <png.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "KESMOFirma.h"
#include "KSM_Excepcion.h"
#include "KSM_Fichero.h"
#include "VORNTIFF.h"
#include "entrada.h"
#include "png_errores.h"
#include "py_comun.h"

namespace {

// Takes the text after the last dot anywhere in the path and lowercases it, so "a/B.TIF" gives
// "tif". A path with no dot gives "".
std::string Extension(const std::string& ruta) {
    const size_t punto = ruta.find_last_of('.');
    std::string e = punto == std::string::npos ? "" : ruta.substr(punto + 1);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e;
}

int Compresion(const std::optional<std::string>& nombre, const KSM_Imagen& img, int formato) {
    // With no name given, only a 1-bit image written to TIFF defaults to Group 4. Every other
    // case, JPEG and BMP included, passes mc_no_comp.
    if (!nombre) return formato == f_tiff && img.BitsPorPixel() == 1 ? mc_ccitt4 : mc_no_comp;
    if (*nombre == "ninguna") return mc_no_comp;
    if (*nombre == "g4") return mc_ccitt4;
    if (*nombre == "jpeg") return mc_jpeg;
    if (*nombre == "packbits") return mc_packbits;
    throw py::value_error("compresion: ninguna, g4, jpeg o packbits");
}

void GuardarPng(const std::string& ruta, const KSM_Imagen& img) {
    std::FILE* f = std::fopen(ruta.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error(ruta + ": no se puede crear");
    kesmo::ErrorPng error;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, kesmo::FalloPng, kesmo::AvisoPng);
    png_infop info = p ? png_create_info_struct(p) : nullptr;
    std::vector<uint8_t> fila;
    // Any libpng error raised later in this function comes back here through the jump buffer. The
    // structures are freed, the file is closed and the partly written file is deleted; the message
    // comes from error.texto, or "sin memoria" when the handler left it empty or a struct could
    // not be created.
    if (p == nullptr || info == nullptr || setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        std::fclose(f);
        std::remove(ruta.c_str());
        throw std::runtime_error(ruta + ": PNG: " + (error.texto.empty() ? "sin memoria" : error.texto));
    }
    png_init_io(p, f);
    const int bits = img.BitsPorPixel();
    // A 1-bit image is written at bit depth 1 and every other image at depth 8. Only 24-bit images
    // become RGB; the rest are grey.
    png_set_IHDR(p, info, png_uint_32(img.Ancho()), png_uint_32(img.Alto()), bits == 1 ? 1 : 8,
                 bits == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PNG stores resolution per metre, so the image's DPI is converted before the pHYs chunk is
    // set.
    const png_uint_32 ppm = png_uint_32(KSM_Bitmap::PixelesPorMetro(img.DPI()));
    png_set_pHYs(p, info, ppm, ppm, PNG_RESOLUTION_METER);
    png_write_info(p, info);
    // The 24-bit rows hold blue, green, red order, and png_set_bgr has libpng swap them to the RGB
    // order the file needs.
    if (bits == 24) png_set_bgr(p);
    // PNG's 1-bit grey is 0 black: ink (whatever its bit value) is written 0.
    if (bits == 1 && img.tinta == 1) png_set_invert_mono(p);
    // One png_write_row per entry of filas, top to bottom.
    for (int y = 0; y < img.Alto(); ++y) png_write_row(p, img.filas[y]);
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    // A failed close is reported after everything was written, and the file is left in place.
    if (std::fclose(f) != 0) throw std::runtime_error(ruta + ": no se pudo cerrar");
}

void Escribir(const std::string& ruta, const ImagenPtr& img, const std::optional<std::string>& compresion,
              int calidad, bool anadir) {
    const std::string e = Extension(ruta);
    // PNG goes through libpng and bypasses the file class, so it takes no compression and no
    // appending.
    if (e == "png") {
        if (anadir) throw py::value_error("un PNG guarda una sola imagen");
        py::gil_scoped_release sin;
        GuardarPng(ruta, *img);
        return;
    }
    int formato;
    if (e == "tif" || e == "tiff") formato = f_tiff;
    else if (e == "jpg" || e == "jpeg") formato = f_jfif;
    else if (e == "bmp") formato = f_bmp;
    else throw py::value_error(ruta + ": extension desconocida (tif, tiff, jpg, jpeg, bmp, png)");
    // Appending is refused for every kind except TIFF, before anything is opened.
    if (anadir && formato != f_tiff) throw py::value_error("solo un TIFF admite varias paginas");
    // Chosen while the GIL is still held, because an unknown name raises ValueError.
    const int c = Compresion(compresion, *img, formato);
    py::gil_scoped_release sin;
    KSM_Fichero f;
    // Without anadir, the file is written new through a_escribir.
    f.Abrir(ruta, anadir ? a_anadir : a_escribir, formato);
    f.GuardarImagen(*img, c, calidad);
    f.Cerrar();
}

// The conversion library works one call at a time, on one process-wide state.
std::mutex cerrojo_vorntiff;

// The buffer starts zeroed, so the text is terminated even when the library leaves it empty. The
// library's code and sitio are added after it.
std::string ErrorVorntiff() {
    char mensaje[VORNTIFF_TEXTO] = {};
    short sitio = 0;
    const short codigo = VORNTIFF_ConsultarError(mensaje, &sitio);
    return std::string(mensaje) + " (VORNTIFF " + std::to_string(codigo) + ", " + std::to_string(sitio) + ")";
}

// Used only on Inicializar_VORNTIFF. When initialising fails, the call throws at once and
// Finalizar_VORNTIFF is never reached.
void Vorntiff(short r) {
    if (r != 0) throw std::runtime_error(ErrorVorntiff());
}

void Exportar(const std::string& contenedor, long desplazamiento, const std::string& anverso,
              const std::optional<std::string>& reverso, bool un_tiff, int calidad) {
    // The lock covers the whole sequence from Inicializar to Finalizar, since the library keeps
    // one state for the process.
    const std::lock_guard<std::mutex> l(cerrojo_vorntiff);
    Vorntiff(Inicializar_VORNTIFF());
    Configurar_VORNTIFF(0, calidad);
    Poner_Formato_Exportacion(un_tiff ? 1 : 0);
    // With un_tiff, both sides go to `anverso`. Otherwise the rear goes to `reverso` or, when that
    // is missing, to a name derived from the front: "doc.tif" gives "doc.tif.reverso.tif".
    const std::string r = un_tiff ? anverso : reverso.value_or(anverso + ".reverso.tif");
    const short res = Convertir_Doc_IMG_en_TIF(contenedor.c_str(), int(desplazamiento), anverso.c_str(), r.c_str());
    // The reason is read before Finalizar_VORNTIFF, and Finalizar runs on success and failure
    // alike before anything is thrown.
    const std::string motivo = res != 0 ? ErrorVorntiff() : "";
    Finalizar_VORNTIFF();
    if (res != 0) throw std::runtime_error(contenedor + ": " + motivo);
}

void TiffAJpeg(const std::string& tiff, const std::string& jpeg, int pagina, int calidad) {
    const std::lock_guard<std::mutex> l(cerrojo_vorntiff);
    Vorntiff(Inicializar_VORNTIFF());
    Configurar_VORNTIFF(0, calidad);
    const short res = Convertir_Imagen_TIF_en_JPEG(tiff.c_str(), jpeg.c_str(), pagina);
    const std::string motivo = res != 0 ? ErrorVorntiff() : "";
    Finalizar_VORNTIFF();
    if (res != 0) throw std::runtime_error(tiff + ": " + motivo);
}

void ImportarJpeg(const std::string& contenedor, const std::string& anverso, const std::optional<std::string>& reverso) {
    const std::lock_guard<std::mutex> l(cerrojo_vorntiff);
    Vorntiff(Inicializar_VORNTIFF());
    // With no rear file, an empty path is passed.
    const short res = Convertir_Docs_JPEG_en_IMG(anverso.c_str(), reverso.value_or("").c_str(), contenedor.c_str());
    const std::string motivo = res != 0 ? ErrorVorntiff() : "";
    Finalizar_VORNTIFF();
    if (res != 0) throw std::runtime_error(anverso + ": " + motivo);
}

void ImportarTiff(const std::string& contenedor, const std::string& tiff) {
    const std::lock_guard<std::mutex> l(cerrojo_vorntiff);
    Vorntiff(Inicializar_VORNTIFF());
    // The && chain stops at the first step that fails. The TIF and IMG closes below run either
    // way.
    const bool bien = AbrirFichero_IMG(contenedor.c_str(), 1) == 0 && AbrirFichero_TIF(tiff.c_str(), 0) == 0 &&
                      Convertir_Doc_TIF_en_IMG(1) == 0;
    const std::string motivo = bien ? "" : ErrorVorntiff();
    CerrarFichero_TIF();
    // A failure to close the container is reported only when the conversion itself succeeded; a
    // conversion error is thrown first.
    const bool cerrado = CerrarFichero_IMG() == 0;
    const std::string motivo_cierre = cerrado ? "" : ErrorVorntiff();
    Finalizar_VORNTIFF();
    if (!bien) throw std::runtime_error(tiff + ": " + motivo);
    if (!cerrado) throw std::runtime_error(contenedor + ": " + motivo_cierre);
}

// Bit mask 1 for the front and 2 for the rear; firmas tests the same bits when building its tuple.
int Lados(const std::string& lados) {
    if (lados == "anverso") return 1;
    if (lados == "reverso") return 2;
    if (lados == "ambos") return 3;
    throw py::value_error("lados: anverso, reverso o ambos");
}

}  // namespace

void RegistrarFichero(py::module_& m) {
    m.def("paginas", &kesmo::PaginasDe, py::arg("ruta"), SinGil(),
          "Pages of an image file: a TIFF's directories, 1 for JPEG, BMP and PNG.");
    m.def("leer",
          [](const std::string& ruta, int pagina) {
              try {
                  // A KSM_Excepcion is caught by non-const reference and rethrown as is, so the
                  // path added to detalles travels with it. Any other std::exception becomes a
                  // runtime_error prefixed with the path.
                  return Tomar(kesmo::LeerPagina(ruta, pagina));
              } catch (KSM_Excepcion& e) {
                  e.detalles = ruta + ": " + e.detalles;
                  throw;
              } catch (const std::exception& e) {
                  throw std::runtime_error(ruta + ": " + e.what());
              }
          },
          py::arg("ruta"), py::arg("pagina") = 0, SinGil(),
          "Page `pagina` (from 0) of a TIFF, JPEG, BMP or PNG file as a new Imagen (1 bit, 8-bit grey or 24-bit "
          "colour), read as `kesmo limpiar` reads it.");
    m.def("escribir", &Escribir, py::arg("ruta"), py::arg("imagen"), py::arg("compresion") = py::none(),
          py::arg("calidad") = 80, py::arg("anadir") = false,
          "Writes the image to a TIFF, JPEG or BMP file through the file class, or to PNG; the kind by the "
          "extension. compresion (TIFF): 'ninguna', 'g4', 'jpeg', 'packbits' (default g4 for 1 bit, else "
          "none); anadir adds a page to a TIFF.");
    m.def("sellar",
          [](const std::string& contenedor, long desplazamiento, const std::string& lados, const std::string& campo) {
              // Any nonzero result from the signing library is reported as a failure to seal.
              if (KSMFirma_FirmarFicheroImagen(contenedor.c_str(), int(desplazamiento), Lados(lados), campo.c_str()) != 0)
                  throw std::runtime_error(contenedor + ": offset " + std::to_string(desplazamiento) +
                                           ": the signing library could not seal it");
          },
          py::arg("contenedor"), py::arg("desplazamiento"), py::arg("lados") = "ambos", py::arg("campo") = "FIRMA",
          SinGil(),
          "Seals the sides ('anverso', 'reverso', 'ambos') of the document whose first image is at "
          "`desplazamiento`, under the user-data field `campo` (the key of KESMOFIRMA_CLAVE).");
    m.def("comprobar_sello",
          [](const std::string& contenedor, long desplazamiento, const std::string& campo) {
              // A negative result is an error. Only 1 counts as verified; any other non-negative
              // value returns False.
              const int r = KSMFirma_ComprobarFicheroImagen(contenedor.c_str(), int(desplazamiento), campo.c_str());
              if (r < 0)
                  throw std::runtime_error(contenedor + ": offset " + std::to_string(desplazamiento) +
                                           ": the signing library could not check it");
              return r == 1;
          },
          py::arg("contenedor"), py::arg("desplazamiento"), py::arg("campo") = "FIRMA", SinGil(),
          "True when the seal under `campo` verifies, False when it does not (or holds no seal).");
    m.def("firmas",
          [](const std::string& contenedor, long desplazamiento, const std::string& lados) {
              unsigned char a[KSMFIRMA_LONGITUD_FIRMA], r[KSMFIRMA_LONGITUD_FIRMA];
              // Lados is evaluated with the GIL held, because a bad value raises ValueError. Only
              // the library call runs with the GIL released, and the bytes are built after the GIL
              // is back.
              const int l = Lados(lados);
              int res;
              {
                  py::gil_scoped_release sin;
                  res = KSMFirma_DevolverFirmas(contenedor.c_str(), int(desplazamiento), l, a, r);
              }
              if (res != 0)
                  throw std::runtime_error(contenedor + ": offset " + std::to_string(desplazamiento) +
                                           ": the signing library could not compute its firmas");
              auto b = [](const unsigned char* p) { return py::bytes(reinterpret_cast<const char*>(p), KSMFIRMA_LONGITUD_FIRMA); };
              // Each side not asked for in the mask comes back as None, and its buffer is never
              // read.
              return py::make_tuple(l & 1 ? py::object(b(a)) : py::none(), l & 2 ? py::object(b(r)) : py::none());
          },
          py::arg("contenedor"), py::arg("desplazamiento"), py::arg("lados") = "ambos",
          "The 28-byte firmas (anverso, reverso) of the document's sides, None for a side not asked.");
    // SinGil releases the GIL, and Exportar then takes cerrojo_vorntiff, so concurrent conversions
    // wait for one another without holding the GIL.
    m.def("exportar_tiff", &Exportar, py::arg("contenedor"), py::arg("desplazamiento"), py::arg("anverso"),
          py::arg("reverso") = py::none(), py::arg("un_tiff") = false, py::arg("calidad") = 90, SinGil(),
          "The document at `desplazamiento` to files through the conversion library: front and rear each in its "
          "stored coding (bilevel Group 4 TIFF, grey JPEG data), or with un_tiff one TIFF of two pages at "
          "`anverso`.");
    m.def("tiff_a_jpeg", &TiffAJpeg, py::arg("tiff"), py::arg("jpeg"), py::arg("pagina") = 0,
          py::arg("calidad") = 90, SinGil(), "A TIFF page to a JPEG file through the conversion library.");
    m.def("importar_jpeg", &ImportarJpeg, py::arg("contenedor"), py::arg("anverso"), py::arg("reverso") = py::none(),
          SinGil(), "Appends a document of one or two JPEG files to the container (conversion library).");
    m.def("importar_tiff", &ImportarTiff, py::arg("contenedor"), py::arg("tiff"), SinGil(),
          "Appends a document of a TIFF file (first page the front, second the rear) to the container.");
}
