// py_filtros: cleaning and filters for Python.
//
// Offers (Python):
//   limpiar(imagen, ...)      the cleaning of `kesmo limpiar` (LimpiarEscaneo,
//                             then specks with FILTRO_EliminaPorArea), its
//                             options under the same names
//   umbral(imagen, ventana=5), umbral_global(imagen, umbral)
//   gris(imagen)              24-bit colour to grey (76, 150, 28)
//   inclinacion(imagen)       the fixed sampled measure (KSM_Inclinacion)
//   inclinacion_precisa(imagen)  (angulo, confianza, fiable)
//   girar(imagen, angulo, centro=None), recortar(imagen, x0, y0, x1, y1)
// New images are returned; the one given is not changed. Every call
// releases the GIL.
#include <pybind11/stl.h>

#include <optional>

#include "FILTRO_EliminaPorArea.h"
#include "FILTRO_Rotacion.h"
#include "KSM_Inclinacion.h"
#include "KSM_InclinacionPrecisa.h"
#include "KSM_Limpieza.h"
#include "KSM_LimpiezaPrudente.h"
#include "KSM_Recortar.h"
#include "KSM_Umbralizado.h"
#include "TRANSF_ColorAGrises.h"
#include "py_comun.h"

namespace {

// Runs the command-line cleaning on a copy and returns the cleaned 1-bit image with a dict
// describing the deskew and crop. The options are checked first, so bad values raise ValueError
// before any work starts.
py::tuple Limpiar(const ImagenPtr& img, bool fondo_negro, bool quitar_lineas, float linea_mm, float grosor_mm,
                  int ventana, bool quitar_masas, int alto_masa, int motas, float motas_mm, bool todas_las_masas,
                  bool recortar, bool enderezar, float margen_mm) {
    if (ventana < 1 || ventana > 15) throw py::value_error("ventana: 1 ... 15");
    if (motas < 0 || linea_mm <= 0 || grosor_mm <= 0) throw py::value_error("motas >= 0, linea_mm y grosor_mm > 0");
    if (motas_mm < 0 || margen_mm < 0) throw py::value_error("motas_mm y margen_mm >= 0");
    KSM_OpcionesLimpieza o;
    o.fondo_negro = fondo_negro;
    o.quitar_lineas = quitar_lineas;
    o.longitud_linea_mm = linea_mm;
    o.grosor_linea_mm = grosor_mm;
    o.ventana_umbral = ventana;
    o.quitar_masas = quitar_masas;
    o.alto_masa = alto_masa;
    // The library option selects the opposite case, so the default `todas_las_masas=False` limits
    // mass removal to masses along the page's edge.
    o.masas_del_borde = !todas_las_masas;
    // Thin-line handling is always on and cannot be set from Python.
    o.lineas_finas = true;
    o.recortar = recortar;
    o.enderezar = enderezar;
    o.margen_mm = margen_mm;
    // Declared outside the GIL-free block so the result is still in scope afterwards, when the
    // Python objects are built.
    KSM_Limpio l;
    {
        // The GIL is released only for the image work. Building the dict and the tuple below needs
        // it again, which is why `limpiar` is registered without SinGil.
        py::gil_scoped_release sin;
        l = LimpiarEscaneo(*img, o);
        // A positive `motas` selects the filter that removes specks below a pixel count, and
        // `motas_mm` is then ignored. With `motas` at 0 the specks are judged by their size in
        // millimetres instead.
        if (motas > 0)
            FILTRO_EliminaPorArea(motas).Aplicar(l.imagen.get(), nullptr);
        else
            QuitarMotas(*l.imagen, motas_mm);
    }
    py::dict info;
    info["angulo"] = l.inclinacion.angulo;
    info["confianza"] = l.inclinacion.confianza;
    info["fiable"] = l.inclinacion.fiable;
    info["girada"] = l.girada;
    // An empty crop rectangle becomes None. Otherwise it becomes the tuple (x0, y0, x1, y1).
    info["recorte"] = l.recorte.vacio ? py::object(py::none())
                                      : py::object(py::make_tuple(l.recorte.x0, l.recorte.y0, l.recorte.x1, l.recorte.y1));
    // The cleaned image is moved out of the result and wrapped, so the caller's image is not
    // touched.
    return py::make_tuple(Tomar(std::move(l.imagen)), info);
}

ImagenPtr Umbral(const ImagenPtr& img, int ventana) {
    // The tone table is built once, on the first call, and is then shared by every later call.
    static const std::array<int, 256> tabla = TablaDeTonos();
    auto r = std::make_shared<KSM_Imagen>();
    // Writes into a fresh image, so the input is left as it was.
    UmbralizadoLocal(*img, *r, tabla.data(), ventana);
    return r;
}

ImagenPtr UmbralGlobal(const ImagenPtr& img, int umbral) {
    auto r = std::make_shared<KSM_Imagen>();
    UmbralizadoGlobal(*img, *r, umbral);
    return r;
}

ImagenPtr Girar(const ImagenPtr& img, float angulo, std::optional<std::pair<int, int>> centro) {
    // Copies the image at its own depth first because the rotation works in place. This is how the
    // caller's image stays unchanged.
    ImagenPtr r(KSM_CopiarSegunProfundidad(*img));
    // With no centre given, the image's middle is used, by integer halves. For example, a 101×50
    // image turns about (50, 25).
    const auto c = centro.value_or(std::pair<int, int>{img->Ancho() / 2, img->Alto() / 2});
    FILTRO_Rotacion(angulo, c.first, c.second).Aplicar(r.get(), nullptr);
    return r;
}

}  // namespace

