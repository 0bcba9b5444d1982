// KSM_Jpeg: JFIF codec over libjpeg with an error manager that unwinds by
// longjmp to the phase that called libjpeg; the exception is raised only
// after control is back in C++ frames.
//
// Every function that calls libjpeg under setjmp holds no object with a
// destructor; the libjpeg structures live in RAII holders owned by the caller.
#include "KSM_Jpeg.h"

#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "KSM_FormatoComun.h"

namespace {

constexpr const char* kMetodoLeer = "LeerFicheroJPEG()";
constexpr const char* kMetodoEscribir = "GuardarImagenJfif";

struct GestorError {
    jpeg_error_mgr pub;
    std::jmp_buf salto;
    char mensaje[JMSG_LENGTH_MAX];
    bool danado;  // a warning that the data is cut short or corrupt ended the work
};

[[noreturn]] void SalirConError(j_common_ptr c) {
    auto* g = reinterpret_cast<GestorError*>(c->err);
    (*c->err->format_message)(c, g->mensaje);
    std::longjmp(g->salto, 1);
}

// Warnings that mean the stream is cut short or its data is corrupt: libjpeg
// would go on and hand out made-up pixels (grey rows, smeared blocks).
bool EsDano(int codigo) {
    switch (codigo) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_MUST_RESYNC:
        case JWRN_BOGUS_PROGRESSION: return true;
        default: return false;
    }
}

// Warnings (level -1) of damage end the work like an error; the others and
// the trace messages are not shown.
void AvisoOError(j_common_ptr c, int nivel) {
    if (nivel >= 0 || !EsDano(c->err->msg_code)) return;
    reinterpret_cast<GestorError*>(c->err)->danado = true;
    SalirConError(c);
}

void SinSalida(j_common_ptr) {}

void PrepararGestor(GestorError& g) {
    jpeg_std_error(&g.pub);
    g.pub.error_exit = SalirConError;
    g.pub.emit_message = AvisoOError;
    g.pub.output_message = SinSalida;
    g.mensaje[0] = '\0';
    g.danado = false;
}

[[noreturn]] void LanzarError(const GestorError& g, const char* metodo) {
    const char* prefijo = g.danado ? "JPEG incompleto o dañado: " : "Error en la libreria JPEG: ";
    throw KSM_Excepcion(ksm_formato::kObjeto, metodo, prefijo + std::string(g.mensaje));
}

// ---- Reading ---------------------------------------------------------------

struct Descompresor {
    jpeg_decompress_struct c{};
    GestorError e;
    Descompresor() {
        PrepararGestor(e);
        c.err = &e.pub;
    }
    ~Descompresor() { jpeg_destroy_decompress(&c); }  // no-op before creation
    Descompresor(const Descompresor&) = delete;
    Descompresor& operator=(const Descompresor&) = delete;
};

bool IniciarLectura(Descompresor& d, const uint8_t* datos, size_t longitud) {
    if (setjmp(d.e.salto)) return false;
    jpeg_create_decompress(&d.c);
    // libjpeg's own buffers (whole-image coefficients of progressive streams)
    // stay within what a page may take; past it libjpeg raises an error.
    d.c.mem->max_memory_to_use = 4 * ksm_formato::kMaxBloquePixeles;
    jpeg_mem_src(&d.c, datos, static_cast<unsigned long>(longitud));
    jpeg_read_header(&d.c, TRUE);
    // Colour comes out in the system's order, blue-green-red.
    if (d.c.num_components == 3) d.c.out_color_space = JCS_EXT_BGR;
    jpeg_calc_output_dimensions(&d.c);
    return true;
}

bool Arrancar(Descompresor& d) {
    if (setjmp(d.e.salto)) return false;
    jpeg_start_decompress(&d.c);
    return true;
}

bool LeerFilas(Descompresor& d, uint8_t* const* filas) {
    if (setjmp(d.e.salto)) return false;
    while (d.c.output_scanline < d.c.output_height) {
        JSAMPROW fila = filas[d.c.output_scanline];
        if (jpeg_read_scanlines(&d.c, &fila, 1) != 1) {
            std::strcpy(d.e.mensaje, "no se pudo leer una fila");
            return false;
        }
    }
    jpeg_finish_decompress(&d.c);
    return true;
}

int DensidadAPuntosPorPulgada(unsigned densidad, int unidad) {
    return unidad == 2 ? static_cast<int>(densidad * 2.54) : static_cast<int>(densidad);
}

// Bytes of entropy-coded data from p (the first scan's data) to the end of
// the stream: stuffed FF 00 counts as one byte; markers, fill bytes and the
// marker segments between scans do not count.
uint64_t BytesCodificados(const uint8_t* p, size_t n) {
    uint64_t cuenta = 0;
    size_t i = 0;
    while (i < n) {
        if (p[i] != 0xFF) {
            ++cuenta;
            ++i;
            continue;
        }
        if (i + 1 >= n) break;
        const uint8_t m = p[i + 1];
        if (m == 0x00) {
            ++cuenta;
            i += 2;
        } else if (m == 0xFF) {
            ++i;
        } else if (m == 0xD9) {
            break;  // EOI
        } else if ((m >= 0xD0 && m <= 0xD8) || m == 0x01) {
            i += 2;  // RSTn, SOI, TEM: no length
        } else {
            if (i + 3 >= n) break;
            i += 2 + (size_t{p[i + 2]} << 8 | p[i + 3]);  // a segment; SOS is followed by data
        }
    }
    return cuenta;
}

