// KSM_Fichero: opening, format detection and dispatch (see KSM_Fichero.h).
#include "KSM_Fichero.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

#include <tiffio.h>

#include "KSM_Bmp.h"
#include "KSM_Diario.h"
#include "KSM_Excepcion.h"
#include "KSM_Info.h"
#include "KSM_Jpeg.h"
#include "KSM_Tiff.h"

namespace {

// The object name carried by every KSM_Excepcion raised in this file.
constexpr const char* kObjeto = "KSM_Fichero";

// It never returns, so a switch's default branch can end a non-void method with it.
[[noreturn]] void Fallo(const char* metodo, const char* detalle) { throw KSM_Excepcion(kObjeto, metodo, detalle); }

// A container position held in 32 bits, or the given failure.
int32_t Offset32(long valor, const char* metodo, const char* detalle) {
    // A negative value, or one above INT32_MAX such as 3000000000, raises with the caller's method
    // and message instead of being truncated.
    if (valor < 0 || valor > INT32_MAX) Fallo(metodo, detalle);
    return static_cast<int32_t>(valor);
}

// The file exists: it can be reached and its length is not 0.
bool Existe(const std::string& nombre) {
    // Any stat failure counts as absent, and so does an empty file. For an empty file Abrir
    // therefore skips detection and refuses formato f_null.
    struct stat st {};
    return ::stat(nombre.c_str(), &st) == 0 && st.st_size != 0;
}

bool TerminaEnJPG(const std::string& nombre) {
    // The test ignores case: "a.jpg" and "A.JPG" pass, while "a.jpeg" and any name of three
    // characters or fewer fail.
    if (nombre.size() <= 3) return false;
    const char* fin = nombre.c_str() + nombre.size() - 3;
    return std::toupper(static_cast<unsigned char>(fin[0])) == 'J' &&
           std::toupper(static_cast<unsigned char>(fin[1])) == 'P' &&
           std::toupper(static_cast<unsigned char>(fin[2])) == 'G';
}

// The kind of an existing file from its first bytes (and its name).
int Detectar(const std::string& nombre) {
    // The "e" in the mode is glibc's close-on-exec flag.
    std::FILE* f = std::fopen(nombre.c_str(), "rbe");
    if (f == nullptr) Fallo("Abrir", "No se puede abrir para lectura");
    // kDetectaDatos (14) is the longest prefix compared. The buffer starts zeroed, but every test
    // also checks how many bytes were really read.
    uint8_t c[ksm_contenedor::kDetectaDatos] = {};
    const size_t n = std::fread(c, 1, sizeof c, f);
    const bool error = std::ferror(f) != 0;
    std::fclose(f);
    if (error) Fallo("Abrir", "No se puede abrir para lectura");
    auto empieza = [&](const char* marca, size_t largo) { return n >= largo && std::memcmp(c, marca, largo) == 0; };
    // A container whose first document was never committed is still one:
    // its writer and its readers report the tail.
    if (empieza(ksm_contenedor::kMarcaDatos, ksm_contenedor::kDetectaDatos) ||
        (n >= ksm_contenedor::kDetectaDatos && ksm_contenedor::EsPendiente(c)) ||
        empieza(ksm_contenedor::kMarcaRegistro, ksm_contenedor::kDetectaRegistro))
        return f_vorn;
    // A TIFF starts with its byte-order mark: "II" (here also checked for the following '*') or
    // "MM".
    if (empieza("II*", 3) || empieza("MM", 2)) return f_tiff;
    // A file that matches no marker is taken as JPEG by its name alone; its bytes are not checked.
    if (!empieza("BM", 2)) {
        if (!TerminaEnJPG(nombre)) Fallo("Abrir()", "Formato de fichero desconocido");
        return f_jfif;
    }
    return f_bmp;
}

}  // namespace

KSM_Fichero::~KSM_Fichero() { Soltar(); }

