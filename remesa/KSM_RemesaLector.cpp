// KSM_RemesaLector: streamed reading of cash letter records, any framing or code.
#include "KSM_RemesaLector.h"

#include <algorithm>

#include "KSM_RemesaFormato.h"

namespace remesa {

namespace {

// In code page 037 the digits 0 to 9 are the bytes 0xF0 to 0xF9; in ASCII they are 0x30 to 0x39.
bool DigitoAscii(uint8_t c) { return c >= '0' && c <= '9'; }
bool DigitoEbcdic(uint8_t c) { return c >= 0xF0 && c <= 0xF9; }
uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The largest record without a prefix other than a 52 (they are 80 bytes).
constexpr size_t kMaxLinea = 4096;

}  // namespace

// Framing and code are not known here. Detectar finds them on the first call to Siguiente.
LectorRemesa::LectorRemesa(std::FILE* f, int64_t tamano) : f_(f), tamano_(tamano) {}

// Refuses negative sizes and any read past the declared size. posicion_ advances only after a full
// read, and n == 0 succeeds without reading.
bool LectorRemesa::Leer(void* destino, int64_t n) {
    if (n < 0 || n > tamano_ - posicion_) return false;
    if (n > 0 && std::fread(destino, 1, size_t(n), f_) != size_t(n)) return false;
    posicion_ += n;
    return true;
}

// Converts from code page 037 to Latin-1 only when the file was found to be EBCDIC; ASCII bytes
// are returned as they are.
std::string LectorRemesa::Texto(const uint8_t* p, size_t n) const {
    std::string s(reinterpret_cast<const char*>(p), n);
    if (ebcdic_)
        for (char& c : s) c = char(DeEbcdic(uint8_t(c)));
    return s;
}

// detectado_ is set first, so a failed detection is not retried; the fallo_ it leaves stops every
// later Siguiente. Up to six bytes are read, then the stream is rewound.
bool LectorRemesa::Detectar() {
    detectado_ = true;
    uint8_t b[6] = {};
    const int64_t n = std::min<int64_t>(6, tamano_);
    if (n < 2 || std::fread(b, 1, size_t(n), f_) != size_t(n) || std::fseek(f_, 0, SEEK_SET) != 0) {
        fallo_ = "too short to be a cash letter";
        return false;
    }
    // The file is taken to have prefixes when the first four bytes, read big-endian, give a length
    // of at least 2 that fits in the file after the prefix, and two digits of one code follow. For
    // example, 00 00 00 50 '0' '1' is an 80-byte record of type 01.
    if (n == 6 && BE32(b) >= 2 && int64_t(BE32(b)) <= tamano_ - 4 &&
        ((DigitoAscii(b[4]) && DigitoAscii(b[5])) || (DigitoEbcdic(b[4]) && DigitoEbcdic(b[5])))) {
        prefijo_ = true;
        ebcdic_ = DigitoEbcdic(b[4]);
        return true;
    }
    if ((DigitoAscii(b[0]) && DigitoAscii(b[1])) || (DigitoEbcdic(b[0]) && DigitoEbcdic(b[1]))) {
        prefijo_ = false;
        ebcdic_ = DigitoEbcdic(b[0]);
        // The first end of line within the first record's reach ends every
        // record; none: records run back to back at 80 bytes.
        uint8_t s[kLargoRegistro * 2] = {};
        const size_t leidos = std::fread(s, 1, size_t(std::min<int64_t>(sizeof s, tamano_)), f_);
        // The scan starts after the two type digits and covers at most 160 bytes. A '\n' preceded
        // by '\r' selects CR LF, and EBCDIC files also accept 0x15 and 0x25.
        for (size_t i = 2; i < leidos; ++i) {
            const bool fin = s[i] == '\n' || (ebcdic_ && (s[i] == 0x15 || s[i] == 0x25));
            if (!fin) continue;
            if (s[i] == '\n' && s[i - 1] == '\r') separador_ = {'\r', '\n'};
            else separador_ = {s[i]};
            break;
        }
        if (std::fseek(f_, 0, SEEK_SET) != 0) {
            fallo_ = "cannot seek";
            return false;
        }
        return true;
    }
    fallo_ = "not a cash letter: no record type at the start, with or without a length prefix";
    return false;
}

// A file without separators, or a record that ends exactly at the end of the file, needs no end of
// line, so the last record may lack one.
bool LectorRemesa::Separador() {
    if (separador_.empty() || posicion_ == tamano_) return true;
    std::vector<uint8_t> s(separador_.size());
    if (!Leer(s.data(), int64_t(s.size())) || s != separador_) {
        fallo_ = "record not followed by the end of line the file uses";
        return false;
    }
    return true;
}

// Reads the record in parts, each length taken from the bytes just read, so nothing is allocated
// beyond the bytes left. Each part is appended to bruto, which becomes the record's text.
bool LectorRemesa::Registro52SinPrefijo(RegistroLeido& r, std::vector<uint8_t>& bruto) {
    // Fixed part (ending with the reference key's length), the key, the
    // signature's length (5) and the signature, the image data's length (7;
    // six when the seventh byte is not a digit), the image.
    bruto.resize(kLargoFijo52);
    if (!Leer(bruto.data(), kLargoFijo52)) return false;
    auto parte = [&](size_t digitos, int64_t& valor) {
        const size_t en = bruto.size();
        bruto.resize(en + digitos);
        if (!Leer(bruto.data() + en, int64_t(digitos))) return false;
        valor = Cifra(Texto(bruto.data() + en, digitos));
        return true;
    };
    auto saltar = [&](int64_t n) {
        if (n < 0 || n > tamano_ - posicion_) return false;
        const size_t en = bruto.size();
        bruto.resize(en + size_t(n));
        return Leer(bruto.data() + en, n);
    };
    // The last five bytes of the fixed part give the length of the reference key.
    const int64_t x = Cifra(Texto(bruto.data() + kLargoFijo52 - 5, 5));
    int64_t y = -1, z = -1;
    if (x < 0 || !saltar(x) || !parte(5, y) || y < 0 || !saltar(y) || !parte(7, z)) {
        // Only a length field that is not a number sets the message here. A file cut short leaves
        // fallo_ empty, and Siguiente fills in its own text.
        if (fallo_.empty() && (x < 0 || y < 0))
            fallo_ = "record 52 with a length field that is not a number, in a file without length prefixes";
        return false;
    }
    r.digitos_largo_imagen = 7;
    // When the seven bytes are not all digits, the first six are taken as the length and the
    // seventh is the image's first byte. That byte is dropped from the text and the stream steps
    // back over it, so "012345" followed by 'X' gives 12345 bytes starting at 'X'.
    if (z < 0) {
        const size_t en = bruto.size() - 7;
        const int64_t seis = Cifra(Texto(bruto.data() + en, 6));
        if (seis < 0) {
            fallo_ = "record 52 with a Length of Image Data that is not a number, in a file without length prefixes";
            return false;
        }
        z = seis;
        r.digitos_largo_imagen = 6;
        bruto.pop_back();
        if (std::fseek(f_, -1, SEEK_CUR) != 0) return false;
        --posicion_;
    }
    r.largo_imagen_campo = z;
    r.texto = Texto(bruto.data(), bruto.size());
    // The length is checked against the bytes left before the buffer is sized.
    if (z > tamano_ - posicion_) return false;
    r.imagen.resize(size_t(z));
    return Leer(r.imagen.data(), z);
}

bool LectorRemesa::Siguiente(RegistroLeido& r) {
    if (!detectado_ && !Detectar()) return false;
    if (!fallo_.empty() || posicion_ >= tamano_) return false;
    // Each call starts from an empty record. The number counts from 1, and with prefixes the
    // offset is where the prefix starts.
    r = RegistroLeido{};
    r.numero = ++numero_;
    r.offset = posicion_;
    std::vector<uint8_t> bruto;
    const char* cortado = "file cut short inside the record";
    if (prefijo_) {
        uint8_t l[4];
        if (!Leer(l, 4)) {
            fallo_ = "file cut short inside a length prefix";
            return false;
        }
        const uint32_t n = BE32(l);
        if (int64_t(n) > tamano_ - posicion_) {
            fallo_ = "record length " + std::to_string(n) + " runs past the end of the file (" +
                     std::to_string(tamano_ - posicion_) + " bytes left): file cut short";
            return false;
        }
        // At least two bytes are needed for the record type.
        if (n < 2) {
            fallo_ = "record length " + std::to_string(n) + " too small";
            return false;
        }
        bruto.resize(n);
        if (!Leer(bruto.data(), n)) {
            fallo_ = cortado;
            return false;
        }
        r.tipo = Texto(bruto.data(), 2);
        if (r.tipo == "52") {
            // Fixed part (with the reference key's length), the key, the
            // signature's length and the signature, the image data's length;
            // the image is what the record holds after it.
            size_t p = kLargoFijo52;
            const int64_t x = bruto.size() >= p ? Cifra(Texto(bruto.data() + p - 5, 5)) : -1;
            // bien stays true only while each field fits inside the record; x + 5 makes room for
            // the key and the five-digit signature length.
            bool bien = x >= 0 && int64_t(bruto.size() - p) >= x + 5;
            int64_t y = -1;
            if (bien) {
                p += size_t(x);
                y = Cifra(Texto(bruto.data() + p, 5));
                p += 5;
                bien = y >= 0 && int64_t(bruto.size() - p) >= y;
            }
            if (bien) {
                p += size_t(y);
                // Seven digits; some writers put six (the image then starts a
                // byte earlier): the record's length tells which. When neither
                // fits, the seven-digit reading stands and the checker says so.
                auto ajusta = [&](size_t w) {
                    if (bruto.size() < p + w) return int64_t(-1);
                    const int64_t z = Cifra(Texto(bruto.data() + p, w));
                    return z >= 0 && uint64_t(z) == bruto.size() - p - w ? z : int64_t(-1);
                };
                r.digitos_largo_imagen = ajusta(7) < 0 && ajusta(6) >= 0 ? 6 : 7;
                const size_t w = size_t(r.digitos_largo_imagen);
                r.largo_imagen_campo = bruto.size() >= p + w ? Cifra(Texto(bruto.data() + p, w)) : -1;
                bien = bruto.size() >= p + w;
                p = std::min(bruto.size(), p + w);
            }
            // When the fields do not fit, the text is only the fixed part (or less) and the record
            // has no image.
            if (!bien) p = std::min(bruto.size(), size_t(kLargoFijo52));
            r.texto = Texto(bruto.data(), p);
            if (bien) r.imagen.assign(bruto.begin() + std::ptrdiff_t(p), bruto.end());
        } else {
            r.texto = Texto(bruto.data(), bruto.size());
        }
        return true;
    }
    // No prefix: the type says how the record is sized.
    uint8_t t[2];
    // The two type bytes are read and then stepped back over, so the record read next includes its
    // type.
    if (!Leer(t, 2)) {
        fallo_ = cortado;
        return false;
    }
    if (std::fseek(f_, -2, SEEK_CUR) != 0) {
        fallo_ = "cannot seek";
        return false;
    }
    posicion_ -= 2;
    r.tipo = Texto(t, 2);
    if (r.tipo == "52") {
        if (!Registro52SinPrefijo(r, bruto)) {
            if (fallo_.empty()) fallo_ = cortado;
            return false;
        }
        return Separador();
    }
    // Without an end of line, each record is a fixed 80 bytes.
    if (separador_.empty()) {
        bruto.resize(kLargoRegistro);
        if (!Leer(bruto.data(), kLargoRegistro)) {
            fallo_ = cortado;
            return false;
        }
    } else {
        int c;
        // Bytes are read one at a time up to the separator's last byte, and for CR LF the CR
        // before it is dropped. The end of the file also ends a line, and a line longer than
        // kMaxLinea is a fault.
        while (posicion_ < tamano_ && (c = std::fgetc(f_)) != EOF) {
            ++posicion_;
            if (uint8_t(c) == separador_.back()) {
                if (separador_.size() == 2 && !bruto.empty() && bruto.back() == separador_[0]) bruto.pop_back();
                break;
            }
            bruto.push_back(uint8_t(c));
            if (bruto.size() > kMaxLinea) {
                fallo_ = "record without an end of line in its first " + std::to_string(kMaxLinea) + " bytes";
                return false;
            }
        }
    }
    r.texto = Texto(bruto.data(), bruto.size());
    return true;
}

}  // namespace remesa
