// KSM_FilaBits: the one place that knows how the pixels of a 1-bit row sit
// in bytes and in 64-bit words (internal header of the file and filter
// libraries).
//
// Layouts:
//   byte row  pixel x is bit 0x80 >> (x & 7) of byte x >> 3;
//   word row  pixel x is bit 63 - (x & 63) of word x >> 6 (the first pixel
//             in the top bit), so a word is 8 bytes of a byte row loaded
//             big-endian.
//
// Offers:
//   image checks   ExigirBN (raises unless 1-bit with rows holding the
//                  width), EsBN (the same as a test), Tinta (the ink bit)
//   pixels         Bit, PonerUno
//   words          Cargar64Crudo, Cargar64BE, Cargar64 (bounded),
//                  Guardar64 (bounded big-endian store), MascaraAlta (the
//                  top n bits), Desde (the bits from a position on)
//   byte rows      Palabra (n pixels from any column as a word), Palabra64
//                  (64 pixels, unchecked, for hot loops), LeerBits
//                  (a span as a word row, optionally inverted), PonerBits
//                  (fill a span), CopiarBits (copy a span between rows),
//                  Siguiente (next 1 or 0 pixel), RecorrerUnos (every set
//                  pixel)
//   word rows      ExtraerByte (8 bits from any bit),
//                  SiguienteUno / SiguienteCero, OrDesplazado (OR a shifted
//                  row in), FundirBits (set pixels of a byte row from a
//                  word row)
// Functions given a byte count read and write only inside it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "KSM_Excepcion.h"
#include "KSM_Imagen.h"

namespace ksm_bits {

// ------------------------------------------------------------ image checks

// Raises (objeto, metodo, detalle) when imagen holds a buffer that is not a
// 1-bit one whose rows hold its width. Returns whether there are pixels
// (width and height above 0) to work on.
inline bool ExigirBN(const KSM_Imagen& imagen, const char* objeto, const char* metodo,
                     const char* detalle) {
    if (imagen.bitmap == nullptr || imagen.cabecera == nullptr) return false;
    if (imagen.BitsPorPixel() != 1) throw KSM_Excepcion(objeto, metodo, detalle);
    if (imagen.datos == nullptr || imagen.filas == nullptr) return false;
    const int64_t w = imagen.Ancho(), h = imagen.Alto();
    if (w < 0 || h < 0 || imagen.bytes_por_fila < (w + 7) / 8) throw KSM_Excepcion(objeto, metodo, detalle);
    return w > 0 && h > 0;
}

// True when imagen holds a 1-bit buffer whose rows hold its width.
inline bool EsBN(const KSM_Imagen& imagen) {
    if (!imagen.TieneBitmap() || imagen.filas == nullptr || imagen.BitsPorPixel() != 1) return false;
    const int64_t w = imagen.Ancho(), h = imagen.Alto();
    return w >= 0 && h >= 0 && imagen.bytes_por_fila >= (w + 7) / 8;
}

// The ink bit value of a 1-bit image (0 or 1).
inline int Tinta(const KSM_Imagen& imagen) { return imagen.tinta != 0 ? 1 : 0; }

// ------------------------------------------------------------------ pixels

inline int Bit(const uint8_t* fila, int64_t x) { return (fila[x >> 3] >> (7 - (x & 7))) & 1; }
inline void PonerUno(uint8_t* fila, int64_t x) { fila[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7)); }

// ------------------------------------------------------------------- words

