// KSM_Imagen: the bilevel image and the operations shared by all images.
#include "KSM_Imagen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "KSM_ImagenInterno.h"

using ksm_interno::AreaDe;

// Starts with no buffer, ink 1 on background 0 at origin (0, 0). With every pointer null, the
// sizes and depth read 0.
KSM_Imagen::KSM_Imagen()
    : bitmap(nullptr), propietario(false), datos(nullptr), bmi(nullptr), cabecera(nullptr),
      bytes_por_fila(0), longitud_datos(0), filas(nullptr), tinta(1), que_es_fondo(0),
      origen(0, 0), ancho_corto(0), alto_corto(0) {}

// CopiarDe gives this object its own KSM_Bitmap object built from img's, then the 16-bit size
// caches are refreshed.
KSM_Imagen::KSM_Imagen(const KSM_Imagen& img) : KSM_Imagen() {
    CopiarDe(img);
    ActualizarTamanoCorto();
}

// A null img leaves an empty image.
KSM_Imagen::KSM_Imagen(const KSM_Imagen* img) : KSM_Imagen() {
    if (img != nullptr) CopiarDe(*img);
    ActualizarTamanoCorto();
}

// Any nonzero fondo means background 1, so Inicializa sets ink 0.
KSM_Imagen::KSM_Imagen(int ancho, int alto, int fondo, int dpi, int dpi_y) : KSM_Imagen() {
    Inicializa(ancho, alto, static_cast<uint8_t>(fondo != 0), dpi, dpi_y);
}

// Copies the inclusive region of a 1-bit img into a newly owned buffer. It raises when img is
// null, empty or not 1-bit, or when region is not wholly inside it.
KSM_Imagen::KSM_Imagen(const KSM_Imagen* img, KSM_Rect region) : KSM_Imagen() {
    static const char* const kMetodo = "KSM_Imagen(const KSM_Imagen *img,KSM_Rect region)";
    static const char* const kDetalle = "Se intenta recortar una zona fuera de una imagen";
    if (img == nullptr || !img->TieneBitmap() || img->BitsPorPixel() != 1)
        throw KSM_Excepcion("KSM_Imagen", kMetodo, kDetalle);
    img->ComprobarRegion(region, "KSM_Imagen", kMetodo, kDetalle);

    origen = ksm_interno::OrigenRecorte(*img, region);
    Adoptar(new KSM_Bitmap(region.AnchoRect(), region.AltoRect(), img->DPI(), 1, 0));
    que_es_fondo = img->que_es_fondo;
    tinta = img->tinta;

    const int ancho = region.AnchoRect();
    const int q0 = region.x0 >> 3;
    // Source bit shift: with x0 = 13, q0 = 1 and r = 5, each destination byte takes the low 3 bits
    // of s[k] on top and the top 5 bits of s[k + 1] below.
    const int r = region.x0 & 7;
    const int bytes_enteros = ancho / 8;  // destination bytes wholly inside the region
    for (int y = 0; y < region.AltoRect(); ++y) {
        const uint8_t* s = img->filas[region.y0 + y] + q0;
        uint8_t* d = filas[y];
        if (r == 0) {
            std::memcpy(d, s, bytes_enteros);
        } else {
            // s[k + 1] at most reaches the byte holding pixel x0 + 8 * bytes_enteros - 1, which
            // lies inside the region and so inside the row.
            for (int k = 0; k < bytes_enteros; ++k)
                d[k] = static_cast<uint8_t>((s[k] << r) | (s[k + 1] >> (8 - r)));
        }
        // The last ancho % 8 pixels go one at a time. Only set pixels are ORed in, which counts on
        // the fresh buffer being all 0.
        for (int x = bytes_enteros * 8; x < ancho; ++x)
            if (img->LeerPixel(region.x0 + x, region.y0 + y)) d[x >> 3] |= 0x80 >> (x & 7);
    }
    ActualizarTamanoCorto();
}

KSM_Imagen::~KSM_Imagen() { Descartar(); }

// Without the self-check, Descartar would release img's buffer before it is copied.
KSM_Imagen& KSM_Imagen::operator=(const KSM_Imagen& img) {
    if (&img == this) return *this;
    Descartar();
    ActualizarTamanoCorto();
    CopiarDe(img);
    ActualizarTamanoCorto();
    return *this;
}

