// TKSM_Imagen_COMImpl.cpp: operations of the image component.
#include "TKSM_Imagen_COMImpl.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "KSM_CodigosComponente.h"
#include "KSM_EnvolturaError.h"
#include "KSM_ErrorComponente.h"
#include "KSM_Imagen.h"

// The get and put operations pass handles, pixel addresses and DIB blocks as long values, so a
// pointer has to fit in a long without loss.
static_assert(sizeof(long) == sizeof(void*), "image handles are addresses held in a long");

namespace {

// The name goes to the handler, and the ProgID and interface ID go into the published error
// information.
const KSM_IdentidadComponente kId{"KSM_Imagen_COM", PROGID_KSM_Imagen_COM, IID_IKSM_Imagen_COM};

const char* const kSinImagen = "KSM_Imagen_COM: el componente no contiene ninguna imagen";
const char* const kSalidaNula = "KSM_Imagen_COM: parámetro de salida nulo";
const char* const kProfundidadBitmap = "Error profundidad del bitmap distinta de (1,8,24)";
const char* const kProfundidadCrear = "Crear(): Profundidad de color no válida";

// Reads a 32-bit little-endian field, as DIB headers store them: the bytes 01 00 00 00 give 1.
int32_t Leer32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
int Leer16(const uint8_t* p) { return static_cast<int>(static_cast<uint16_t>(p[0] | p[1] << 8)); }

// Crear receives long values, and each must fit the int parameters of the image constructors.
bool EnRangoInt(long v) { return v >= INT_MIN && v <= INT_MAX; }

// This is the shared body of the read-only properties. A null output pointer throws kSalidaNula,
// and any throw from valor, such as a missing image, returns codigo through the wrapper.
template <class Valor>
HRESULT Leer(long* salida, Valor&& valor, HRESULT codigo, IUnknown* gestor) {
    return KSM_Envolver(kId, gestor, codigo, [&] {
        if (salida == nullptr) throw KSM_ErrorComponente(kSalidaNula);
        *salida = valor();
    });
}

// A new image from the packed DIB at p: header checked, pixels and
// header-and-table copied, rows reversed when the DIB is top-down.
std::unique_ptr<KSM_Imagen> ImagenDeDIB(const uint8_t* p) {
    // These are the BITMAPINFOHEADER offsets: width at 4, height at 8, bit count at 14,
    // compression at 16, horizontal pixels per metre at 24 and colours used at 32.
    const int32_t ancho = Leer32(p + 4);
    const int32_t alto_dib = Leer32(p + 8);
    const int bits = Leer16(p + 14);
    const int32_t compresion = Leer32(p + 16);
    const int32_t ppm_x = Leer32(p + 24);
    const int32_t colores = Leer32(p + 32);

    const int tam_bmi = KSM_Bitmap::TamanoBMI(bits);
    if (tam_bmi == 0) throw KSM_ErrorComponente(kProfundidadBitmap);
    if (compresion != 0) throw KSM_ErrorComponente("DIB: compresión no soportada");
    // A colours-used value of 0 means the full table for the depth. Apart from 0, only 2 is
    // accepted for 1 bit and 256 for 8 bits, and a 24-bit DIB must have no table.
    const bool tabla_valida = (bits == 1 && (colores == 0 || colores == 2)) ||
                              (bits == 8 && (colores == 0 || colores == 256)) || (bits == 24 && colores == 0);
    if (!tabla_valida) throw KSM_ErrorComponente("DIB: tabla de colores no válida para su profundidad");
    if (ancho <= 0) throw KSM_ErrorComponente("DIB: anchura no válida");
    // INT32_MIN has no positive counterpart, so it is rejected before the sign is dropped.
    if (alto_dib == INT32_MIN) throw KSM_ErrorComponente("DIB: altura no válida");
    const int32_t alto = alto_dib < 0 ? -alto_dib : alto_dib;
    const int64_t bpf = KSM_Bitmap::CalcularBytesPorFila(ancho, bits);
    // Keeps alto times bpf within int32. With alto 1000, for example, a row may hold at most
    // 2147483 bytes.
    if (bpf < 0 || (alto > 0 && bpf > INT32_MAX / alto))
        throw KSM_ErrorComponente("DIB: tamaño de imagen no válido");

    // Converts pixels per metre to dots per inch, with the fraction cut off: 11820 gives 300.
    const int dpi = static_cast<int>(ppm_x / 39.4);
    std::unique_ptr<KSM_Imagen> img;
    switch (bits) {
        case 1: img = std::make_unique<KSM_Imagen>(ancho, alto, 0, dpi, 0); break;
        case 8: img = std::make_unique<KSM_ImagenGris>(ancho, alto, dpi, 0); break;
        default: img = std::make_unique<KSM_ImagenColor>(ancho, alto, dpi, 0); break;
    }
    KSM_Bitmap* bm = img->bitmap;
    // The pixels start right after the header and colour table. The byte count comes from the new
    // bitmap's own rows and row size.
    std::memcpy(bm->datos, p + tam_bmi, static_cast<size_t>(bm->alto) * static_cast<size_t>(bm->bytes_por_fila));
    std::memcpy(bm->bmi, p, static_cast<size_t>(tam_bmi));
    // The copied header still holds the DIB's own height. A negative height marks a top-down DIB,
    // so the field is set to the positive value before ReflejoHorizontal runs.
    if (bm->LeerCampo32(8) < 0) {
        bm->EscribirCampo32(8, alto);
        img->ReflejoHorizontal();
    }
    return img;
}

}  // namespace