// Order matters: the container's pending document is committed while the stream is still open,
// then the TIFF handle and the stream are closed, and finally the container is detached. Every
// field is reset whatever happened.
bool KSM_Fichero::Soltar() {
    bool bien = true;
    if (fichero_ != nullptr) {
        try {
            contenedor_.TerminarDocumento();
        } catch (const KSM_Excepcion&) {
            // A failed commit leaves the document uncommitted; closing continues so the lock and
            // the stream are still released.
            bien = false;
        }
    }
    if (tif_ != nullptr) TIFFClose(tif_);
    if (fichero_ != nullptr) bien = std::fclose(fichero_) == 0;
    tif_ = nullptr;
    fichero_ = nullptr;
    // Detaching clears the container's cache, last written offset and flags, so the next Abrir
    // starts fresh.
    contenedor_.Asociar(nullptr, kSinModo);
    tipo_ = f_null;
    modo_ = kSinModo;
    nombre_.clear();
    return bien;
}

void KSM_Fichero::Cerrar() {
    // The state is already reset when this raises.
    if (!Soltar()) Fallo("Cerrar()", "No se ha podido cerrar el archivo");
}

// ------------------------------------------------------------------ opening

void KSM_Fichero::Abrir(const std::string& nombre, int modo, int formato) {
    // Whatever was open is closed first, so a failure below leaves the object closed rather than
    // still holding the earlier file.
    Cerrar();
    // A name the system cannot pass whole names no file.
    if (nombre.find('\0') != std::string::npos) Fallo("Abrir()", "Nombre de fichero no valido");
    // A FIFO would block the opening, a device is no image file.
    if (!KSM_RegularOAusente(nombre)) Fallo("Abrir", "No se puede abrir para lectura");
    // Deciding the kind: formato f_null detects it and needs an existing file not opened to write.
    // An explicit formato is replaced by the detected kind when the file exists and is not being
    // truncated. Reading a missing file is refused.
    const bool existe = Existe(nombre);
    int tipo = formato;
    if (formato == f_null) {
        if (!existe) Fallo("Abrir()", "Se abre un fichero que no existe y no se indica su tipo");
        if (modo == a_escribir) Fallo("Abrir()", "Se abre un fichero para escribir pero se desconoce el tipo");
        tipo = Detectar(nombre);
    } else if (existe && modo != a_escribir) {
        tipo = Detectar(nombre);
    } else if (!existe && modo == a_leer) {
        Fallo("Abrir()", "Se abre un fichero para lectura que no existe");
    } else if (formato == f_bmp && modo != a_leer && modo != a_escribir) {
        Fallo("Abrir()", "Formato de fichero desconocido");
    }
    switch (tipo) {
        case f_tiff: AperturaTIFF(nombre, modo); break;
        case f_vorn:
        case f_vorn_gris: AperturaVORNIMG(nombre, modo); break;
        case f_jfif: AperturaJFIF(nombre, modo); break;
        case f_bmp: AperturaBMP(nombre, modo); break;
        default: Fallo("Abrir()", "Formato de fichero desconocido");
    }
    // Mode, kind and name are stored only after the opening succeeded; on any failure they remain
    // as Cerrar left them.
    modo_ = static_cast<uint8_t>(modo);
    tipo_ = static_cast<uint8_t>(tipo);
    nombre_ = nombre;
}

void KSM_Fichero::AperturaTIFF(const std::string& nombre, int modo) {
    static const char* const kMetodo = "AperturaTIFF()";
    const char* m = nullptr;
    switch (modo) {
        case a_leer: m = "ru"; break;
        case a_anadir: m = "au"; break;
        case a_escribir: m = "wu"; break;
        // Appending to a TIFF while reading it is refused.
        case a_leer_anadir: Fallo(kMetodo, "No se puede abrir un TIF para leer y escribir");
        default: Fallo(kMetodo, "Parametro modo apertura no valido");
    }
    tif_ = KSM_TiffAbrir(nombre, m);
    if (tif_ == nullptr) Fallo(kMetodo, "No se puede abrir el fichero TIF");
}