// Builds a canvas over the box of both images (CajaUnion), placed at the box's corner, with otra's
// background and DPI. Both images' bits are ORed into it and the operands stay unchanged.
KSM_Imagen KSM_Imagen::operator+(const KSM_Imagen& otra) const {
    if (!ksm_interno::ConPixeles(*this) || !ksm_interno::ConPixeles(otra))
        throw KSM_Excepcion("KSM_Imagen", "operator+()",
                            "Una de las imagenes en una union esta vacia o tiene tamaño 0");
    KSM_Rect caja;
    if (!ksm_interno::CajaUnion(*this, otra, caja))
        throw KSM_Excepcion("KSM_Imagen", "operator+()", "La union sale del rango de coordenadas");
    KSM_Imagen resultado(caja.AnchoRect(), caja.AltoRect(), otra.que_es_fondo, otra.DPI(), 0);
    resultado.origen = KSM_Punto(caja.x0, caja.y0);
    PegarOR(*this, resultado);
    PegarOR(otra, resultado);
    return resultado;
}

// Any current buffer is released first. An owned one that views still show is left orphaned for
// the last view to free.
void KSM_Imagen::Inicializa(int ancho, int alto, uint8_t fondo, int dpi, int dpi_y) {
    Descartar();
    ActualizarTamanoCorto();
    origen = KSM_Punto(0, 0);
    que_es_fondo = fondo != 0 ? 1 : 0;
    tinta = static_cast<uint8_t>(1 - que_es_fondo);
    Adoptar(new KSM_Bitmap(ancho, alto, dpi, 1, dpi_y));
    if (que_es_fondo) std::memset(datos, 0xFF, static_cast<size_t>(bytes_por_fila) * alto);  // a new buffer is all 0
    ActualizarTamanoCorto();
}

// Makes otra a non-owning view of this buffer, adding one reference. The settings and origin are
// copied even when there is no buffer to share.
void KSM_Imagen::CompartirBitmap(KSM_Imagen& otra) {
    if (&otra == this) return;
    otra.Descartar();
    otra.que_es_fondo = que_es_fondo;
    otra.tinta = tinta;
    otra.bytes_por_fila = bytes_por_fila;
    otra.origen = origen;
    if (bitmap == nullptr) return;
    otra.bitmap = bitmap;
    otra.propietario = false;
    otra.EnlazarBitmap();
}

// Each linked image, the owner included, holds one reference. The raw pointers and row pitch are
// cached from the buffer.
void KSM_Imagen::EnlazarBitmap() {
    if (bitmap == nullptr) return;
    bitmap->AnadirReferencia();
    datos = bitmap->datos;
    bmi = bitmap->bmi;
    cabecera = bitmap->cabecera;
    filas = bitmap->filas;
    bytes_por_fila = bitmap->BytesPorFila();
}

// Drops this object's reference and clears the cached pointers. bitmap stays set unless deleted
// here, so Descartar can still tell which buffer it owned.
void KSM_Imagen::SoltarBitmap() {
    if (bitmap != nullptr && datos != nullptr) {
        // An orphaned buffer (its owner ended while views showed it) goes
        // with its last view.
        if (bitmap->QuitarReferencia() == 0 && bitmap->huerfano) {
            delete bitmap;
            bitmap = nullptr;
        }
    }
    datos = nullptr;
    bmi = nullptr;
    cabecera = nullptr;
    filas = nullptr;
}

// Every comparison compares AreaDe of the two images, not their pixels, so different images with
// equal AreaDe compare equal.
bool KSM_Imagen::operator==(const KSM_Imagen& img) const { return AreaDe(*this) == AreaDe(img); }
bool KSM_Imagen::operator>(const KSM_Imagen& img) const { return AreaDe(*this) > AreaDe(img); }
bool KSM_Imagen::operator>=(const KSM_Imagen& img) const { return AreaDe(*this) >= AreaDe(img); }
bool KSM_Imagen::operator<(const KSM_Imagen& img) const { return AreaDe(*this) < AreaDe(img); }
bool KSM_Imagen::operator<=(const KSM_Imagen& img) const { return AreaDe(*this) <= AreaDe(img); }
bool KSM_Imagen::operator!=(const KSM_Imagen& img) const { return AreaDe(*this) != AreaDe(img); }

