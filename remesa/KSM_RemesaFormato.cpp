// KSM_RemesaFormato: record field tables, code page 037, check digits.
#include "KSM_RemesaFormato.h"

#include <array>
#include <stdexcept>

namespace remesa {

namespace {

// X9.100-187 (2013/2016) field positions; level 03 files share them.
constexpr Campo k01[] = {
    {"Record Type", 1, 2, true}, {"Standard Level", 3, 2, true}, {"Test File Indicator", 5, 1, false},
    {"Immediate Destination Routing Number", 6, 9, true}, {"Immediate Origin Routing Number", 15, 9, true},
    {"File Creation Date", 24, 8, true}, {"File Creation Time", 32, 4, true}, {"Resend Indicator", 36, 1, false},
    {"Immediate Destination Name", 37, 18, false}, {"Immediate Origin Name", 55, 18, false},
    {"File ID Modifier", 73, 1, false}, {"Country Code", 74, 2, false}, {"User Field", 76, 4, false},
    {"Companion Document Indicator", 80, 1, false}};
// Each entry gives the name, the 1-based starting column, the width, and whether only digits are
// allowed. In every table but k52, the last field ends at column 80.
constexpr Campo k10[] = {
    {"Record Type", 1, 2, true}, {"Collection Type Indicator", 3, 2, true},
    {"Destination Routing Number", 5, 9, true}, {"ECE Institution Routing Number", 14, 9, true},
    {"Cash Letter Business Date", 23, 8, true}, {"Cash Letter Creation Date", 31, 8, true},
    {"Cash Letter Creation Time", 39, 4, true}, {"Cash Letter Record Type Indicator", 43, 1, false},
    {"Cash Letter Documentation Type Indicator", 44, 1, false}, {"Cash Letter ID", 45, 8, false},
    {"Originator Contact Name", 53, 14, false}, {"Originator Contact Phone Number", 67, 10, false},
    {"Fed Work Type", 77, 1, false}, {"Returns Indicator", 78, 1, false}, {"User Field", 79, 1, false},
    {"Reserved", 80, 1, false}};
// BuscarCampo takes the first exact name match. The trailing space in the second "Reserved " keeps
// that field reachable separately, here and in k50.
constexpr Campo k20[] = {
    {"Record Type", 1, 2, true}, {"Collection Type Indicator", 3, 2, true},
    {"Destination Routing Number", 5, 9, true}, {"ECE Institution Routing Number", 14, 9, true},
    {"Bundle Business Date", 23, 8, true}, {"Bundle Creation Date", 31, 8, true}, {"Bundle ID", 39, 10, false},
    {"Bundle Sequence Number", 49, 4, false}, {"Cycle Number", 53, 2, false}, {"Reserved", 55, 9, false},
    {"User Field", 64, 5, false}, {"Reserved ", 69, 12, false}};
// The routing number and check digit are text fields here, so Poner accepts the writer's
// "00000000" and "*" placeholders for unusable code lines. Item Amount is numeric, so it is
// zero-filled on the left.
constexpr Campo k25[] = {
    {"Record Type", 1, 2, true}, {"Auxiliary On-Us", 3, 15, false}, {"External Processing Code", 18, 1, false},
    {"Payor Bank Routing Number", 19, 8, false}, {"Payor Bank Routing Number Check Digit", 27, 1, false},
    {"On-Us", 28, 20, false}, {"Item Amount", 48, 10, true}, {"ECE Institution Item Sequence Number", 58, 15, false},
    {"Documentation Type Indicator", 73, 1, false}, {"Return Acceptance Indicator", 74, 1, false},
    {"MICR Valid Indicator", 75, 1, false}, {"BOFD Indicator", 76, 1, false},
    {"Check Detail Record Addendum Count", 77, 2, true}, {"Correction Indicator", 79, 1, false},
    {"Archive Type Indicator", 80, 1, false}};
constexpr Campo k26[] = {
    {"Record Type", 1, 2, true}, {"Check Detail Addendum A Record Number", 3, 1, true},
    {"Return Location Routing Number", 4, 9, true}, {"BOFD Business Date", 13, 8, true},
    {"BOFD Item Sequence Number", 21, 15, false}, {"Deposit Account Number at BOFD", 36, 18, false},
    {"BOFD Deposit Branch", 54, 5, false}, {"Payee Name", 59, 15, false}, {"Truncation Indicator", 74, 1, false},
    {"BOFD Conversion Indicator", 75, 1, false}, {"BOFD Correction Indicator", 76, 1, false},
    {"User Field", 77, 1, false}, {"Reserved", 78, 3, false}};
constexpr Campo k28[] = {
    {"Record Type", 1, 2, true}, {"Check Detail Addendum C Record Number", 3, 2, true},
    {"Endorsing Bank Routing Number", 5, 9, true}, {"BOFD / Endorsement Business Date", 14, 8, true},
    {"Endorsing Bank Item Sequence Number", 22, 15, false}, {"Truncation Indicator", 37, 1, false},
    {"Endorsing Bank Conversion Indicator", 38, 1, false}, {"Endorsing Bank Correction Indicator", 39, 1, false},
    {"Return Reason", 40, 1, false}, {"User Field", 41, 19, false}, {"Endorsing Bank Identifier", 60, 1, false},
    {"Reserved", 61, 20, false}};
constexpr Campo k50[] = {
    {"Record Type", 1, 2, true}, {"Image Indicator", 3, 1, true}, {"Image Creator Routing Number", 4, 9, true},
    {"Image Creator Date", 13, 8, true}, {"Image View Format Indicator", 21, 2, false},
    {"Image View Compression Algorithm Identifier", 23, 2, false}, {"Image View Data Size", 25, 7, false},
    {"View Side Indicator", 32, 1, true}, {"View Descriptor", 33, 2, false},
    {"Digital Signature Indicator", 35, 1, false}, {"Digital Signature Method", 36, 2, false},
    {"Security Key Size", 38, 5, false}, {"Start of Protected Data", 43, 7, false},
    {"Length of Protected Data", 50, 7, false}, {"Image Recreate Indicator", 57, 1, false},
    {"User Field", 58, 8, false}, {"Reserved", 66, 1, false}, {"Override Indicator", 67, 1, false},
    {"Reserved ", 68, 13, false}};
// The fixed fields end at column 106, not 80. The writer appends more text and the image after
// them.
constexpr Campo k52[] = {
    {"Record Type", 1, 2, true}, {"ECE Institution Routing Number", 3, 9, true},
    {"Bundle Business Date", 12, 8, true}, {"Cycle Number", 20, 2, false},
    {"ECE Institution Item Sequence Number", 22, 15, false}, {"Security Originator Name", 37, 16, false},
    {"Security Authenticator Name", 53, 16, false}, {"Security Key Name", 69, 16, false},
    {"Clipping Origin", 85, 1, false}, {"Clipping Coordinate h1", 86, 4, false},
    {"Clipping Coordinate h2", 90, 4, false}, {"Clipping Coordinate v1", 94, 4, false},
    {"Clipping Coordinate v2", 98, 4, false}, {"Length of Image Reference Key", 102, 5, true}};
// Every count and amount is numeric, so a value wider than its field, such as 13 amount digits, is
// refused by Poner.
constexpr Campo k70[] = {
    {"Record Type", 1, 2, true}, {"Items Within Bundle Count", 3, 4, true}, {"Bundle Total Amount", 7, 12, true},
    {"MICR Valid Total Amount", 19, 12, true}, {"Images Within Bundle Count", 31, 5, true},
    {"User Field", 36, 20, false}, {"Credit Total Indicator", 56, 1, false}, {"Reserved", 57, 24, false}};
constexpr Campo k90[] = {
    {"Record Type", 1, 2, true}, {"Bundle Count", 3, 6, true}, {"Items Within Cash Letter Count", 9, 8, true},
    {"Cash Letter Total Amount", 17, 14, true}, {"Images Within Cash Letter Count", 31, 9, true},
    {"ECE Institution Name", 40, 18, false}, {"Settlement Date", 58, 8, false},
    {"Credit Total Indicator", 66, 1, false}, {"Reserved", 67, 14, false}};
constexpr Campo k99[] = {
    {"Record Type", 1, 2, true}, {"Cash Letter Count", 3, 6, true}, {"Total Record Count", 9, 8, true},
    {"Total Item Count", 17, 8, true}, {"File Total Amount", 25, 16, true},
    {"Immediate Origin Contact Name", 41, 14, false}, {"Immediate Origin Contact Phone Number", 55, 10, false},
    {"Credit Total Indicator", 65, 1, false}, {"Reserved", 66, 15, false}};

// Takes the table's length N from the array type, so no table needs a separate count.
template <size_t N>
constexpr DisenoRegistro D(const Campo (&c)[N]) {
    return {c, int(N)};
}

// Indexed by a byte of record text; gives the byte written in its place when the file is not
// ASCII.
constexpr std::array<unsigned char, 256> kAEbcdic = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2D, 0x2E, 0x2F, 0x16, 0x05, 0x25, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x3C, 0x3D, 0x32, 0x26, 0x18, 0x19, 0x3F, 0x27, 0x1C, 0x1D, 0x1E, 0x1F,
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xBA, 0xE0, 0xBB, 0xB0, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1, 0x07,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x15, 0x06, 0x17, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x09, 0x0A, 0x1B,
    0x30, 0x31, 0x1A, 0x33, 0x34, 0x35, 0x36, 0x08, 0x38, 0x39, 0x3A, 0x3B, 0x04, 0x14, 0x3E, 0xFF,
    0x41, 0xAA, 0x4A, 0xB1, 0x9F, 0xB2, 0x6A, 0xB5, 0xBD, 0xB4, 0x9A, 0x8A, 0x5F, 0xCA, 0xAF, 0xBC,
    0x90, 0x8F, 0xEA, 0xFA, 0xBE, 0xA0, 0xB6, 0xB3, 0x9D, 0xDA, 0x9B, 0x8B, 0xB7, 0xB8, 0xB9, 0xAB,
    0x64, 0x65, 0x62, 0x66, 0x63, 0x67, 0x9E, 0x68, 0x74, 0x71, 0x72, 0x73, 0x78, 0x75, 0x76, 0x77,
    0xAC, 0x69, 0xED, 0xEE, 0xEB, 0xEF, 0xEC, 0xBF, 0x80, 0xFD, 0xFE, 0xFB, 0xFC, 0xAD, 0xAE, 0x59,
    0x44, 0x45, 0x42, 0x46, 0x43, 0x47, 0x9C, 0x48, 0x54, 0x51, 0x52, 0x53, 0x58, 0x55, 0x56, 0x57,
    0x8C, 0x49, 0xCD, 0xCE, 0xCB, 0xCF, 0xCC, 0xE1, 0x70, 0xDD, 0xDE, 0xDB, 0xDC, 0x8D, 0x8E, 0xDF};

// Built at compile time by storing i at position kAEbcdic[i]. A position reached from several i
// keeps the last one, and a position no i reaches stays zero.
constexpr std::array<unsigned char, 256> Inversa() {
    std::array<unsigned char, 256> r{};
    for (int i = 0; i < 256; ++i) r[kAEbcdic[size_t(i)]] = static_cast<unsigned char>(i);
    return r;
}
constexpr std::array<unsigned char, 256> kDeEbcdic = Inversa();

}  // namespace

