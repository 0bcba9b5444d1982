// KSM_Bmp: BMP reader over a byte source (file or memory) and BMP writer.
#include "KSM_Bmp.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KSM_FormatoComun.h"

namespace {

using ksm_formato::kObjeto;
constexpr const char* kMetodoLeer = "LeerFicheroBMP()";
constexpr const char* kMetodoEscribir = "GuardarImagenBMP()";

// Never returns, so code after a call to it, such as the unknown-header branch, never runs with
// unset header fields.
[[noreturn]] void Error(const char* metodo, const char* detalle) {
    throw KSM_Excepcion(kObjeto, metodo, detalle);
}

// Bytes of a BMP file, read at given positions.
class Origen {
public:
    virtual ~Origen() = default;
    virtual int64_t Tamano() const = 0;
    // Reads n bytes at pos; false when they are not all there.
    virtual bool Leer(int64_t pos, void* destino, size_t n) = 0;
};

class OrigenMemoria : public Origen {
public:
    OrigenMemoria(const uint8_t* d, size_t n) : datos_(d), n_(n) {}
    int64_t Tamano() const override { return static_cast<int64_t>(n_); }
    bool Leer(int64_t pos, void* destino, size_t n) override {
        // pos is checked against n_ first, so n_ - pos cannot wrap. For example, n_ = 10, pos = 8
        // and n = 3 fails because 3 > 2.
        if (pos < 0 || static_cast<uint64_t>(pos) > n_ || n > n_ - static_cast<size_t>(pos)) return false;
        if (n > 0) std::memcpy(destino, datos_ + pos, n);
        return true;
    }

private:
    const uint8_t* datos_;
    size_t n_;
};

class OrigenFichero : public Origen {
public:
    explicit OrigenFichero(std::FILE* f) : f_(f) {
        // The size is measured once, by seeking to the end. If that seek fails it is -1. Leer
        // seeks again before every read, so the position left behind here does not matter.
        tamano_ = (fseeko(f_, 0, SEEK_END) == 0) ? ftello(f_) : -1;
    }
    int64_t Tamano() const override { return tamano_; }
    bool Leer(int64_t pos, void* destino, size_t n) override {
        if (pos < 0 || fseeko(f_, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
        return std::fread(destino, 1, n, f_) == n;
    }

private:
    std::FILE* f_;
    int64_t tamano_;
};

// Little-endian. The top byte is widened to uint32_t before the 24-bit shift so the shift cannot
// overflow a signed int.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Weights are in blue, green, red order and sum to 1000. The result is only compared between two
// table entries.
int Luminancia(const uint8_t* bgr) { return 114 * bgr[0] + 587 * bgr[1] + 299 * bgr[2]; }

std::unique_ptr<KSM_Imagen> Leer(Origen& o) {
    const int64_t tamano = o.Tamano();
    uint8_t cab[14 + 40] = {};
    // 18 bytes are the 14-byte file header plus the 4-byte size of the information header. tamano
    // < 18 also rejects a file whose size could not be measured (-1).
    if (tamano < 18 || !o.Leer(0, cab, 18) || cab[0] != 'B' || cab[1] != 'M')
        Error(kMetodoLeer, "El fichero no es BMP");
    const int64_t inicio_datos = U32(cab + 10);
    const uint32_t tam_info = U32(cab + 14);
    int64_t ancho, alto;
    int bits;
    uint32_t compresion = 0, colores = 0;
    int tam_entrada;
    // The core header holds 16-bit width, height, planes and bits, and its colour entries are 3
    // bytes each.
    if (tam_info == 12) {  // core header
        if (!o.Leer(18, cab + 18, 8)) Error(kMetodoLeer, "El fichero no es BMP");
        ancho = U16(cab + 18);
        alto = U16(cab + 20);
        bits = U16(cab + 24);
        tam_entrada = 3;
    } else if (tam_info >= 40) {
        // These 36 bytes complete a 40-byte header. Longer headers only move the colour table,
        // which starts at 14 + tam_info.
        if (!o.Leer(18, cab + 18, 36)) Error(kMetodoLeer, "El fichero no es BMP");
        // Width and height are signed 32-bit values. A negative height marks rows stored top-down.
        ancho = static_cast<int32_t>(U32(cab + 18));
        alto = static_cast<int32_t>(U32(cab + 22));
        bits = U16(cab + 28);
        compresion = U32(cab + 30);
        colores = U32(cab + 46);
        tam_entrada = 4;
    } else {
        Error(kMetodoLeer, "El fichero no es BMP");
    }
    if (bits != 1 && bits != 8 && bits != 24)
        Error("LeerFicheroBMP", "solo se pueden cargar imagenes con profundidad 1,8 o 24");
    if (compresion != 0) Error(kMetodoLeer, "Solo se pueden cargar BMP sin comprimir");
    const bool de_arriba_abajo = alto < 0;
    alto = alto < 0 ? -alto : alto;
    const int64_t bloque = ksm_formato::TamanoBloque(ancho, alto, bits);
    if (bloque < 0) Error(kMetodoLeer, "Imagen demasiado grande o de tamaño no valido");
    // inicio_datos > tamano is tested first, so tamano - inicio_datos is never negative.
    if (inicio_datos > tamano || bloque > tamano - inicio_datos)
        Error(kMetodoLeer, "El fichero BMP esta incompleto");

    // Colour table: between the information header and the pixels.
    std::vector<uint8_t> tabla;
    if (bits <= 8) {
        const int64_t inicio_tabla = 14 + static_cast<int64_t>(tam_info);
        int64_t entradas = int64_t{1} << bits;
        // A non-zero colour count smaller than 2^bits caps the table. The space before the pixel
        // data caps it again. For example, 8 bits, colores 0, inicio_tabla 54 and inicio_datos 94
        // give min(256, 40 / 4) = 10 entries.
        if (colores != 0 && colores < static_cast<uint32_t>(entradas)) entradas = colores;
        const int64_t caben = inicio_datos > inicio_tabla ? (inicio_datos - inicio_tabla) / tam_entrada : 0;
        entradas = std::min(entradas, caben);
        std::vector<uint8_t> crudo(static_cast<size_t>(entradas * tam_entrada));
        // A failed table read leaves tabla empty instead of raising an error. Every entry is
        // widened to 4 bytes, so 3-byte and 4-byte tables share one layout.
        if (!crudo.empty() && o.Leer(inicio_tabla, crudo.data(), crudo.size())) {
            for (int64_t i = 0; i < entradas; ++i) {
                const uint8_t* e = &crudo[static_cast<size_t>(i * tam_entrada)];
                tabla.insert(tabla.end(), {e[0], e[1], e[2], 0});
            }
        }
    }

    const int w = static_cast<int>(ancho), h = static_cast<int>(alto);
    std::unique_ptr<KSM_Imagen> img;
    if (bits == 1)
        img = std::make_unique<KSM_Imagen>(w, h, 0, 200, 0);
    else if (bits == 8)
        img = std::make_unique<KSM_ImagenGris>(w, h, 200, 0);
    else
        img = std::make_unique<KSM_ImagenColor>(w, h, 200, 0);
    const size_t bpf = static_cast<size_t>(img->bytes_por_fila);
    // The pixel block is copied straight into the image buffer in file row order. Row order is
    // fixed afterwards.
    if (bloque > 0 && !o.Leer(inicio_datos, img->datos, static_cast<size_t>(bloque)))
        Error(kMetodoLeer, "El fichero BMP esta incompleto");
    // Bottom-up files are flipped in place through one spare row. For example, h = 5 swaps rows 0
    // and 4, then 1 and 3, and leaves row 2.
    if (!de_arriba_abajo && bpf > 0) {
        std::vector<uint8_t> tmp(bpf);
        for (int y = 0; y < h / 2; ++y) {
            std::memcpy(tmp.data(), img->filas[y], bpf);
            std::memcpy(img->filas[y], img->filas[h - 1 - y], bpf);
            std::memcpy(img->filas[h - 1 - y], tmp.data(), bpf);
        }
    }

    // The colour table sits right after the 40-byte header in bmi.
    uint8_t* t = img->bmi + 40;
    if (bits == 1) {
        const uint8_t negro[4] = {0, 0, 0, 0}, blanco[4] = {255, 255, 255, 0};
        std::memcpy(t, negro, 4);
        std::memcpy(t + 4, blanco, 4);
        img->que_es_fondo = 1;
        img->tinta = 0;
        // When the file's entry 0 is brighter, its 0 bits are white. Complementing them fits the
        // fixed black-then-white table. For example, a white-then-black table gives 255000 > 0, so
        // the image is inverted.
        if (tabla.size() >= 8 && Luminancia(&tabla[0]) > Luminancia(&tabla[4])) img->Invertir();
    } else if (bits == 8) {
        // Only the entries the file holds are copied; any others keep the values the constructor
        // gave them.
        if (!tabla.empty()) std::memcpy(t, tabla.data(), tabla.size());
    }
    return img;
}

void Escribir(std::FILE* f, const void* d, size_t n) {
    // A short write raises an error. Zero-length writes are skipped.
    if (n > 0 && std::fwrite(d, 1, n, f) != n) Error(kMetodoEscribir, "No se pudo grabar en el fichero");
}

}  // namespace

std::unique_ptr<KSM_Imagen> KSM_BmpLeer(std::FILE* f) {
    if (f == nullptr) Error(kMetodoLeer, "El fichero no es BMP");
    OrigenFichero o(f);
    return Leer(o);
}

std::unique_ptr<KSM_Imagen> KSM_BmpLeerMemoria(const uint8_t* datos, size_t longitud) {
    // A null pointer is read as empty data, so Leer rejects it at the 18-byte check.
    OrigenMemoria o(datos, datos != nullptr ? longitud : 0);
    return Leer(o);
}

void KSM_BmpEscribir(std::FILE* f, const KSM_Imagen& img) {
    const int bits = img.BitsPorPixel();
    // A size of 0, whether from an image with no bitmap or from TamanoBMI, stops the write before
    // anything is written.
    const int bloque = img.TieneBitmap() ? KSM_Bitmap::TamanoBMI(bits) : 0;
    if (bloque == 0) Error("GuardarImagenBMP", "Profundidad solo puede ser 1 , 8 o 24");
    if (f == nullptr) Error(kMetodoEscribir, "No se pudo grabar en el fichero");
    const int alto = img.Alto();
    const size_t bpf = static_cast<size_t>(img.bytes_por_fila);
    // For example, alto 10, bpf 4 and bloque 48 give 40 + 48 + 14 = 102. Only the low 4 bytes of
    // this value are stored in the header.
    const uint64_t tam_fichero = static_cast<uint64_t>(alto) * bpf + bloque + 14;
    uint8_t cab[14] = {'B', 'M'};
    for (int i = 0; i < 4; ++i) {
        cab[2 + i] = static_cast<uint8_t>(tam_fichero >> (8 * i));
        cab[10 + i] = static_cast<uint8_t>(static_cast<uint32_t>(bloque + 14) >> (8 * i));
    }
    // The header is copied, so exchanging colour entries leaves the image untouched.
    std::vector<uint8_t> bmi(img.bmi, img.bmi + bloque);
    const bool invertir = bits == 1;
    // Exchanges table entries 0 and 1, bytes 40-43 with 44-47. Paired with the complemented rows
    // below, the picture stays the same.
    if (invertir) std::swap_ranges(bmi.begin() + 40, bmi.begin() + 44, bmi.begin() + 44);
    Escribir(f, cab, sizeof cab);
    Escribir(f, bmi.data(), bmi.size());
    std::vector<uint8_t> fila(invertir ? bpf : 0);
    // Rows go out from the last to the first, the bottom-up order the reader expects for a
    // non-negative height.
    for (int y = alto - 1; y >= 0; --y) {
        const uint8_t* origen = img.filas[y];
        if (invertir) {
            // The row is complemented into a scratch row, so the image itself is not changed.
            for (size_t i = 0; i < bpf; ++i) fila[i] = static_cast<uint8_t>(~origen[i]);
            origen = fila.data();
        }
        Escribir(f, origen, bpf);
    }
}
