// py_contenedor: kesmo.Contenedor, a container file through the file class
// (KSM_Fichero), and its documents.
//
// Offers (Python):
//   Contenedor(ruta, modo='r')   'r' read, 'a' append (created when
//                                missing), 'w' a new file (replaces one)
//   documentos(desde=1, hasta=None)  iterator of Documento in file order,
//                                numbered from 1; the walk goes forward one
//                                document at a time (documents before
//                                `desde` are passed over unread)
//   leer(desplazamiento), array(documento, lado=0)
//   anadir(anverso, reverso=None, datos=None, ...)  appends one document
//                                through the file class (its writers' lock)
//   estado_sellos(documento, campo='FIRMA')   ('verifica' | 'no_verifica' |
//                                'sin_sello') for the front and the rear
//   danado()                     None, or why the file does not end at its
//                                last whole record (a cut or damaged record)
//   Documento: numero, desplazamiento, imagenes (Registro: the record
//   header fields), datos (dict of the user data)
// One object works one call at a time (its own lock); the GIL is released
// while the file class works.
#include <pybind11/stl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KESMOFirma.h"
#include "KSM_Contenedor.h"
#include "KSM_Excepcion.h"
#include "KSM_Fichero.h"
#include "KSM_Info.h"
#include "py_comun.h"

namespace {

namespace kc = ksm_contenedor;

// Header fields that Cabecera decodes from one image record. desplazamiento is the file offset of
// the header, and longitud counts the data bytes after it, so the record ends at desplazamiento +
// kc::kCabecera + longitud, which is the sum Danado uses.
struct Registro {
    long desplazamiento = 0;
    long longitud = 0;
    int ancho = 0, alto = 0, ancho_corto = 0, alto_corto = 0, dpi = 0;
    int compresion = 0, rotacion = 0, bits = 0, orden_bits = 0;
    bool espejo = false, invertir = false;
};

// One document as Siguiente builds it. imagenes and datos are filled only when Siguiente is asked
// for a complete document; otherwise only numero and desplazamiento are set.
struct Documento {
    long numero = 0;
    long desplazamiento = 0;
    std::vector<Registro> imagenes;
    std::vector<std::pair<std::string, std::string>> datos;
};

// Two handles on one path: fichero_ (the file class) does all reads and writes of images and user
// data, and cabeceras_, a second read-only stdio stream, only reads record headers. A null
// cabeceras_ is the closed state that Abierto checks. m_ lets one public call at a time run on an
// object.
class Contenedor {
public:
    // The mode text is mapped and checked before the GIL is released, so a bad mode raises
    // ValueError before anything is opened.
    Contenedor(const std::string& ruta, const std::string& modo) : ruta_(ruta) {
        int m;
        if (modo == "r") m = a_leer;
        else if (modo == "a") m = a_anadir;
        else if (modo == "w") m = a_escribir;
        else throw py::value_error("modo: 'r', 'a' o 'w'");
        py::gil_scoped_release sin;
        // Reading passes f_null as the kind; appending and writing pass f_vorn. In every mode the
        // kind the file class reports afterwards must be f_vorn, otherwise the file is closed and
        // construction fails.
        fichero_.Abrir(ruta, m, modo == "r" ? f_null : f_vorn);
        if (fichero_.ObtenerTipo() != f_vorn) {
            fichero_.Cerrar();
            throw std::runtime_error(ruta + ": not a container");
        }
        // Opened only after the file class has opened (and in 'w' created or replaced) the file,
        // so the header stream sees the same file.
        cabeceras_ = std::fopen(ruta.c_str(), "rb");
        if (cabeceras_ == nullptr) throw std::runtime_error(ruta + ": cannot be read");
    }
    // Closes only the header stream, and only when Cerrar has not already closed it; fichero_ is
    // not closed explicitly here.
    ~Contenedor() {
        if (cabeceras_ != nullptr) std::fclose(cabeceras_);
    }
    // The object owns a FILE* that its destructor closes, so a copy would close the same stream
    // twice.
    Contenedor(const Contenedor&) = delete;
    Contenedor& operator=(const Contenedor&) = delete;

