// KSM_Bitmap: allocation, DIB header and colour tables, references.
#include "KSM_Bitmap.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "KSM_Excepcion.h"
#include "KSM_Memoria.h"

namespace {

const char* const kObjeto = "KSM_Bitmap";
const char* const kCtor = "KSM_Bitmap(int,int,int,int,int)";
const char* const kCopia = "KSM_Bitmap(const KSM_Bitmap)";

// Largest pixel block accepted: its size must fit the header's 32-bit field.
constexpr int64_t kMaxBloque = std::numeric_limits<int32_t>::max();

// Writes little-endian whatever the host byte order, as the DIB header needs.
void Escribir32(uint8_t* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

void Escribir16(uint8_t* p, int16_t v) {
    uint16_t u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
}

}  // namespace

// Size of the header plus colour table: 40 header bytes plus 2 entries of 4 for 1 bit (48), plus
// 256 entries for 8 bits (1064), and no table for 24 bits. 0 marks an unsupported depth.
int KSM_Bitmap::TamanoBMI(int bits) {
    switch (bits) {
        case 1: return 48;
        case 8: return 1064;
        case 24: return 40;
        default: return 0;
    }
}

// Rows are padded to 4 bytes. At 1 bit, a width of 1700 gives 1728 bits, 216 bytes; at 8 bits,
// 1701 gives 1704; at 24 bits, 1701 gives 5103, rounded up to 5104. Any other depth, or a row past
// the 32-bit limit, gives -1.
int64_t KSM_Bitmap::CalcularBytesPorFila(int64_t ancho, int bits) {
    int64_t b;
    switch (bits) {
        case 1: b = ((ancho + 31) & ~int64_t{31}) / 8; break;
        case 8: b = (ancho + 3) & ~int64_t{3}; break;
        case 24: b = (3 * ancho + 3) & ~int64_t{3}; break;
        default: return -1;
    }
    return (b < 0 || b > kMaxBloque) ? -1 : b;
}

int32_t KSM_Bitmap::PixelesPorMetro(int dpi) {
    // Resolutions past what the 32-bit field holds saturate.
    const double ppm = dpi * 39.4;
    // 200 dpi gives 7880 pixels per metre.
    if (ppm >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (ppm <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(ppm);
}

KSM_Bitmap::KSM_Bitmap(int ancho_, int alto_, int dpi_, int bits, int dpi_y_)
    : KSM_Bitmap(ancho_, alto_, dpi_, bits, dpi_y_, nullptr) {}

KSM_Bitmap::KSM_Bitmap(int ancho_, int alto_, int dpi_, int bits, int dpi_y_, PorEscribir por_escribir)
    : KSM_Bitmap(ancho_, alto_, dpi_, bits, dpi_y_, &por_escribir) {}

KSM_Bitmap::KSM_Bitmap(int ancho_, int alto_, int dpi_, int bits, int dpi_y_, const PorEscribir* por_escribir)
    : ancho(ancho_), alto(alto_), bytes_por_fila(0), dpi(dpi_), datos(nullptr), bmi(nullptr),
      cabecera(nullptr), filas(nullptr), referencias(0), dpi_x(dpi_), dpi_y(dpi_y_ != 0 ? dpi_y_ : dpi_) {
    if (bits != 1 && bits != 8 && bits != 24)
        throw KSM_Excepcion(kObjeto, kCtor, "Profundidad solo puede ser 1 , 8 o 24");

    // A negative width goes straight to -1. The division test keeps bpf times alto within
    // kMaxBloque without multiplying, and a height of 0 skips that test.
    int64_t bpf = ancho < 0 ? -1 : CalcularBytesPorFila(ancho, bits);
    if (bpf < 0 || alto < 0 || (alto > 0 && bpf > kMaxBloque / alto))
        throw KSM_Excepcion(kObjeto, kCtor, "Tamaño de imagen no válido");
    bytes_por_fila = static_cast<int32_t>(bpf);
    const size_t tam_datos = static_cast<size_t>(bpf) * static_cast<size_t>(alto);

    const int tam_bmi = TamanoBMI(bits);
    // The header is allocated before the pixel block; if a later step fails, Liberar frees
    // whatever was already made.
    bmi = static_cast<uint8_t*>(std::calloc(tam_bmi, 1));
    if (bmi == nullptr) throw KSM_Excepcion(kObjeto, kCtor, "No hay memoria para crear el BMI");
    cabecera = bmi;
    Escribir32(bmi + 0, 40);
    Escribir32(bmi + 4, ancho);
    Escribir32(bmi + 8, alto);

    // Cleared so that padding bits and bytes are always zero; a block a
    // decoder is about to write gets only its row padding set.
    datos = static_cast<uint8_t*>(KSM_ReservarPixeles(tam_datos, por_escribir == nullptr));
    if (datos == nullptr) {
        Liberar();
        throw KSM_Excepcion(kObjeto, kCtor, "No hay memoria para crear el bitmap");
    }

    Escribir16(bmi + 12, 1);
    Escribir16(bmi + 14, static_cast<int16_t>(bits));
    Escribir32(bmi + 16, 0);
    Escribir32(bmi + 20, static_cast<int32_t>(tam_datos));
    Escribir32(bmi + 24, PixelesPorMetro(dpi));
    Escribir32(bmi + 28, PixelesPorMetro(dpi_y));
    // For 1 bit, colours used and colours important are both 2; other depths leave these fields at
    // 0.
    Escribir32(bmi + 32, bits == 1 ? 2 : 0);
    Escribir32(bmi + 36, bits == 1 ? 2 : 0);
    if (bits == 1) {
        uint8_t* t = bmi + 40;
        t[0] = t[1] = t[2] = 255;  // index 0 white
        t[3] = 0;
        t[4] = t[5] = t[6] = t[7] = 0;  // index 1 black
    } else if (bits == 8) {
        for (int i = 0; i < 256; ++i) {
            uint8_t* t = bmi + 40 + 4 * i;
            t[0] = t[1] = t[2] = static_cast<uint8_t>(i);
            t[3] = 0;
        }
    }

    // At least one pointer is allocated, so a zero-height image still gets a row table. Row y
    // starts y times bytes_por_fila into the block, with row 0 first.
    filas = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * (alto > 0 ? alto : 1)));
    if (filas == nullptr) {
        Liberar();
        throw KSM_Excepcion(kObjeto, kCtor, "No hay memoria para crear las filas");
    }
    for (int y = 0; y < alto; ++y) filas[y] = datos + static_cast<size_t>(y) * bytes_por_fila;
    // With por_escribir the block is not cleared, so each row's padding is set to relleno here,
    // unless relleno_aparte is set.
    if (por_escribir != nullptr && !por_escribir->relleno_aparte) {
        // A 1-bit row's last pixel byte is cleared with the padding: decoders
        // write only its pixel bits, and the padding bits stay zero.
        const int64_t util = bits == 1 ? int64_t{ancho} / 8 : int64_t{ancho} * (bits / 8);
        // For a width of 1700 at 1 bit, util is 212, so bytes 212 to 215 are set; byte 212 holds
        // the last 4 pixels.
        for (int y = 0; y < alto; ++y)
            std::memset(filas[y] + util, por_escribir->relleno, static_cast<size_t>(bytes_por_fila - util));
    }
}

KSM_Bitmap::KSM_Bitmap(const KSM_Bitmap& otro)
    : ancho(otro.ancho), alto(otro.alto), bytes_por_fila(otro.bytes_por_fila), dpi(otro.dpi),
      datos(nullptr), bmi(nullptr), cabecera(nullptr), filas(nullptr), referencias(0),
      dpi_x(otro.dpi_x), dpi_y(otro.dpi_y) {
    // The copy's header size follows the source's depth; with no source header, or an unknown
    // depth, 40 bytes are allocated.
    int tam_bmi = otro.bmi ? TamanoBMI(otro.BitsCabecera()) : 0;
    if (tam_bmi == 0) tam_bmi = 40;
    bmi = static_cast<uint8_t*>(std::calloc(tam_bmi, 1));
    if (bmi == nullptr) throw KSM_Excepcion(kObjeto, kCopia, "No hay espacio para el BMI");
    cabecera = bmi;
    if (otro.bmi) std::memcpy(bmi, otro.bmi, tam_bmi);

    const size_t tam_datos =
        otro.datos ? static_cast<size_t>(bytes_por_fila) * static_cast<size_t>(alto) : 0;
    // The block is not cleared, since the copy below overwrites all of it. A source without pixels
    // gives an empty block and alto 0.
    datos = static_cast<uint8_t*>(KSM_ReservarPixeles(tam_datos, false));
    if (datos == nullptr) {
        Liberar();
        throw KSM_Excepcion(kObjeto, kCopia, "No hay espacio para el Bitmap");
    }
    if (tam_datos > 0) std::memcpy(datos, otro.datos, tam_datos);
    if (otro.datos == nullptr) alto = 0;

    filas = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * (alto > 0 ? alto : 1)));
    if (filas == nullptr) {
        Liberar();
        throw KSM_Excepcion(kObjeto, kCopia, "No hay espacio para las filas");
    }
    for (int y = 0; y < alto; ++y) filas[y] = datos + static_cast<size_t>(y) * bytes_por_fila;
}