// Refuses, before anything is allocated, a frame larger than its data can
// describe: Huffman coding spends at least one bit on every 8 x 8 block of
// the full-resolution component, so no stream holds more than
// kPixelesPorByteJpeg pixels per byte of coded data (a blank page, the most
// compressible input there is, gives 255 with optimised tables).
void ComprobarDatosSuficientes(const Descompresor& d, const uint8_t* datos, size_t longitud) {
    const size_t inicio = static_cast<size_t>(d.c.src->next_input_byte - datos);
    const uint64_t codificados = BytesCodificados(datos + inicio, longitud - inicio);
    const uint64_t pixeles = uint64_t{d.c.image_width} * d.c.image_height;
    if (pixeles <= codificados * ksm_formato::kPixelesPorByteJpeg) return;
    throw KSM_Excepcion(ksm_formato::kObjeto, kMetodoLeer,
                        "JPEG incompleto o dañado: declara " + std::to_string(d.c.image_width) + "x" +
                            std::to_string(d.c.image_height) + " pixeles y trae " + std::to_string(codificados) +
                            " bytes de datos" + (d.c.arith_code ? " (codificacion aritmetica)" : ""));
}

std::unique_ptr<KSM_Imagen> Descomprimir(const uint8_t* datos, size_t longitud) {
    Descompresor d;
    if (!IniciarLectura(d, datos, longitud)) LanzarError(d.e, kMetodoLeer);
    const int componentes = d.c.out_color_components;
    if (componentes != 1 && componentes != 3)
        throw KSM_Excepcion(ksm_formato::kObjeto, kMetodoLeer,
                            "Solo se pueden cargar JPEG en grises o en color (el fichero tiene " +
                                std::to_string(d.c.num_components) + " componentes)");
    const int ancho = static_cast<int>(d.c.output_width);
    const int alto = static_cast<int>(d.c.output_height);
    ksm_formato::ComprobarTamano(ancho, alto, componentes * 8, kMetodoLeer);
    ComprobarDatosSuficientes(d, datos, longitud);
    // Unit 0 gives only an aspect ratio: the resolution is unknown, 200.
    int dpi = 200, dpi_y = 200;
    if (d.c.density_unit != 0) {
        dpi = DensidadAPuntosPorPulgada(d.c.X_density, d.c.density_unit);
        dpi_y = DensidadAPuntosPorPulgada(d.c.Y_density, d.c.density_unit);
        if (dpi == 0) dpi = 200;
    }
    if (!Arrancar(d)) LanzarError(d.e, kMetodoLeer);
    auto img = KSM_Imagen::CrearPorEscribir(componentes * 8, ancho, alto, dpi, dpi_y);
    if (!LeerFilas(d, img->filas)) LanzarError(d.e, kMetodoLeer);
    return img;
}

// ---- Writing ---------------------------------------------------------------

// Destination that grows a malloc'd block; freed by the Compresor.
struct DestinoMemoria {
    jpeg_destination_mgr pub;
    uint8_t* bloque = nullptr;
    size_t capacidad = 0;
    size_t usado = 0;
};

void IniciarDestino(j_compress_ptr c) {
    auto* d = reinterpret_cast<DestinoMemoria*>(c->dest);
    const size_t inicial = 64 * 1024;
    auto* nuevo = static_cast<uint8_t*>(std::malloc(inicial));
    if (nuevo == nullptr) ERREXIT(c, JERR_OUT_OF_MEMORY);
    std::free(d->bloque);
    d->bloque = nuevo;
    d->capacidad = inicial;
    d->pub.next_output_byte = d->bloque;
    d->pub.free_in_buffer = d->capacidad;
}

boolean AmpliarDestino(j_compress_ptr c) {
    auto* d = reinterpret_cast<DestinoMemoria*>(c->dest);
    const size_t nueva = d->capacidad * 2;
    auto* nuevo = static_cast<uint8_t*>(std::realloc(d->bloque, nueva));
    if (nuevo == nullptr) ERREXIT(c, JERR_OUT_OF_MEMORY);
    d->bloque = nuevo;
    d->pub.next_output_byte = d->bloque + d->capacidad;
    d->pub.free_in_buffer = nueva - d->capacidad;
    d->capacidad = nueva;
    return TRUE;
}

void TerminarDestino(j_compress_ptr c) {
    auto* d = reinterpret_cast<DestinoMemoria*>(c->dest);
    d->usado = d->capacidad - d->pub.free_in_buffer;
}