    void Cerrar() {
        // After this, cabeceras_ is null, so every later call except Ruta throws "container
        // closed" through Abierto. The stream is not closed a second time when Cerrar runs again.
        std::lock_guard<std::mutex> l(m_);
        if (cabeceras_ != nullptr) std::fclose(cabeceras_);
        cabeceras_ = nullptr;
        fichero_.Cerrar();
    }
    const std::string& Ruta() const { return ruta_; }

    // The document whose first image is image `i` (0-based, file order) or
    // the next one after it; `i` moves past it. Nothing when the walk ends.
    std::optional<Documento> Siguiente(long& i, long& numero, bool completo) {
        std::lock_guard<std::mutex> l(m_);
        Abierto();
        // Moves i forward to the first image whose record is preceded by valid user data. A
        // negative offset from DameOffset ends the walk.
        for (;; ++i) {
            const long o = fichero_.DameOffset(i);
            if (o < 0) return std::nullopt;
            if (EmpiezaDocumento(o)) break;
        }
        Documento d;
        // Example: images 0 (front), 1 (rear) and 2 (next front). With i = 0, the first loop stops
        // at 0, and the second loop adds image 1 and stops at 2 without taking it. numero goes
        // from 0 to 1, and the next call starts at i = 2.
        d.numero = ++numero;
        d.desplazamiento = fichero_.DameOffset(i);
        std::vector<long> offsets{d.desplazamiento};
        for (++i;; ++i) {
            const long o = fichero_.DameOffset(i);
            if (o < 0 || EmpiezaDocumento(o)) break;
            offsets.push_back(o);
        }
        // Without completo, no record header or user data is read. __len__ and the documents
        // skipped before `desde` rely on this.
        if (completo) {
            for (long o : offsets) d.imagenes.push_back(Cabecera(o));
            KSM_Info info;
            // The user data sits TamanoDatosUsuario bytes before the first image record, the same
            // place EmpiezaDocumento checked.
            fichero_.CargarDatosIMG(info, d.desplazamiento - KSM_Contenedor::TamanoDatosUsuario());
            for (const auto& [k, v] : info.Datos()) d.datos.emplace_back(k, v);
        }
        return d;
    }

    ImagenPtr Leer(long desplazamiento) {
        std::lock_guard<std::mutex> l(m_);
        Abierto();
        // The file class reads the record at this offset, and Tomar hands the new image to a
        // shared_ptr for Python.
        return Tomar(fichero_.LeerImagen(desplazamiento));
    }

    long Anadir(const KSM_Imagen& anverso, int c_anverso, const KSM_Imagen* reverso, int c_reverso,
                const KSM_Info& datos, int calidad) {
        std::lock_guard<std::mutex> l(m_);
        Abierto();
        // A container opened with 'r' refuses to append, and this check runs before anything is
        // written.
        if (fichero_.ObtenerModo() == a_leer) throw std::runtime_error(ruta_ + ": opened for reading only");
        // Marks a new document before its first image, so the front image's record starts it.
        fichero_.EmpezarDocumento();
        fichero_.GuardarImagen(anverso, c_anverso, calidad);
        // Taken right after the front image is saved, before any rear image is added. This is the
        // offset the method returns and the one later walks report as Documento.desplazamiento.
        const long offset = fichero_.UltimoOffset();
        if (reverso != nullptr) fichero_.GuardarImagen(*reverso, c_reverso, calidad);
        // The user data goes TamanoDatosUsuario bytes before the front record, where Siguiente and
        // EmpiezaDocumento look for it.
        fichero_.EscribirDatosIMG(datos, offset - KSM_Contenedor::TamanoDatosUsuario());
        return offset;
    }

