// KSM_Bitmap: reference-counted pixel buffer of 1, 8 or 24 bits per pixel.
//
// Owns the pixel rows (`datos`, rows padded to 32 bits), a block holding the
// 40-byte BITMAPINFOHEADER followed by its colour table (`bmi`, alias
// `cabecera`), and the table of row addresses (`filas`). Header and colour
// table are kept byte-exact in DIB layout, so a packed DIB is `bmi` followed
// by `datos`.
//
// A buffer still referenced by images must not be deleted: delete buffers
// through KSM_Bitmap::Destruir, which refuses with KSM_Excepcion. Every
// buffer counts among the live objects of the library that made it (KSM_Vivo).
#pragma once

#include <cstdint>

#include "KSM_Vivo.h"

class KSM_Bitmap {
public:
    KSM_Bitmap(int ancho, int alto, int dpi, int bits, int dpi_y);
    // For a decoder that writes every row: the pixel bytes are left as the
    // allocator gives them (no clearing pass over the block); only the bytes
    // of each row past its pixels are set, to `relleno`, and at 1 bit the
    // byte holding the last pixels too, so its padding bits are zero. With
    // relleno_aparte the padding is left too: the writer sets it with each
    // row, so that every page of the block is first touched by the thread
    // that writes it.
    struct PorEscribir {
        uint8_t relleno;
        bool relleno_aparte = false;
    };
    KSM_Bitmap(int ancho, int alto, int dpi, int bits, int dpi_y, PorEscribir por_escribir);
    KSM_Bitmap(const KSM_Bitmap& otro);
    KSM_Bitmap& operator=(const KSM_Bitmap&) = delete;

    virtual int BytesPorFila() const { return bytes_por_fila; }
    virtual void Liberar();
    virtual ~KSM_Bitmap();
    virtual KSM_Bitmap* AnadirReferencia();
    virtual int QuitarReferencia();
    // Colour table from 16-bit maps (high byte kept); 8-bit buffers only,
    // ignored on other depths.
    virtual void PonerPaleta(const int16_t* rojo, const int16_t* verde, const int16_t* azul);

    // Deletes b, or raises "Se destruye un bitmap que está siendo referenciado
    // por mas objetos." and leaves it untouched while images still show it.
    static void Destruir(KSM_Bitmap* b);

    // Size of the header-and-colour-table block for a depth: 48, 1064 or 40;
    // 0 for any other depth.
    static int TamanoBMI(int bits);
    // Bytes per row for a width and depth (multiple of 4); -1 when the row
    // would not fit in 31 bits.
    static int64_t CalcularBytesPorFila(int64_t ancho, int bits);
    // Pixels per metre for a resolution: dpi x 39.4 truncated.
    static int32_t PixelesPorMetro(int dpi);

    // Header fields, read and written little-endian in `cabecera`.
    int32_t LeerCampo32(int desplazamiento) const;
    void EscribirCampo32(int desplazamiento, int32_t valor);
    int BitsCabecera() const;

    // First member: counted from before construction to after destruction.
    [[no_unique_address]] KSM_Vivo vivo;
    int32_t ancho;
    int32_t alto;
    int32_t bytes_por_fila;
    int32_t dpi;
    uint8_t* datos;
    uint8_t* bmi;
    uint8_t* cabecera;
    uint8_t** filas;
    int32_t referencias;
    int32_t dpi_x;
    int32_t dpi_y;

    // Set when the owning image ended while views still showed the buffer:
    // the last QuitarReferencia then deletes it.
    bool huerfano = false;

private:
    KSM_Bitmap(int ancho, int alto, int dpi, int bits, int dpi_y, const PorEscribir* por_escribir);
};
