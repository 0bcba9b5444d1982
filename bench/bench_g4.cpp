// Group 4 coding and decoding of KSM_CodecG4 against libtiff's CCITT Group 4
// codec, on a 200 dpi cheque (1700 x 800: text, ruled lines, a border, a code
// line and a signature, drawn by ImageMagick) and a 300 dpi A4 text page
// (feyn.tif, 2528 x 3300); the cheque gets a light speckle, as the
// thresholded security background of a real scan. libtiff works on an in-memory TIFF: coding is
// open + TIFFWriteEncodedStrip + close, decoding TIFFReadEncodedStrip of the
// one strip of an open page. Warm, libtiff writes into the memory file of
// the previous call and both sides decode into a ready buffer; cold, every
// call gets a new memory file or output buffer (our coder always returns a
// new vector). Prints the ratios ours / libtiff of the medians of CPU time
// (both sides run on one thread; CPU time, so that other work on a shared
// machine does not skew them).
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "KSM_CodecG4.h"
#include "comun.h"

namespace {

// A 1-bit picture stored as `alto` rows of `paso` bytes each, with the first pixel in the high
// bit. Every producer here packs rows with no padding, `paso = (ancho + 7) / 8`, so `bits.size()`
// is exactly one strip for libtiff.
struct Raster {
    int ancho = 0, alto = 0;
    std::size_t paso = 0;
    std::vector<uint8_t> bits;
};

// ---------------------------------------------------------- in-memory TIFF

struct Memoria {
    // Backing bytes of the in-memory TIFF, plus the offset that the callbacks below share. After a
    // seek, `pos` may lie past the end; `Escribir` then grows `datos` up to it.
    std::vector<uint8_t> datos;
    toff_t pos = 0;
};

// Copies only what lies between `pos` and the end, returning fewer bytes than asked (0 at or past
// the end), and advances `pos` by the count copied.
tsize_t Leer(thandle_t h, tdata_t b, tsize_t n) {
    auto* m = static_cast<Memoria*>(h);
    const tsize_t quedan = m->pos < m->datos.size() ? tsize_t(m->datos.size() - m->pos) : 0;
    n = std::min(n, quedan);
    std::memcpy(b, m->datos.data() + m->pos, std::size_t(n));
    m->pos += toff_t(n);
    return n;
}
// Writing past the end resizes first, and the gap is zero-filled. Example: size 100, `pos` 120,
// `n` 10 resizes to 130, with bytes 100..119 zero.
tsize_t Escribir(thandle_t h, tdata_t b, tsize_t n) {
    auto* m = static_cast<Memoria*>(h);
    if (m->pos + toff_t(n) > m->datos.size()) m->datos.resize(std::size_t(m->pos + toff_t(n)));
    std::memcpy(m->datos.data() + m->pos, b, std::size_t(n));
    m->pos += toff_t(n);
    return n;
}
// `SEEK_SET` is absolute and `SEEK_CUR` is relative; any other value counts from the end. The
// return value is the new position, which libtiff reads as the result of the seek.
toff_t Buscar(thandle_t h, toff_t off, int desde) {
    auto* m = static_cast<Memoria*>(h);
    if (desde == SEEK_SET) m->pos = off;
    else if (desde == SEEK_CUR) m->pos += off;
    else m->pos = m->datos.size() + off;
    return m->pos;
}
// Closing frees nothing: the `Memoria` belongs to the caller, who keeps reading its bytes after
// `TIFFClose`.
int Cerrar(thandle_t) { return 0; }
toff_t Tamano(thandle_t h) { return static_cast<Memoria*>(h)->datos.size(); }
// Returning 0 refuses mapping, so libtiff reads through `Leer` instead.
int Mapear(thandle_t, tdata_t*, toff_t*) { return 0; }
void Desmapear(thandle_t, tdata_t, toff_t) {}

// Resets the position so that each open, whether a fresh write or a reread, starts at offset 0.
TIFF* Abrir(Memoria& m, const char* modo) {
    m.pos = 0;
    return TIFFClientOpen("memoria", modo, &m, Leer, Escribir, Buscar, Cerrar, Tamano, Mapear, Desmapear);
}

// A single strip of all rows lets the whole image go through one `TIFFWriteEncodedStrip` and come
// back through one `TIFFReadEncodedStrip` of strip 0. `MINISWHITE` makes a set bit black, as in
// PBM and `ChequeSintetico`.
void Campos(TIFF* t, int w, int h) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
}

