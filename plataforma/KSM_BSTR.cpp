// KSM_BSTR.cpp: allocation of BSTRs and UTF-8 <-> UTF-16 conversion.
#include "KSM_BSTR.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kUnidadesMaximas = (UINT32_MAX - 8) / 2;

// Block: [uint32 bytes][units...][0 unit]; the BSTR points after the prefix.
uint32_t* Prefijo(const OLECHAR* b) {
    return reinterpret_cast<uint32_t*>(const_cast<OLECHAR*>(b)) - 1;
}

}  // namespace

// Allocates one block holding a 32-bit byte count, the units and a 0 terminator, and returns a
// pointer to the units. It returns null when longitud is too large or malloc fails. A null texto
// gives longitud zero units, and longitud 0 gives an empty string whose block holds only the count
// and the terminator.
BSTR KSM_BstrCrear(const OLECHAR* texto, uint32_t longitud) {
    if (longitud > kUnidadesMaximas) return nullptr;
    const size_t bytes = static_cast<size_t>(longitud) * sizeof(OLECHAR);
    auto* bloque = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
    if (bloque == nullptr) return nullptr;
    // The prefix holds bytes, not units: 3 units are stored as 6, and KSM_BstrLongitud divides by
    // 2 to get them back.
    bloque[0] = static_cast<uint32_t>(bytes);
    auto* b = reinterpret_cast<OLECHAR*>(bloque + 1);
    if (texto != nullptr && bytes > 0)
        std::memcpy(b, texto, bytes);
    else if (bytes > 0)
        std::memset(b, 0, bytes);
    // The terminator is written even when the copied text has 0 units inside it, so the result can
    // also be read as a terminated string.
    b[longitud] = 0;
    return b;
}

// Counts up to the first 0 unit and gives up as soon as the count passes the limit, so an
// unterminated giant buffer is not walked to its end.
BSTR KSM_BstrCrearTerminada(const OLECHAR* texto) {
    if (texto == nullptr) return nullptr;
    size_t n = 0;
    while (texto[n] != 0) {
        ++n;
        if (n > kUnidadesMaximas) return nullptr;
    }
    return KSM_BstrCrear(texto, static_cast<uint32_t>(n));
}

void KSM_BstrLiberar(BSTR b) {
    // Frees from the prefix, the start of the block malloc returned; null is ignored.
    if (b != nullptr) std::free(Prefijo(b));
}

uint32_t KSM_BstrLongitud(const OLECHAR* b) {
    if (b == nullptr) return 0;
    return *Prefijo(b) / sizeof(OLECHAR);
}

// Bytes that do not start a complete, shortest-form sequence of a valid code point are not
// dropped. Each becomes the lone unit 0xDC00 plus the byte, for example 0xFF gives 0xDCFF, and
// KSM_Utf8DeUtf16 turns it back into the same byte.
std::u16string KSM_Utf16DeUtf8(std::string_view t) {
    std::u16string r;
    r.reserve(t.size());
    const size_t n = t.size();
    size_t i = 0;
    while (i < n) {
        const auto b0 = static_cast<uint8_t>(t[i]);
        if (b0 < 0x80) {
            r.push_back(b0);
            ++i;
            continue;
        }
        // Length and lower bound of the sequence started by b0.
        int largo = 0;
        uint32_t cp = 0, minimo = 0;
        // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF stay with largo 0, so they always take the
        // invalid path.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            largo = 2, cp = b0 & 0x1F, minimo = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            largo = 3, cp = b0 & 0x0F, minimo = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            largo = 4, cp = b0 & 0x07, minimo = 0x10000;
        }
        bool valida = largo > 0 && i + largo <= n;
        for (int k = 1; valida && k < largo; ++k) {
            const auto bk = static_cast<uint8_t>(t[i + k]);
            if ((bk & 0xC0) != 0x80)
                valida = false;
            else
                cp = (cp << 6) | (bk & 0x3F);
        }
        // This rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF
        // and encoded surrogates.
        if (valida && (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valida = false;
        if (!valida) {
            r.push_back(static_cast<char16_t>(0xDC00 + b0));  // byte kept as a lone unit
            // Only the lead byte is consumed; the bytes after it are examined again as new leads.
            ++i;
            continue;
        }
        // For example, U+1F600 becomes 0xF600 after subtracting 0x10000, which gives the pair D83D
        // DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            r.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            r.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            r.push_back(static_cast<char16_t>(cp));
        }
        i += largo;
    }
    return r;
}

std::string KSM_Utf8DeUtf16(std::u16string_view t) {
    std::string r;
    r.reserve(t.size());
    const size_t n = t.size();
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = t[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (t[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
            r.push_back(static_cast<char>(cp - 0xDC00));  // a byte kept by KSM_Utf16DeUtf8
            continue;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // lone surrogate that stands for no byte
        }
        if (cp < 0x80) {
            r.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            r.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            r.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            r.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            r.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return r;
}

BSTR KSM_BstrDeUtf8(std::string_view texto) {
    // Allocation failures inside the conversion are caught, so callers only ever see null.
    try {
        const std::u16string u = KSM_Utf16DeUtf8(texto);
        if (u.size() > kUnidadesMaximas) return nullptr;
        return KSM_BstrCrear(u.data(), static_cast<uint32_t>(u.size()));
    } catch (...) {
        return nullptr;
    }
}

std::string KSM_Utf8DeBstr(const OLECHAR* b) {
    // A null BSTR reads as empty, and the stored length keeps 0 units that sit inside the string.
    return KSM_Utf8DeUtf16(std::u16string_view(b == nullptr ? u"" : b, KSM_BstrLongitud(b)));
}