KSM_Imagen* KSM_Imagen::Clonar() const { return new KSM_Imagen(*this); }

// Every byte, row padding included, gets the background: 0xFF when que_es_fondo is 1, 0 otherwise.
void KSM_Imagen::Limpiar() {
    ksm_interno::ExigirBitmap(*this);
    std::memset(datos, que_es_fondo ? 0xFF : 0x00, static_cast<size_t>(bytes_por_fila) * Alto());
}

// Sizes come from header fields at byte 4 (width) and byte 8 (height). Without a header they read
// 0.
int KSM_Imagen::Alto() const { return cabecera ? bitmap->LeerCampo32(8) : 0; }
int KSM_Imagen::Ancho() const { return cabecera ? bitmap->LeerCampo32(4) : 0; }
int KSM_Imagen::BitsPorPixel() const { return cabecera ? bitmap->BitsCabecera() : 0; }
int KSM_Imagen::DPI() const { return bitmap ? bitmap->dpi : 0; }

// Sets dpi and both header resolution fields through PixelesPorMetro. dpi_x and dpi_y keep their
// values.
void KSM_Imagen::PonerDPI(int dpi) {
    if (bitmap == nullptr) return;
    bitmap->dpi = dpi;
    if (cabecera) {
        bitmap->EscribirCampo32(24, KSM_Bitmap::PixelesPorMetro(dpi));
        bitmap->EscribirCampo32(28, KSM_Bitmap::PixelesPorMetro(dpi));
    }
}

int KSM_Imagen::DPIX() const { return bitmap ? bitmap->dpi_x : 0; }
int KSM_Imagen::DPIY() const { return bitmap ? bitmap->dpi_y : 0; }

// Each of these changes one axis only: dpi_x with header field 24, dpi_y with field 28.
void KSM_Imagen::PonerDPIX(int dpi) {
    if (bitmap == nullptr) return;
    bitmap->dpi_x = dpi;
    if (cabecera) bitmap->EscribirCampo32(24, KSM_Bitmap::PixelesPorMetro(dpi));
}

void KSM_Imagen::PonerDPIY(int dpi) {
    if (bitmap == nullptr) return;
    bitmap->dpi_y = dpi;
    if (cabecera) bitmap->EscribirCampo32(28, KSM_Bitmap::PixelesPorMetro(dpi));
}

// Nothing is checked: the caller keeps x and y inside a 1-bit image. Pixel x is bit 0x80 >> (x &
// 7) of byte x >> 3.
int KSM_Imagen::LeerPixel(int x, int y) const { return (filas[y][x >> 3] >> (7 - (x & 7))) & 1; }

void KSM_Imagen::EscribirPixel(int x, int y, int valor) {
    const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
    if (valor)
        filas[y][x >> 3] |= m;
    else
        filas[y][x >> 3] &= static_cast<uint8_t>(~m);
}

void KSM_Imagen::DibujarLinea(int x0, int y0, int x1, int y1, int valor) {
    // The line lies within the box of its ends: checking the ends keeps
    // every pixel inside the image.
    const int w = Ancho(), h = Alto();
    if (datos == nullptr || x0 < 0 || y0 < 0 || x1 < 0 || y1 < 0 || x0 >= w || x1 >= w || y0 >= h ||
        y1 >= h)
        throw KSM_Excepcion("KSM_Imagen", "DibujarLinea()", "La linea sale de la imagen");
    // Steps along the longer axis, moving diagonally when err >= 0. For (0,0) to (4,2): n = 4,
    // mayor = 4, menor = 2, and err runs 0, -4, 0, -4, giving (0,0), (1,1), (2,1), (3,2), (4,2).
    const int dx = x1 - x0, dy = y1 - y0;
    const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    const int adx = std::abs(dx), ady = std::abs(dy);
    const bool empinada = adx < ady;
    const int n = empinada ? ady : adx;
    // The error term is 64-bit so that doubling a long span cannot overflow int.
    const int64_t mayor = n, menor = empinada ? adx : ady;
    int64_t err = 2 * menor - mayor;
    int x = x0, y = y0;
    EscribirPixel(x, y, valor);
    for (int i = 0; i < n; ++i) {
        if (err < 0) {
            err += 2 * menor;
            if (empinada)
                y += sy;
            else
                x += sx;
        } else {
            err += 2 * menor - 2 * mayor;
            x += sx;
            y += sy;
        }
        EscribirPixel(x, y, valor);
    }
}