// libtiff rows are packed (no padding): the rasters here are too.
void CodificarLibtiff(const Raster& r, Memoria& m) {
    // `clear` keeps the capacity, so warm runs write into the memory reserved earlier. `TIFFClose`
    // writes the directory, so each call's time covers a complete file.
    m.datos.clear();
    TIFF* t = Abrir(m, "w");
    Campos(t, r.ancho, r.alto);
    TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(r.bits.data()), tmsize_t(r.bits.size()));
    TIFFClose(t);
}

// ---------------------------------------------------------------- pictures

Raster LeerPbm(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::string magia;
    Raster r;
    f >> magia >> r.ancho >> r.alto;
    // Consumes the single whitespace byte between the height and the binary rows.
    f.get();
    if (magia != "P4") throw std::runtime_error("PBM " + ruta);
    // For example, a width of 1700 gives 213 bytes per row.
    r.paso = (std::size_t(r.ancho) + 7) / 8;
    r.bits.resize(r.paso * r.alto);
    f.read(reinterpret_cast<char*>(r.bits.data()), std::streamsize(r.bits.size()));
    return r;
}

Raster LeerTiff(const std::string& ruta) {
    TIFF* t = TIFFOpen(ruta.c_str(), "r");
    if (!t) throw std::runtime_error("no se puede abrir " + ruta);
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    Raster r{int(w), int(h), (std::size_t(w) + 7) / 8, {}};
    r.bits.resize(r.paso * h);
    // Reads row by row into packed rows. For feyn.tif, 2528 pixels wide, `paso` is 316.
    for (uint32_t y = 0; y < h; ++y) TIFFReadScanline(t, r.bits.data() + y * r.paso, y, 0);
    TIFFClose(t);
    return r;
}

// Without ImageMagick: a frame, ruled lines, rows of letter-sized strokes
// and a light speckle, 1700 x 800.
Raster ChequeSintetico() {
    Raster r{1700, 800, (1700 + 7) / 8, {}};
    r.bits.assign(r.paso * r.alto, 0);
    // Sets bit `x % 8` counted from the high bit of byte `x / 8`. `rect` fills inclusive bounds,
    // so 12..16 is a 5-pixel frame edge.
    auto negro = [&](int x, int y) { r.bits[std::size_t(y) * r.paso + x / 8] |= uint8_t(0x80 >> (x % 8)); };
    auto rect = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) negro(x, y);
    };
    // The fixed seed makes the fallback cheque identical on every run.
    std::mt19937 g(7);
    rect(12, 12, 1687, 16), rect(12, 783, 1687, 787), rect(12, 12, 16, 787), rect(1683, 12, 1687, 787);
    rect(120, 330, 1580, 331), rect(120, 430, 1580, 431), rect(900, 620, 1580, 621);
    // Each stroke is 3 pixels wide, 36 tall on the first row and 22 on the others, with strokes
    // spaced 14 to 23 pixels apart. Random feet and tops make them letter-like.
    for (int linea : {60, 110, 290, 390, 700})
        for (int x = 60; x < 1500; x += 14 + int(g() % 10)) {
            const int h = linea == 60 ? 36 : 22;
            rect(x, linea, x + 2, linea + h);
            if (g() % 2) rect(x, linea + h - 2, x + 10, linea + h);
            if (g() % 3 == 0) rect(x, linea, x + 9, linea + 2);
        }
    // 8900 random pixels cover about 0.65% of the 1,360,000 pixels; repeats may land on a pixel
    // already set.
    for (int i = 0; i < 8900; ++i) negro(int(g() % 1700), int(g() % 800));
    return r;
}

