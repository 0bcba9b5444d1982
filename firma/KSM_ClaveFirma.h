// KSM_ClaveFirma: the RSA private key that seals document images, and the
// firma it makes of a block of bytes.
//
// Offers:
//   Ruta()                  where the installation's key file is:
//                           $KESMOFIRMA_CLAVE, else $XDG_CONFIG_HOME/kesmo/firma.pem,
//                           else ~/.config/kesmo/firma.pem
//   KSM_ClaveFirma(ruta)    loads a PEM RSA private key of at least 512 bits
//                           from a regular file (the last key decoded is
//                           kept, process-wide, while its file is the same
//                           and unchanged: the file is opened every time)
//   Firmar(datos, n, firma) the 28-byte firma of n bytes: MD5 of the bytes,
//                           RSASSA-PKCS1-v1_5 signature of that digest (MD5
//                           DigestInfo), every 0x00 byte replaced by 0x31, the
//                           first 28 bytes kept
//   Crear(ruta, bits)       writes a new key file (mode 0600), never over an
//                           existing one
//   Clave()                 the RSA key, from which KSM_ClaveSello derives the
//                           strong seal's key
//
// The key file is never prompted for a passphrase: an encrypted key is
// refused like a damaged one. Every failure raises KSM_Excepcion with object
// "KSM_ClaveFirma"; the OpenSSL error queue keeps what OpenSSL reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct evp_pkey_st;
struct evp_pkey_ctx_st;
struct evp_md_st;

class KSM_ClaveFirma {
public:
    static constexpr std::size_t kLargoFirma = 28;
    static constexpr int kBitsMinimos = 512;
    static constexpr int kBitsNuevas = 2048;

    explicit KSM_ClaveFirma(const std::string& ruta);
    ~KSM_ClaveFirma();
    KSM_ClaveFirma(const KSM_ClaveFirma&) = delete;
    KSM_ClaveFirma& operator=(const KSM_ClaveFirma&) = delete;

    static std::string Ruta();

    // The firma of the n bytes at datos (datos may be null when n is 0).
    void Firmar(const uint8_t* datos, std::size_t n, uint8_t firma[kLargoFirma]) const;

    // Writes a new RSA key of `bits` bits (at least kBitsMinimos) as a PEM
    // PKCS #8 file of mode 0600 at ruta, creating its missing folders with
    // mode 0700. Raises, writing nothing, when the name exists (whatever it
    // is); a file left half written is removed.
    static void Crear(const std::string& ruta, int bits = kBitsNuevas);

    // The RSA key itself (owned here), for the strong seal's key derived from it.
    const evp_pkey_st* Clave() const { return clave_; }

private:
    void Soltar();

    evp_pkey_st* clave_ = nullptr;
    evp_pkey_ctx_st* firma_ = nullptr;  // signing operation, set up once
    evp_md_st* md5_ = nullptr;
};