void KSM_Fichero::AperturaVORNIMG(const std::string& nombre, int modo) {
    static const char* const kMetodo = "AperturaVORNIMG()";
    std::FILE* f = nullptr;
    // The test runs before fopen can create or truncate the file. Asociar then gets creado for a
    // new or truncated file, and that file's folder is synced at the first commit.
    const bool existia = Existe(nombre);
    // A rewrite interrupted by a crash is completed or dropped first; a file
    // created anew has nothing to complete.
    if (modo == a_escribir)
        ::unlink(KSM_NombreDiario(nombre).c_str());
    else
        KSM_RecuperarDiario(nombre);
    switch (modo) {
        case a_leer_anadir: f = std::fopen(nombre.c_str(), "r+be"); break;
        case a_leer: f = std::fopen(nombre.c_str(), "rbe"); break;
        // Created or truncated; also read, so a document just written can be
        // walked and its user data rewritten in place.
        // (A file that may be written but not read is still written.)
        case a_escribir:
            f = std::fopen(nombre.c_str(), "w+be");
            // When the file can be written but not read, "w+" fails with EACCES and the file is
            // opened write-only; walks and in-place rewrites on it then fail as reads.
            if (f == nullptr && errno == EACCES) f = std::fopen(nombre.c_str(), "wbe");
            break;
        case a_anadir: {
            // Read and write, created when missing; records go to the end
            // because every record is written after a seek to the end.
            const int fd = ::open(nombre.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd >= 0) {
                // fdopen with "r+b" gives a stream that is not in append mode, as the container
                // needs, while O_CREAT creates a missing file, which fopen's "r+" would refuse.
                f = ::fdopen(fd, "r+b");
                // The descriptor is closed when no stream wraps it, so it is not leaked.
                if (f == nullptr) ::close(fd);
            }
            break;
        }
        default: Fallo(kMetodo, "Parametro modo apertura no valido");
    }
    if (f == nullptr) Fallo(kMetodo, "No se puede abrir para el modo especificado");
    fichero_ = f;
    contenedor_.Asociar(f, static_cast<uint8_t>(modo), nombre, modo == a_escribir || !existia);
}

void KSM_Fichero::AperturaJFIF(const std::string& nombre, int modo) {
    static const char* const kMetodo = "AperturaJFIF()";
    const char* m = nullptr;
    switch (modo) {
        case a_leer_anadir: m = "r+be"; break;
        case a_leer: m = "rbe"; break;
        // "a+" sends every write to the end of the file; GuardarImagenJfif also seeks there
        // itself.
        case a_anadir: m = "a+be"; break;
        case a_escribir: m = "wbe"; break;
        default: Fallo(kMetodo, "Parametro modo apertura no valido");
    }
    fichero_ = std::fopen(nombre.c_str(), m);
    if (fichero_ == nullptr) Fallo(kMetodo, "No se puede abrir para el modo especificado");
}

void KSM_Fichero::AperturaBMP(const std::string& nombre, int modo) {
    static const char* const kMetodo = "AperturaBMP()";
    const char* m = nullptr;
    switch (modo) {
        case a_leer: m = "rbe"; break;
        case a_escribir: m = "wbe"; break;
        default: Fallo(kMetodo, "Solo se pueden abrir BMP para escritura o lectura");
    }
    fichero_ = std::fopen(nombre.c_str(), m);
    if (fichero_ == nullptr) Fallo(kMetodo, "No se puede abrir para el modo especificado");
}

// ------------------------------------------------------------------ dispatch

std::unique_ptr<KSM_Imagen> KSM_Fichero::LeerImagen(long posicion) {
    // The meaning of posicion depends on the kind: a header offset for containers, a page number
    // for TIFF, and always 0 for BMP and JPEG.
    switch (tipo_) {
        case f_vorn:
        case f_vorn_gris: return LeerFicheroIMG(posicion);
        case f_tiff: return LeerFicheroTiff(posicion);
        case f_bmp:
        case f_jfif:
            if (posicion != 0) Fallo("LeerImagen", "para tipo bmp o jpeg solo hay una imagen por fichero");
            return tipo_ == f_bmp ? LeerFicheroBMP() : LeerFicheroJPEG();
        default: Fallo("LeerImagen", "Formato de imagen desconocido");
    }
}