// Flips every byte, padding included. tinta and que_es_fondo are left as they were.
void KSM_Imagen::Invertir() {
    if (datos == nullptr) return;
    const size_t n = static_cast<size_t>(bytes_por_fila) * Alto();
    for (size_t i = 0; i < n; ++i) datos[i] = static_cast<uint8_t>(~datos[i]);
}

// Reads come from a clone taken before the first write, so moved pixels are never read back. (x,
// y) goes to (w-1-x, h-1-y).
void KSM_Imagen::Giro180() {
    if (datos == nullptr) return;
    const std::unique_ptr<KSM_Imagen> copia(Clonar());
    const int w = Ancho(), h = Alto();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EscribirPixel(w - 1 - x, h - 1 - y, copia->LeerValor(x, y));
}

// Rebuilds the buffer h wide and w tall and turns the image clockwise: new (x, y) takes old (y,
// h-1-x). With w = 3 and h = 2, old (0, 1) lands at new (0, 0). origen, tinta and que_es_fondo are
// kept.
void KSM_Imagen::Giro90() {
    if (datos == nullptr) return;
    const std::unique_ptr<KSM_Imagen> copia(Clonar());
    const int w = Ancho(), h = Alto(), bits = BitsPorPixel(), dpi = DPI();
    Descartar();
    Adoptar(new KSM_Bitmap(h, w, dpi, bits, 0));
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < h; ++x) EscribirPixel(x, y, copia->LeerValor(y, h - 1 - x));
}

// Swaps row y with row h-1-y through a one-row buffer, turning the image upside down. An odd
// height leaves its middle row in place.
void KSM_Imagen::ReflejoHorizontal() {
    if (datos == nullptr) return;
    const int h = Alto();
    std::unique_ptr<uint8_t[]> tmp(new uint8_t[bytes_por_fila > 0 ? bytes_por_fila : 1]);
    for (int y = 0; y < h / 2; ++y) {
        std::memcpy(tmp.get(), filas[y], bytes_por_fila);
        std::memcpy(filas[y], filas[h - 1 - y], bytes_por_fila);
        std::memcpy(filas[h - 1 - y], tmp.get(), bytes_por_fila);
    }
}

// Mirrors left to right from a clone: (x, y) takes old (w-1-x, y).
void KSM_Imagen::ReflejoVertical() {
    if (datos == nullptr) return;
    const std::unique_ptr<KSM_Imagen> copia(Clonar());
    const int w = Ancho(), h = Alto();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EscribirPixel(x, y, copia->LeerValor(w - 1 - x, y));
}

// Crops to the box of pixels equal to tinta. With no ink the image stays as it is.
void KSM_Imagen::AjustarAContenido() {
    if (datos == nullptr || BitsPorPixel() != 1) return;
    const int w = Ancho(), h = Alto();
    auto columna_con_tinta = [&](int x) {
        for (int y = 0; y < h; ++y)
            if (LeerPixel(x, y) == tinta) return true;
        return false;
    };
    auto fila_con_tinta = [&](int y) {
        for (int x = 0; x < w; ++x)
            if (LeerPixel(x, y) == tinta) return true;
        return false;
    };
    int x_min = 0;
    while (x_min < w && !columna_con_tinta(x_min)) ++x_min;
    if (x_min == w) return;
    // Once one ink column exists, the other three scans must meet ink, so they need no bound.
    int x_max = w - 1;
    while (!columna_con_tinta(x_max)) --x_max;
    int y_min = 0;
    while (!fila_con_tinta(y_min)) ++y_min;
    int y_max = h - 1;
    while (!fila_con_tinta(y_max)) --y_max;
    // The crop constructor sets the new origin from this image and the box, and the assignment
    // replaces this buffer with the crop's.
    const KSM_Imagen recorte(this, KSM_Rect(x_min, y_min, x_max, y_max));
    *this = recorte;
}

