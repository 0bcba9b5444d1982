// py_imagen: kesmo.Imagen, an image of the libraries, and its pixels as
// numpy arrays.
//
// Offers (Python):
//   Imagen.ancho, alto, bits, dpi, dpi_y, fondo, tinta, origen
//   Imagen.pixeles      a view (no copy) on the image's rows: 8-bit grey
//                       (alto, ancho) uint8; 24-bit colour (alto, ancho, 3)
//                       uint8 in stored order blue, green, red; 1-bit
//                       (alto, (ancho + 7) // 8) uint8, packed rows, most
//                       significant bit first (kesmo.desempaquetar)
//   Imagen.copia()
//   Imagen.desde_array(a, dpi=200, ancho=None)
//                       a new image from a copy of `a`: 2-D uint8 grey,
//                       (h, w, 3) uint8 blue-green-red colour, or with
//                       `ancho` 2-D packed 1-bit rows (background 0, ink 1)
#include <pybind11/stl.h>

#include <cstring>
#include <optional>

#include "KSM_Bitmap.h"
#include "py_comun.h"

// Builds a numpy array over the image's own rows without copying them. `dueno` is the Python
// Imagen, and it is kept alive for as long as the array exists.
py::array ArrayDe(const ImagenPtr& img, py::handle dueno) {
    // An image with no bitmap gives a newly allocated 0×0 array, not a view.
    if (!img->TieneBitmap()) return py::array_t<uint8_t>(std::vector<py::ssize_t>{0, 0});
    // Rows are stepped by `bytes_por_fila` rather than by the width, so any padding at the end of
    // each row stays outside the array.
    const py::ssize_t alto = img->Alto(), ancho = img->Ancho(), fila = img->bytes_por_fila;
    switch (img->BitsPorPixel()) {
        case 8:
            // Each grey pixel is one byte, so the array is (alto, ancho) with a one-byte column
            // step.
            return py::array_t<uint8_t>({alto, ancho}, {fila, py::ssize_t{1}}, img->datos, dueno);
        case 24:
            // Colour pixels are three bytes each, so the last axis has length 3 and a one-byte
            // step, and each pixel has a three-byte step.
            return py::array_t<uint8_t>({alto, ancho, py::ssize_t{3}}, {fila, py::ssize_t{3}, py::ssize_t{1}},
                                        img->datos, dueno);
        case 1:
            // A 1-bit row shows as whole bytes. For example, a width of 10 gives (10 + 7) / 8 = 2
            // bytes per row.
            return py::array_t<uint8_t>({alto, (ancho + 7) / 8}, {fila, py::ssize_t{1}}, img->datos, dueno);
    }
    // Reached for any depth other than 1, 8 or 24.
    throw std::runtime_error("profundidad de imagen no soportada");
}

namespace {

// Copies a uint8 array row by row into a new image. The kind of image is chosen by `ancho_bits`
// and by the array's shape.
ImagenPtr DesdeArray(py::array a, int dpi, std::optional<int> ancho_bits) {
    if (a.dtype().kind() != 'u' || a.itemsize() != 1) throw py::type_error("se espera un array de uint8");
    if (dpi <= 0) throw py::value_error("dpi debe ser positivo");
    // Makes a C-contiguous copy when needed, so each row can be copied below with one memcpy from
    // a fixed offset.
    py::array_t<uint8_t, py::array::c_style | py::array::forcecast> c(a);
    const int nd = static_cast<int>(c.ndim());
    // Only two shapes are accepted: 2-D arrays, and 3-D arrays whose last axis is 3.
    if (nd != 2 && !(nd == 3 && c.shape(2) == 3)) throw py::value_error("se espera (alto, ancho) o (alto, ancho, 3)");
    const int alto = static_cast<int>(c.shape(0));
    ImagenPtr img;
    size_t util;
    if (ancho_bits) {
        if (nd != 2) throw py::value_error("las filas de 1 bit son un array (alto, bytes)");
        const int ancho = *ancho_bits;
        // The byte count of each row must match the declared bit width exactly. For example,
        // ancho=10 needs exactly 2 columns.
        if (ancho <= 0 || c.shape(1) != (ancho + 7) / 8)
            throw py::value_error("las filas de 1 bit llevan (ancho + 7) // 8 bytes");
        // The third argument, 0, is the background value, in line with the documented background 0
        // and ink 1.
        img = std::make_shared<KSM_Imagen>(ancho, alto, 0, dpi, dpi);
        // `util` is the number of bytes copied into each row. It may be less than the row's stride
        // in the image.
        util = static_cast<size_t>((ancho + 7) / 8);
    } else if (nd == 2) {
        img = std::make_shared<KSM_ImagenGris>(static_cast<int>(c.shape(1)), alto, dpi, dpi);
        util = static_cast<size_t>(c.shape(1));
    } else {
        img = std::make_shared<KSM_ImagenColor>(static_cast<int>(c.shape(1)), alto, dpi, dpi);
        util = static_cast<size_t>(c.shape(1)) * 3;
    }
    const uint8_t* src = c.data();
    // Row `y` starts at y·util in the contiguous source and goes to the image's own row pointer,
    // whose padding may differ.
    for (int y = 0; y < alto; ++y) std::memcpy(img->filas[y], src + static_cast<size_t>(y) * util, util);
    // When the width is not a multiple of 8, the unused low bits of each row's last byte are
    // cleared.
    if (ancho_bits && *ancho_bits % 8 != 0) {
        // Only the low byte of the shifted value is kept. For example, ancho=10 gives 10 % 8 = 2,
        // then 0xFF00 >> 2 = 0x3FC0, whose low byte 0xC0 keeps the top two bits.
        const uint8_t mascara = static_cast<uint8_t>(0xFF00u >> (*ancho_bits % 8));
        for (int y = 0; y < alto; ++y) img->filas[y][util - 1] &= mascara;
    }
    return img;
}

}  // namespace