    std::optional<std::string> Danado() {
        std::lock_guard<std::mutex> l(m_);
        Abierto();
        long ultimo = -1;
        // Walks every offset only to find the last record. Records before it are not checked.
        for (long i = 0;; ++i) {
            const long o = fichero_.DameOffset(i);
            if (o < 0) break;
            ultimo = o;
        }
        struct stat st {};
        if (::stat(ruta_.c_str(), &st) != 0) return "cannot be read";
        int64_t fin = 0;
        // Example: last record at 1000 with longitud 500. fin is 1000 + kc::kCabecera + 500; if
        // the file is 100 bytes longer, the text reports 100 bytes. An empty file with no records
        // gives fin 0 against size 0, so the result is None.
        if (ultimo >= 0) {
            const Registro r = Cabecera(ultimo);
            fin = int64_t(ultimo) + kc::kCabecera + r.longitud;
        } else if (st.st_size > 0) {
            return "no whole image record";
        }
        if (fin == int64_t(st.st_size)) return std::nullopt;
        return "damaged or cut short after offset " + std::to_string(fin) + " (" +
               std::to_string(int64_t(st.st_size) - fin) + " bytes that are not a whole record)";
    }

private:
    // Called under the lock by every public method except Ruta.
    void Abierto() const {
        if (cabeceras_ == nullptr) throw std::runtime_error(ruta_ + ": container closed");
    }
    // An image starts a document when ComprobarDatosIMG accepts the user-data area just before it.
    // A KSM_Excepcion means no; other exceptions propagate.
    bool EmpiezaDocumento(long o) {
        try {
            fichero_.ComprobarDatosIMG(o - KSM_Contenedor::TamanoDatosUsuario());
            return true;
        } catch (const KSM_Excepcion&) {
            return false;
        }
    }
    // The record header at `o`, read (never written) through a read-only stream of our own.
    Registro Cabecera(long o) {
        // Fails with a KSM_Excepcion on a failed seek, a short read or a missing record mark. A
        // short read happens when fewer than kc::kCabecera bytes remain at `o`.
        uint8_t c[kc::kCabecera];
        if (std::fseek(cabeceras_, o, SEEK_SET) != 0 || std::fread(c, 1, sizeof c, cabeceras_) != sizeof c ||
            std::memcmp(c, kc::kMarcaRegistro, kc::kLargoMarcaRegistro) != 0)
            throw KSM_Excepcion("KSM_Fichero", "Cabecera", "Error en offset de la imagen");
        Registro r;
        r.desplazamiento = o;
        r.longitud = long(kc::Leer32(c + kc::kCampoLongitud));
        r.ancho = kc::Leer16(c + kc::kCampoAncho);
        r.alto = kc::Leer16(c + kc::kCampoAlto);
        r.ancho_corto = kc::Leer16(c + kc::kCampoAnchoCorto);
        r.alto_corto = kc::Leer16(c + kc::kCampoAltoCorto);
        r.dpi = kc::Leer16(c + kc::kCampoDpi);
        const uint8_t tipo = c[kc::kCampoTipo];
        r.compresion = tipo & kc::kMascaraCodigo;
        // The rotation field is a count of quarter turns, so a field value of 2 gives 180 degrees.
        r.rotacion = 90 * ((tipo >> kc::kDesplazaRotacion) & kc::kMascaraRotacion);
        r.espejo = (tipo & kc::kBitEspejo) != 0;
        r.invertir = c[kc::kCampoInvertir] != 0;
        r.bits = c[kc::kCampoBits];
        r.orden_bits = c[kc::kCampoOrdenBits];
        return r;
    }