void KSM_Fichero::GuardarImagen(const KSM_Imagen& img, int compresion, int calidad) {
    if (tipo_ >= f_tiff && tipo_ <= f_bmp && !img.TieneBitmap())
        Fallo("GuardarImagen()", "La imagen no tiene pixeles que guardar");
    switch (tipo_) {
        case f_tiff: GuardarImagenTiff(img, compresion, calidad); break;
        case f_vorn: GuardarImagenImg(img, compresion, calidad); break;
        case f_jfif: GuardarImagenJfif(img, calidad); break;
        case f_bmp: GuardarImagenBMP(img); break;
        default: Fallo("GuardarImagen()", "Tipo de fichero no soportado para guardar");
    }
}

// For TIFF the "offset" is the page number itself. A single-image file answers 0. A container
// index outside 32 bits reads as -1, as if the file ended before it.
long KSM_Fichero::DameOffset(long n) {
    switch (tipo_) {
        case f_tiff: return n;
        case f_jfif:
        case f_bmp: return 0;
        case f_vorn:
            if (n < 0 || n > INT32_MAX) return -1;
            return contenedor_.DameOffset(static_cast<int32_t>(n));
        default: Fallo("DameOffset()", "Tipo de imagen desconocido o fichero no abierto");
    }
}

long KSM_Fichero::OffsetSiguienteImagen(long posicion) {
    static const char* const kMetodo = "OffsetSiguienteImagen()";
    switch (tipo_) {
        // The next page is simply posicion + 1, kept from overflowing at LONG_MAX; whether that
        // page exists is not checked here.
        case f_tiff: return posicion < LONG_MAX ? posicion + 1 : -1;
        case f_vorn:
            return contenedor_.OffsetSiguienteImagen(
                Offset32(posicion, kMetodo, "No se puede hacer fseek a los datos de usuario."));
        default: Fallo(kMetodo, "Tipo de fichero no es tiff ni img.");
    }
}

// ---------------------------------------------------------------- documents

long KSM_Fichero::DamePosItem(long offset) {
    static const char* const kMetodo = "DamePosItem()";
    if (tipo_ != f_vorn) Fallo("DameOffset()", "Tipo de imagen desconocido o fichero no abierto");
    return contenedor_.DamePosItem(
        Offset32(offset, kMetodo, "el offset proporcionado no se corresponde a ninguna imagen"));
}

long KSM_Fichero::DameOffsetItem(long documento, long vista) {
    static const char* const kMetodo = "DameOffsetItem";
    static const char* const kNoExiste = "no existe la imagen para el item indicado";
    if (tipo_ != f_vorn) Fallo("DameOffset()", "Tipo de imagen desconocido o fichero no abierto");
    // documento may be -1, which is passed to the container as is; anything below -1 or beyond 32
    // bits raises.
    if (documento < -1 || documento > INT32_MAX) Fallo(kMetodo, kNoExiste);
    return contenedor_.DameOffsetItem(static_cast<int32_t>(documento), Offset32(vista, kMetodo, kNoExiste));
}

void KSM_Fichero::CalculaOffsetsIMG(long offset, long& anverso, long& reverso, long& datos_usuario) {
    static const char* const kMetodo = "CalculaOffsetsIMG";
    if (!EsContenedor()) Fallo(kMetodo, "No se puede hacer fseek a los datos de usuario.");
    // A negative offset raises with its own message before the 32-bit check runs.
    if (offset < 0) Fallo(kMetodo, "Error offset negativo. No encuntro Datos Usuario.");
    // The 32-bit results are copied into the long outputs only after the call returns, so the
    // outputs stay untouched when it raises.
    int32_t a = 0, r = 0, u = 0;
    contenedor_.CalculaOffsetsIMG(Offset32(offset, kMetodo, "No se puede hacer fseek a los datos de usuario."), a,
                                  r, u);
    anverso = a;
    reverso = r;
    datos_usuario = u;
}

