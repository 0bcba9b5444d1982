// VT_Img: the container functions (*_IMG). Records are moved as stored;
// nothing is decoded. Lengths read from the file are checked against the
// file before any buffer is allocated.
#include "VT_Img.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "VT_Jpeg.h"

namespace vt {

namespace kc = ksm_contenedor;

namespace {

constexpr char kMarcaAntigua[] = "DARE_DAVERUV";

// Current position of the open container, or -1.
int64_t Posicion() { return C().f != nullptr ? ftello(C().f) : -1; }

bool Volver(int64_t pos) { return pos >= 0 && fseeko(C().f, pos, SEEK_SET) == 0; }

// Reads n bytes; the count read.
size_t Leer(void* destino, size_t n) { return std::fread(destino, 1, n, C().f); }

// Writes n bytes in pieces; true when all were written.
bool EscribirPiezas(const uint8_t* datos, int64_t n) {
    for (int64_t hecho = 0; hecho < n;) {
        const size_t pieza = static_cast<size_t>(std::min<int64_t>(kPieza, n - hecho));
        if (std::fwrite(datos + hecho, 1, pieza, C().f) != pieza) return false;
        hecho += pieza;
    }
    return true;
}

// Bytes between the current position and the end of the file, or -1.
int64_t Restante() {
    const int64_t pos = Posicion();
    const int64_t largo = LongitudFichero(C().f);
    return pos < 0 || largo < pos ? -1 : largo - pos;
}

}  // namespace

Contenedor& C() {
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
    Contenedor& c = C();
    if (c.f != nullptr) {  // an earlier file is closed, not leaked
        std::fclose(c.f);
        c.f = nullptr;
    }
    c.datos.clear();
    c.datos_cargados = c.cabecera_cargada = c.cabecera_grabada = false;
    if (nombre == nullptr || (modo != 0 && modo != 1)) return Fallo(kAbrirImg, 219);
    c.anadir = modo == 1;
    c.f = std::fopen(nombre, c.anadir ? "abe" : "rbe");
    if (c.f == nullptr) return Fallo(kAbrirImg, 219);
    if (c.anadir)
        E().ultimo_fichero = nombre;
    else
        std::rewind(c.f);
    return 0;
}

short CerrarFichero_IMG(void) {
    Contenedor& c = C();
    c.datos.clear();
    c.datos.shrink_to_fit();
    c.datos_cargados = false;
    if (c.f == nullptr) return 0;
    const bool bien = std::fclose(c.f) == 0;
    c.f = nullptr;
    return bien ? 0 : Fallo(kCerrarImg, 272);
}

short SeleccionarImagen_IMG(int offset) {
    if (C().f == nullptr || offset < 0 || fseeko(C().f, offset, SEEK_SET) != 0) return Fallo(kSeleccionarImg, 307);
    return 0;
}

short CargarDatosUsuario_IMG(void) {
    Contenedor& c = C();
    const int64_t pos = Posicion();
    auto fallar = [&](short sitio) {
        c.datos_cargados = false;
        c.datos.clear();
        if (pos >= 0) Volver(pos);
        return Fallo(kCargarDatosImg, sitio);
    };
    if (pos < 0) return fallar(353);
    uint8_t pre[kc::kPreambulo];
    if (Leer(pre, sizeof pre) != sizeof pre) return fallar(353);
    if (std::memcmp(pre, kc::kMarcaDatos, kc::kLargoMarcaDatos) != 0) return fallar(364);
    const int n = Leer16(pre, kc::kCampoLargoDatos) - kc::kExtraLargoDatos;
    if (n < 0) return fallar(383);
    if (n > Restante()) return fallar(395);
    try {
        c.datos.assign(static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        return fallar(383);
    }
    if (Leer(c.datos.data(), c.datos.size()) != c.datos.size()) return fallar(395);
    c.datos_cargados = true;
    return 0;
}

short CargarCabecera_IMG(void) {
    Contenedor& c = C();
    const int64_t pos = Posicion();
    auto fallar = [&](short sitio) {
        c.cabecera_cargada = false;
        if (pos >= 0) Volver(pos);
        return Fallo(kCargarCabImg, sitio);
    };
    uint8_t cab[kc::kCabecera];
    if (pos < 0 || Leer(cab, sizeof cab) != sizeof cab) return fallar(446);
    if (!EsMarcaRegistro(cab)) return fallar(460);
    std::memcpy(c.leida, cab, sizeof cab);
    c.cabecera_cargada = true;
    return 0;
}

short ConsultarLongDatos_IMG(short* longitud) {
    if (!C().datos_cargados || longitud == nullptr) return Fallo(kLongDatosImg, 508);
    *longitud = static_cast<short>(C().datos.size());
    return 0;
}

short ConsultarDatosUsuario_IMG(unsigned char* datos) {
    if (!C().datos_cargados || datos == nullptr) return Fallo(kDatosImg, 549);
    if (!C().datos.empty()) std::memcpy(datos, C().datos.data(), C().datos.size());
    return 0;
}

short ConsultarCabecera_IMG(VORNTIFF_Cabecera* cabecera) {
    if (!C().cabecera_cargada || cabecera == nullptr) return Fallo(kConsultarCabImg, 590);
    std::memcpy(cabecera->bytes, C().leida + kInicioCabecera, kLargoCabecera);
    return 0;
}

short ConsultarBitmap_IMG(unsigned char** bitmap) {
    Contenedor& c = C();
    if (!c.cabecera_cargada || c.f == nullptr || bitmap == nullptr) return Fallo(kConsultarBitmapImg, 752);
    const int64_t n = Leer32s(c.leida, kc::kCampoLongitud);
    if (n < 0 || n > kMaxBuffer) return Fallo(kConsultarBitmapImg, 676);
    if (n > Restante()) {  // cut short: told apart, nothing allocated
        Fallo(kConsultarBitmapImg, 731);
        return kLongitudBitmapImg;
    }
    uint8_t* buffer = Entregar(bitmap, static_cast<size_t>(n), E().buffer_img);
    if (buffer == nullptr) return Fallo(kConsultarBitmapImg, 676);

    int bits = c.leida[kc::kCampoBits];
    if ((c.leida[kc::kCampoTipo] & kc::kMascaraCodigo) == kc::kCodigoJpeg) {
        InfoJpeg info;
        if (JpegCabeceraEnFichero(c.f, info)) bits = 8 * info.componentes;
    }
    E().info[kBits] = bits;

    int64_t leidos = 0;
    while (leidos < n) {
        const size_t pieza = static_cast<size_t>(std::min<int64_t>(kPieza, n - leidos));
        const size_t r = Leer(buffer + leidos, pieza);
        leidos += static_cast<int64_t>(r);
        if (r != pieza) break;
    }
    if (leidos != n) {
        Fallo(kConsultarBitmapImg, 731);
        return kLongitudBitmapImg;
    }
    return 0;
}

short ConsultarTipo_IMG(unsigned char* tipo) {
    if (tipo != nullptr) *tipo = C().leida[kc::kCampoTipo] & kc::kMascaraCodigo;
    return 0;
}

short GenerarCabeceraUsuario_IMG(short longitud) {
    uint8_t* u = C().usuario;
    std::memset(u, 0, kc::kPreambulo);
    std::memcpy(u, kc::kMarcaDatos, kc::kLargoMarcaDatos);
    Poner16(u, kc::kCampoLargoDatos, longitud + kc::kExtraLargoDatos);
    return 0;
}

short GenerarCabecera_IMG(VORNTIFF_Cabecera cabecera) {
    uint8_t* e = C().escritura;
    std::memcpy(e + kInicioCabecera, cabecera.bytes, kLargoCabecera);
    std::memcpy(e, kc::kMarcaRegistro, kc::kLargoMarcaRegistro);
    e[kc::kLargoMarcaRegistro] = 0;
    return 0;
}

short GrabarDatosUsuario_IMG(const unsigned char* datos) {
    Contenedor& c = C();
    if (c.f == nullptr || std::fwrite(c.usuario, 1, kc::kPreambulo, c.f) != size_t(kc::kPreambulo))
        return Fallo(kGrabarDatosImg, 870);
    const int n = Leer16(c.usuario, kc::kCampoLargoDatos) - kc::kExtraLargoDatos;
    if (n > 0 && (datos == nullptr || std::fwrite(datos, 1, size_t(n), c.f) != size_t(n)))
        return Fallo(kGrabarDatosImg, 879);
    return 0;
}

short GrabarCabecera_IMG(void) {
    Contenedor& c = C();
    c.cabecera_grabada = false;
    if (c.f == nullptr || fseeko(c.f, 0, SEEK_END) != 0) return Fallo(kGrabarCabImg, 929);
    const int64_t pos = ftello(c.f);
    if (pos < 0 || pos > INT32_MAX) return Fallo(kGrabarCabImg, 929);
    uint8_t* e = c.escritura;
    Poner32(e, kc::kCampoPosicion, pos);
    if (e[kc::kCampoBits] > 1) e[kc::kCampoTipo] = kc::kCodigoJpeg;
    if (std::fwrite(e, 1, kc::kCabecera, c.f) != size_t(kc::kCabecera)) return Fallo(kGrabarCabImg, 929);
    c.cabecera_grabada = true;
    c.ultimo_offset = pos;
    return 0;
}

short GrabarBitmap_IMG(const unsigned char* bitmap) {
    Contenedor& c = C();
    const uint8_t* e = c.escritura;
    const int64_t n = Leer32s(e, kc::kCampoLongitud);
    if (c.f == nullptr || n < 0 || (n > 0 && bitmap == nullptr) || !EscribirPiezas(bitmap, n))
        return Fallo(kGrabarBitmapImg, 993);
    const int dpi = Leer16(e, kc::kCampoDpi);
    PonerInfo(Leer16(e, kc::kCampoAncho), Leer16(e, kc::kCampoAlto), dpi, dpi);
    return 0;
}

short ConsultarOffset_IMG(int* offset) {
    if (!C().cabecera_grabada || offset == nullptr) return Fallo(kOffsetImg, 1045);
    *offset = static_cast<int>(C().ultimo_offset);
    return 0;
}

}  // extern "C"