// 8 bytes as they sit in memory (for comparisons with uniform words).
inline uint64_t Cargar64Crudo(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// 8 bytes of a byte row as a word (p's first pixel on top).
inline uint64_t Cargar64BE(const uint8_t* p) { return __builtin_bswap64(Cargar64Crudo(p)); }

// The same from up to 8 bytes, of which `disponibles` exist (the rest read as 0).
inline uint64_t Cargar64(const uint8_t* p, int64_t disponibles) {
    if (disponibles >= 8) return Cargar64BE(p);
    uint64_t v = 0;
    for (int i = 0; i < disponibles; ++i) v |= uint64_t{p[i]} << (56 - 8 * i);
    return v;
}

// Stores a word into the bytes of a byte row from p, of which `disponibles` exist.
inline void Guardar64(uint8_t* p, uint64_t v, int64_t disponibles) {
    if (disponibles >= 8) {
        v = __builtin_bswap64(v);
        std::memcpy(p, &v, 8);
        return;
    }
    for (int i = 0; i < disponibles; ++i) p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

// The top n bits of a word (none for n <= 0, all for n >= 64).
inline uint64_t MascaraAlta(int n) { return n <= 0 ? 0 : (n >= 64 ? ~uint64_t{0} : ~uint64_t{0} << (64 - n)); }

// The bits of a word from position b on (0 = top bit); none when b >= 64.
inline uint64_t Desde(int64_t b) { return b >= 64 ? 0 : ~uint64_t{0} >> b; }

// --------------------------------------------------------------- byte rows

// n (1 ... 64) pixels of a row from column x, pixel x in the top bit; bits
// past n are 0. Only bytes below `bytes` are read.
inline uint64_t Palabra(const uint8_t* fila, int64_t bytes, int64_t x, int n) {
    const int64_t b = x >> 3;
    const int r = static_cast<int>(x & 7);
    uint64_t v = Cargar64(fila + b, bytes - b);
    if (r != 0) {
        v <<= r;
        if (b + 8 < bytes) v |= uint64_t{fila[b + 8]} >> (8 - r);
    }
    return n >= 64 ? v : v & ~(~uint64_t{0} >> n);
}

// 64 pixels of a row from column x >= 0, pixel x in the top bit, unchecked:
// reads bytes x >> 3 ... (x >> 3) + 8, which the caller keeps in the row.
inline uint64_t Palabra64(const uint8_t* fila, int64_t x) {
    const uint8_t* p = fila + (x >> 3);
    const int o = static_cast<int>(x & 7);
    return (Cargar64BE(p) << o) | (p[8] >> (8 - o));
}

// n bits of `fila` (bytes_fila bytes) from column x0 into ceil(n / 64) words,
// pixel x0 at the top bit of word 0; inverted when invertir; bits past n zero.
inline void LeerBits(const uint8_t* fila, int64_t bytes_fila, int64_t x0, int64_t n, bool invertir,
                     uint64_t* destino) {
    const int64_t palabras = (n + 63) / 64;
    const uint64_t xor_ = invertir ? ~uint64_t{0} : 0;
    for (int64_t k = 0; k < palabras; ++k) {
        const int64_t quedan = n - 64 * k;
        const int toma = quedan < 64 ? static_cast<int>(quedan) : 64;
        destino[k] = Palabra(fila, bytes_fila, x0 + 64 * k, toma) ^ (xor_ & MascaraAlta(toma));
    }
}

// Sets pixels x0 ... x1 (inclusive) of a row to valor (0 or 1).
inline void PonerBits(uint8_t* fila, int64_t x0, int64_t x1, int valor) {
    if (x1 < x0) return;
    const int64_t b0 = x0 >> 3, b1 = x1 >> 3;
    const uint8_t m0 = static_cast<uint8_t>(0xFFu >> (x0 & 7));
    const uint8_t m1 = static_cast<uint8_t>(0xFFu << (7 - (x1 & 7)));
    if (b0 == b1) {
        const uint8_t m = m0 & m1;
        fila[b0] = valor ? (fila[b0] | m) : (fila[b0] & ~m);
        return;
    }
    fila[b0] = valor ? (fila[b0] | m0) : (fila[b0] & ~m0);
    if (b1 > b0 + 1) std::memset(fila + b0 + 1, valor ? 0xFF : 0x00, static_cast<size_t>(b1 - b0 - 1));
    fila[b1] = valor ? (fila[b1] | m1) : (fila[b1] & ~m1);
}

// Writes the top 8 bits of v into byte p under mask m.
inline void EscribirByte(uint8_t* p, uint8_t v, uint8_t m) { *p = static_cast<uint8_t>((*p & ~m) | (v & m)); }

// Copies n pixels from column xf of `fuente` (bytes_fuente bytes) to column
// xd of `destino`, raw bit values.
inline void CopiarBits(const uint8_t* fuente, int64_t bytes_fuente, int64_t xf, uint8_t* destino,
                       int64_t xd, int64_t n) {
    while (n > 0) {
        // Align on destination bytes: take up to 8 - (xd & 7) pixels, then 8.
        const int desfase = static_cast<int>(xd & 7);
        const int toma = static_cast<int>(n < 8 - desfase ? n : 8 - desfase);
        const int64_t b = xf >> 3;
        uint32_t v = static_cast<uint32_t>(fuente[b]) << 8;
        if (b + 1 < bytes_fuente) v |= fuente[b + 1];
        v = (v << (xf & 7)) >> 8;  // the source byte aligned at xf, in the low 8 bits
        const uint8_t valor = static_cast<uint8_t>((v & 0xFFu) >> desfase);
        const uint8_t mascara = static_cast<uint8_t>((0xFFu >> desfase) & (0xFFu << (8 - desfase - toma)));
        EscribirByte(destino + (xd >> 3), valor, mascara);
        xf += toma;
        xd += toma;
        n -= toma;
    }
}

// First column at or after x (x < fin) whose bit is `uno`, else fin. Only
// the bytes of columns below fin are read; whole bytes (eight at a time
// where possible) without the bit are skipped.
inline int Siguiente(const uint8_t* fila, int fin, int x, bool uno) {
    if (x >= fin) return fin;
    const int nbytes = (fin + 7) >> 3;
    const uint8_t xor_ = uno ? 0x00 : 0xFF;
    const uint64_t vacio64 = uno ? 0 : ~uint64_t{0};
    int b = x >> 3;
    unsigned v = static_cast<uint8_t>((fila[b] ^ xor_) & (0xFFu >> (x & 7)));
    while (v == 0) {
        ++b;
        while (b + 8 <= nbytes && Cargar64Crudo(fila + b) == vacio64) b += 8;
        if (b >= nbytes) return fin;
        v = static_cast<uint8_t>(fila[b] ^ xor_);
    }
    const int r = b * 8 + std::countl_zero(static_cast<uint8_t>(v));
    return r < fin ? r : fin;
}

// Calls f(x) for every set pixel x of the first `bytes` bytes of a row, left
// to right.
template <class F>
inline void RecorrerUnos(const uint8_t* fila, int64_t bytes, F&& f) {
    for (int64_t b = 0; b < bytes; ++b) {
        unsigned v = fila[b];
        while (v != 0) {
            const int bit = std::countl_zero(static_cast<uint8_t>(v));
            v &= ~(0x80u >> bit);
            f(8 * b + bit);
        }
    }
}

// --------------------------------------------------------------- word rows

// The 8 bits of a word row (of `palabras` words) from bit s, as a byte.
inline uint8_t ExtraerByte(const uint64_t* bits, int64_t palabras, int64_t s) {
    const int64_t k = s >> 6;
    const int off = static_cast<int>(s & 63);
    uint64_t v = bits[k] << off;
    if (off > 56 && k + 1 < palabras) v |= bits[k + 1] >> (64 - off);
    return static_cast<uint8_t>(v >> 56);
}

// Index of the first set bit at or after x in a word row of n bits, else n.
inline int64_t SiguienteUno(const uint64_t* p, int64_t x, int64_t n) {
    if (x >= n) return n;
    int64_t k = x >> 6;
    uint64_t v = p[k] & (~uint64_t{0} >> (x & 63));
    const int64_t palabras = (n + 63) >> 6;
    while (v == 0) {
        if (++k >= palabras) return n;
        v = p[k];
    }
    const int64_t r = (k << 6) + std::countl_zero(v);
    return r < n ? r : n;
}

// Index of the first clear bit at or after x, else n (bits past n count as clear).
inline int64_t SiguienteCero(const uint64_t* p, int64_t x, int64_t n) {
    if (x >= n) return n;
    int64_t k = x >> 6;
    uint64_t v = ~p[k] & (~uint64_t{0} >> (x & 63));
    const int64_t palabras = (n + 63) >> 6;
    while (v == 0) {
        if (++k >= palabras) return n;
        v = ~p[k];
    }
    const int64_t r = (k << 6) + std::countl_zero(v);
    return r < n ? r : n;
}

// acc[x] |= fuente[x + s] for the bits of a word row of `palabras` words
// (bits outside fuente read as 0).
inline void OrDesplazado(uint64_t* acc, const uint64_t* fuente, int64_t palabras, int64_t s) {
    const int64_t ws = s >= 0 ? s / 64 : -((-s + 63) / 64);  // floor(s / 64)
    const int bs = static_cast<int>(s - ws * 64);            // 0 ... 63
    for (int64_t k = 0; k < palabras; ++k) {
        const int64_t a = k + ws;
        const uint64_t alta = (a >= 0 && a < palabras) ? fuente[a] : 0;
        uint64_t v = alta << bs;
        if (bs != 0 && a + 1 >= 0 && a + 1 < palabras) v |= fuente[a + 1] >> (64 - bs);
        acc[k] |= v;
    }
}

// Sets to `valor` the pixels x0 + i of a byte row for every set bit i
// (i < n) of a word row; other pixels are left alone.
inline void FundirBits(uint8_t* fila, int64_t x0, const uint64_t* bits, int64_t n, int valor) {
    const int64_t palabras = (n + 63) / 64;
    int64_t i = 0;
    while (i < n) {
        if ((bits[i >> 6] << (i & 63)) == 0) {  // no set bit left in this word
            i = (i | 63) + 1;
            continue;
        }
        const int64_t xd = x0 + i;
        const int desfase = static_cast<int>(xd & 7);
        const int toma = static_cast<int>(n - i < 8 - desfase ? n - i : 8 - desfase);
        const uint8_t mascara = static_cast<uint8_t>((0xFFu >> desfase) & (0xFFu << (8 - desfase - toma)));
        const uint8_t m = static_cast<uint8_t>((ExtraerByte(bits, palabras, i) >> desfase) & mascara);
        if (valor) fila[xd >> 3] |= m;
        else fila[xd >> 3] &= static_cast<uint8_t>(~m);
        i += toma;
    }
}

}  // namespace ksm_bits