// The handler pointer is left alone, because it was never counted.
TKSM_Imagen_COMImpl::~TKSM_Imagen_COMImpl() {
    SoltarImagen();
    LiberarDIB();
}

// An image without its header block also counts as no image, because get_DIB copies that block.
KSM_Imagen& TKSM_Imagen_COMImpl::ImagenRequerida() const {
    if (imagen_ == nullptr || !imagen_->TieneBitmap() || imagen_->bmi == nullptr)
        throw KSM_ErrorComponente(kSinImagen);
    return *imagen_;
}

// The member is cleared before the delete, so imagen_ never refers to freed memory.
void TKSM_Imagen_COMImpl::SoltarImagen() {
    KSM_Imagen* anterior = imagen_;
    imagen_ = nullptr;
    delete anterior;  // through its virtual destructor, whichever library made it
}

// Runs before each new block and at destruction, so a DIB pointer handed out stays valid only
// until the next get_DIB.
void TKSM_Imagen_COMImpl::LiberarDIB() {
    std::free(dib_);
    dib_ = nullptr;
}

// Needs no image: when there is none, the handle read is 0.
HRESULT TKSM_Imagen_COMImpl::get_Imagen(long* imagen) {
    return Leer(imagen, [&] { return reinterpret_cast<long>(imagen_); }, KSM_E_OPERACION, gestor_);
}

// The component takes ownership of the given handle and deletes the previous image. Passing 0
// leaves the component without an image.
HRESULT TKSM_Imagen_COMImpl::put_Imagen(long imagen) {
    return KSM_Envolver(kId, gestor_, KSM_E_ESCRIBIR_IMAGEN, [&] {
        auto* nueva = reinterpret_cast<KSM_Imagen*>(imagen);
        if (nueva == imagen_) return;  // the same handle: nothing to hand over
        SoltarImagen();
        imagen_ = nueva;
    });
}

HRESULT TKSM_Imagen_COMImpl::get_Ancho(long* ancho) {
    return Leer(ancho, [&] { return static_cast<long>(ImagenRequerida().Ancho()); }, KSM_E_OPERACION, gestor_);
}

HRESULT TKSM_Imagen_COMImpl::get_Alto(long* alto) {
    return Leer(alto, [&] { return static_cast<long>(ImagenRequerida().Alto()); }, KSM_E_OPERACION, gestor_);
}

HRESULT TKSM_Imagen_COMImpl::get_Bitmap(long* bitmap) {
    return Leer(bitmap, [&] { return reinterpret_cast<long>(ImagenRequerida().datos); }, KSM_E_OPERACION,
                gestor_);
}

HRESULT TKSM_Imagen_COMImpl::get_BitsPorPixel(long* bits) {
    return Leer(bits, [&] { return static_cast<long>(ImagenRequerida().BitsPorPixel()); }, KSM_E_OPERACION,
                gestor_);
}

HRESULT TKSM_Imagen_COMImpl::get_DPI(long* dpi) {
    return Leer(dpi, [&] { return static_cast<long>(ImagenRequerida().DPI()); }, KSM_E_OPERACION, gestor_);
}

