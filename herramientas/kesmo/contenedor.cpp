// contenedor: the documents of a container through the file class.
#include "contenedor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KESMOFirma.h"
#include "KSM_Contenedor.h"
#include "KSM_Diario.h"
#include "KSM_Excepcion.h"
#include "KSM_SelloFuerte.h"
#include "comun.h"

namespace kesmo {

namespace {

// The byte 0x1B, two side bytes, then two signatures of KSMFIRMA_LONGITUD_FIRMA bytes each.
constexpr size_t kLargoSello = 3 + 2 * KSMFIRMA_LONGITUD_FIRMA;

// A user-data block of the container's size ends at `offset`.
bool EmpiezaDocumento(KSM_Fichero& f, long offset) {
    // The block is checked where it would have to start, TamanoDatosUsuario() bytes before the
    // image record. Any KSM_Excepcion means the record does not begin a document.
    try {
        f.ComprobarDatosIMG(offset - KSM_Contenedor::TamanoDatosUsuario());
        return true;
    } catch (const KSM_Excepcion&) {
        return false;
    }
}

}  // namespace

// DameOffset(i) yields image record offsets until it returns a negative value. Each image,
// including a document's own first image, is added to the latest document. For example, offsets A
// (with a block), B (without) and C (with a block) give document 1 with [A,B] and document 2 with
// [C]. Images before the first block are dropped.
std::vector<Documento> Documentos(KSM_Fichero& f) {
    std::vector<Documento> documentos;
    for (long i = 0;; ++i) {
        const long o = f.DameOffset(i);
        if (o < 0) break;
        if (EmpiezaDocumento(f, o)) {
            Documento d;
            d.numero = static_cast<long>(documentos.size()) + 1;
            d.offset = o;
            documentos.push_back(d);
        }
        if (!documentos.empty()) documentos.back().imagenes.push_back(o);
    }
    return documentos;
}

Recorrido Recorrer(KSM_Fichero& f, const std::string& ruta) {
    // Under the shared lock: a document another process is writing is
    // waited for, never taken for damage.
    Recorrido r;
    bool medido = false;
    // The walk, the end of the last record and the file size are all taken in one LeerEstable
    // call, so fin and tamano describe the same state of the file.
    f.LeerEstable([&] {
        r.documentos = Documentos(f);
        r.fin = FinDelUltimo(f, r.documentos);
        struct stat st {};
        medido = ::stat(ruta.c_str(), &st) == 0;
        r.tamano = st.st_size;
    });
    // st_size is copied even when stat fails, but that value is never used, because this throws
    // first.
    if (!medido) throw Fallo(ruta, "cannot tell its size");
    return r;
}

std::string Recorrido::Dano() const {
    // The file is whole when the last record ends at or beyond its size.
    if (fin >= 0 && tamano <= fin) return "";
    std::string donde;
    if (!documentos.empty()) {
        const Documento& d = documentos.back();
        // The last document is named because the damaged bytes follow it.
        donde = "document " + std::to_string(d.numero) + " (offset " + std::to_string(d.offset) + "): ";
    }
    if (fin < 0) return donde + "damaged: no whole image record";
    // For example, with fin 1000 and tamano 1040, the text reports 40 trailing bytes at offset
    // 1000.
    return donde + "damaged or cut short at offset " + std::to_string(fin) + ": the " + std::to_string(tamano - fin) +
           " bytes from there are not a whole record (file cut short or damaged)";
}

std::vector<Documento> DocumentosElegidos(const std::string& contenedor, const std::string& seleccion,
                                          std::string* dano, std::string* fuera) {
    // This runs first so that an unreadable file is reported with the system's reason, not the
    // library's.
    ExigirLegible(contenedor);
    std::vector<Documento> todos;
    try {
        KSM_Fichero f;
        f.Abrir(contenedor, a_leer, f_null);
        if (f.ObtenerTipo() != f_vorn) throw Fallo(contenedor, "not a container");
        const Recorrido r = Recorrer(f, contenedor);
        const std::string d = r.Dano();
        // Without `dano`, damage throws. With it, the reason is handed back and the documents
        // found are still used.
        if (!d.empty() && dano == nullptr) throw Fallo(contenedor, d);
        if (dano != nullptr) *dano = d;
        todos = r.documentos;
    } catch (const KSM_Excepcion& e) {
        throw Fallo(contenedor, e.detalles);
    }
    std::vector<Documento> elegidos;
    // The selection text is parsed only after the walk, and a bad text throws
    // std::invalid_argument.
    const Seleccion s(seleccion);
    const long total = static_cast<long>(todos.size());
    if (fuera != nullptr) {
        const std::string f = s.Fuera(total);
        *fuera = f.empty() ? "" : "no document " + f + " (it holds " + std::to_string(total) + ")";
    }
    // Passing `fuera` turns on recortar, so numbers past the end are reported and left out. For
    // example, with total 3, "2-5" returns documents 2 and 3 and reports "no document 4-5 (it
    // holds 3)". Elegidos yields only 1..total, so n-1 is always a valid index.
    for (long n : s.Elegidos(total, contenedor, fuera != nullptr))
        elegidos.push_back(todos[static_cast<size_t>(n - 1)]);
    return elegidos;
}

// The end is the last image record's offset plus kCabecera plus the length of that record's data,
// read back in full. If the last record starts at 5000 and holds 300 bytes, fin is 5300 +
// kCabecera. With no images and no documents, the result is 0.
int64_t FinDelUltimo(KSM_Fichero& f, const std::vector<Documento>& d) {
    long ultimo = -1;
    for (long i = 0;; ++i) {
        const long o = f.DameOffset(i);
        if (o < 0) break;
        ultimo = o;
    }
    if (ultimo < 0) return d.empty() ? 0 : -1;
    std::vector<uint8_t> datos;
    f.LeerDatosIMG(ultimo, datos);
    return int64_t(ultimo) + KSM_Contenedor::kCabecera + int64_t(datos.size());
}

KSM_Info LeerDatos(KSM_Fichero& f, const Documento& d) {
    KSM_Info info;
    // The user data block sits just before the document's first image, the same place
    // EmpiezaDocumento checks.
    f.CargarDatosIMG(info, d.offset - KSM_Contenedor::TamanoDatosUsuario());
    return info;
}

long GuardarDocumento(KSM_Fichero& f, const KSM_Imagen& anverso, int compresion_anverso, const KSM_Imagen* reverso,
                      int compresion_reverso, const KSM_Info& datos, int calidad) {
    f.EmpezarDocumento();
    f.GuardarImagen(anverso, compresion_anverso, calidad);
    // The offset is taken right after the front is saved, so the document is known by its front
    // record even when a rear follows.
    const long offset = f.UltimoOffset();
    if (reverso != nullptr) f.GuardarImagen(*reverso, compresion_reverso, calidad);
    // The user data is written to end where the front record begins, which is where Documentos
    // looks for a document's start.
    f.EscribirDatosIMG(datos, offset - KSM_Contenedor::TamanoDatosUsuario());
    return offset;
}

void ExigirColaEntera(const std::string& contenedor) {
    if (!KSM_RegularOAusente(contenedor)) throw Fallo(contenedor, "not a regular file");
    const int fd = ::open(contenedor.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A missing file is not an error here.
    if (fd < 0) return;  // missing: created by the writer
    // Another kind of file is not a container with a torn tail: the opening
    // that follows names what it is.
    char inicio[14] = {};
    const ssize_t n = ::pread(fd, inicio, sizeof inicio, 0);
    // An empty or unreadable start, or either of the two recognised headers, counts as a
    // container. Any other file returns here, and the open that follows reports what it is.
    const bool contenedor_o_vacio = n <= 0 || std::memcmp(inicio + 1, "ATOS_USUARIO", 12) == 0 ||
                                    std::memcmp(inicio, "KESMO_CABEZA", 12) == 0;
    if (!contenedor_o_vacio) {
        ::close(fd);
        return;
    }
    // Under the shared lock: a document another writer is writing is waited
    // for, never taken for a torn tail.
    int r;
    // The lock is retried when interrupted by a signal. It is released by the close that follows
    // the walk.
    do r = ::flock(fd, LOCK_SH);
    while (r != 0 && errno == EINTR);
    const ksm_contenedor::Cola cola = ksm_contenedor::RecorrerCola(fd, 0);
    ::close(fd);
    if (cola.Entera()) return;
    throw Fallo(contenedor, "ends with an incomplete document at offset " + std::to_string(cola.fin) + " (" +
                                std::to_string(cola.tamano - cola.fin) + " bytes" +
                                (cola.pendiente ? ", never committed" : ", cut short or damaged") +
                                "); nothing appended: 'kesmo reparar " + contenedor +
                                "' cuts it off, keeping those bytes beside it");
}

bool EsSello(const std::string& v) {
    // A side byte is either the signature length (that side is signed) or 0xFF (it is not). The
    // length check, the 0x1B byte and this rule must all hold, and both sides may not be 0xFF.
    auto lado = [](unsigned char c) { return c == KSMFIRMA_LONGITUD_FIRMA || c == 0xFF; };
    return v.size() == kLargoSello && static_cast<unsigned char>(v[0]) == 0x1B && lado(v[1]) && lado(v[2]) &&
           !(static_cast<unsigned char>(v[1]) == 0xFF && static_cast<unsigned char>(v[2]) == 0xFF);
}

bool EsSelloFuerte(const std::string& v) {
    KSM_SelloFuerte::Valor valor;
    return KSM_SelloFuerte::Analizar(v, valor);
}

std::string LadosFuerte(const std::string& sello) {
    KSM_SelloFuerte::Valor v;
    if (!KSM_SelloFuerte::Analizar(sello, v)) return "";
    // lados 3 gives both sides and 1 gives the front, while any other value is reported as "rear".
    // A value that does not parse gives an empty string.
    return v.lados == 3 ? "front/rear" : v.lados == 1 ? "front" : "rear";
}

std::string Lados(const std::string& sello) {
    // The value must already have passed EsSello, since bytes 1 and 2 are read without a size
    // check.
    const bool anverso = static_cast<unsigned char>(sello[1]) == KSMFIRMA_LONGITUD_FIRMA;
    const bool reverso = static_cast<unsigned char>(sello[2]) == KSMFIRMA_LONGITUD_FIRMA;
    return anverso && reverso ? "front/rear" : anverso ? "front" : "rear";
}

}  // namespace kesmo