void KSM_Fichero::EscribirDatosIMG(const KSM_Info& info, long datos_usuario) {
    static const char* const kMetodo = "EscribirDatosIMG";
    if (!EsContenedor()) Fallo(kMetodo, "Error en fseek");
    contenedor_.EscribirDatosIMG(info, Offset32(datos_usuario, kMetodo, "Error en fseek"));
}

void KSM_Fichero::CargarDatosIMG(KSM_Info& info, long datos_usuario) {
    static const char* const kMetodo = "CargarDatosIMG";
    if (!EsContenedor()) Fallo(kMetodo, "Error en fseek");
    contenedor_.CargarDatosIMG(info, Offset32(datos_usuario, kMetodo, "Error en fseek"));
}

void KSM_Fichero::LeerEstable(const std::function<void()>& leer) {
    // Only containers take the shared lock; any other kind runs leer directly.
    if (EsContenedor())
        contenedor_.LeerEstable(leer);
    else
        leer();
}

void KSM_Fichero::ActualizarDatosIMG(long datos_usuario, const std::function<void(KSM_Info&)>& cambiar) {
    static const char* const kMetodo = "ActualizarDatosIMG";
    if (!EsContenedor()) Fallo(kMetodo, "Error en fseek");
    contenedor_.ActualizarDatosIMG(Offset32(datos_usuario, kMetodo, "Error en fseek"), cambiar);
}

void KSM_Fichero::ComprobarDatosIMG(long datos_usuario) {
    static const char* const kMetodo = "ComprobarDatosIMG";
    if (!EsContenedor()) Fallo(kMetodo, "Error en fseek");
    contenedor_.ComprobarDatosUsuario(Offset32(datos_usuario, kMetodo, "Error en fseek"), kMetodo);
}

void KSM_Fichero::LeerDatosIMG(long offset, std::vector<uint8_t>& datos) {
    static const char* const kMetodo = "LeerDatosIMG";
    if (!EsContenedor()) Fallo(kMetodo, "No se puede hacer fseek");
    contenedor_.LeerDatosIMG(Offset32(offset, kMetodo, "No se puede hacer fseek"), datos);
}

// ------------------------------------------------------------- per format

std::unique_ptr<KSM_Imagen> KSM_Fichero::LeerFicheroIMG(long offset) {
    if (!EsContenedor()) Fallo("LeerFicheroIMG", "No se puede hacer fseek");
    // The gray-scale flag comes from the file kind. The record's compression code reaches
    // compresion_leida_ through the reference, even if reading raises after the header.
    return contenedor_.LeerFicheroIMG(Offset32(offset, "LeerFicheroIMG", "No se puede hacer fseek"),
                                      tipo_ == f_vorn_gris, compresion_leida_);
}

void KSM_Fichero::GuardarImagenImg(const KSM_Imagen& img, int compresion, int calidad) {
    if (tipo_ != f_vorn)
        Fallo("GuardarImagenImg()", "El fichero no es TIFF o no esta abierto para escribir o añadir");
    contenedor_.GuardarImagenImg(img, compresion, calidad);
}

std::unique_ptr<KSM_Imagen> KSM_Fichero::LeerFicheroTiff(long pagina) {
    // A TIFF opened only for reading, or a file of another kind, is read through tif_ directly.
    if (tipo_ != f_tiff || modo_ == a_leer) return KSM_TiffLeerPagina(tif_, pagina, compresion_leida_);
    // Moving the handle being written to another page would spoil the pages
    // still to come: the pages already written are read through a handle of
    // their own.
    std::unique_ptr<TIFF, void (*)(TIFF*)> lectura(KSM_TiffAbrir(nombre_, "r"), [](TIFF* t) {
        // The deleter closes the reading handle on every path, including when reading the page
        // raises.
        if (t != nullptr) TIFFClose(t);
    });
    return KSM_TiffLeerPagina(lectura.get(), pagina, compresion_leida_);
}