struct Compresor {
    jpeg_compress_struct c{};
    GestorError e;
    DestinoMemoria memoria;
    Compresor() {
        PrepararGestor(e);
        c.err = &e.pub;
        memoria.pub.init_destination = IniciarDestino;
        memoria.pub.empty_output_buffer = AmpliarDestino;
        memoria.pub.term_destination = TerminarDestino;
    }
    ~Compresor() {
        jpeg_destroy_compress(&c);
        std::free(memoria.bloque);
    }
    Compresor(const Compresor&) = delete;
    Compresor& operator=(const Compresor&) = delete;
};

struct Parametros {
    int ancho, alto, componentes, calidad;
    UINT16 dpi_x, dpi_y;
    uint8_t* const* filas;
    std::FILE* fichero;  // null: memory
};

bool Comprimir(Compresor& k, const Parametros& p) {
    if (setjmp(k.e.salto)) return false;
    jpeg_create_compress(&k.c);
    if (p.fichero != nullptr)
        jpeg_stdio_dest(&k.c, p.fichero);
    else
        k.c.dest = &k.memoria.pub;
    k.c.image_width = static_cast<JDIMENSION>(p.ancho);
    k.c.image_height = static_cast<JDIMENSION>(p.alto);
    k.c.input_components = p.componentes;
    k.c.in_color_space = p.componentes == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&k.c);
    k.c.arith_code = FALSE;
    k.c.optimize_coding = TRUE;
    k.c.density_unit = 1;
    k.c.X_density = p.dpi_x;
    k.c.Y_density = p.dpi_y;
    jpeg_set_quality(&k.c, p.calidad, TRUE);
    jpeg_start_compress(&k.c, TRUE);
    while (k.c.next_scanline < k.c.image_height) {
        JSAMPROW fila = p.filas[k.c.next_scanline];
        jpeg_write_scanlines(&k.c, &fila, 1);
    }
    jpeg_finish_compress(&k.c);
    return true;
}

UINT16 Densidad(int dpi) { return static_cast<UINT16>(std::clamp(dpi, 0, 65535)); }

Parametros PrepararEscritura(const KSM_Imagen& img, int calidad, std::FILE* f) {
    if (!img.TieneBitmap())
        throw KSM_Excepcion(ksm_formato::kObjeto, kMetodoEscribir, "Imagen sin bitmap");
    const int bits = img.BitsPorPixel();
    if (bits < 8)
        throw KSM_Excepcion(ksm_formato::kObjeto, kMetodoEscribir, "No se pueden guardar imagenes en blanco y negro");
    if (bits != 8 && bits != 24)
        throw KSM_Excepcion(ksm_formato::kObjeto, kMetodoEscribir, "Profundidad solo puede ser 1 , 8 o 24");
    return Parametros{img.Ancho(), img.Alto(), bits / 8, calidad,
                      Densidad(img.DPI()), Densidad(img.DPIY()), img.filas, f};
}

}  // namespace

std::unique_ptr<KSM_Imagen> KSM_JpegLeer(std::FILE* f) {
    if (f == nullptr) throw KSM_Excepcion(ksm_formato::kObjeto, kMetodoLeer, "Fichero no abierto");
    // The rest of the file, read whole: it is what the stream can describe.
    std::vector<uint8_t> datos;
    struct stat st {};
    const off_t desde = ftello(f);
    if (desde >= 0 && ::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > desde) {
        datos.resize(static_cast<size_t>(st.st_size - desde));
        datos.resize(std::fread(datos.data(), 1, datos.size(), f));
    } else {
        uint8_t bloque[65536];
        size_t n;
        while ((n = std::fread(bloque, 1, sizeof bloque, f)) > 0) datos.insert(datos.end(), bloque, bloque + n);
    }
    if (datos.empty()) throw KSM_Excepcion(ksm_formato::kObjeto, kMetodoLeer, "Error en la libreria JPEG: no hay datos");
    return Descomprimir(datos.data(), datos.size());
}

std::unique_ptr<KSM_Imagen> KSM_JpegDescomprimir(const uint8_t* datos, size_t longitud) {
    if (datos == nullptr || longitud == 0)
        throw KSM_Excepcion(ksm_formato::kObjeto, kMetodoLeer, "Error en la libreria JPEG: no hay datos");
    return Descomprimir(datos, longitud);
}

void KSM_JpegEscribir(std::FILE* f, const KSM_Imagen& img, int calidad) {
    if (f == nullptr) throw KSM_Excepcion(ksm_formato::kObjeto, kMetodoEscribir, "Fichero no abierto");
    const Parametros p = PrepararEscritura(img, calidad, f);
    Compresor k;
    if (!Comprimir(k, p)) LanzarError(k.e, kMetodoEscribir);
}

std::vector<uint8_t> KSM_JpegComprimir(const KSM_Imagen& img, int calidad) {
    const Parametros p = PrepararEscritura(img, calidad, nullptr);
    Compresor k;
    if (!Comprimir(k, p)) LanzarError(k.e, kMetodoEscribir);
    return std::vector<uint8_t>(k.memoria.bloque, k.memoria.bloque + k.memoria.usado);
}
