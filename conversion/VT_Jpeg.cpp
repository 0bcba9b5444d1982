// VT_Jpeg: libjpeg with an error manager that longjmps back to the function
// that called libjpeg. The functions that hold a setjmp own no object with a
// destructor; the libjpeg structures live in holders of their callers.
#include "VT_Jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace vt {

namespace {

// The error manager comes first so that the jpeg_error_mgr pointer libjpeg holds in c->err can be
// cast back to the whole Gestor, which also holds the jump target.
struct Gestor {
    jpeg_error_mgr pub;
    std::jmp_buf salto;
};

// Replaces libjpeg's error_exit, which would otherwise end the process. It jumps to the setjmp
// last armed on this Gestor's salto, so the libjpeg call in progress never returns, as libjpeg
// requires of this hook.
[[noreturn]] void Saltar(j_common_ptr c) { std::longjmp(reinterpret_cast<Gestor*>(c->err)->salto, 1); }
// Warnings and trace messages are dropped.
void Callar(j_common_ptr, int) {}
void NoMostrar(j_common_ptr) {}

// Sets libjpeg's defaults and then overrides the three hooks. Both holders call it before
// jpeg_create_*, so an error raised while the object is being created also lands on a setjmp.
void Preparar(Gestor& g) {
    jpeg_std_error(&g.pub);
    g.pub.error_exit = Saltar;
    g.pub.emit_message = Callar;
    g.pub.output_message = NoMostrar;
}

// c is zeroed and gets its error manager before it is created. The destructor frees libjpeg's
// memory however the caller leaves, including after a longjmp.
struct Lector {
    jpeg_decompress_struct c{};
    Gestor g;
    Lector() {
        Preparar(g);
        c.err = &g.pub;
    }
    ~Lector() { jpeg_destroy_decompress(&c); }
    Lector(const Lector&) = delete;
    Lector& operator=(const Lector&) = delete;
};

struct Escritor {
    jpeg_compress_struct c{};
    Gestor g;
    Escritor() {
        Preparar(g);
        c.err = &g.pub;
    }
    ~Escritor() { jpeg_destroy_compress(&c); }
    Escritor(const Escritor&) = delete;
    Escritor& operator=(const Escritor&) = delete;
};

void Rellenar(const jpeg_decompress_struct& c, InfoJpeg& info) {
    info.ancho = static_cast<int>(c.image_width);
    info.alto = static_cast<int>(c.image_height);
    info.componentes = c.num_components;
    info.unidad = c.density_unit;
    info.densidad_x = c.X_density;
    info.densidad_y = c.Y_density;
}

// Each function that calls libjpeg arms its own setjmp, so a longjmp from an error comes back here
// and yields false. With f non-null the stdio source is used, otherwise the memory buffer.
bool Cabecera(Lector& l, std::FILE* f, const uint8_t* datos, size_t n) {
    if (setjmp(l.g.salto)) return false;
    jpeg_create_decompress(&l.c);
    if (f != nullptr)
        jpeg_stdio_src(&l.c, f);
    else
        jpeg_mem_src(&l.c, datos, static_cast<unsigned long>(n));
    return jpeg_read_header(&l.c, TRUE) == JPEG_HEADER_OK;
}

// Only 1 or 3 components are accepted. A grey stream, or gris, gives one output component, so each
// row is output_width bytes; otherwise it is three RGB bytes per pixel.
bool Arrancar(Lector& l, bool gris) {
    if (setjmp(l.g.salto)) return false;
    if (l.c.num_components != 1 && l.c.num_components != 3) return false;
    l.c.out_color_space = (gris || l.c.num_components == 1) ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&l.c);
    return true;
}

// One row into fila; false at a libjpeg failure.
bool LeerFila(Lector& l, JSAMPROW fila) {
    if (setjmp(l.g.salto)) return false;
    return jpeg_read_scanlines(&l.c, &fila, 1) == 1;
}

// Optimised Huffman tables take a second pass over coefficients libjpeg
// keeps for the whole image (2 bytes a sample); above this many samples
// (a 300 dpi A4 page in colour is 26 million) the standard tables are used
// and memory stays a few rows, whatever the page's size.
constexpr int64_t kMaxMuestrasOptimizadas = int64_t{1} << 25;