void KSM_Fichero::GuardarImagenTiff(const KSM_Imagen& img, int compresion, int calidad) {
    // Only a TIFF opened to write or to append passes its handle; in any other state a null handle
    // is passed on.
    const bool escribible = tipo_ == f_tiff && (modo_ == a_escribir || modo_ == a_anadir);
    KSM_TiffGuardarPagina(escribible ? tif_ : nullptr, img, compresion, calidad);
}

void KSM_Fichero::EscribirTAGFirma(const uint8_t* datos, std::size_t longitud, uint8_t marca) {
    const bool escribible = tipo_ == f_tiff && (modo_ == a_escribir || modo_ == a_anadir);
    KSM_TiffEscribirFirma(escribible ? tif_ : nullptr, datos, longitud, marca);
}

std::unique_ptr<KSM_Imagen> KSM_Fichero::LeerFicheroJPEG() {
    // The one image of the file is at its start, whatever was read before.
    if (tipo_ != f_jfif || fichero_ == nullptr || std::fseek(fichero_, 0, SEEK_SET) != 0)
        Fallo("LeerFicheroJPEG()", "No se puede hacer fseek");
    return KSM_JpegLeer(fichero_);
}

void KSM_Fichero::GuardarImagenJfif(const KSM_Imagen& img, int calidad) {
    static const char* const kMetodo = "GuardarImagenJfif";
    // JPEG needs at least 8 bits per pixel, so 1-bit images are refused before the file is
    // touched.
    if (img.BitsPorPixel() < 8) Fallo(kMetodo, "No se pueden guardar imagenes en blanco y negro");
    if (tipo_ != f_jfif || fichero_ == nullptr || modo_ == a_leer)
        Fallo(kMetodo, "El fichero no es JPEG o no esta abierto para escribir");
    // Streams go after what the file holds (a stream read before leaves the
    // position anywhere).
    if (std::fseek(fichero_, 0, SEEK_END) != 0) Fallo(kMetodo, "Error en fseek");
    KSM_JpegEscribir(fichero_, img, calidad);
    // fflush reports write errors still held in the stream's buffer.
    if (std::fflush(fichero_) != 0) Fallo(kMetodo, "No se pudo grabar en el fichero");
}

std::unique_ptr<KSM_Imagen> KSM_Fichero::LeerFicheroBMP() {
    if (tipo_ != f_bmp || fichero_ == nullptr) Fallo("LeerFicheroBMP()", "El fichero no es BMP");
    auto img = KSM_BmpLeer(fichero_);
    // A BMP is stored uncompressed; the code is set only after the read succeeded.
    compresion_leida_ = mc_no_comp;
    return img;
}

void KSM_Fichero::GuardarImagenBMP(const KSM_Imagen& img) {
    static const char* const kMetodo = "GuardarImagenBMP()";
    if (tipo_ != f_bmp || fichero_ == nullptr || modo_ != a_escribir)
        Fallo(kMetodo, "El fichero no es BMP o no esta abierto para escribir");
    // The file holds one image: a later save replaces the earlier one.
    if (std::fseek(fichero_, 0, SEEK_SET) != 0) Fallo(kMetodo, "No se pudo grabar en el fichero");
    KSM_BmpEscribir(fichero_, img);
    // The position after writing is the new length. The stream is flushed before ftruncate cuts
    // any bytes left by a longer earlier image: replacing a 1000-byte image with a 600-byte one
    // leaves 600 bytes.
    const long fin = std::ftell(fichero_);
    if (std::fflush(fichero_) != 0 || fin < 0 || ::ftruncate(::fileno(fichero_), fin) != 0)
        Fallo(kMetodo, "No se pudo grabar en el fichero");
}
