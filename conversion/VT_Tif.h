// VT_Tif: the open TIFF or JPEG file of the conversion library and what the
// conversions share with the TIFF functions.
//
// Offers: TifAbierto(), the file state; CerrarTif (closes without touching
// the error state); FilasTiff, the rows of a TIFF page as grey or RGB bytes for the
// JPEG encoder; Temporal, a uniquely named file in $TMPDIR (else /tmp)
// removed when it goes out of scope; the orientation and compression tables.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "VT_Estado.h"
#include "VT_Jpeg.h"

namespace vt {

enum class Tipo { kNinguno, kTiff, kJpeg };

struct FicheroTif {
    Tipo tipo = Tipo::kNinguno;  // of the last file opened; kept after closing
    TIFF* tif = nullptr;
    std::FILE* jpeg = nullptr;
    bool escritura = false;         // opened with mode 1
    bool primera_pendiente = false;  // no page selected yet
    bool cabecera_jpeg = false;      // the JPEG header has been read
    InfoJpeg info;
    std::string nombre;
};

FicheroTif& TifAbierto();

void CerrarTif();

// Type-byte orientation bits of a TIFF Orientation, and back (1 to 8).
uint8_t BitsOrientacion(int orientacion);
int Orientacion(uint8_t bits);

// A file named FFTemp…<sufijo> created with mkstemps; removed on destruction.
class Temporal {
public:
    explicit Temporal(const char* sufijo);
    ~Temporal();
    Temporal(const Temporal&) = delete;
    Temporal& operator=(const Temporal&) = delete;
    bool Creado() const { return fd_ >= 0; }
    const std::string& Ruta() const { return ruta_; }

private:
    std::string ruta_;
    int fd_ = -1;
};

// The rows of the current page of `tif` for a JPEG encoder: one grey byte
// (1-bit pages expanded, 255 for white; 8-bit pages with white at 0
// complemented; palette pages through their colour map) or three RGB
// bytes per pixel.
class FilasTiff {
public:
    // Error() tells whether the page can be handed out: 0, or which check
    // failed (kProfundidad, kAncho, kAlto).
    enum Fallo { kNada = 0, kProfundidad, kAncho, kAlto, kCompresion };
    explicit FilasTiff(TIFF* tif);
    Fallo Error() const { return error_; }
    int Ancho() const { return ancho_; }
    int Alto() const { return alto_; }
    int Componentes() const { return componentes_; }
    int Bits() const { return bits_; }  // BitsPerSample x SamplesPerPixel
    // Row y (in order) into fila (Ancho() x Componentes() bytes).
    bool Leer(uint8_t* fila, int y);

private:
    TIFF* tif_;
    Fallo error_ = kNada;
    int ancho_ = 0, alto_ = 0, componentes_ = 1, bits_ = 0;
    uint16_t fotometrica_ = PHOTOMETRIC_MINISBLACK;
    std::vector<uint8_t> crudo_;
    std::vector<uint8_t> mapa_;  // palette: 3 bytes per entry
};

// Resolutions of the current page as dots per inch (missing or not finite: 200).
void ResolucionesTiff(TIFF* tif, int& x, int& y);

// Largest page side the container's 16-bit fields hold.
inline constexpr uint32_t kMaxLado = 32767;

}  // namespace vt