// A 200 dpi cheque drawn with ImageMagick and thresholded.
Raster Cheque() {
    char nombre[] = "/tmp/bench_g4_XXXXXX.pbm";
    // A suffix length of 4 keeps ".pbm" after the random part, so convert picks the PBM format
    // from the name. The descriptor is closed because convert writes by name.
    const int fd = mkstemps(nombre, 4);
    if (fd < 0) throw std::runtime_error("mkstemps");
    close(fd);
    const std::string orden =
        "convert -size 1700x800 xc:white -fill none -stroke black -strokewidth 5 "
        "-draw 'rectangle 12,12 1687,787' -strokewidth 2 "
        "-draw 'line 120,330 1580,330' -draw 'line 120,430 1580,430' -draw 'line 900,620 1580,620' "
        "-draw 'rectangle 1250,150 1600,230' "
        "-draw \"bezier 1000,600 1100,520 1150,680 1250,560 1300,640 1400,540 1500,600\" "
        "-stroke none -fill black -font DejaVu-Serif-Bold -pointsize 46 -draw \"text 60,90 'BANCO KESMO'\" "
        "-font DejaVu-Sans -pointsize 26 -draw \"text 60,130 'Sucursal 0231 - Avda. de la Constitucion 14'\" "
        "-pointsize 34 -draw \"text 1270,205 '** 1.250,00 **'\" "
        "-pointsize 30 -draw \"text 60,320 'Paguese por este cheque a'\" "
        "-draw \"text 560,320 'Maria Fernanda Lopez Garcia'\" "
        "-draw \"text 60,420 'Euros'\" -draw \"text 300,420 'mil doscientos cincuenta'\" "
        "-pointsize 24 -draw \"text 1100,280 'Madrid, 12 de marzo de 2024'\" "
        "-font DejaVu-Sans-Mono -pointsize 44 -draw \"text 150,740 '<0231>4532  0049 1500 05 1234567890<'\" "
        "-seed 7 -attenuate 0.12 +noise Impulse -monochrome '" +
        std::string(nombre) + "' >/dev/null 2>&1";
    Raster r;
    // If the command fails, `r` keeps `ancho` 0, so the width check below falls back to the
    // synthetic cheque.
    if (std::system(orden.c_str()) == 0) r = LeerPbm(nombre);
    std::remove(nombre);
    if (r.ancho != 1700) {
        std::fprintf(stderr, "ImageMagick no pudo dibujar el cheque: se usa uno sintetico\n");
        r = ChequeSintetico();
    }
    return r;
}

const Raster& Imagen(int i) {
    // Both pictures are built once, on first use, so drawing and reading stay outside every timed
    // loop. Index 0 is the cheque; any other index gives the A4 page.
    static const Raster cheque = Cheque();
    static const Raster a4 = LeerTiff(std::string(KESMO_TESTDATA) + "/scans/feyn.tif");
    return i == 0 ? cheque : a4;
}

// ---------------------------------------------------------------- benchmarks

void CodificarNuestro(benchmark::State& s) {
    const Raster& r = Imagen(int(s.range(0)));
    std::size_t bytes = 0;
    for (auto _ : s) {
        // A new vector is returned at each call, so this side has no warm/cold split. `bytes`
        // keeps the size from the last iteration.
        auto g4 = KSM_CodecG4::Codificar(r.bits.data(), r.ancho, r.alto, r.paso);
        bytes = g4.size();
        benchmark::DoNotOptimize(g4.data());
    }
    s.counters["bytes"] = double(bytes);
}

void CodificarLibtiff(benchmark::State& s) {
    const Raster& r = Imagen(int(s.range(0)));
    const bool frio = comun::Frio();
    auto m = std::make_unique<Memoria>();
    // Warm runs reuse this 1 MB reservation. Cold runs replace the `Memoria` every iteration, so
    // each write starts from an empty vector.
    m->datos.reserve(1 << 20);
    for (auto _ : s) {
        if (frio) m = std::make_unique<Memoria>();
        CodificarLibtiff(r, *m);
        benchmark::DoNotOptimize(m->datos.data());
    }
    // This counts the whole file, header and directory included, so it is larger than the raw
    // Group 4 size of the other side.
    s.counters["bytes_tiff"] = double(m->datos.size());  // whole in-memory TIFF file
}