    std::string ruta_;
    KSM_Fichero fichero_;
    std::FILE* cabeceras_ = nullptr;
    std::mutex m_;
};

using ContenedorPtr = std::shared_ptr<Contenedor>;

// Iterator of documents numbered desde ... hasta.
struct Recorrido {
    // hasta is -1 when no end was given. imagen and numero carry the walk between __next__ calls
    // and are passed by reference to Siguiente. c keeps the Contenedor alive while the iterator
    // lives.
    ContenedorPtr c;
    long desde, hasta;
    long imagen = 0, numero = 0;
};

// Three leading bytes followed by room for the front firma and the rear firma.
constexpr size_t kLargoSello = 3 + 2 * KSMFIRMA_LONGITUD_FIRMA;

bool EsSello(const std::string& v) {
    // Bytes 1 and 2 hold, for the front and the rear, either KSMFIRMA_LONGITUD_FIRMA (side sealed)
    // or 0xFF (side not sealed). A value with neither side sealed, or of any other length or first
    // byte, is not a seal.
    auto lado = [](unsigned char c) { return c == KSMFIRMA_LONGITUD_FIRMA || c == 0xFF; };
    return v.size() == kLargoSello && static_cast<unsigned char>(v[0]) == 0x1B && lado(v[1]) && lado(v[2]) &&
           !(static_cast<unsigned char>(v[1]) == 0xFF && static_cast<unsigned char>(v[2]) == 0xFF);
}

// Per side: the seal's firma against the one the library computes now.
std::pair<std::string, std::string> EstadoSellos(const std::string& ruta, const Documento& d, const std::string& campo) {
    std::string sello;
    // When the key appears more than once, the last value wins. A missing key leaves sello empty,
    // which gives "sin_sello" for both sides.
    for (const auto& [k, v] : d.datos)
        if (k == campo) sello = v;
    if (!EsSello(sello)) return {"sin_sello", "sin_sello"};
    const bool a = static_cast<unsigned char>(sello[1]) == KSMFIRMA_LONGITUD_FIRMA;
    const bool r = static_cast<unsigned char>(sello[2]) == KSMFIRMA_LONGITUD_FIRMA;
    unsigned char fa[KSMFIRMA_LONGITUD_FIRMA], fr[KSMFIRMA_LONGITUD_FIRMA];
    // The mask asks the signing library only for the sealed sides: bit 1 for the front, bit 2 for
    // the rear. The offset is passed as an int.
    if (KSMFirma_DevolverFirmas(ruta.c_str(), int(d.desplazamiento), (a ? 1 : 0) | (r ? 2 : 0), fa, fr) != 0)
        throw std::runtime_error(ruta + ": document " + std::to_string(d.numero) + " (offset " +
                                 std::to_string(d.desplazamiento) + "): the signing library could not check it");
    auto estado = [&](bool sellado, const unsigned char* f, size_t en) -> std::string {
        if (!sellado) return "sin_sello";
        // The stored firmas start at byte 3 for the front and at byte 3 + KSMFIRMA_LONGITUD_FIRMA
        // for the rear, the layout kLargoSello allows for.
        return std::memcmp(f, sello.data() + en, KSMFIRMA_LONGITUD_FIRMA) == 0 ? "verifica" : "no_verifica";
    };
    return {estado(a, fa, 3), estado(r, fr, 3 + KSMFIRMA_LONGITUD_FIRMA)};
}

int Compresion(const std::optional<std::string>& nombre, const KSM_Imagen& img) {
    // With no name given, a 1-bit image defaults to Group 4 and any other depth to JPEG.
    if (!nombre) return img.BitsPorPixel() == 1 ? mc_ccitt4 : mc_jpeg;
    if (*nombre == "ninguna") return mc_no_comp;
    if (*nombre == "g4") return mc_ccitt4;
    if (*nombre == "jpeg") return mc_jpeg;
    throw py::value_error("compresion: ninguna, g4 o jpeg");
}

}  // namespace

