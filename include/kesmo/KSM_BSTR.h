// KSM_BSTR.h: the length-prefixed UTF-16 strings that cross the interfaces.
//
// A BSTR points at the first UTF-16 unit of a block that holds, in front of
// it, the length in bytes as a 32-bit value, and after the text one 0 unit.
// A null BSTR is the empty string. Only the functions here allocate and free
// them; every library of the process uses the one copy of them in
// libKSM_Plataforma.so.
//
// Text conversion UTF-8 <-> UTF-16 is lossless for any bytes: valid UTF-8 is
// converted as such; each byte that is not part of valid UTF-8 becomes the
// lone unit 0xDC00 + byte, which converts back to that same byte. Messages
// therefore keep their characters and data bytes pass through unchanged.
//
// Offers: KSM_BstrCrear, KSM_BstrCrearTerminada, KSM_BstrLiberar,
// KSM_BstrLongitud, KSM_BstrDeUtf8, KSM_Utf8DeBstr, KSM_Utf16DeUtf8,
// KSM_Utf8DeUtf16, and KSM_Bstr, an owning holder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "KSM_TiposCOM.h"

using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// A new BSTR holding `longitud` units copied from texto (zeros when texto is
// null); null when it cannot be allocated.
KSM_PLATAFORMA_API BSTR KSM_BstrCrear(const OLECHAR* texto, uint32_t longitud);
// A new BSTR holding texto up to its terminating 0; null texto gives null.
KSM_PLATAFORMA_API BSTR KSM_BstrCrearTerminada(const OLECHAR* texto);
// Frees a BSTR made by this library; null is ignored.
KSM_PLATAFORMA_API void KSM_BstrLiberar(BSTR b);
// Length in UTF-16 units (0 for null); embedded 0 units count.
KSM_PLATAFORMA_API uint32_t KSM_BstrLongitud(const OLECHAR* b);

KSM_PLATAFORMA_API std::u16string KSM_Utf16DeUtf8(std::string_view texto);
KSM_PLATAFORMA_API std::string KSM_Utf8DeUtf16(std::u16string_view texto);
// A new BSTR from UTF-8 text; null when it cannot be allocated.
KSM_PLATAFORMA_API BSTR KSM_BstrDeUtf8(std::string_view texto);
// The UTF-8 text of a BSTR (empty for null).
KSM_PLATAFORMA_API std::string KSM_Utf8DeBstr(const OLECHAR* b);

// Owns one BSTR and frees it at its end.
class KSM_Bstr {
public:
    KSM_Bstr() = default;
    explicit KSM_Bstr(std::string_view utf8) : b_(KSM_BstrDeUtf8(utf8)) {}
    KSM_Bstr(const KSM_Bstr&) = delete;
    KSM_Bstr& operator=(const KSM_Bstr&) = delete;
    KSM_Bstr(KSM_Bstr&& otro) noexcept : b_(std::exchange(otro.b_, nullptr)) {}
    KSM_Bstr& operator=(KSM_Bstr&& otro) noexcept {
        if (this != &otro) {
            KSM_BstrLiberar(b_);
            b_ = std::exchange(otro.b_, nullptr);
        }
        return *this;
    }
    ~KSM_Bstr() { KSM_BstrLiberar(b_); }

    BSTR get() const { return b_; }
    // Address to receive a BSTR from an output parameter; frees the held one.
    BSTR* Recibir() {
        KSM_BstrLiberar(b_);
        b_ = nullptr;
        return &b_;
    }
    BSTR Soltar() { return std::exchange(b_, nullptr); }
    uint32_t Longitud() const { return KSM_BstrLongitud(b_); }
    std::string Utf8() const { return KSM_Utf8DeBstr(b_); }

private:
    BSTR b_ = nullptr;
};