void RegistrarFiltros(py::module_& m) {
    // Most defaults come from the library constants, so Python calls with no options clean the
    // same way as the command.
    m.def("limpiar", &Limpiar, py::arg("imagen"), py::arg("fondo_negro") = false, py::arg("quitar_lineas") = true,
          py::arg("linea_mm") = 10.0f, py::arg("grosor_mm") = 1.5f, py::arg("ventana") = kVentanaUmbralAvanzado,
          py::arg("quitar_masas") = true, py::arg("alto_masa") = kAltoMasaNegra, py::arg("motas") = 0,
          py::arg("motas_mm") = kMotaMm, py::arg("todas_las_masas") = false, py::arg("recortar") = true,
          py::arg("enderezar") = true, py::arg("margen_mm") = 0.0f,
          "The cleaning of `kesmo limpiar`: colour to grey, local threshold (window 2^ventana), black surround "
          "(fondo_negro), precise deskew (enderezar), crop (recortar, margen_mm), ruled lines no thicker than the "
          "text's stroke (quitar_lineas, linea_mm, grosor_mm), masses along the page's edge (quitar_masas; "
          "todas_las_masas: every solid mass, alto_masa), specks that fit in a square of motas_mm mm, or, when "
          "motas > 0, of fewer than `motas` pixels. Returns (1-bit Imagen, dict with angulo, confianza, fiable, "
          "girada, recorte).");
    // SinGil releases the GIL for the whole call. This works because these functions take and
    // return only C++ objects.
    m.def("umbral", &Umbral, py::arg("imagen"), py::arg("ventana") = kVentanaUmbralAvanzado, SinGil(),
          "8-bit grey to 1 bit with the local threshold of the tone table, window 2^ventana (1 ... 15).");
    m.def("umbral_global", &UmbralGlobal, py::arg("imagen"), py::arg("umbral"), SinGil(),
          "8-bit grey to 1 bit: ink where grey < umbral.");
    // The converter returns a new image, and Tomar takes ownership of it for Python.
    m.def("gris", [](const ImagenPtr& img) { return Tomar(TRANSF_ColorAGrises(76, 150, 28).Aplicar(img.get())); },
          py::arg("imagen"), SinGil(), "24-bit colour to 8-bit grey (weights 76, 150, 28).");
    m.def("inclinacion", [](const ImagenPtr& img) { return MedirInclinacion(*img); }, py::arg("imagen"), SinGil(),
          "Skew of a 1-bit image in degrees by the fixed sampled measure (-34.0 ... 29.5, half degrees).");
    // The measurement struct is flattened into a plain (angulo, confianza, fiable) tuple.
    m.def("inclinacion_precisa",
          [](const ImagenPtr& img) {
              const auto r = KSM_InclinacionPrecisa::MedirEnEsteHilo(*img);
              return std::make_tuple(r.angulo, r.confianza, r.fiable);
          },
          py::arg("imagen"), SinGil(),
          "Precise skew of a 1-bit image: (angulo in degrees, confianza, fiable); angulo 0 when not reliable.");
    // A Python None maps to an empty optional, which selects the default centre in Girar.
    m.def("girar", &Girar, py::arg("imagen"), py::arg("angulo"), py::arg("centro") = py::none(), SinGil(),
          "A copy of a 1-bit image turned clockwise by `angulo` degrees about `centro` (default the middle).");
    // The clipped copy comes from Recortar, and Tomar hands it to Python as a new Imagen.
    m.def("recortar",
          [](const ImagenPtr& img, int x0, int y0, int x1, int y1) { return Tomar(Recortar(*img, x0, y0, x1, y1)); },
          py::arg("imagen"), py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"), SinGil(),
          "A copy of the rectangle (x0, y0)-(x1, y1), inclusive, clipped to the image.");
}
