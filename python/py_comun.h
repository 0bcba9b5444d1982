// py_comun.h: what the parts of the extension module _kesmo share.
//
// Offers:
//   ImagenPtr               how Python holds an image (shared: numpy views
//                           keep it alive)
//   Registrar*(m)           each part adds its classes and functions
//   ArrayDe(imagen, dueno)  the pixels as a numpy view (no copy) on the
//                           image's buffer, kept alive by `dueno`
//   SinGil                  releases the GIL for a long call
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>

#include "KSM_Imagen.h"

namespace py = pybind11;

using ImagenPtr = std::shared_ptr<KSM_Imagen>;
using SinGil = py::call_guard<py::gil_scoped_release>;

void RegistrarImagen(py::module_& m);
void RegistrarFichero(py::module_& m);
void RegistrarContenedor(py::module_& m);
void RegistrarFiltros(py::module_& m);

py::array ArrayDe(const ImagenPtr& imagen, py::handle dueno);
// A new image owned by Python from one the library made.
inline ImagenPtr Tomar(std::unique_ptr<KSM_Imagen> img) { return ImagenPtr(std::move(img)); }

// Library texts (bytes) to Python and back: invalid UTF-8 bytes become
// lone surrogates (surrogateescape), so any user data round-trips.
inline py::str Texto(const std::string& s) {
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
    if (o == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}
inline std::string Bytes(const py::handle& texto) {
    PyObject* b = PyUnicode_AsEncodedString(texto.ptr(), "utf-8", "surrogateescape");
    if (b == nullptr) throw py::error_already_set();
    py::bytes bytes = py::reinterpret_steal<py::bytes>(b);
    return std::string(bytes);
}