void RegistrarContenedor(py::module_& m) {
    py::class_<Registro>(m, "Registro", "The header fields of one image record of a container.")
        .def_readonly("desplazamiento", &Registro::desplazamiento, "File offset of the record header")
        .def_readonly("longitud", &Registro::longitud, "Data bytes after the 66-byte header")
        .def_readonly("ancho", &Registro::ancho)
        .def_readonly("alto", &Registro::alto)
        .def_readonly("ancho_corto", &Registro::ancho_corto)
        .def_readonly("alto_corto", &Registro::alto_corto)
        .def_readonly("dpi", &Registro::dpi)
        .def_readonly("compresion", &Registro::compresion, "Compression code: 0 rows, 1 Group 4, 7 JPEG")
        .def_readonly("rotacion", &Registro::rotacion, "0, 90, 180 or 270 degrees")
        .def_readonly("espejo", &Registro::espejo)
        .def_readonly("invertir", &Registro::invertir)
        .def_readonly("bits", &Registro::bits, "Bits per sample: 8 for JPEG, else 0")
        .def_readonly("orden_bits", &Registro::orden_bits, "Fill order: 1 most significant bit first")
        .def("__repr__", [](const Registro& r) {
            return "<kesmo.Registro offset " + std::to_string(r.desplazamiento) + " " + std::to_string(r.ancho) + "x" +
                   std::to_string(r.alto) + " codigo " + std::to_string(r.compresion) + ">";
        });
    py::class_<Documento>(m, "Documento", "One document of a container: its images and user data.")
        .def_readonly("numero", &Documento::numero, "Number from 1 in file order")
        .def_readonly("desplazamiento", &Documento::desplazamiento,
                      "Offset of its first image record (the name the signing and conversion libraries use)")
        .def_readonly("imagenes", &Documento::imagenes, "Registro of each image: front, rear, ...")
        .def_property_readonly("datos", [](const Documento& d) {
            py::dict r;
            // Built anew on each access, with keys and values decoded by Texto, so bytes that are
            // not UTF-8 come back as lone surrogates.
            for (const auto& [k, v] : d.datos) r[Texto(k)] = Texto(v);
            return r;
        }, "The user data as a dict (bytes that are not UTF-8 as lone surrogates, surrogateescape)")
        .def("__repr__", [](const Documento& d) {
            return "<kesmo.Documento " + std::to_string(d.numero) + " offset " + std::to_string(d.desplazamiento) +
                   ", " + std::to_string(d.imagenes.size()) + " images>";
        });

    py::class_<Recorrido>(m, "_Recorrido")
        .def("__iter__", [](Recorrido& r) -> Recorrido& { return r; })
        .def("__next__", [](Recorrido& r) {
            std::optional<Documento> d;
            {
                py::gil_scoped_release sin;
                // Documents numbered below desde are walked with completo false, so their headers
                // and user data are not read. Example: desde 3, hasta 4. The first __next__ walks
                // 1 and 2 bare, then reads 3 in full and returns it. The second returns 4. The
                // third finds numero already at 4, leaves d empty and stops.
                while (r.hasta < 0 || r.numero < r.hasta) {
                    d = r.c->Siguiente(r.imagen, r.numero, r.numero + 1 >= r.desde);
                    if (!d || d->numero >= r.desde) break;
                }
            }
            // Stops at the end of the file or past hasta. A hasta of 0 stops at once because the
            // loop never runs.
            if (!d || (r.hasta >= 0 && d->numero > r.hasta)) throw py::stop_iteration();
            return *d;
        });

    // Held by shared_ptr so that each _Recorrido from documents() or __iter__ shares ownership of
    // the container.
    py::class_<Contenedor, ContenedorPtr>(m, "Contenedor",
        "A container file through the file class: its documents (front, rear, user data) in file order.")
        .def(py::init<const std::string&, const std::string&>(), py::arg("ruta"), py::arg("modo") = "r",
             "Opens `ruta`: 'r' to read, 'a' to append (created when missing), 'w' a new file (replaces one).")
        .def_property_readonly("ruta", &Contenedor::Ruta)
        .def("documentos",
             [](ContenedorPtr c, long desde, std::optional<long> hasta) {
                 // hasta None becomes -1, the value that means no end.
                 if (desde < 1) throw py::value_error("desde: documents are numbered from 1");
                 return Recorrido{c, desde, hasta.value_or(-1)};
             },
             py::arg("desde") = 1, py::arg("hasta") = py::none(),
             "Iterator of the documents numbered desde ... hasta (inclusive), in file order.")
        .def("__iter__", [](ContenedorPtr c) { return Recorrido{c, 1, -1}; })
        .def("__len__",
             [](Contenedor& c) {
                 py::gil_scoped_release sin;
                 long imagen = 0, numero = 0;
                 // Walks the whole file on every call and reads only offsets and the user-data
                 // checks. numero ends as the count.
                 while (c.Siguiente(imagen, numero, false)) {
                 }
                 return numero;
             },
             "Number of documents (a walk over the record headers, nothing else read).")
        .def("leer", &Contenedor::Leer, py::arg("desplazamiento"), SinGil(),
             "The image of the record at `desplazamiento` as a new Imagen.")
        .def("array",
             [](ContenedorPtr c, const Documento& d, int lado) {
                 // Checks lado against the records the document holds, so a front-only document
                 // rejects lado 1.
                 if (lado < 0 || size_t(lado) >= d.imagenes.size()) throw py::index_error("the document has no such side");
                 ImagenPtr img;
                 {
                     py::gil_scoped_release sin;
                     img = c->Leer(d.imagenes[size_t(lado)].desplazamiento);
                 }
                 // The Python object wrapping the image owns the numpy view, so the pixels outlive
                 // this call.
                 py::object dueno = py::cast(img);
                 return ArrayDe(img, dueno);
             },
             py::arg("documento"), py::arg("lado") = 0,
             "Side `lado` (0 front, 1 rear) of the document as a numpy array (see Imagen.pixeles).")
        .def("anadir",
             [](Contenedor& c, const ImagenPtr& anverso, const ImagenPtr& reverso, const std::optional<py::dict>& datos,
                const std::optional<std::string>& c_anverso, const std::optional<std::string>& c_reverso, int calidad) {
                 KSM_Info info;
                 // The dict is converted and the compressions are chosen while the GIL is held;
                 // only Anadir runs without it. Keys and values pass through Bytes, so lone
                 // surrogates go back to their original bytes.
                 if (datos)
                     for (auto [k, v] : *datos) info.PonDato(Bytes(k), Bytes(v));
                 const int ca = Compresion(c_anverso, *anverso);
                 // With no rear image the code 0 is never used, because Anadir saves a rear image
                 // only when reverso is not null.
                 const int cr = reverso ? Compresion(c_reverso, *reverso) : 0;
                 py::gil_scoped_release sin;
                 return c.Anadir(*anverso, ca, reverso.get(), cr, info, calidad);
             },
             py::arg("anverso"), py::arg("reverso") = nullptr, py::arg("datos") = py::none(),
             py::arg("compresion_anverso") = py::none(), py::arg("compresion_reverso") = py::none(),
             py::arg("calidad") = 80,
             "Appends a document (front, optional rear, user data as a dict of str) through the file class; "
             "compresion 'g4' (default for 1 bit), 'jpeg' (default otherwise) or 'ninguna'. Returns its offset.")
        .def("estado_sellos",
             [](Contenedor& c, const Documento& d, const std::string& campo) {
                 py::gil_scoped_release sin;
                 // The signing library is given the path and opens the file itself; the header
                 // stream and fichero_ are not used.
                 return EstadoSellos(c.Ruta(), d, campo);
             },
             py::arg("documento"), py::arg("campo") = "FIRMA",
             "(front, rear) seal states: 'verifica', 'no_verifica' or 'sin_sello', each side's firma computed "
             "again by the signing library and compared with the seal under `campo`.")
        .def("danado", &Contenedor::Danado, SinGil(),
             "None when the file ends at its last whole record, else the reason (a cut or damaged record).")
        .def("cerrar", &Contenedor::Cerrar, SinGil())
        .def("__enter__", [](ContenedorPtr c) { return c; })
        .def("__exit__", [](Contenedor& c, py::args) { c.Cerrar(); });
}