// Ownership moves only when both share the buffer and anterior owns it; otherwise nothing changes.
void KSM_Imagen::TomarPropiedad(KSM_Imagen& anterior) {
    if (bitmap != nullptr && anterior.bitmap == bitmap && anterior.propietario) {
        anterior.propietario = false;
        propietario = true;
    }
}

// Releases this object's reference. An owner destroys the buffer when no view remains, or else
// marks it orphaned so that the last view's SoltarBitmap deletes it.
void KSM_Imagen::Descartar() {
    KSM_Bitmap* b = bitmap;
    const bool era_propietario = propietario;
    SoltarBitmap();
    if (era_propietario && bitmap != nullptr) {
        // Views still show the buffer: it is left to the last of them.
        if (b->referencias != 0)
            b->huerfano = true;
        else
            KSM_Bitmap::Destruir(b);
    }
    bitmap = nullptr;
    propietario = false;
    bytes_por_fila = 0;
}

// When img has a buffer, a new owned KSM_Bitmap is built from it. bytes_por_fila is then taken
// from img over the value linked from that bitmap.
void KSM_Imagen::CopiarDe(const KSM_Imagen& img) {
    if (img.TieneBitmap()) Adoptar(new KSM_Bitmap(*img.bitmap));
    origen = img.origen;
    que_es_fondo = img.que_es_fondo;
    tinta = img.tinta;
    bytes_por_fila = img.bytes_por_fila;
}

// Picks the class from the depth (1, 8 or 24, else raises), then gives it a buffer built with the
// PorEscribir settings from RellenoDeFila and relleno_aparte.
std::unique_ptr<KSM_Imagen> KSM_Imagen::CrearPorEscribir(int bits, int ancho, int alto, int dpi, int dpi_y,
                                                         bool relleno_aparte) {
    std::unique_ptr<KSM_Imagen> img;
    switch (bits) {
        case 1: img = std::make_unique<KSM_Imagen>(); break;
        case 8: img = std::make_unique<KSM_ImagenGris>(); break;
        case 24: img = std::make_unique<KSM_ImagenColor>(); break;
        default: throw KSM_Excepcion("KSM_Bitmap", "KSM_Bitmap(int,int,int,int,int)", "Profundidad solo puede ser 1 , 8 o 24");
    }
    img->Adoptar(new KSM_Bitmap(ancho, alto, dpi, bits, dpi_y,
                                KSM_Bitmap::PorEscribir{RellenoDeFila(bits), relleno_aparte}));
    img->ActualizarTamanoCorto();
    return img;
}

// Overwrites bitmap without releasing it, so callers release any earlier buffer first.
void KSM_Imagen::Adoptar(KSM_Bitmap* nuevo) {
    bitmap = nuevo;
    propietario = true;
    EnlazarBitmap();
}

// Narrows the sizes into int16_t caches.
void KSM_Imagen::ActualizarTamanoCorto() {
    ancho_corto = static_cast<int16_t>(Ancho());
    alto_corto = static_cast<int16_t>(Alto());
}

// Raises unless region is non-empty, the image has pixels, and region equals its intersection with
// (0, 0, w-1, h-1), that is, lies wholly inside.
void KSM_Imagen::ComprobarRegion(const KSM_Rect& region, const char* objeto, const char* metodo,
                                 const char* detalle) const {
    const int w = Ancho(), h = Alto();
    if (region.vacio || w <= 0 || h <= 0 ||
        KSM_Rect::Interseccion(region, KSM_Rect(0, 0, w - 1, h - 1)) != region)
        throw KSM_Excepcion(objeto, metodo, detalle);
}

