// KSM_RemesaTiff: writing and checking X9.100-181 TIFFs.
#include "KSM_RemesaTiff.h"

#include <map>

#include "KSM_CodecG4.h"
#include "KSM_Excepcion.h"

namespace remesa {

namespace {

// Little-endian writers matching the "II" header. P32 writes the low half first.
void P16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void P32(std::vector<uint8_t>& v, uint32_t x) {
    P16(v, x & 0xFFFF);
    P16(v, x >> 16);
}

// TIFF field types SHORT, LONG and RATIONAL, the only types whose values this code writes or
// reads.
constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;

// One 12-byte directory entry: tag, type, count, and value (or the offset of the value).
struct Entrada {
    uint16_t etiqueta, tipo;
    uint32_t cuenta, valor;
};

}  // namespace

// Lays the file out as header, strip, directory, then the two rationals. Because the strip starts
// at offset 8, StripOffsets can be the constant 8.
std::vector<uint8_t> TiffPerfil(const uint8_t* filas, int ancho, int alto, std::size_t paso, int dpi) {
    const std::vector<uint8_t> g4 = KSM_CodecG4::Codificar(filas, ancho, alto, paso);
    std::vector<uint8_t> t;
    t.reserve(g4.size() + 256);
    t.push_back('I');
    t.push_back('I');
    P16(t, 42);
    // TIFF wants word-aligned offsets. The directory offset is rounded up to even, and a pad byte
    // follows an odd-length strip. Example: a 1001-byte strip puts the directory at 1010.
    uint32_t ifd = uint32_t(8 + g4.size());
    ifd += ifd & 1;
    P32(t, ifd);
    t.insert(t.end(), g4.begin(), g4.end());
    if (t.size() & 1) t.push_back(0);
    const Entrada e[] = {{254, kLong, 1, 0},
                         {256, kLong, 1, uint32_t(ancho)},
                         {257, kLong, 1, uint32_t(alto)},
                         {258, kShort, 1, 1},
                         {259, kShort, 1, 4},
                         {262, kShort, 1, 0},
                         {266, kShort, 1, 1},
                         {273, kLong, 1, 8},
                         {274, kShort, 1, 1},
                         {277, kShort, 1, 1},
                         {278, kLong, 1, uint32_t(alto)},
                         {279, kLong, 1, uint32_t(g4.size())},
                         {282, kRational, 1, 0},
                         {283, kRational, 1, 0},
                         {293, kLong, 1, 0},
                         {296, kShort, 1, 2}};
    constexpr uint32_t n = sizeof e / sizeof e[0];
    // The directory takes 2 + 16·12 + 4 = 198 bytes. The XResolution rational therefore lands at
    // ifd + 198, and the YResolution one eight bytes later.
    const uint32_t racionales = ifd + 2 + n * 12 + 4;
    P16(t, n);
    for (const Entrada& x : e) {
        P16(t, x.etiqueta);
        P16(t, x.tipo);
        P32(t, x.cuenta);
        // RATIONAL entries carry the offset of their value. SHORT values sit left-justified in the
        // four-byte field, followed by zero padding.
        if (x.tipo == kRational)
            P32(t, racionales + (x.etiqueta == 283 ? 8 : 0));
        else if (x.tipo == kShort) {
            P16(t, x.valor);
            P16(t, 0);
        } else
            P32(t, x.valor);
    }
    // A zero next-directory offset means one image. The loop then writes dpi/1 twice, X then Y,
    // matching the offsets given above.
    P32(t, 0);
    for (int i = 0; i < 2; ++i) {
        P32(t, uint32_t(dpi));
        P32(t, 1);
    }
    return t;
}

// Problems go into obs rather than exceptions. r.legible is set only after the header, directory
// and image size pass. r.decodificado is set only after a Group 4 decode of exactly ImageLength
// rows.
TiffLeido AnalizarTiff(const uint8_t* d, std::size_t n, std::vector<Observacion>& obs, bool decodificar,
                       bool guardar_filas) {
    TiffLeido r;
    auto error = [&](const std::string& campo, const std::string& m) { obs.push_back({true, campo, m}); };
    auto aviso = [&](const std::string& campo, const std::string& m) { obs.push_back({false, campo, m}); };
    if (n < 8 || !((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M'))) {
        error("TIFF header", "not a TIFF image");
        return r;
    }
    const bool le = d[0] == 'I';
    // A big-endian file is an error against the profile, but it is still walked, because L16 and
    // L32 follow either byte order.
    if (!le) error("TIFF header", "big-endian TIFF (the profile wants little-endian \"II\")");
    auto L16 = [&](size_t o) -> uint32_t { return le ? d[o] | d[o + 1] << 8 : d[o] << 8 | d[o + 1]; };
    auto L32 = [&](size_t o) -> uint32_t {
        return le ? L16(o) | L16(o + 2) << 16 : L16(o) << 16 | L16(o + 2);
    };
    // 42 is the classic TIFF version, and any other value ends the check.
    if (L16(2) != 42) {
        error("TIFF header", "not a classic TIFF (version " + std::to_string(L16(2)) + ")");
        return r;
    }
    const uint32_t ifd = L32(4);
    // Sums are taken in 64 bits so that a huge offset cannot wrap past the bound check.
    if (ifd < 8 || uint64_t(ifd) + 2 > n) {
        error("TIFF directory", "directory offset " + std::to_string(ifd) + " lies outside the image");
        return r;
    }
    const uint32_t entradas = L16(ifd);
    if (uint64_t(ifd) + 2 + uint64_t(entradas) * 12 + 4 > n) {
        error("TIFF directory", "directory of " + std::to_string(entradas) + " entries runs past the image");
        return r;
    }
    // Value of each single-valued tag; counts for the strip arrays.
    std::map<uint16_t, std::vector<uint32_t>> tags;
    uint32_t anterior = 0;
    bool orden = true;
    for (uint32_t i = 0; i < entradas; ++i) {
        const size_t e = ifd + 2 + size_t(i) * 12;
        const uint16_t tag = uint16_t(L16(e)), tipo = uint16_t(L16(e + 2));
        const uint32_t cuenta = L32(e + 4);
        // The test is <=, so a repeated tag also counts as out of order.
        if (i > 0 && tag <= anterior) orden = false;
        anterior = tag;
        std::vector<uint32_t> v;
        // Other types and zero counts leave the tag present with no values. uno then reports it as
        // holding 0 values.
        const uint32_t tam = tipo == kShort ? 2 : tipo == kLong ? 4 : tipo == kRational ? 8 : 0;
        if (tam == 0 || cuenta == 0) {
            tags[tag] = v;
            continue;
        }
        const uint64_t bytes = uint64_t(tam) * cuenta;
        // Values of four bytes or less sit in the entry itself; larger ones are at the offset
        // stored there. Counts above 4096 are refused along with out-of-range values.
        const uint64_t base = bytes <= 4 ? e + 8 : L32(e + 8);
        if (base + bytes > n || cuenta > 4096) {
            error("TIFF tag " + std::to_string(tag), "values lie outside the image");
            tags[tag] = v;
            continue;
        }
        for (uint32_t k = 0; k < cuenta; ++k) {
            const size_t o = size_t(base + uint64_t(k) * tam);
            if (tipo == kShort) v.push_back(L16(o));
            else if (tipo == kLong) v.push_back(L32(o));
            else v.push_back(L32(o + 4) == 0 ? 0 : L32(o) / L32(o + 4));
        }
        tags[tag] = v;
    }
    if (!orden) error("TIFF directory", "tags not in ascending order");
    if (L32(ifd + 2 + size_t(entradas) * 12) != 0) error("TIFF directory", "more than one directory (image)");
    // A missing tag with defecto < 0 is required: an error, and -1 is returned. Otherwise the TIFF
    // default applies with a warning. Several values is an error, and the first one is used.
    auto uno = [&](uint16_t tag, const char* nombre, int64_t defecto) -> int64_t {
        const auto it = tags.find(tag);
        if (it == tags.end()) {
            if (defecto < 0) error(nombre, std::string(nombre) + " missing");
            else aviso(nombre, std::string(nombre) + " missing (the TIFF default " + std::to_string(defecto) + " applies)");
            return defecto;
        }
        if (it->second.size() != 1) {
            error(nombre, std::string(nombre) + " holds " + std::to_string(it->second.size()) + " values");
            return it->second.empty() ? -1 : it->second[0];
        }
        return it->second[0];
    };
    // Compares only when a value was found or defaulted. A missing required tag is therefore
    // reported once, not twice.
    auto exigir = [&](uint16_t tag, const char* nombre, int64_t defecto, int64_t quiere) {
        const int64_t v = uno(tag, nombre, defecto);
        if (v >= 0 && v != quiere)
            error(nombre, std::string(nombre) + " " + std::to_string(v) + " (the profile wants " +
                              std::to_string(quiere) + ")");
        return v;
    };
    const int64_t ancho = uno(256, "ImageWidth", -1), alto = uno(257, "ImageLength", -1);
    exigir(258, "BitsPerSample", 1, 1);
    r.compresion = uint32_t(exigir(259, "Compression", 1, 4));
    exigir(262, "PhotometricInterpretation", -1, 0);
    exigir(266, "FillOrder", 1, 1);
    exigir(274, "Orientation", 1, 1);
    exigir(277, "SamplesPerPixel", 1, 1);
    if (tags.count(284)) exigir(284, "PlanarConfiguration", 1, 1);  // meaningless with one sample
    const int64_t xres = uno(282, "XResolution", -1), yres = uno(283, "YResolution", -1);
    const int64_t unidad = exigir(296, "ResolutionUnit", 2, 2);
    for (int64_t res : {xres, yres})
        if (res >= 0 && res != 200 && res != 240)
            error(res == xres ? "XResolution" : "YResolution",
                  "resolution " + std::to_string(res) + " (the profile wants 200 or 240 dpi)");
    if (xres >= 0 && yres >= 0 && xres != yres) error("YResolution", "XResolution and YResolution differ");
    (void)unidad;
    const auto so = tags.find(273), sc = tags.find(279);
    if (so == tags.end() || sc == tags.end() || so->second.empty() || sc->second.empty()) {
        error("StripOffsets", "StripOffsets or StripByteCounts missing");
        return r;
    }
    if (so->second.size() != 1 || sc->second.size() != 1)
        error("StripOffsets", "image in " + std::to_string(so->second.size()) + " strips (the profile wants one)");
    // 4294967295 is the TIFF default, meaning the whole image in one strip. A missing tag
    // therefore passes, and only an explicit value above ImageLength draws a warning.
    const int64_t filas_tira = uno(278, "RowsPerStrip", 4294967295LL);
    if (alto >= 0 && filas_tira >= 0 && filas_tira != alto) {
        if (filas_tira < alto) error("RowsPerStrip", "RowsPerStrip " + std::to_string(filas_tira) + " below ImageLength " + std::to_string(alto));
        else if (tags.count(278)) aviso("RowsPerStrip", "RowsPerStrip " + std::to_string(filas_tira) + " above ImageLength " + std::to_string(alto));
    }
    // When the size is unusable, legible stays false and the function returns before any strip
    // check.
    if (ancho <= 0 || alto <= 0 || ancho > KSM_CodecG4::kAnchoMaximo || alto > 1000000) {
        error("ImageWidth", "image size " + std::to_string(ancho) + " x " + std::to_string(alto) + " not usable");
        return r;
    }
    r.legible = true;
    r.ancho = uint32_t(ancho);
    r.alto = uint32_t(alto);
    r.dpi = int(xres > 0 ? xres : 0);
    const uint64_t inicio = so->second[0], largo = sc->second[0];
    if (inicio + largo > n || largo == 0) {
        error("StripByteCounts", "strip of " + std::to_string(largo) + " bytes at " + std::to_string(inicio) +
                                     " lies outside the image");
        return r;
    }
    // Only Group 4 strips are decoded; any other compression already drew an error from exigir.
    if (!decodificar || r.compresion != 4) return r;
    const size_t paso = (size_t(ancho) + 7) / 8;
    // The raster is capped at 2^26 bytes (64 MiB).
    if (paso * size_t(alto) > (size_t(1) << 26)) {
        error("ImageLength", "image too large to decode");
        return r;
    }
    // One spare row lets the first decode ask for alto + 1 rows. If that succeeds, the strip has
    // more rows than ImageLength. The exception expected otherwise is swallowed.
    std::vector<uint8_t> filas(paso * size_t(alto + 1));
    const uint8_t* tira = d + inicio;
    try {
        KSM_CodecG4::Decodificar(tira, size_t(largo), int(ancho), int(alto) + 1, filas.data(), paso);
        error("ImageLength", "the strip holds more rows than ImageLength " + std::to_string(alto));
    } catch (const KSM_Excepcion&) {
    }
    try {
        // The second decode must give exactly alto rows, and the text of its exception goes into
        // the error.
        KSM_CodecG4::Decodificar(tira, size_t(largo), int(ancho), int(alto), filas.data(), paso);
        r.decodificado = true;
    } catch (const KSM_Excepcion& e) {
        error("StripByteCounts", "the Group 4 strip does not decode to ImageLength " + std::to_string(alto) +
                                     " rows: " + e.detalles);
    }
    // The spare row is dropped before the raster is handed over, leaving the alto rows that
    // TiffLeido::filas describes.
    if (r.decodificado && guardar_filas) {
        filas.resize(paso * size_t(alto));
        r.filas = std::move(filas);
    }
    return r;
}

}  // namespace remesa
