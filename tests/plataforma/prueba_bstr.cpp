// Tests of BSTR allocation and UTF-8 <-> UTF-16 conversion, checked against
// iconv for valid text.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <random>
#include <string>

#include "KSM_BSTR.h"

namespace {

// UTF-8 to UTF-16 by iconv, the reference for valid text.
std::u16string PorIconv(const std::string& utf8) {
    // iconv is asked for little-endian UTF-16 explicitly, so no byte-order mark is written and the
    // unit order does not depend on the host. A failed open is recorded as a test failure, but the
    // code still goes on.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string entrada = utf8;
    // Four output bytes per input byte, plus four, is more than UTF-16 ever needs, because each
    // UTF-8 byte gives at most one 2-byte unit.
    std::string salida(utf8.size() * 4 + 4, '\0');
    // iconv moves these pointers forward and lowers the remaining counts as it converts, so it
    // works on copies rather than on the caller's string.
    char* in = entrada.data();
    char* out = salida.data();
    size_t quedan_in = entrada.size(), quedan_out = salida.size();
    EXPECT_NE(iconv(cd, &in, &quedan_in, &out, &quedan_out), static_cast<size_t>(-1));
    iconv_close(cd);
    // Bytes written are the capacity minus what iconv left. For example, "está" is 5 bytes with 24
    // bytes of room; iconv leaves 16, so 8 bytes are written, which is 4 units.
    const size_t bytes = salida.size() - quedan_out;
    std::u16string r(bytes / 2, u'\0');
    // Each unit is rebuilt with its low byte first and its high byte second, which is the UTF-16LE
    // layout.
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<char16_t>(static_cast<uint8_t>(salida[2 * i]) |
                                     static_cast<uint8_t>(salida[2 * i + 1]) << 8);
    return r;
}

}  // namespace

// The BSTR layout has a 32-bit byte count just before the returned pointer (3 units × 2 = 6) and a
// zero unit after the text that the length does not count.
TEST(Bstr, PrefijoDeLongitudEnBytesYTerminador) {
    BSTR b = KSM_BstrCrear(u"abc", 3);
    ASSERT_NE(b, nullptr);
    uint32_t prefijo;
    // memcpy reads the prefix with no alignment or aliasing assumptions about the bytes before the
    // pointer.
    std::memcpy(&prefijo, reinterpret_cast<const char*>(b) - 4, 4);
    EXPECT_EQ(prefijo, 6u);
    EXPECT_EQ(KSM_BstrLongitud(b), 3u);
    EXPECT_EQ(b[3], u'\0');
    EXPECT_EQ(std::u16string(b, 3), u"abc");
    KSM_BstrLiberar(b);
}

// Length comes from the prefix and not from a terminator, so an embedded zero is kept. The
// terminated constructor instead stops at the first zero, which gives 1.
TEST(Bstr, CerosInternosYNulo) {
    const char16_t texto[] = {u'a', 0, u'b'};
    BSTR b = KSM_BstrCrear(texto, 3);
    EXPECT_EQ(KSM_BstrLongitud(b), 3u);
    EXPECT_EQ(b[2], u'b');
    KSM_BstrLiberar(b);

    BSTR t = KSM_BstrCrearTerminada(texto);
    EXPECT_EQ(KSM_BstrLongitud(t), 1u);
    KSM_BstrLiberar(t);

    // A null source with a length still allocates that many units, and the test expects them all
    // zero.
    BSTR ceros = KSM_BstrCrear(nullptr, 4);
    EXPECT_EQ(KSM_BstrLongitud(ceros), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ceros[i], 0);
    KSM_BstrLiberar(ceros);

    // A null BSTR acts as empty for length and conversion. Creating from a null terminated string
    // gives null, and freeing null must not fail.
    EXPECT_EQ(KSM_BstrLongitud(nullptr), 0u);
    EXPECT_EQ(KSM_Utf8DeBstr(nullptr), "");
    EXPECT_EQ(KSM_BstrCrearTerminada(nullptr), nullptr);
    KSM_BstrLiberar(nullptr);
}

// KSM_Bstr owns its BSTR. Moving it leaves the source null, and Recibir hands out a slot that
// takes a newly created BSTR, which Utf8 then reads.
TEST(Bstr, PoseedorLibera) {
    KSM_Bstr a("está");
    // Longitud counts UTF-16 units: four here, though the UTF-8 text is five bytes.
    EXPECT_EQ(a.Longitud(), 4u);
    KSM_Bstr b(std::move(a));
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b.Utf8(), "está");
    *b.Recibir() = KSM_BstrDeUtf8("otra");
    EXPECT_EQ(b.Utf8(), "otra");
}

class TextoValido : public ::testing::TestWithParam<const char*> {};

