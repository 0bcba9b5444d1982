// KSM_Fichero_Resumen: the file class with the sealing of a container
// document's images.
//
// Offers, for the document whose first image record (its front) is at
// `offset` in the open container:
//   CargarDatosImagen(offset, lado)   the data bytes of the front (lado 1) or
//                                     the rear (lado 2): the N bytes after the
//                                     record's header
//   Firmas(offset, anv_rev, clave, anverso, reverso)
//                                     the firmas of the sides of anv_rev
//                                     (1 front, 2 rear, 3 both)
//   Resumir(offset, anv_rev, campo, clave)
//                                     signs those sides and stores the seal
//                                     record as the value of user-data field
//                                     `campo`
//   ComprobarResumen(offset, campo, clave)
//                                     recomputes the sides the stored seal
//                                     names: true when it matches
//   Sellar(offset, anv_rev, campo, clave)
//                                     both seals of those sides in one
//                                     user-data rewrite: the legacy record
//                                     under `campo` and the strong seal
//                                     (KSM_SelloFuerte, with the Ed25519 key
//                                     derived from `clave`) under
//                                     campo + ".FUERTE"
//   ComprobarSelloFuerte(offset, campo, clave_sello, lados)
//                                     checks the strong seal beside `campo`
//                                     with a key that may be public only
//
// Abrir opens as the file class does and also keeps a read-only descriptor
// of the same file, through which the strong seal reads the records.
//
// The seal record is 60 bytes, stored as its first 59 (byte 59 is 0):
//   0 0x1B, 1 front flag (28 or 0xFF), 2 rear flag (28 or 0xFF),
//   3..30 front firma or 0xFF, 31..58 rear firma or 0xFF.
//
// The rear is the document's second image (as CalculaOffsetsIMG finds it),
// never the next document's front. Failures raise KSM_Excepcion: a file that
// is not a container, an offset that is not a document's first image record
// (no user-data block of the current size ends there), a record running past
// the end of the file, a requested side the document lacks, anv_rev outside
// 1 to 3, a missing field in ComprobarResumen. Resumir computes every firma
// before it touches the user data, and rewrites them under the file's
// exclusive lock (ActualizarDatosIMG).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "KSM_Fichero.h"

class KSM_ClaveFirma;
class KSM_ClaveSello;

class KSM_Fichero_Resumen : public KSM_Fichero {
public:
    static constexpr int kAnverso = 1, kReverso = 2, kAmbos = 3;
    static constexpr std::size_t kLargoRegistro = 60;
    using Registro = std::array<uint8_t, kLargoRegistro>;

    std::vector<uint8_t> CargarDatosImagen(long offset, int lado);
    // anverso is written for anv_rev 1 and 3, reverso for 2 and 3 (28 bytes
    // each), only once every requested firma is computed.
    void Firmas(long offset, int anv_rev, const KSM_ClaveFirma& clave, uint8_t* anverso, uint8_t* reverso);
    void Resumir(long offset, int anv_rev, const std::string& campo, const KSM_ClaveFirma& clave);
    bool ComprobarResumen(long offset, const std::string& campo, const KSM_ClaveFirma& clave);

    KSM_Fichero_Resumen() = default;
    ~KSM_Fichero_Resumen();
    void Abrir(const std::string& nombre, int modo, int formato);
    void Sellar(long offset, int anv_rev, const std::string& campo, const KSM_ClaveFirma& clave);
    enum class Fuerte {
        kVerifica,    // the signature holds over the document as it is
        kCambiado,    // the document or the seal changed since it was sealed
        kOtraClave,   // sealed with another key (its fingerprint differs)
        kSinSello,    // no field campo + ".FUERTE"
        kNoEsSello,   // the field does not hold a strong seal value
    };
    // *lados: the sides the stored seal names (0 when there is none).
    Fuerte ComprobarSelloFuerte(long offset, const std::string& campo, const KSM_ClaveSello& clave, int* lados);

private:
    struct Documento {
        long anverso, reverso, datos_usuario;
    };
    Documento Localizar(long offset);
    void LeerLado(const Documento& d, int lado, std::vector<uint8_t>& datos);
    // The seal record of the sides of anv_rev.
    Registro Construir(const Documento& d, int anv_rev, const KSM_ClaveFirma& clave);

    std::vector<uint8_t> datos_;  // read buffer, kept between sides
    int fd_ = -1;                 // the open file, read-only
};
