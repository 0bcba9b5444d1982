// KSM_Imagen, KSM_ImagenGris, KSM_ImagenColor: the images of the system.
//
// An image is a view on a KSM_Bitmap plus its own state: ownership of the
// buffer, background and ink bit values (bilevel), and its origin in the page
// it was cut from. KSM_Imagen is the 1-bit image; KSM_ImagenGris 8-bit grey
// (0 black, 255 white); KSM_ImagenColor 24-bit, pixels packed 0x00BBGGRR and
// stored blue, green, red. y = 0 is the top row.
//
// Offers: construction from a size, a copy or a region; the virtual
// operations below in their fixed order (pixel access, fill, invert,
// rotations, mirrors, lines, cropping to the ink, unions); the free
// operator+= and PegarOR; KSM_CopiarSegunProfundidad; CrearPorEscribir for
// decoders, with RellenoDeFila (the padding byte of each depth).
//
// Every failure raises KSM_Excepcion. Region copies, unions and pastes check
// their coordinates; single-pixel access does not. Every image counts among
// the live objects of the library that made it (KSM_Vivo).
#pragma once

#include <cstdint>
#include <memory>

#include "KSM_Bitmap.h"
#include "KSM_Excepcion.h"
#include "KSM_Punto.h"
#include "KSM_Rect.h"
#include "KSM_Vivo.h"

class KSM_Imagen {
public:
    KSM_Imagen();
    KSM_Imagen(const KSM_Imagen& img);
    explicit KSM_Imagen(const KSM_Imagen* img);
    KSM_Imagen(int ancho, int alto, int que_es_fondo, int dpi, int dpi_y);
    KSM_Imagen(const KSM_Imagen* img, KSM_Rect region);

    // Virtual operations, in their fixed order.
    virtual KSM_Imagen& operator=(const KSM_Imagen& img);
    virtual KSM_Imagen operator+(const KSM_Imagen& otra) const;
    virtual ~KSM_Imagen();
    virtual void Inicializa(int ancho, int alto, uint8_t que_es_fondo, int dpi, int dpi_y);
    virtual void CompartirBitmap(KSM_Imagen& otra);
    virtual void EnlazarBitmap();
    virtual void SoltarBitmap();
    virtual bool operator==(const KSM_Imagen& img) const;
    virtual bool operator>(const KSM_Imagen& img) const;
    virtual bool operator>=(const KSM_Imagen& img) const;
    virtual bool operator<(const KSM_Imagen& img) const;
    virtual bool operator<=(const KSM_Imagen& img) const;
    virtual bool operator!=(const KSM_Imagen& img) const;
    virtual KSM_Imagen* Clonar() const;
    virtual void Limpiar();
    virtual int Alto() const;
    virtual int Ancho() const;
    virtual int BitsPorPixel() const;
    virtual int DPI() const;
    virtual void PonerDPI(int dpi);
    virtual int LeerPixel(int x, int y) const;
    virtual void EscribirPixel(int x, int y, int valor);
    virtual void DibujarLinea(int x0, int y0, int x1, int y1, int valor);
    virtual void Invertir();
    virtual void Giro180();
    virtual void Giro90();
    virtual void ReflejoHorizontal();
    virtual void ReflejoVertical();
    virtual void AjustarAContenido();
    virtual int DPIX() const;
    virtual void PonerDPIX(int dpi);
    virtual int DPIY() const;
    virtual void PonerDPIY(int dpi);

    // A new image of the class for the depth (1 KSM_Imagen with background 0,
    // 8 KSM_ImagenGris, 24 KSM_ImagenColor), for a decoder that then writes
    // every pixel row: the rows are not cleared first, their padding holds
    // what the size constructors put there (grey 255, else 0); with
    // relleno_aparte the caller sets that padding itself, row by row.
    static std::unique_ptr<KSM_Imagen> CrearPorEscribir(int bits, int ancho, int alto, int dpi, int dpi_y,
                                                        bool relleno_aparte = false);
    // The byte the size constructors leave in a row's padding at `bits` per
    // pixel (grey 255, else 0).
    static uint8_t RellenoDeFila(int bits) { return bits == 8 ? 255 : 0; }

