// KSM_RemesaImportar: cash letter -> container (atomic), cash letter -> TIFF files.
#include "KSM_RemesaImportar.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include "KSM_Contenedor.h"
#include "KSM_Excepcion.h"
#include "KSM_Fichero.h"
#include "KSM_Info.h"
#include "KSM_RemesaComprobar.h"
#include "KSM_RemesaFormato.h"
#include "KSM_RemesaMarcaje.h"

namespace fs = std::filesystem;

namespace remesa {

namespace {

// Removes only leading and trailing spaces, so "  0042 " becomes "0042"; an empty or all-blank
// field gives an empty string.
std::string Recortar(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Walks the findings in report order, skips those that are not errors, and formats the first error
// with its record number, offset, type and field; gives an empty string when there is no error.
std::string PrimerError(const Informe& inf) {
    for (const Hallazgo& h : inf.hallazgos)
        if (h.error)
            return "record " + std::to_string(h.registro) + " (offset " + std::to_string(h.offset) + ", type " +
                   h.tipo + ") " + h.campo + ": " + h.mensaje;
    return {};
}

// Copies a decoded view's packed rows into a new image, one bit per pixel: a width of 1700 gives
// (1700+7)/8 = 213 bytes per row. A view with no resolution is given 200 on both axes.
KSM_Imagen Imagen(const Vista& v) {
    const int dpi = v.tiff.dpi > 0 ? v.tiff.dpi : 200;
    KSM_Imagen img(int(v.tiff.ancho), int(v.tiff.alto), 0, dpi, dpi);
    const size_t paso = (size_t(v.tiff.ancho) + 7) / 8;
    for (uint32_t y = 0; y < v.tiff.alto; ++y) std::memcpy(img.filas[y], v.tiff.filas.data() + y * paso, paso);
    return img;
}

}  // namespace

long Importar(const std::string& fichero, const std::string& contenedor,
              const std::function<void(const std::string&)>& aviso) {
    std::string temporal = contenedor + ".XXXXXX";
    // mkstemp replaces the XXXXXX with a unique name and creates the file. Only the name is
    // needed, so the descriptor is closed at once and KSM_Fichero reopens the file by path.
    const int fd = mkstemp(temporal.data());
    if (fd < 0) throw std::runtime_error(contenedor + ": cannot be created: " + std::strerror(errno));
    ::close(fd);
    long items = 0;
    try {
        // An existing container is copied first so new documents are appended after its contents.
        // Otherwise the empty temporary file is written as a new container.
        const bool existe = fs::exists(contenedor);
        if (existe) fs::copy_file(contenedor, temporal, fs::copy_options::overwrite_existing);
        KSM_Fichero f;
        f.Abrir(temporal, existe ? a_anadir : a_escribir, f_vorn);
        // An existing file of another type is refused here, before any item is written to the
        // copy.
        if (existe && f.ObtenerTipo() != f_vorn) throw std::runtime_error(contenedor + ": exists and is not a container");
        const Informe inf = ComprobarFichero(fichero, [&](ItemLeido& it) {
            if (it.vistas.empty() || !it.vistas[0].tiff.decodificado) return;  // an error already names it
            for (const Vista& v : it.vistas)
                if (!v.tiff.decodificado) return;
            CamposMicr m;
            const std::string& t = it.registro25;
            m.auxiliar = LeerCampo(t, "25", "Auxiliary On-Us");
            m.epc = LeerCampo(t, "25", "External Processing Code");
            m.ruta = LeerCampo(t, "25", "Payor Bank Routing Number");
            m.digito = LeerCampo(t, "25", "Payor Bank Routing Number Check Digit");
            m.cuenta = LeerCampo(t, "25", "On-Us");
            m.importe = LeerCampo(t, "25", "Item Amount");
            // Any addendum of type 26 whose user field is "M" makes Reconstruir put the amount
            // field into the rebuilt code line.
            bool con_importe = false;
            for (const std::string& a : it.addenda)
                if (a.substr(0, 2) == "26" && LeerCampo(a, "26", "User Field") == "M") con_importe = true;
            KSM_Info datos;
            datos.PonDato("CMC7", Reconstruir(m, con_importe));
            // Cifra returns -1 for a field that is not all digits, and that amount is stored as 0.
            const int64_t importe = Cifra(m.importe);
            datos.PonDato("IMPORTE", std::to_string(importe < 0 ? 0 : importe));
            datos.PonDato("SECUENCIA", Recortar(LeerCampo(t, "25", "ECE Institution Item Sequence Number")));
            // Front first (view side 0), then the others.
            size_t frente = 0;
            // The front is the first view whose side indicator is "0". When no view has that
            // indicator, view 0 stays the front.
            for (size_t i = 0; i < it.vistas.size(); ++i)
                if (LeerCampo(it.vistas[i].registro50, "50", "View Side Indicator") == "0") {
                    frente = i;
                    break;
                }
            f.EmpezarDocumento();
            f.GuardarImagen(Imagen(it.vistas[frente]), mc_ccitt4, 0);
            // The user data go TamanoDatosUsuario bytes before the offset taken right after the
            // front image is stored. That offset must be read before the other views are written.
            const long offset = f.UltimoOffset();
            for (size_t i = 0; i < it.vistas.size(); ++i)
                if (i != frente) f.GuardarImagen(Imagen(it.vistas[i]), mc_ccitt4, 0);
            f.EscribirDatosIMG(datos, offset - KSM_Contenedor::TamanoDatosUsuario());
            ++items;
        });
        // The container is closed before the report is checked. On an error the exception is
        // caught by the handler below, which deletes the copy, so the original container is never
        // touched.
        f.Cerrar();
        if (inf.Errores() > 0)
            throw std::runtime_error(fichero + ": " + std::to_string(inf.Errores()) + " error(s), the first: " +
                                     PrimerError(inf) + "; nothing imported");
        // With no errors left, every remaining finding is a warning, and each one is passed to
        // aviso.
        for (const Hallazgo& h : inf.hallazgos)
            aviso(fichero + ": record " + std::to_string(h.registro) + " " + h.campo + ": " + h.mensaje);
        // Only this rename puts the new documents in place of the container.
        fs::rename(temporal, contenedor);
    } catch (const KSM_Excepcion& e) {
        fs::remove(temporal);
        throw std::runtime_error(contenedor + ": " + e.detalles);
    } catch (...) {
        // The error_code form is used so that a failed removal cannot replace the exception being
        // rethrown.
        std::error_code ec;
        fs::remove(temporal, ec);
        throw;
    }
    return items;
}

// Writes each image's bytes without decoding them. Check errors do not stop the extraction; they
// are only reported once the whole file has been read.
long Extraer(const std::string& fichero, const std::string& carpeta,
             const std::function<void(const std::string&)>& aviso) {
    fs::create_directories(carpeta);
    const std::string base = fs::path(fichero).stem().string();
    long item = 0, escritas = 0;
    const Informe inf = ComprobarFichero(fichero, [&](ItemLeido& it) {
        ++item;
        // extra starts at 2, so the first view that is neither front nor rear is named vista3. The
        // item count rises for every item, including items with no image. Item 5's rear in
        // "lote.x937" becomes "lote_0005_reverso.tif", because the empty first %s leaves the
        // underscore after the base name.
        int extra = 2;
        for (const Vista& v : it.vistas) {
            if (v.imagen.empty()) continue;
            const std::string lado = LeerCampo(v.registro50, "50", "View Side Indicator");
            char nombre[64];
            std::snprintf(nombre, sizeof nombre, "%s_%04ld_%s.tif", "", item,
                          lado == "0" ? "anverso" : lado == "1" ? "reverso" : ("vista" + std::to_string(++extra)).c_str());
            const std::string ruta = (fs::path(carpeta) / (base + nombre)).string();
            // O_EXCL makes the open fail when the file already exists, and EEXIST is reported as
            // not overwritten.
            const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) {
                aviso(ruta + ": " + (errno == EEXIST ? std::string("exists; not overwritten") : std::strerror(errno)));
                continue;
            }
            // A short write or a failed close deletes the file, so no truncated image is left
            // behind.
            const bool bien = ::write(fd, v.imagen.data(), v.imagen.size()) == ssize_t(v.imagen.size());
            if (::close(fd) != 0 || !bien) {
                ::unlink(ruta.c_str());
                aviso(ruta + ": cannot be written");
                continue;
            }
            ++escritas;
        }
    });
    // The return value counts only the images actually written.
    if (inf.Errores() > 0)
        aviso(fichero + ": " + std::to_string(inf.Errores()) + " error(s) in the file (kesmo remesa comprobar names them)");
    return escritas;
}

}  // namespace remesa
