// KSM_RemesaLector: reads the records of an image cash letter one at a time.
//
// Offers:
//   RegistroLeido       one record: number (from 1), file offset (of its
//                       length prefix when the file has them), type, its text
//                       as ASCII/Latin-1 (record 52: the text up to the image
//                       data), the image bytes of a record 52 untouched, and
//                       for a record 52 the image data length its field says
//                       (7 digits; 6 accepted when the record's length or the
//                       byte after them shows the image starts there)
//   LectorRemesa(f, tamano)
//       over an open stream of `tamano` bytes (the caller keeps it open).
//       The first bytes say the framing (4-byte big-endian length before each
//       record, or none: records end at a newline, CR LF, EBCDIC NL or LF, or
//       run back to back at 80 bytes) and the code (ASCII or EBCDIC cp037).
//       Siguiente(r) gives the next record, false at the end of the file or
//       on a fault, which Fallo() then names ("" at a clean end). A length is
//       checked against the bytes left before anything is allocated; a record
//       52 without prefix is sized from its own length fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace remesa {

struct RegistroLeido {
    long numero = 0;
    int64_t offset = 0;
    std::string tipo;
    std::string texto;
    std::vector<uint8_t> imagen;
    int64_t largo_imagen_campo = -1;  // record 52: its Length of Image Data, -1 when unreadable
    int digitos_largo_imagen = 0;     // record 52: 7, or 6 as some writers put it
};

class LectorRemesa {
public:
    LectorRemesa(std::FILE* f, int64_t tamano);
    bool Siguiente(RegistroLeido& r);
    const std::string& Fallo() const { return fallo_; }
    bool Ebcdic() const { return ebcdic_; }
    bool ConPrefijo() const { return prefijo_; }
    int64_t Posicion() const { return posicion_; }

private:
    bool Leer(void* destino, int64_t n);
    bool Detectar();
    std::string Texto(const uint8_t* p, size_t n) const;
    bool Registro52SinPrefijo(RegistroLeido& r, std::vector<uint8_t>& bruto);
    bool Separador();

    std::FILE* f_;
    int64_t tamano_;
    int64_t posicion_ = 0;
    bool detectado_ = false;
    bool ebcdic_ = false;
    bool prefijo_ = true;
    std::vector<uint8_t> separador_;  // records without prefix: what ends one
    long numero_ = 0;
    std::string fallo_;
};

}  // namespace remesa