// Example: a 300 dpi A4 colour page is 2480 × 3508 × 3 = 26,099,520 samples, which is no more than
// 2^25 = 33,554,432, so it gets optimised tables. At 600 dpi it would be about 104 million samples
// and would use the standard tables. Densities are clamped to fit UINT16 and quality to 0…100;
// TRUE forces baseline quantisation tables.
bool Empezar(Escritor& e, std::FILE* f, const ParametrosJpeg& p) {
    if (setjmp(e.g.salto)) return false;
    jpeg_create_compress(&e.c);
    jpeg_stdio_dest(&e.c, f);
    e.c.image_width = static_cast<JDIMENSION>(p.ancho);
    e.c.image_height = static_cast<JDIMENSION>(p.alto);
    e.c.input_components = p.componentes;
    e.c.in_color_space = p.componentes == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&e.c);
    e.c.optimize_coding = int64_t(p.ancho) * p.alto * p.componentes <= kMaxMuestrasOptimizadas;
    e.c.density_unit = 1;
    e.c.X_density = static_cast<UINT16>(std::clamp(p.dpi_x, 0, 65535));
    e.c.Y_density = static_cast<UINT16>(std::clamp(p.dpi_y, 0, 65535));
    jpeg_set_quality(&e.c, std::clamp(p.calidad, 0, 100), TRUE);
    jpeg_start_compress(&e.c, TRUE);
    return true;
}

bool EscribirFila(Escritor& e, JSAMPROW fila) {
    if (setjmp(e.g.salto)) return false;
    return jpeg_write_scanlines(&e.c, &fila, 1) == 1;
}

bool Terminar(Escritor& e) {
    if (setjmp(e.g.salto)) return false;
    jpeg_finish_compress(&e.c);
    return true;
}

bool TerminarLectura(Lector& l) {
    if (setjmp(l.g.salto)) return false;
    jpeg_finish_decompress(&l.c);
    return true;
}

}  // namespace

// The Lector sits in its own block so the decompressor is destroyed before the position is
// restored. The position is restored even when the header fails, and a failed seek also gives
// false.
bool JpegCabeceraEnFichero(std::FILE* f, InfoJpeg& info) {
    if (f == nullptr) return false;
    const off_t pos = ftello(f);
    if (pos < 0) return false;
    bool bien;
    {
        Lector l;
        bien = Cabecera(l, f, nullptr, 0);
        if (bien) Rellenar(l.c, info);
    }
    return fseeko(f, pos, SEEK_SET) == 0 && bien;
}

bool JpegCabeceraEnMemoria(const uint8_t* datos, size_t n, InfoJpeg& info) {
    if (datos == nullptr || n == 0) return false;
    Lector l;
    if (!Cabecera(l, nullptr, datos, n)) return false;
    Rellenar(l.c, info);
    return true;
}

// The row buffer matches libjpeg's output row. The loop ends early when the callback returns
// false, and the decompressor is finished only after every row has been read.
bool JpegDecodificar(const uint8_t* datos, size_t n, bool gris,
                     const std::function<bool(const uint8_t* fila, int y)>& fila) {
    if (datos == nullptr || n == 0) return false;
    Lector l;
    if (!Cabecera(l, nullptr, datos, n) || !Arrancar(l, gris)) return false;
    std::vector<uint8_t> buffer(size_t(l.c.output_width) * size_t(l.c.output_components));
    while (l.c.output_scanline < l.c.output_height) {
        const int y = static_cast<int>(l.c.output_scanline);
        if (!LeerFila(l, buffer.data()) || !fila(buffer.data(), y)) return false;
    }
    return TerminarLectura(l);
}

// Rejected parameters are reported as kJpeg. The buffer is reused for every row, and a refusal
// from the callback (kFila) is kept apart from a libjpeg failure (kJpeg).
ResultadoJpeg JpegCodificar(std::FILE* f, const ParametrosJpeg& p,
                            const std::function<bool(uint8_t* fila, int y)>& fila) {
    if (f == nullptr || p.ancho < 1 || p.alto < 1 || p.ancho > JPEG_MAX_DIMENSION || p.alto > JPEG_MAX_DIMENSION ||
        (p.componentes != 1 && p.componentes != 3))
        return ResultadoJpeg::kJpeg;
    Escritor e;
    if (!Empezar(e, f, p)) return ResultadoJpeg::kJpeg;
    std::vector<uint8_t> buffer(size_t(p.ancho) * size_t(p.componentes));
    for (int y = 0; y < p.alto; ++y) {
        if (!fila(buffer.data(), y)) return ResultadoJpeg::kFila;
        if (!EscribirFila(e, buffer.data())) return ResultadoJpeg::kJpeg;
    }
    return Terminar(e) ? ResultadoJpeg::kBien : ResultadoJpeg::kJpeg;
}

}  // namespace vt