void DecodificarNuestro(benchmark::State& s) {
    const Raster& r = Imagen(int(s.range(0)));
    // Encoding happens once, outside the loop, so only decoding is timed.
    const auto g4 = KSM_CodecG4::Codificar(r.bits.data(), r.ancho, r.alto, r.paso);
    const bool frio = comun::Frio();
    auto salida = std::make_unique<std::vector<uint8_t>>(r.bits.size());
    for (auto _ : s) {
        if (frio) salida = std::make_unique<std::vector<uint8_t>>(r.bits.size());
        KSM_CodecG4::Decodificar(g4.data(), g4.size(), r.ancho, r.alto, salida->data(), r.paso);
        benchmark::DoNotOptimize(salida->data());
    }
    // Compares only the last output with the source; a mismatch marks the run as failed.
    if (*salida != r.bits) s.SkipWithError("decodificacion distinta");
}

void DecodificarLibtiff(benchmark::State& s) {
    const Raster& r = Imagen(int(s.range(0)));
    Memoria m;
    CodificarLibtiff(r, m);
    // The 'm' in the mode disables memory mapping. The page is opened once, and the loop rereads
    // strip 0 from it.
    TIFF* t = Abrir(m, "rm");
    const bool frio = comun::Frio();
    auto salida = std::make_unique<std::vector<uint8_t>>(r.bits.size());
    for (auto _ : s) {
        if (frio) salida = std::make_unique<std::vector<uint8_t>>(r.bits.size());
        TIFFReadEncodedStrip(t, 0, salida->data(), tmsize_t(salida->size()));
        benchmark::DoNotOptimize(salida->data());
    }
    TIFFClose(t);
    if (*salida != r.bits) s.SkipWithError("decodificacion distinta");
}

const char* NombreImagen(int i) { return i == 0 ? "cheque_200dpi" : "a4_300dpi"; }

}  // namespace

int main(int argc, char** argv) {
    // A null handler silences libtiff warnings so they do not mix with the benchmark output.
    TIFFSetWarningHandler(nullptr);
    benchmark::Initialize(&argc, argv);
    for (int i = 0; i < 2; ++i) {
        const std::string img = NombreImagen(i);
        // `Arg(i)` adds "/i" to each registered name, for example
        // "codificar/nuestro/cheque_200dpi/0". That is why `sufijo` ends with the index.
        benchmark::RegisterBenchmark(("codificar/nuestro/" + img).c_str(), CodificarNuestro)->Arg(i);
        benchmark::RegisterBenchmark(("codificar/libtiff/" + img).c_str(), CodificarLibtiff)->Arg(i);
        benchmark::RegisterBenchmark(("decodificar/nuestro/" + img).c_str(), DecodificarNuestro)->Arg(i);
        benchmark::RegisterBenchmark(("decodificar/libtiff/" + img).c_str(), DecodificarLibtiff)->Arg(i);
    }
    comun::Tiempos informe(comun::Tiempos::Reloj::Cpu);
    benchmark::RunSpecifiedBenchmarks(&informe);
    std::printf("\nRatio de tiempo de CPU nuestro / libtiff, medianas (menor que 1: mas rapido que libtiff)\n");
    comun::ImprimirModo();
    for (const char* op : {"codificar", "decodificar"})
        for (int i = 0; i < 2; ++i) {
            const std::string img = NombreImagen(i);
            const std::string sufijo = "/" + img + "/" + std::to_string(i);
            const std::string a = std::string(op) + "/nuestro" + sufijo, b = std::string(op) + "/libtiff" + sufijo;
            // Only pairs whose ratio is positive are printed.
            if (informe.Ratio(a, b) > 0)
                std::printf("  %-12s %-14s %s\n", op, img.c_str(), informe.RatioTexto(a, b, "%.3f").c_str());
        }
    benchmark::Shutdown();
    return 0;
}