// An unknown type gives {nullptr, 0}, so loops over its fields do nothing and BuscarCampo returns
// null.
DisenoRegistro Diseno(std::string_view t) {
    if (t == "01") return D(k01);
    if (t == "10") return D(k10);
    if (t == "20") return D(k20);
    if (t == "25") return D(k25);
    if (t == "26") return D(k26);
    if (t == "28") return D(k28);
    if (t == "50") return D(k50);
    if (t == "52") return D(k52);
    if (t == "70") return D(k70);
    if (t == "90") return D(k90);
    if (t == "99") return D(k99);
    return {nullptr, 0};
}

// Linear search by exact name; the first match wins.
const Campo* BuscarCampo(std::string_view tipo, std::string_view nombre) {
    const DisenoRegistro d = Diseno(tipo);
    for (int i = 0; i < d.n; ++i)
        if (nombre == d.campos[i].nombre) return &d.campos[i];
    return nullptr;
}

unsigned char AEbcdic(unsigned char c) { return kAEbcdic[c]; }
unsigned char DeEbcdic(unsigned char c) { return kDeEbcdic[c]; }

// Weights 3, 7, 1 repeat over the eight digits, and the digit is (10 - sum mod 10) mod 10. For
// example, "11111111" sums to 32, giving 8. A wrong length or a non-digit gives -1, which never
// equals a real digit.
int DigitoControl(std::string_view ocho) {
    if (ocho.size() != 8) return -1;
    static constexpr int kPesos[8] = {3, 7, 1, 3, 7, 1, 3, 7};
    int suma = 0;
    for (size_t i = 0; i < 8; ++i) {
        if (ocho[i] < '0' || ocho[i] > '9') return -1;
        suma += (ocho[i] - '0') * kPesos[i];
    }
    return (10 - suma % 10) % 10;
}

