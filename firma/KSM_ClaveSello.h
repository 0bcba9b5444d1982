// KSM_ClaveSello: the Ed25519 key of the strong seal.
//
// Offers:
//   KSM_ClaveSello(clave_firma)  the private key, derived from the
//                                installation's RSA key: HKDF-SHA256
//                                (RFC 5869) of the RSA modulus and private
//                                exponent (big-endian, each as long as the
//                                modulus), salt "KESMO", info
//                                "sello fuerte Ed25519 1", 32 bytes, taken
//                                as the Ed25519 seed. Every installation that
//                                shares the RSA key file seals with the same
//                                key, and no other key file is needed.
//   KSM_ClaveSello(ruta_publica) the public key alone, from a PEM
//                                SubjectPublicKeyInfo file of an Ed25519 key
//                                (as EscribirPublica writes it): it only
//                                verifies
//   Firmar(mensaje, n, firma)    the 64-byte Ed25519 signature (RFC 8032,
//                                pure) of the n bytes
//   Comprobar(mensaje, n, firma) whether the signature holds
//   Huella()                     the key's fingerprint: the first 8 bytes of
//                                SHA-256 of the 32-byte raw public key, as
//                                16 lower-case hex digits
//   EscribirPublica(ruta)        writes the public key as PEM, mode 0644,
//                                never over an existing file
//
// Failures raise KSM_Excepcion with object "KSM_ClaveSello".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct evp_pkey_st;
class KSM_ClaveFirma;

class KSM_ClaveSello {
public:
    static constexpr std::size_t kLargoFirma = 64;

    explicit KSM_ClaveSello(const KSM_ClaveFirma& clave_firma);
    explicit KSM_ClaveSello(const std::string& ruta_publica);
    ~KSM_ClaveSello();
    KSM_ClaveSello(const KSM_ClaveSello&) = delete;
    KSM_ClaveSello& operator=(const KSM_ClaveSello&) = delete;

    bool Privada() const { return privada_; }
    void Firmar(const uint8_t* mensaje, std::size_t n, uint8_t firma[kLargoFirma]) const;
    bool Comprobar(const uint8_t* mensaje, std::size_t n, const uint8_t firma[kLargoFirma]) const;
    const std::string& Huella() const { return huella_; }
    void EscribirPublica(const std::string& ruta) const;

private:
    void CalcularHuella();

    evp_pkey_st* clave_ = nullptr;
    bool privada_ = false;
    std::string huella_;
};
