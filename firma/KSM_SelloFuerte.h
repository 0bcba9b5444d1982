// KSM_SelloFuerte: the strong seal of a container document, what it covers
// and how it is stored.
//
// Offers:
//   Campo(campo)                  the field of the strong seal that sits
//                                 beside the legacy seal of field `campo`:
//                                 campo + ".FUERTE"
//   KSM_SelloFuerte(fd, offset, lados)
//                                 walks the image records of the document
//                                 whose first record is at `offset` in the
//                                 open container `fd` and digests them; a
//                                 record cut short or anything but a record
//                                 or a user-data block after one raises,
//                                 naming the offset
//   Imagenes()                    the document's image records
//   Resumen(info, campo)          SHA-256 of the digest input below, with the
//                                 user data `info`
//   Componer / Analizar           the stored value
//
// Digest input (integers little-endian):
//
//   size  content
//   20    "KESMO-SELLO-FUERTE-1"
//   1     sides sealed: 1 front, 2 rear, 3 both
//   2     image records of the document (front, rear, later views)
//   then for each sealed side, front first:
//   1     the side: 1 or 2
//   66    the record's header with its position field (bytes 38-41) set
//         to 0: marker, data length, width, height, short sizes,
//         resolution, compression, rotation, mirror, invert flag, bits per
//         sample, fill order and the reserved bytes all count
//   N     the record's data bytes
//   then the user data:
//   2     number of pairs covered
//   each pair covered, in ascending key order (bytes compared unsigned):
//   1     key length, then the key
//   1     value length, then the value
//
// Every pair is covered but the seal fields: `campo`, campo + ".FUERTE",
// and every field X + ".FUERTE" present together with its X (the two
// fields of any other seal, so sealing under several fields keeps each
// strong seal whole).
//
// The message signed (Ed25519, RFC 8032) is the 32-byte SHA-256 of the
// digest input. The stored value is the text
//   "KSF1 <sides> <fingerprint> <signature>"
// sides one digit, fingerprint the key's 16 hex digits (KSM_ClaveSello),
// signature the 64 bytes in base64 (88 characters): 112 characters.
//
// Failures raise KSM_Excepcion with object "KSM_SelloFuerte".
#pragma once

#include <array>
#include <cstdint>
#include <string>

class KSM_Info;
struct evp_md_ctx_st;

class KSM_SelloFuerte {
public:
    static constexpr std::size_t kLargoResumen = 32;
    static constexpr std::size_t kLargoFirma = 64;
    using Resumen_t = std::array<uint8_t, kLargoResumen>;

    struct Valor {
        int lados = 0;
        std::string huella;
        std::array<uint8_t, kLargoFirma> firma{};
    };

    static std::string Campo(const std::string& campo);
    static std::string Componer(int lados, const std::string& huella, const uint8_t firma[kLargoFirma]);
    // False when the text is not a strong seal value as Componer writes it.
    static bool Analizar(const std::string& texto, Valor& v);
    // Whether the pair under `clave` is covered by the seal of field `campo`.
    static bool Cubierto(const KSM_Info& info, const std::string& clave, const std::string& campo);

    KSM_SelloFuerte(int fd, long offset, int lados);
    ~KSM_SelloFuerte();
    KSM_SelloFuerte(const KSM_SelloFuerte&) = delete;
    KSM_SelloFuerte& operator=(const KSM_SelloFuerte&) = delete;

    int Imagenes() const { return imagenes_; }
    Resumen_t Resumen(const KSM_Info& info, const std::string& campo) const;

private:
    evp_md_ctx_st* ctx_ = nullptr;  // the digest up to the user data
    int imagenes_ = 0;
};
