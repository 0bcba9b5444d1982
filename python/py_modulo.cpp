// py_modulo: the extension module _kesmo: its errors and its parts.
//
// A KSM_Excepcion becomes kesmo.Error (a RuntimeError) whose text is the
// library's detail and whose attributes objeto, metodo and detalles carry
// the three fields; std::runtime_error becomes kesmo.Error with its text
// (pybind11's own ValueError, IndexError, ... stay what they are).
#include "KSM_Excepcion.h"
#include "py_comun.h"

PYBIND11_MODULE(_kesmo, m) {
    m.doc() = "KESMO image libraries: images as numpy arrays, containers, files, cleaning, seals, conversion.";
    static py::exception<KSM_Excepcion> error(m, "Error", PyExc_RuntimeError);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const KSM_Excepcion& e) {
            py::object ex = py::handle(error.ptr())(Texto(e.detalles));
            ex.attr("objeto") = Texto(e.objeto);
            ex.attr("metodo") = Texto(e.metodo);
            ex.attr("detalles") = Texto(e.detalles);
            PyErr_SetObject(error.ptr(), ex.ptr());
        } catch (const py::builtin_exception&) {
            throw;  // ValueError, IndexError, StopIteration... as they are
        } catch (const std::runtime_error& e) {
            PyErr_SetString(error.ptr(), e.what());
        }
    });
    RegistrarImagen(m);
    RegistrarFichero(m);
    RegistrarContenedor(m);
    RegistrarFiltros(m);
}