void RegistrarImagen(py::module_& m) {
    // The class is held by ImagenPtr. This lets ArrayDe cast `self` back to the shared pointer,
    // and lets functions return shared images.
    py::class_<KSM_Imagen, ImagenPtr>(m, "Imagen",
        "An image of the libraries: 1-bit bilevel, 8-bit grey (0 black, 255 white) or 24-bit colour.\n"
        "Its pixels are a numpy view (Imagen.pixeles) on its own rows, no copy.")
        .def_property_readonly("ancho", &KSM_Imagen::Ancho, "Width in pixels")
        .def_property_readonly("alto", &KSM_Imagen::Alto, "Height in pixels")
        .def_property_readonly("bits", &KSM_Imagen::BitsPorPixel, "Bits per pixel: 1, 8 or 24")
        .def_property("dpi", &KSM_Imagen::DPI, &KSM_Imagen::PonerDPI, "Horizontal resolution")
        .def_property("dpi_y", &KSM_Imagen::DPIY, &KSM_Imagen::PonerDPIY, "Vertical resolution")
        .def_property_readonly("fondo", [](const KSM_Imagen& i) { return int(i.que_es_fondo); },
                               "Bit value of the background of a 1-bit image")
        .def_property_readonly("tinta", [](const KSM_Imagen& i) { return int(i.tinta); },
                               "Bit value of the ink of a 1-bit image")
        .def_property_readonly("origen", [](const KSM_Imagen& i) { return py::make_tuple(i.origen.x, i.origen.y); },
                               "Placement (x, y) in the page the image was cut from")
        .def_property_readonly(
            "pixeles", [](py::object self) { return ArrayDe(self.cast<ImagenPtr>(), self); },
            "The pixels as a writable numpy view (no copy): grey (alto, ancho); colour (alto, ancho, 3) "
            "blue, green, red; 1-bit (alto, (ancho + 7) // 8) packed rows, most significant bit first.")
        .def("copia", [](const KSM_Imagen& i) { return ImagenPtr(KSM_CopiarSegunProfundidad(i)); },
             "A deep copy")
        .def_static("desde_array", &DesdeArray, py::arg("a"), py::arg("dpi") = 200, py::arg("ancho") = py::none(),
                    "A new image from a copy of a uint8 array: (alto, ancho) grey, (alto, ancho, 3) colour in "
                    "blue-green-red order, or, with `ancho`, (alto, (ancho + 7) // 8) packed 1-bit rows "
                    "(background 0, ink 1).")
        .def("__repr__", [](const KSM_Imagen& i) {
            // The text shows the width, height, depth and horizontal resolution only.
            return "<kesmo.Imagen " + std::to_string(i.Ancho()) + "x" + std::to_string(i.Alto()) + " " +
                   std::to_string(i.BitsPorPixel()) + " bits " + std::to_string(i.DPI()) + " dpi>";
        });
}