// The held image is released first, so any failure below leaves the component empty. A bad depth
// returns KSM_E_PROFUNDIDAD without calling the handler.
HRESULT TKSM_Imagen_COMImpl::Crear(long Ancho, long Alto, long dpis, long bits_por_pixel) {
    return KSM_Envolver(kId, gestor_, KSM_E_CREAR, [&] {
        SoltarImagen();
        if (bits_por_pixel != 1 && bits_por_pixel != 8)
            throw KSM_ErrorComponente(kProfundidadCrear, KSM_E_PROFUNDIDAD, false);
        if (!EnRangoInt(Ancho) || !EnRangoInt(Alto)) throw KSM_ErrorComponente("Crear(): Tamaño de imagen no válido");
        if (!EnRangoInt(dpis)) throw KSM_ErrorComponente("Crear(): Resolución no válida");
        const int ancho = static_cast<int>(Ancho), alto = static_cast<int>(Alto), dpi = static_cast<int>(dpis);
        if (bits_por_pixel == 1)
            imagen_ = new KSM_Imagen(ancho, alto, 0, dpi, 0);
        else
            imagen_ = new KSM_ImagenGris(ancho, alto, dpi, 0);
    });
}

// The pointer is stored without AddRef.
HRESULT TKSM_Imagen_COMImpl::put_GestorError(IUnknown* gestor) {
    return KSM_EnvolverReducido(kId, KSM_E_OPERACION, [&] { gestor_ = gestor; });
}

// A null output pointer only frees the previous block and returns S_OK.
HRESULT TKSM_Imagen_COMImpl::get_DIB(long* dib) {
    return KSM_EnvolverReducido(kId, DISP_E_EXCEPTION, [&] {
        LiberarDIB();
        if (dib == nullptr) return;
        const KSM_Imagen& img = ImagenRequerida();
        const int bits = img.BitsPorPixel();
        const int tam_bmi = KSM_Bitmap::TamanoBMI(bits);
        if (tam_bmi == 0) throw KSM_ErrorComponente(kProfundidadBitmap);
        const KSM_Bitmap* bm = img.bitmap;
        // The header block is as large as the depth the buffer was built with.
        if (KSM_Bitmap::CalcularBytesPorFila(bm->ancho, bits) != bm->bytes_por_fila || bm->alto < 0)
            throw KSM_ErrorComponente("KSM_Imagen_COM: la cabecera del bitmap no corresponde a sus datos");
        // The block has the same layout that put_DIB reads: tam_bmi bytes of header and table,
        // then alto rows of bytes_por_fila bytes.
        const size_t tam_pixeles = static_cast<size_t>(bm->alto) * static_cast<size_t>(bm->bytes_por_fila);
        auto* bloque = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(tam_bmi) + tam_pixeles));
        if (bloque == nullptr) throw KSM_ErrorComponente("KSM_Imagen_COM: no hay memoria para el DIB");
        std::memcpy(bloque, bm->bmi, static_cast<size_t>(tam_bmi));
        if (tam_pixeles > 0) std::memcpy(bloque + tam_bmi, bm->datos, tam_pixeles);
        dib_ = bloque;
        *dib = reinterpret_cast<long>(bloque);
    });
}

// A dib of 0 leaves the component with no image. A rejected DIB still drops the held image, and
// the failure returns DISP_E_EXCEPTION without a handler call.
HRESULT TKSM_Imagen_COMImpl::put_DIB(long dib) {
    return KSM_EnvolverReducido(kId, DISP_E_EXCEPTION, [&] {
        // Built before the held image goes, so a DIB inside the held image's
        // own memory is read while it is still alive.
        std::unique_ptr<KSM_Imagen> nueva;
        try {
            if (dib != 0) nueva = ImagenDeDIB(reinterpret_cast<const uint8_t*>(dib));
        } catch (...) {
            SoltarImagen();
            throw;
        }
        SoltarImagen();
        imagen_ = nueva.release();
    });
}

// A null handler is passed, so a failure here is only published as error information.
HRESULT TKSM_Imagen_COMImpl::get_DPIX(long* dpi_x) {
    return Leer(dpi_x, [&] { return static_cast<long>(ImagenRequerida().DPIX()); }, DISP_E_EXCEPTION, nullptr);
}

HRESULT TKSM_Imagen_COMImpl::get_DPIY(long* dpi_y) {
    return Leer(dpi_y, [&] { return static_cast<long>(ImagenRequerida().DPIY()); }, DISP_E_EXCEPTION, nullptr);
}