// Each valid message must convert exactly as iconv does and come back to the same bytes. The
// owning wrapper must also agree on the unit count.
TEST_P(TextoValido, ComoIconvYDeVuelta) {
    const std::string utf8 = GetParam();
    const std::u16string u = KSM_Utf16DeUtf8(utf8);
    EXPECT_EQ(u, PorIconv(utf8));
    EXPECT_EQ(KSM_Utf8DeUtf16(u), utf8);
    KSM_Bstr b(utf8);
    EXPECT_EQ(b.Longitud(), u.size());
    EXPECT_EQ(b.Utf8(), utf8);
}

INSTANTIATE_TEST_SUITE_P(Mensajes, TextoValido,
                         ::testing::Values("", "KSM_Imagen_COM", "está", "Crear(): Profundidad de color no válida",
                                           "No hay abierto ningún fichero", "añadir", "€ 100",
                                           "clave \xF0\x9D\x84\x9E (fuera del plano básico)",
                                           "Objeto: KSM_Bitmap\nMetodo: KSM_Bitmap(int,int,int,int,int)\n"
                                           "Detalles: Profundidad solo puede ser 1 , 8 o 24"));

struct CasoBytes {
    std::string bytes;
    std::u16string esperado;
};

// Lets gtest print a case as hex escapes of its bytes instead of writing invalid text to the log.
void PrintTo(const CasoBytes& c, std::ostream* os) {
    for (unsigned char b : c.bytes) *os << "\\x" << std::hex << static_cast<int>(b);
}

class BytesNoUtf8 : public ::testing::TestWithParam<CasoBytes> {};

// Every byte outside valid UTF-8 becomes the unit 0xDC00 + byte and comes back as that byte.
TEST_P(BytesNoUtf8, SeConservan) {
    // The first check fixes the exact escape units, and the second shows that they return to the
    // original bytes unchanged.
    const CasoBytes& c = GetParam();
    EXPECT_EQ(KSM_Utf16DeUtf8(c.bytes), c.esperado);
    EXPECT_EQ(KSM_Utf8DeUtf16(KSM_Utf16DeUtf8(c.bytes)), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, BytesNoUtf8,
    ::testing::Values(CasoBytes{"\xFF", u"\xDCFF"},
                      CasoBytes{"est\xE1", std::u16string(u"est") + u"\xDCE1"},           // Latin-1 "está"
                      CasoBytes{"\xC0\x80", u"\xDCC0\xDC80"},                              // overlong NUL
                      CasoBytes{"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},                    // encoded surrogate
                      CasoBytes{"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},          // above U+10FFFF
                      CasoBytes{"a\xE2\x82", u"a\xDCE2\xDC82"},                            // truncated
                      CasoBytes{"\x80z", u"\xDC80z"},                                      // lone continuation
                      CasoBytes{std::string("\0\x01", 2), std::u16string(u"\0\x01", 2)}));  // zeros pass

// Any byte string must survive the trip UTF-8 to BSTR to UTF-8. The test first uses all 256 byte
// values in order, then 500 random strings from a fixed seed, so a failing case repeats.
TEST(Bstr, CualquierSecuenciaDeBytesIdaYVuelta) {
    std::string todos;
    for (int i = 0; i < 256; ++i) todos.push_back(static_cast<char>(i));
    EXPECT_EQ(KSM_Utf8DeBstr(KSM_Bstr(todos).get()), todos);

    std::mt19937 gen(20240611);
    for (int n = 0; n < 500; ++n) {
        // gen() % 80 gives lengths from 0 to 79, so the empty string is included.
        std::string datos(gen() % 80, '\0');
        for (char& c : datos) c = static_cast<char>(gen());
        KSM_Bstr b(datos);
        ASSERT_EQ(KSM_Utf8DeBstr(b.get()), datos) << "caso " << n;
    }
}

// A surrogate that no byte escape produces has no byte to return to. This covers a lone high
// surrogate, a high one followed by a non-surrogate, or 0xDC7F, since bytes below 0x80 are plain
// ASCII and never escaped. Each becomes the same three-byte replacement sequence, while a proper
// pair is encoded as one four-byte character.
TEST(Bstr, SustitutosSueltosSinByte) {
    EXPECT_EQ(KSM_Utf8DeUtf16(u"\xD800"), "\xEF\xBF\xBD");
    EXPECT_EQ(KSM_Utf8DeUtf16(u"\xDC7F"), "\xEF\xBF\xBD");
    EXPECT_EQ(KSM_Utf8DeUtf16(u"\xD834\xDD1E"), "\xF0\x9D\x84\x9E");
    EXPECT_EQ(KSM_Utf8DeUtf16(u"\xD834x"), "\xEF\xBF\xBDx");
}