    // True when the image has a buffer with pixels.
    bool TieneBitmap() const { return bitmap != nullptr && datos != nullptr; }
    // Hands ownership of the shown buffer to this image (used after
    // CompartirBitmap when the previous owner goes away).
    void TomarPropiedad(KSM_Imagen& anterior_propietario);
    // Checks that a region lies inside the image, else raises with the texts given.
    void ComprobarRegion(const KSM_Rect& region, const char* objeto, const char* metodo,
                         const char* detalle) const;

    // First member: counted from before construction to after destruction.
    [[no_unique_address]] KSM_Vivo vivo;
    KSM_Bitmap* bitmap;
    bool propietario;
    uint8_t* datos;
    uint8_t* bmi;
    uint8_t* cabecera;
    int32_t bytes_por_fila;
    uint32_t longitud_datos;
    uint8_t** filas;
    uint8_t tinta;
    uint8_t que_es_fondo;
    KSM_Punto origen;
    int16_t ancho_corto;
    int16_t alto_corto;

protected:
    // Drops the shown buffer (deleting it when owned) and leaves no buffer.
    void Descartar();
    // Becomes a deep copy of img (buffer, origin, background, ink, stride).
    void CopiarDe(const KSM_Imagen& img);
    // Takes a freshly built buffer as owner and caches its fields.
    void Adoptar(KSM_Bitmap* nuevo);
    void ActualizarTamanoCorto();
    // Rotations through a temporary copy, pixel by pixel through the class's
    // own pixel operations.
    virtual int LeerValor(int x, int y) const { return LeerPixel(x, y); }
};

class KSM_ImagenGris : public KSM_Imagen {
public:
    KSM_ImagenGris();
    KSM_ImagenGris(const KSM_ImagenGris& img);
    explicit KSM_ImagenGris(const KSM_Imagen* img);
    KSM_ImagenGris(int ancho, int alto, int dpi, int dpi_y);
    KSM_ImagenGris(const KSM_Imagen* img, KSM_Rect region);
    KSM_ImagenGris& operator=(const KSM_ImagenGris& img);
    using KSM_Imagen::operator=;

    KSM_Imagen* Clonar() const override;
    void Limpiar() override;
    int LeerPixel(int x, int y) const override;
    void EscribirPixel(int x, int y, int valor) override;
    // Grey union in page coordinates: non-white pixels of otra win.
    virtual KSM_ImagenGris operator+(const KSM_ImagenGris& otra) const;
    using KSM_Imagen::operator+;
};

class KSM_ImagenColor : public KSM_Imagen {
public:
    KSM_ImagenColor();
    KSM_ImagenColor(const KSM_ImagenColor& img);
    explicit KSM_ImagenColor(const KSM_Imagen* img);
    KSM_ImagenColor(int ancho, int alto, int dpi, int dpi_y);
    KSM_ImagenColor(const KSM_Imagen* img, KSM_Rect region);
    KSM_ImagenColor& operator=(const KSM_ImagenColor& img);
    using KSM_Imagen::operator=;

    KSM_Imagen* Clonar() const override;
    void Limpiar() override;
    void EscribirPixel(int x, int y, int valor) override;
    // Packed 0x00BBGGRR value of pixel (x, y).
    virtual int LeerColor(int x, int y) const;

protected:
    int LeerValor(int x, int y) const override { return LeerColor(x, y); }
};

// Adds fuente into destino in page coordinates, enlarging destino when
// fuente sticks out of it. Bilevel images.
KSM_Imagen& operator+=(KSM_Imagen& destino, const KSM_Imagen& fuente);

// ORs the bits of fuente into destino at the offset of their origins;
// fuente must lie inside destino.
void PegarOR(const KSM_Imagen& fuente, KSM_Imagen& destino);

// A deep copy of img with the class its depth calls for (1 KSM_Imagen,
// 8 KSM_ImagenGris, 24 KSM_ImagenColor); the caller owns it.
KSM_Imagen* KSM_CopiarSegunProfundidad(const KSM_Imagen& img);
