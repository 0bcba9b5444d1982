// KSM_SelloFuerte: the strong seal's digest and stored value (see
// KSM_SelloFuerte.h).
#include "KSM_SelloFuerte.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "KSM_Contenedor.h"
#include "KSM_Excepcion.h"
#include "KSM_Info.h"

namespace {

using namespace ksm_contenedor;

constexpr const char* kObjeto = "KSM_SelloFuerte";
constexpr char kEtiqueta[] = "KESMO-SELLO-FUERTE-1";
constexpr char kSufijo[] = ".FUERTE";
constexpr char kVersion[] = "KSF1";
// Base64 of the 64-byte signature is 22 groups of up to 3 bytes at 4 characters each, which gives
// 88 characters.
constexpr std::size_t kLargoHuella = 16, kLargoBase64 = 88;

[[noreturn]] void Fallo(const char* metodo, const std::string& detalle) {
    throw KSM_Excepcion(kObjeto, metodo, detalle);
}

// n bytes at pos, or fewer at the end of the file.
std::size_t LeerEn(int fd, int64_t pos, uint8_t* destino, std::size_t n, const char* metodo) {
    std::size_t hecho = 0;
    while (hecho < n) {
        const ssize_t k = ::pread(fd, destino + hecho, n - hecho, off_t(pos + int64_t(hecho)));
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) Fallo(metodo, "Error de lectura en el offset " + std::to_string(pos));
        if (k == 0) break;
        hecho += std::size_t(k);
    }
    return hecho;
}

bool TerminaEn(const std::string& s, const std::string& fin) {
    return s.size() >= fin.size() && s.compare(s.size() - fin.size(), fin.size(), fin) == 0;
}

void Actualizar(EVP_MD_CTX* ctx, const void* p, std::size_t n) {
    if (n > 0 && EVP_DigestUpdate(ctx, p, n) != 1) Fallo("Resumen", "No se puede calcular el SHA-256");
}

// Writes the low byte first and keeps only the low 16 bits. The constructor stops at 0xFFFF image
// records so that their count fits.
void Actualizar16(EVP_MD_CTX* ctx, std::size_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    Actualizar(ctx, b, 2);
}

}  // namespace

std::string KSM_SelloFuerte::Campo(const std::string& campo) { return campo + kSufijo; }

// Excludes the sealing field, every key ending in ".FUERTE", and every key X for which X +
// ".FUERTE" exists. With keys A, A.FUERTE and B sealed under C, only B is covered.
bool KSM_SelloFuerte::Cubierto(const KSM_Info& info, const std::string& clave, const std::string& campo) {
    if (clave == campo || TerminaEn(clave, kSufijo)) return false;
    return info.Datos().count(clave + kSufijo) == 0;
}

std::string KSM_SelloFuerte::Componer(int lados, const std::string& huella, const uint8_t firma[kLargoFirma]) {
    char base64[kLargoBase64 + 1];
    // For 64 bytes EVP_EncodeBlock writes 88 characters plus a terminating NUL, hence the 89-byte
    // buffer. lados becomes one digit, so 3 gives '3'.
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64), firma, int(kLargoFirma));
    return std::string(kVersion) + " " + char('0' + lados) + " " + huella + " " + std::string(base64, kLargoBase64);
}

bool KSM_SelloFuerte::Analizar(const std::string& texto, Valor& v) {
    const std::size_t largo = sizeof kVersion - 1 + 3 + kLargoHuella + 1 + kLargoBase64;  // 112
    if (texto.size() != largo || texto.compare(0, sizeof kVersion - 1, kVersion) != 0) return false;
    std::size_t p = sizeof kVersion - 1;
    if (texto[p] != ' ' || texto[p + 1] < '1' || texto[p + 1] > '3' || texto[p + 2] != ' ') return false;
    v.lados = texto[p + 1] - '0';
    p += 3;
    v.huella = texto.substr(p, kLargoHuella);
    // Only lowercase hex digits pass, so a fingerprint in capitals is rejected before any
    // decoding.
    for (char c : v.huella)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    p += kLargoHuella;
    if (texto[p] != ' ') return false;
    const std::string base64 = texto.substr(p + 1);
    uint8_t crudo[kLargoBase64];  // 66 bytes: the signature and two of padding
    // EVP_DecodeBlock counts the two padding characters as bytes, so 88 valid characters give 66.
    // Any other result, including -1 for bad characters, rejects the text.
    if (EVP_DecodeBlock(crudo, reinterpret_cast<const unsigned char*>(base64.data()), int(kLargoBase64)) != 66)
        return false;
    std::memcpy(v.firma.data(), crudo, kLargoFirma);
    // Only the one encoding Componer writes.
    return Componer(v.lados, v.huella, v.firma.data()) == texto;
}