// Pointers are nulled after freeing, so a later call frees nothing a second time.
void KSM_Bitmap::Liberar() {
    std::free(datos);
    std::free(bmi);
    std::free(filas);
    datos = nullptr;
    bmi = nullptr;
    cabecera = nullptr;
    filas = nullptr;
    referencias = 0;
}

KSM_Bitmap::~KSM_Bitmap() { Liberar(); }

// Deletes a bitmap only when no references are left; with any left it throws and the bitmap stays.
void KSM_Bitmap::Destruir(KSM_Bitmap* b) {
    if (b == nullptr) return;
    if (b->referencias != 0)
        throw KSM_Excepcion(kObjeto, "~KSM_Bitmap()",
                            "Se destruye un bitmap que está siendo referenciado por mas objetos.");
    delete b;
}

KSM_Bitmap* KSM_Bitmap::AnadirReferencia() {
    ++referencias;
    return this;
}

// The count never goes below zero; the method returns the count left.
int KSM_Bitmap::QuitarReferencia() {
    if (referencias > 0) --referencias;
    return referencias;
}

// Only 8-bit headers get a palette, and each array needs 256 entries. Each 16-bit component keeps
// its high byte (0xFFFF gives 255, 0x8000 gives 128), stored in blue, green, red order.
void KSM_Bitmap::PonerPaleta(const int16_t* rojo, const int16_t* verde, const int16_t* azul) {
    if (bmi == nullptr || BitsCabecera() != 8) return;
    for (int i = 0; i < 256; ++i) {
        uint8_t* t = bmi + 40 + 4 * i;
        t[0] = static_cast<uint8_t>(static_cast<uint16_t>(azul[i]) >> 8);
        t[1] = static_cast<uint8_t>(static_cast<uint16_t>(verde[i]) >> 8);
        t[2] = static_cast<uint8_t>(static_cast<uint16_t>(rojo[i]) >> 8);
        t[3] = 0;
    }
}

// Reads a little-endian 32-bit value at byte d of the header.
int32_t KSM_Bitmap::LeerCampo32(int d) const {
    const uint8_t* p = cabecera + d;
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                uint32_t{p[3]} << 24);
}

void KSM_Bitmap::EscribirCampo32(int d, int32_t valor) { Escribir32(cabecera + d, valor); }

// Reads the 16-bit bit count at header offset 14.
int KSM_Bitmap::BitsCabecera() const { return cabecera[14] | (cabecera[15] << 8); }
