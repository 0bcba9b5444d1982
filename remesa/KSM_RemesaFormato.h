// KSM_RemesaFormato: the records of an image cash letter (X9.100-187) as
// field tables, the text code pages and the routing-number check digit.
//
// Offers:
//   Campo, Diseno(tipo)        the fixed fields of a record type (1-based
//                              position, length, numeric or not, name as
//                              receiving banks know it); nullptr for a type
//                              without a table
//   kLargoFijo52               fixed part of record 52 before the image
//                              reference key length (bytes 1-106)
//   AEbcdic(c), DeEbcdic(c)    code page 037 <-> Latin-1, byte by byte
//   DigitoControl(ocho)        the 3-7-1 check digit of the first eight
//                              digits of a routing number; -1 when not digits
//   RutaValida(nueve)          nine digits whose ninth is that check digit
//   Registro                   one record's text being built: Poner(nombre,
//                              valor) (numeric fields right-justified with
//                              zeros, others left-justified with blanks),
//                              Texto() the ASCII bytes
//   LeerCampo(texto, tipo, nombre)   a field of an ASCII record, blanks kept
//   Cifra(texto)               the value of an all-digit field; -1 otherwise
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace remesa {

struct Campo {
    const char* nombre;
    int posicion;  // 1-based, as the standard counts
    int largo;
    bool numerico;
};

struct DisenoRegistro {
    const Campo* campos;
    int n;
};

// Fields of record `tipo` ("01", "25", ...); {nullptr, 0} when unknown.
DisenoRegistro Diseno(std::string_view tipo);
const Campo* BuscarCampo(std::string_view tipo, std::string_view nombre);

constexpr int kLargoRegistro = 80;
constexpr int kLargoFijo52 = 106;

unsigned char AEbcdic(unsigned char latin1);
unsigned char DeEbcdic(unsigned char ebcdic);

int DigitoControl(std::string_view ocho);
bool RutaValida(std::string_view nueve);

class Registro {
public:
    explicit Registro(std::string_view tipo, int largo = kLargoRegistro);
    // Raises std::invalid_argument when the value does not fit or a numeric
    // field gets something other than digits.
    Registro& Poner(std::string_view nombre, std::string_view valor);
    Registro& Poner(std::string_view nombre, uint64_t valor);
    const std::string& Texto() const { return texto_; }

private:
    std::string tipo_;
    std::string texto_;
};

std::string LeerCampo(std::string_view texto, std::string_view tipo, std::string_view nombre);
int64_t Cifra(std::string_view texto);

}  // namespace remesa