KSM_Imagen& operator+=(KSM_Imagen& destino, const KSM_Imagen& fuente) {
    if (!ksm_interno::ConPixeles(destino) || !ksm_interno::ConPixeles(fuente))
        throw KSM_Excepcion("GLOBAL", "operator+=()",
                            "Una de las imagenes en una union esta vacia o tiene tamaño 0");
    KSM_Rect caja;
    if (!ksm_interno::CajaUnion(destino, fuente, caja))
        throw KSM_Excepcion("GLOBAL", "operator+=()", "La union sale del rango de coordenadas");
    const KSM_Rect rd = ksm_interno::RectPagina(destino);
    const KSM_Rect rf = ksm_interno::RectPagina(fuente);
    // When fuente's page rectangle sticks out of destino's, destino is grown into a canvas over
    // both boxes holding its old bits.
    if (KSM_Rect::Interseccion(rf, rd) != rf) {
        KSM_Imagen n(caja.AnchoRect(), caja.AltoRect(), destino.que_es_fondo, destino.DPI(), 0);
        n.origen = KSM_Punto(caja.x0, caja.y0);
        PegarOR(destino, n);
        // destino becomes a view of the canvas and then takes over its ownership. The buffer
        // therefore outlives n when the block ends, and n's release only drops a reference.
        n.CompartirBitmap(destino);
        destino.TomarPropiedad(n);
    }
    // fuente now fits inside destino and is ORed in place.
    PegarOR(fuente, destino);
    return destino;
}

// ORs fuente's bits into destino at the offset between their origins. It raises unless both are
// 1-bit and fuente lies wholly inside destino.
void PegarOR(const KSM_Imagen& fuente, KSM_Imagen& destino) {
    const int64_t dx = int64_t{fuente.origen.x} - destino.origen.x;
    const int64_t dy = int64_t{fuente.origen.y} - destino.origen.y;
    const int fw = fuente.Ancho(), fh = fuente.Alto();
    if (!fuente.TieneBitmap() || !destino.TieneBitmap() || fuente.BitsPorPixel() != 1 ||
        destino.BitsPorPixel() != 1 || dx < 0 || dy < 0 || dx + fw > destino.Ancho() ||
        dy + fh > destino.Alto())
        throw KSM_Excepcion("GLOBAL", "PegarOR()", "La imagen pegada no cabe en la imagen destino");
    // a is the bit shift inside a destination byte. Each row has n whole source bytes plus b
    // leftover pixels, and the mask keeps the top b bits of the last byte.
    const int a = static_cast<int>(dx & 7);
    const int n = fw / 8, b = fw % 8;
    const uint8_t mascara = static_cast<uint8_t>(0xFF << (8 - b));
    for (int i = 0; i < fh; ++i) {
        const uint8_t* s = fuente.filas[i];
        uint8_t* d = destino.filas[dy + i] + dx / 8;
        if (a == 0) {
            for (int j = 0; j < n; ++j) d[j] |= s[j];
            if (b > 0) d[n] |= s[n] & mascara;
        } else {
            // Each source byte splits over two destination bytes. With a = 3, its top 5 bits go to
            // the low end of d[j] and its low 3 bits to the top of d[j + 1].
            for (int j = 0; j < n; ++j) {
                d[j] |= static_cast<uint8_t>(s[j] >> a);
                d[j + 1] |= static_cast<uint8_t>(s[j] << (8 - a));
            }
            if (b > 0) {
                const uint8_t resto = s[n] & mascara;
                d[n] |= static_cast<uint8_t>(resto >> a);
                // The leftover bits spill into a second byte only past its end. With a = 6 and b =
                // 4, 2 bits land in d[n] and 2 in d[n + 1].
                if (a + b > 8) d[n + 1] |= static_cast<uint8_t>(resto << (8 - a));
            }
        }
    }
}

// Copies img into a new object of the class for its depth, raising on any other depth. The caller
// owns the result.
KSM_Imagen* KSM_CopiarSegunProfundidad(const KSM_Imagen& img) {
    switch (img.BitsPorPixel()) {
        case 1: return new KSM_Imagen(&img);
        case 8: return new KSM_ImagenGris(&img);
        case 24: return new KSM_ImagenColor(&img);
        default:
            throw KSM_Excepcion("KSM_Imagen", "KSM_CopiarSegunProfundidad()",
                                "Profundidad solo puede ser 1 , 8 o 24");
    }
}
