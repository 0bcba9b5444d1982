// VT_Img: the container functions (*_IMG). Records are moved as stored;
// nothing is decoded. Lengths read from the file are checked against the
// file before any buffer is allocated.
#include "VT_Img.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "KSM_Diario.h"
#include "VT_Jpeg.h"

namespace vt {

namespace kc = ksm_contenedor;

namespace {

// Error sites (the `sitio` VORNTIFF_ConsultarError gives): fixed values that
// hosts compare, named by what failed.
constexpr short kSitioAbrirImg = 219;           // the container cannot be opened
constexpr short kSitioCerrarImg = 272;          // the container cannot be closed (its last document committed)
constexpr short kSitioSeleccionarImg = 307;     // no open container, or the offset cannot be reached
constexpr short kSitioPreambuloDatos = 353;     // the user-data preamble cannot be read
constexpr short kSitioMarcaDatos = 364;         // no "DATOS_USUARIO" marker
constexpr short kSitioLargoDatos = 383;         // the user-data length is negative or too large
constexpr short kSitioLeerDatos = 395;          // the user data run past the end of the file
constexpr short kSitioLeerCabecera = 446;       // the image record header cannot be read
constexpr short kSitioMarcaCabecera = 460;      // no record marker
constexpr short kSitioLongDatos = 508;          // no user data loaded
constexpr short kSitioConsultarDatos = 549;     // no user data loaded
constexpr short kSitioConsultarCabecera = 590;  // no header loaded
constexpr short kSitioReservarBitmap = 676;     // the bitmap length is out of range, or no memory
constexpr short kSitioLeerBitmap = 731;         // the bitmap runs past the end of the file
constexpr short kSitioBitmapSinCabecera = 752;  // no header loaded
constexpr short kSitioEscribirPreambulo = 870;  // the new document or its preamble cannot be written
constexpr short kSitioEscribirDatos = 879;      // the user data cannot be written
constexpr short kSitioEscribirCabecera = 929;   // the image record header cannot be written
constexpr short kSitioEscribirBitmap = 993;     // the bitmap cannot be written
constexpr short kSitioConsultarOffset = 1045;   // no header written

constexpr char kMarcaAntigua[] = "DARE_DAVERUV";

// Current position of the open container, or -1.
int64_t Posicion() { return ContenedorAbierto().f != nullptr ? ftello(ContenedorAbierto().f) : -1; }

bool Volver(int64_t pos) { return pos >= 0 && fseeko(ContenedorAbierto().f, pos, SEEK_SET) == 0; }

// Reads n bytes; the count read.
size_t Leer(void* destino, size_t n) { return std::fread(destino, 1, n, ContenedorAbierto().f); }

// Writes n bytes in pieces; true when all were written.
bool EscribirPiezas(const uint8_t* datos, int64_t n) {
    for (int64_t hecho = 0; hecho < n;) {
        const size_t pieza = static_cast<size_t>(std::min<int64_t>(kPieza, n - hecho));
        if (std::fwrite(datos + hecho, 1, pieza, ContenedorAbierto().f) != pieza) return false;
        hecho += pieza;
    }
    return true;
}

// Bytes between the current position and the end of the file, or -1.
int64_t Restante() {
    const int64_t pos = Posicion();
    const int64_t largo = LongitudFichero(ContenedorAbierto().f);
    return pos < 0 || largo < pos ? -1 : largo - pos;
}

// Takes the exclusive lock before the first write of a document and checks
// the file's tail under it; false (nothing may be written) when the lock
// cannot be taken or the file does not end with whole documents.
bool TomarParaEscribir() {
    Contenedor& c = ContenedorAbierto();
    if (c.bloqueado) return !c.fallido;
    if (c.f == nullptr || std::fflush(c.f) != 0) return false;
    const int fd = fileno(c.f);
    int r;
    do r = ::flock(fd, LOCK_EX);
    while (r != 0 && errno == EINTR);
    if (r != 0) return false;
    c.bloqueado = true;
    c.fallido = false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    const bool mismo = uint64_t(st.st_dev) == c.dispositivo && uint64_t(st.st_ino) == c.nodo;
    int64_t desde = mismo && c.verificado <= int64_t(st.st_size) ? c.verificado : 0;
    kc::Cola cola = kc::RecorrerCola(fd, desde);
    if (!cola.Entera() && desde != 0) cola = kc::RecorrerCola(fd, 0);
    c.dispositivo = uint64_t(st.st_dev);
    c.nodo = uint64_t(st.st_ino);
    c.verificado = cola.Entera() ? cola.tamano : 0;
    if (!cola.Entera()) {
        ::flock(fd, LOCK_UN);
        c.bloqueado = false;
        return false;
    }
    return true;
}

// Commits the uncommitted document (synced, its marker's "D", synced) and
// lets the lock go; false when the commit could not be written.
bool TerminarDocumento() {
    Contenedor& c = ContenedorAbierto();
    if (!c.bloqueado) return true;
    const int fd = fileno(c.f);
    bool bien = true;
    if (c.fallido) {
        // Cut back already; only a cut that failed leaves a tail to report.
        AbandonarDocumento();
        bien = c.pendiente < 0 && c.inicio_registro < 0;
    } else if (c.pendiente >= 0) {
        const uint8_t d = uint8_t(kc::kMarcaDatos[0]);
        bien = std::fflush(c.f) == 0 && KSM_Sincronizar(fd) && ::pwrite(fd, &d, 1, off_t(c.pendiente)) == 1 &&
               KSM_SincronizarCommit(fd);
        if (bien && c.creado) bien = KSM_SincronizarCarpeta(c.nombre);
        if (bien) c.creado = false;
    } else {
        bien = std::fflush(c.f) == 0 && KSM_Sincronizar(fd);
    }
    struct stat st {};
    if (bien && ::fstat(fd, &st) == 0) c.verificado = int64_t(st.st_size);
    c.pendiente = c.inicio_registro = -1;
    c.fallido = false;
    ::flock(fd, LOCK_UN);
    c.bloqueado = false;
    return bien;
}

}  // namespace

void AbandonarDocumento() {
    Contenedor& c = ContenedorAbierto();
    if (c.f == nullptr || !c.bloqueado) return;
    c.fallido = true;
    __fpurge(c.f);  // what could not be written must never reach the file later
    std::clearerr(c.f);
    const int64_t corte = c.pendiente >= 0 ? c.pendiente : c.inicio_registro;
    if (corte >= c.verificado && ::ftruncate(fileno(c.f), off_t(corte)) == 0) {
        c.pendiente = -1;
        c.inicio_registro = -1;
        KSM_Sincronizar(fileno(c.f));
    }
    std::fseek(c.f, 0, SEEK_END);
}

Contenedor& ContenedorAbierto() {
    static Contenedor c;
    return c;
}

bool EsMarcaRegistro(const uint8_t* c) {
    return std::memcmp(c, kc::kMarcaRegistro, kc::kLargoMarcaRegistro) == 0 ||
           std::memcmp(c, kMarcaAntigua, kc::kLargoMarcaRegistro) == 0;
}

int64_t LongitudFichero(std::FILE* f) {
    const int64_t pos = ftello(f);
    if (pos < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
    const int64_t largo = ftello(f);
    if (fseeko(f, pos, SEEK_SET) != 0) return -1;
    return largo;
}

}  // namespace vt

using namespace vt;
namespace kc = ksm_contenedor;

extern "C" {

short AbrirFichero_IMG(const char* nombre, short modo) {
    Contenedor& c = ContenedorAbierto();
    if (c.f != nullptr) {  // an earlier file is closed, not leaked
        TerminarDocumento();
        std::fclose(c.f);
        c.f = nullptr;
    }
    c.datos.clear();
    c.datos_cargados = c.cabecera_cargada = c.cabecera_grabada = false;
    c.bloqueado = c.fallido = false;
    c.pendiente = c.inicio_registro = -1;
    if (nombre == nullptr || (modo != 0 && modo != 1)) return Fallo(kAbrirImg, kSitioAbrirImg);
    // A FIFO would block the opening; a device is no container.
    if (!KSM_RegularOAusente(nombre)) return Fallo(kAbrirImg, kSitioAbrirImg);
    c.anadir = modo == 1;
    if (c.anadir) {
        // Read and write without O_APPEND: the commit rewrites one byte in place.
        c.creado = ::access(nombre, F_OK) != 0;
        const int fd = ::open(nombre, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        c.f = fd >= 0 ? ::fdopen(fd, "r+b") : nullptr;
        if (c.f == nullptr && fd >= 0) ::close(fd);
        if (c.f != nullptr) std::fseek(c.f, 0, SEEK_END);
        c.nombre = nombre;
    } else {
        c.f = std::fopen(nombre, "rbe");
    }
    if (c.f == nullptr) return Fallo(kAbrirImg, kSitioAbrirImg);
    if (c.anadir)
        EstadoLibreria().ultimo_fichero = nombre;
    else
        std::rewind(c.f);
    return 0;
}

short CerrarFichero_IMG(void) {
    Contenedor& c = ContenedorAbierto();
    c.datos.clear();
    c.datos.shrink_to_fit();
    c.datos_cargados = false;
    if (c.f == nullptr) return 0;
    const bool hecho = TerminarDocumento();
    const bool bien = std::fclose(c.f) == 0 && hecho;
    c.f = nullptr;
    return bien ? 0 : Fallo(kCerrarImg, kSitioCerrarImg);
}

short SeleccionarImagen_IMG(int offset) {
    if (ContenedorAbierto().f == nullptr || offset < 0 || fseeko(ContenedorAbierto().f, offset, SEEK_SET) != 0)
        return Fallo(kSeleccionarImg, kSitioSeleccionarImg);
    return 0;
}

short CargarDatosUsuario_IMG(void) {
    Contenedor& c = ContenedorAbierto();
    const int64_t pos = Posicion();
    auto fallar = [&](short sitio) {
        c.datos_cargados = false;
        c.datos.clear();
        if (pos >= 0) Volver(pos);
        return Fallo(kCargarDatosImg, sitio);
    };
    if (pos < 0) return fallar(kSitioPreambuloDatos);
    uint8_t pre[kc::kPreambulo];
    if (Leer(pre, sizeof pre) != sizeof pre) return fallar(kSitioPreambuloDatos);
    if (std::memcmp(pre, kc::kMarcaDatos, kc::kLargoMarcaDatos) != 0) return fallar(kSitioMarcaDatos);
    const int n = Leer16(pre, kc::kCampoLargoDatos) - kc::kExtraLargoDatos;
    if (n < 0) return fallar(kSitioLargoDatos);
    if (n > Restante()) return fallar(kSitioLeerDatos);
    try {
        c.datos.assign(static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        return fallar(kSitioLargoDatos);
    }
    if (Leer(c.datos.data(), c.datos.size()) != c.datos.size()) return fallar(kSitioLeerDatos);
    c.datos_cargados = true;
    return 0;
}

short CargarCabecera_IMG(void) {
    Contenedor& c = ContenedorAbierto();
    const int64_t pos = Posicion();
    auto fallar = [&](short sitio) {
        c.cabecera_cargada = false;
        if (pos >= 0) Volver(pos);
        return Fallo(kCargarCabImg, sitio);
    };
    uint8_t cab[kc::kCabecera];
    if (pos < 0 || Leer(cab, sizeof cab) != sizeof cab) return fallar(kSitioLeerCabecera);
    if (!EsMarcaRegistro(cab)) return fallar(kSitioMarcaCabecera);
    std::memcpy(c.leida, cab, sizeof cab);
    c.cabecera_cargada = true;
    return 0;
}

short ConsultarLongDatos_IMG(short* longitud) {
    if (!ContenedorAbierto().datos_cargados || longitud == nullptr) return Fallo(kLongDatosImg, kSitioLongDatos);
    *longitud = static_cast<short>(ContenedorAbierto().datos.size());
    return 0;
}

short ConsultarDatosUsuario_IMG(unsigned char* datos) {
    if (!ContenedorAbierto().datos_cargados || datos == nullptr) return Fallo(kDatosImg, kSitioConsultarDatos);
    if (!ContenedorAbierto().datos.empty())
        std::memcpy(datos, ContenedorAbierto().datos.data(), ContenedorAbierto().datos.size());
    return 0;
}

short ConsultarCabecera_IMG(VORNTIFF_Cabecera* cabecera) {
    if (!ContenedorAbierto().cabecera_cargada || cabecera == nullptr)
        return Fallo(kConsultarCabImg, kSitioConsultarCabecera);
    std::memcpy(cabecera->bytes, ContenedorAbierto().leida + kInicioCabecera, kLargoCabecera);
    return 0;
}

short ConsultarBitmap_IMG(unsigned char** bitmap) {
    Contenedor& c = ContenedorAbierto();
    if (!c.cabecera_cargada || c.f == nullptr || bitmap == nullptr)
        return Fallo(kConsultarBitmapImg, kSitioBitmapSinCabecera);
    const int64_t n = Leer32s(c.leida, kc::kCampoLongitud);
    if (n < 0 || n > kMaxBuffer) return Fallo(kConsultarBitmapImg, kSitioReservarBitmap);
    // A record cut short gets a buffer of what the file holds, filled with
    // it, and -130: the caller can tell it apart and keep those bytes.
    const int64_t resto = Restante();
    if (resto < 0) return Fallo(kConsultarBitmapImg, kSitioLeerBitmap);
    const bool corto = n > resto;
    uint8_t* buffer = Entregar(bitmap, static_cast<size_t>(corto ? resto : n), EstadoLibreria().buffer_img);
    if (buffer == nullptr) return Fallo(kConsultarBitmapImg, kSitioReservarBitmap);

    int bits = c.leida[kc::kCampoBits];
    if ((c.leida[kc::kCampoTipo] & kc::kMascaraCodigo) == kc::kCodigoJpeg) {
        InfoJpeg info;
        if (JpegCabeceraEnFichero(c.f, info)) bits = 8 * info.componentes;
    }
    EstadoLibreria().info[kBits] = bits;

    int64_t leidos = 0;
    const int64_t hay = corto ? resto : n;
    while (leidos < hay) {
        const size_t pieza = static_cast<size_t>(std::min<int64_t>(kPieza, hay - leidos));
        const size_t r = Leer(buffer + leidos, pieza);
        leidos += static_cast<int64_t>(r);
        if (r != pieza) break;
    }
    if (leidos != n) {
        Fallo(kConsultarBitmapImg, kSitioLeerBitmap);
        return kLongitudBitmapImg;
    }
    return 0;
}

short ConsultarTipo_IMG(unsigned char* tipo) {
    if (tipo != nullptr) *tipo = ContenedorAbierto().leida[kc::kCampoTipo] & kc::kMascaraCodigo;
    return 0;
}

short GenerarCabeceraUsuario_IMG(short longitud) {
    uint8_t* u = ContenedorAbierto().usuario;
    std::memset(u, 0, kc::kPreambulo);
    std::memcpy(u, kc::kMarcaDatos, kc::kLargoMarcaDatos);
    Poner16(u, kc::kCampoLargoDatos, longitud + kc::kExtraLargoDatos);
    return 0;
}

short GenerarCabecera_IMG(VORNTIFF_Cabecera cabecera) {
    uint8_t* e = ContenedorAbierto().escritura;
    std::memcpy(e + kInicioCabecera, cabecera.bytes, kLargoCabecera);
    std::memcpy(e, kc::kMarcaRegistro, kc::kLargoMarcaRegistro);
    e[kc::kLargoMarcaRegistro] = 0;
    return 0;
}

short GrabarDatosUsuario_IMG(const unsigned char* datos) {
    Contenedor& c = ContenedorAbierto();
    // A new document: the one before it is committed first.
    if (c.f == nullptr || !c.anadir || !TerminarDocumento() || !TomarParaEscribir() ||
        fseeko(c.f, 0, SEEK_END) != 0)
        return Fallo(kGrabarDatosImg, kSitioEscribirPreambulo);
    const int n = Leer16(c.usuario, kc::kCampoLargoDatos) - kc::kExtraLargoDatos;
    if (n > 0 && datos == nullptr) return Fallo(kGrabarDatosImg, kSitioEscribirDatos);
    c.pendiente = ftello(c.f);
    uint8_t pre[kc::kPreambulo];
    std::memcpy(pre, c.usuario, sizeof pre);
    pre[0] = 0;  // committed by TerminarDocumento
    if (std::fwrite(pre, 1, kc::kPreambulo, c.f) != size_t(kc::kPreambulo) || std::fflush(c.f) != 0) {
        AbandonarDocumento();
        return Fallo(kGrabarDatosImg, kSitioEscribirPreambulo);
    }
    if (n > 0 && (std::fwrite(datos, 1, size_t(n), c.f) != size_t(n) || std::fflush(c.f) != 0)) {
        AbandonarDocumento();
        return Fallo(kGrabarDatosImg, kSitioEscribirDatos);
    }
    return 0;
}

short GrabarCabecera_IMG(void) {
    Contenedor& c = ContenedorAbierto();
    c.cabecera_grabada = false;
    if (c.f == nullptr || !c.anadir || !TomarParaEscribir() || fseeko(c.f, 0, SEEK_END) != 0)
        return Fallo(kGrabarCabImg, kSitioEscribirCabecera);
    const int64_t pos = ftello(c.f);
    if (pos < 0 || pos > INT32_MAX) return Fallo(kGrabarCabImg, kSitioEscribirCabecera);
    c.inicio_registro = pos;
    uint8_t* e = c.escritura;
    Poner32(e, kc::kCampoPosicion, pos);
    if (e[kc::kCampoBits] > 1) e[kc::kCampoTipo] = kc::kCodigoJpeg;
    if (std::fwrite(e, 1, kc::kCabecera, c.f) != size_t(kc::kCabecera) || std::fflush(c.f) != 0) {
        AbandonarDocumento();
        return Fallo(kGrabarCabImg, kSitioEscribirCabecera);
    }
    c.cabecera_grabada = true;
    c.ultimo_offset = pos;
    return 0;
}

short GrabarBitmap_IMG(const unsigned char* bitmap) {
    Contenedor& c = ContenedorAbierto();
    const uint8_t* e = c.escritura;
    const int64_t n = Leer32s(e, kc::kCampoLongitud);
    if (c.f == nullptr || !c.bloqueado || c.fallido || n < 0 || (n > 0 && bitmap == nullptr))
        return Fallo(kGrabarBitmapImg, kSitioEscribirBitmap);
    if (!EscribirPiezas(bitmap, n) || std::fflush(c.f) != 0) {
        AbandonarDocumento();
        return Fallo(kGrabarBitmapImg, kSitioEscribirBitmap);
    }
    const int dpi = Leer16(e, kc::kCampoDpi);
    PonerInfo(Leer16(e, kc::kCampoAncho), Leer16(e, kc::kCampoAlto), dpi, dpi);
    return 0;
}

short ConsultarOffset_IMG(int* offset) {
    if (!ContenedorAbierto().cabecera_grabada || offset == nullptr) return Fallo(kOffsetImg, kSitioConsultarOffset);
    *offset = static_cast<int>(ContenedorAbierto().ultimo_offset);
    return 0;
}

}  // extern "C"