// For example, "111111118" passes and "111111110" does not. A length other than 9 or a non-digit
// ninth character fails before any sum is taken.
bool RutaValida(std::string_view nueve) {
    return nueve.size() == 9 && nueve[8] >= '0' && nueve[8] <= '9' &&
           DigitoControl(nueve.substr(0, 8)) == nueve[8] - '0';
}

// The record starts as largo spaces with the type in columns 1 and 2. Fields not set by Poner stay
// blank, even numeric ones.
Registro::Registro(std::string_view tipo, int largo) : tipo_(tipo), texto_(size_t(largo), ' ') {
    texto_.replace(0, 2, tipo_);
}

// Poner throws invalid_argument for an unknown field, a value longer than the field, a byte
// outside 0x20 to 0x7E, or a non-digit in a numeric field. Numeric values are right-aligned with
// zeros, so 12500 in Item Amount becomes "0000012500". Text is left-aligned with spaces, so "AB"
// in Cash Letter ID becomes "AB" followed by six spaces. An empty value leaves the field all zeros
// or all spaces.
Registro& Registro::Poner(std::string_view nombre, std::string_view valor) {
    const Campo* c = BuscarCampo(tipo_, nombre);
    if (c == nullptr) throw std::invalid_argument("record " + tipo_ + " has no field " + std::string(nombre));
    if (valor.size() > size_t(c->largo))
        throw std::invalid_argument(std::string(nombre) + " \"" + std::string(valor) + "\" is longer than " +
                                    std::to_string(c->largo) + " characters");
    for (char ch : valor)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E ||
            (c->numerico && (ch < '0' || ch > '9')))
            throw std::invalid_argument(std::string(nombre) + " \"" + std::string(valor) + "\" is not " +
                                        (c->numerico ? "all digits" : "printable text"));
    std::string campo(size_t(c->largo), c->numerico ? '0' : ' ');
    if (c->numerico)
        campo.replace(campo.size() - valor.size(), valor.size(), valor);
    else
        campo.replace(0, valor.size(), valor);
    texto_.replace(size_t(c->posicion - 1), campo.size(), campo);
    return *this;
}

// The number is turned into decimal digits and goes through the same checks, so a value too wide
// for its field still throws.
Registro& Registro::Poner(std::string_view nombre, uint64_t valor) { return Poner(nombre, std::to_string(valor)); }

// Returns the raw columns without trimming. Every field has a width of at least 1, so an empty
// result can only mean an unknown field or a text too short to reach it.
std::string LeerCampo(std::string_view texto, std::string_view tipo, std::string_view nombre) {
    const Campo* c = BuscarCampo(tipo, nombre);
    if (c == nullptr || texto.size() < size_t(c->posicion - 1 + c->largo)) return {};
    return std::string(texto.substr(size_t(c->posicion - 1), size_t(c->largo)));
}

// One to 18 digits always fits in int64_t without overflow. An empty string, more than 18
// characters, or any non-digit gives -1. For example, "0012" gives 12.
int64_t Cifra(std::string_view t) {
    if (t.empty() || t.size() > 18) return -1;
    int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace remesa