KSM_SelloFuerte::KSM_SelloFuerte(int fd, long offset, int lados) {
    // Walk failures (a damaged or cut file) are raised under kMetodo, the others under kLados.
    static const char* const kMetodo = "Registros";
    static const char* const kLados = "KSM_SelloFuerte(int,long,int)";
    if (lados < 1 || lados > 3) Fallo(kLados, "AnvRev debe ser 1 (anverso), 2 (reverso) o 3 (ambos)");
    struct stat st {};
    if (::fstat(fd, &st) != 0) Fallo(kLados, "No se puede leer el fichero");
    // The file size bounds the walk: a record whose length field would run past it raises.
    const int64_t tamano = st.st_size;

    // The document's records: one after the other from its front, up to the
    // next user-data block or the end of the file.
    struct Registro {
        int64_t offset;
        uint8_t cabecera[kCabecera];
        uint32_t n;
    };
    std::vector<Registro> registros;
    for (int64_t pos = offset;;) {
        Registro r{pos, {}, 0};
        const std::size_t k = LeerEn(fd, pos, r.cabecera, kCabecera, kMetodo);
        // The next document's user data, perhaps cut short: the two markers
        // differ from their first byte, so a cut one is still told apart.
        const bool datos = k > 0 && std::memcmp(r.cabecera, kMarcaDatos, std::min(k, kLargoMarcaDatos)) == 0;
        // End of file or a user-data marker ends the walk only after one record has been taken. At
        // offset itself both fall through to the check below and raise, because a document must
        // start with an image record.
        if (!registros.empty() && (k == 0 || datos)) break;
        // A header shorter than kCabecera or without the record marker raises. The message tells
        // the first position apart from a later one.
        if (k < std::size_t(kCabecera) || std::memcmp(r.cabecera, kMarcaRegistro, kLargoMarcaRegistro) != 0)
            Fallo(kMetodo, registros.empty() ? "No hay un registro de imagen en el offset " + std::to_string(pos)
                                             : "Fichero cortado o dañado en el offset " + std::to_string(pos) +
                                                   ": no hay un registro de imagen entero ni datos de usuario");
        r.n = Leer32(r.cabecera + kCampoLongitud);
        if (pos + kCabecera + int64_t(r.n) > tamano)
            Fallo(kMetodo, "El registro de imagen del offset " + std::to_string(pos) +
                               " pasa del final del fichero (cortado o dañado)");
        registros.push_back(r);
        pos += kCabecera + int64_t(r.n);
        if (registros.size() > 0xFFFF) Fallo(kLados, "Demasiadas imagenes en el documento");
    }
    // A rear needs a second record. The walk always leaves at least the front.
    if ((lados & 2) && registros.size() < 2) Fallo(kLados, "El documento no tiene reverso");
    imagenes_ = int(registros.size());

    ctx_ = EVP_MD_CTX_new();
    if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1)
        Fallo(kLados, "No se puede calcular el SHA-256");
    Actualizar(ctx_, kEtiqueta, sizeof kEtiqueta - 1);
    const uint8_t l = uint8_t(lados);
    Actualizar(ctx_, &l, 1);
    // The count of all records, later views included, is digested even when only the front is
    // sealed, so adding or dropping an image breaks the seal.
    Actualizar16(ctx_, registros.size());
    std::vector<uint8_t> bloque(1 << 16);
    for (uint8_t lado : {uint8_t(1), uint8_t(2)}) {
        if ((lados & lado) == 0) continue;
        // Record 0 is the front and record 1 the rear, whatever follows them.
        Registro& r = registros[lado - 1u];
        // Only the local copy of the header is zeroed, never the file, so the position field's
        // value does not affect the seal.
        std::memset(r.cabecera + kCampoPosicion, 0, 4);
        Actualizar(ctx_, &lado, 1);
        Actualizar(ctx_, r.cabecera, kCabecera);
        // The data are digested in 64 KiB pieces. A short read raises rather than digesting part
        // of a record.
        for (uint32_t hecho = 0; hecho < r.n;) {
            const std::size_t pide = std::min<std::size_t>(bloque.size(), r.n - hecho);
            const int64_t pos = r.offset + kCabecera + hecho;
            if (LeerEn(fd, pos, bloque.data(), pide, kMetodo) != pide)
                Fallo(kMetodo, "El registro de imagen del offset " + std::to_string(r.offset) +
                                   " pasa del final del fichero (cortado o dañado)");
            Actualizar(ctx_, bloque.data(), pide);
            hecho += uint32_t(pide);
        }
    }
}

KSM_SelloFuerte::~KSM_SelloFuerte() { EVP_MD_CTX_free(ctx_); }

// Works on a copy of ctx_, so the image digest built once by the constructor stays unfinished and
// Resumen can be called again with other user data.
KSM_SelloFuerte::Resumen_t KSM_SelloFuerte::Resumen(const KSM_Info& info, const std::string& campo) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr || EVP_MD_CTX_copy_ex(ctx, ctx_) != 1) {
        EVP_MD_CTX_free(ctx);
        Fallo("Resumen", "No se puede calcular el SHA-256");
    }
    Resumen_t r{};
    try {
        std::size_t n = 0;
        // The covered pairs are counted first because their count comes before them in the digest
        // input. Each bool adds 0 or 1.
        for (const auto& par : info.Datos()) n += Cubierto(info, par.first, campo);
        Actualizar16(ctx, n);
        for (const auto& [clave, valor] : info.Datos()) {
            if (!Cubierto(info, clave, campo)) continue;
            const uint8_t lc = uint8_t(clave.size()), lv = uint8_t(valor.size());
            Actualizar(ctx, &lc, 1);
            Actualizar(ctx, clave.data(), clave.size());
            Actualizar(ctx, &lv, 1);
            Actualizar(ctx, valor.data(), valor.size());
        }
        unsigned int largo = 0;
        if (EVP_DigestFinal_ex(ctx, r.data(), &largo) != 1 || largo != kLargoResumen)
            Fallo("Resumen", "No se puede calcular el SHA-256");
    } catch (...) {
        EVP_MD_CTX_free(ctx);
        throw;
    }
    EVP_MD_CTX_free(ctx);
    return r;
}
