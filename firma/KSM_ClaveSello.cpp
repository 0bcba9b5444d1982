// KSM_ClaveSello: the strong seal's Ed25519 key (see KSM_ClaveSello.h).
#include "KSM_ClaveSello.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "KSM_ClaveFirma.h"
#include "KSM_Excepcion.h"

namespace {

constexpr const char* kObjeto = "KSM_ClaveSello";
// An Ed25519 private key is a 32-byte seed, and the HKDF output is exactly this long.
constexpr std::size_t kSemilla = 32;

[[noreturn]] void Fallo(const char* metodo, const std::string& detalle) {
    throw KSM_Excepcion(kObjeto, metodo, detalle);
}

// BN_clear_free wipes the number before freeing it, since one of the parameters read is the
// private exponent.
struct SoltarBn {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, SoltarBn>;

// The RSA parameter as `largo` big-endian bytes.
std::vector<uint8_t> Parametro(const evp_pkey_st* clave, const char* nombre, std::size_t largo) {
    BIGNUM* b = nullptr;
    if (EVP_PKEY_get_bn_param(clave, nombre, &b) != 1) Fallo("KSM_ClaveSello(KSM_ClaveFirma)", "La clave RSA no sirve");
    const Bn bn(b);
    std::vector<uint8_t> r(largo);
    // Left-pads with zero bytes to largo, so each parameter always has the modulus's length;
    // BN_bn2binpad returns -1 when the number does not fit.
    if (BN_bn2binpad(bn.get(), r.data(), int(largo)) < 0)
        Fallo("KSM_ClaveSello(KSM_ClaveFirma)", "La clave RSA no sirve");
    return r;
}

}  // namespace

KSM_ClaveSello::KSM_ClaveSello(const KSM_ClaveFirma& clave_firma) {
    static const char* const kMetodo = "KSM_ClaveSello(KSM_ClaveFirma)";
    const evp_pkey_st* rsa = clave_firma.Clave();
    // The RSA size in bytes: for a 2048-bit key largo is 256, so n and d together give 512 bytes
    // of HKDF input.
    const std::size_t largo = std::size_t(EVP_PKEY_get_size(rsa));
    std::vector<uint8_t> material = Parametro(rsa, OSSL_PKEY_PARAM_RSA_N, largo);
    std::vector<uint8_t> d = Parametro(rsa, OSSL_PKEY_PARAM_RSA_D, largo);
    // The input is n followed by d. Swapping them, or changing the salt, info or digest, derives a
    // different key, and seals made before would no longer verify against it.
    material.insert(material.end(), d.begin(), d.end());
    OPENSSL_cleanse(d.data(), d.size());

    // The sizeof - 1 below leaves out the terminating NUL, so HKDF gets exactly the 5 and 22
    // visible bytes.
    static const char kSal[] = "KESMO";
    static const char kInfo[] = "sello fuerte Ed25519 1";
    uint8_t semilla[kSemilla];
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
    // Freed right away, because the context holds its own reference to the algorithm.
    EVP_KDF_free(kdf);
    // A writable array because the parameter constructor takes char*; a length of 0 makes OpenSSL
    // take the length from the terminating NUL.
    char resumen[] = "SHA256";
    const OSSL_PARAM parametros[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, resumen, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, material.data(), material.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(kSal), sizeof kSal - 1),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kInfo), sizeof kInfo - 1),
        OSSL_PARAM_construct_end()};
    const bool bien = ctx != nullptr && EVP_KDF_derive(ctx, semilla, kSemilla, parametros) == 1;
    EVP_KDF_CTX_free(ctx);
    OPENSSL_cleanse(material.data(), material.size());
    // clave_ stays null when the derivation failed, so the single test below covers both failures
    // after the seed is wiped.
    if (bien) clave_ = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, semilla, kSemilla);
    OPENSSL_cleanse(semilla, kSemilla);
    if (clave_ == nullptr) Fallo(kMetodo, "No se puede derivar la clave Ed25519");
    // Set only by this constructor: a key read from a public file keeps privada_ false, and Firmar
    // refuses it.
    privada_ = true;
    CalcularHuella();
}

KSM_ClaveSello::KSM_ClaveSello(const std::string& ruta_publica) {
    static const char* const kMetodo = "KSM_ClaveSello(string)";
    // "e" is the glibc mode flag that opens the file close-on-exec.
    std::FILE* f = std::fopen(ruta_publica.c_str(), "rbe");
    if (f == nullptr) Fallo(kMetodo, "No se puede leer la clave publica " + ruta_publica);
    struct stat st {};
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Closed before raising: a constructor that throws runs no destructor, so nothing else
        // would release the file.
        std::fclose(f);
        Fallo(kMetodo, "La clave publica no es un fichero: " + ruta_publica);
    }
    clave_ = PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (clave_ == nullptr) Fallo(kMetodo, "El fichero no tiene una clave publica en PEM legible: " + ruta_publica);
    if (EVP_PKEY_get_base_id(clave_) != EVP_PKEY_ED25519) {
        // Freed and nulled by hand for the same reason: the destructor does not run when the
        // constructor throws.
        EVP_PKEY_free(clave_);
        clave_ = nullptr;
        Fallo(kMetodo, "La clave publica no es Ed25519: " + ruta_publica);
    }
    CalcularHuella();
}

KSM_ClaveSello::~KSM_ClaveSello() { EVP_PKEY_free(clave_); }

void KSM_ClaveSello::CalcularHuella() {
    uint8_t publica[32];
    std::size_t n = sizeof publica;
    uint8_t resumen[EVP_MAX_MD_SIZE];
    unsigned int largo = 0;
    if (EVP_PKEY_get_raw_public_key(clave_, publica, &n) != 1 || n != sizeof publica ||
        EVP_Digest(publica, n, resumen, &largo, EVP_sha256(), nullptr) != 1)
        Fallo("Huella()", "No se puede leer la clave publica");
    static const char* const kHex = "0123456789abcdef";
    huella_.clear();
    // Eight digest bytes, high nibble first, give 16 digits: bytes 0x3a 0x07 begin "3a07".
    for (int i = 0; i < 8; ++i) {
        huella_ += kHex[resumen[i] >> 4];
        huella_ += kHex[resumen[i] & 15];
    }
}

void KSM_ClaveSello::Firmar(const uint8_t* mensaje, std::size_t n, uint8_t firma[kLargoFirma]) const {
    static const char* const kMetodo = "Firmar(const uint8_t*,size_t,uint8_t*)";
    if (!privada_) Fallo(kMetodo, "Con la clave publica solo se comprueba");
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t largo = kLargoFirma;
    // No digest is named because Ed25519 signs the message itself in one pass; the signature must
    // come out exactly 64 bytes.
    const bool bien = ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, clave_) == 1 &&
                      EVP_DigestSign(ctx, firma, &largo, mensaje, n) == 1 && largo == kLargoFirma;
    EVP_MD_CTX_free(ctx);
    if (!bien) Fallo(kMetodo, "No se puede firmar con Ed25519");
}

// A failed setup raises, while any verification result other than success returns false.
bool KSM_ClaveSello::Comprobar(const uint8_t* mensaje, std::size_t n, const uint8_t firma[kLargoFirma]) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr || EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, clave_) != 1) {
        EVP_MD_CTX_free(ctx);
        Fallo("Comprobar(const uint8_t*,size_t,const uint8_t*)", "No se puede comprobar con Ed25519");
    }
    const bool bien = EVP_DigestVerify(ctx, firma, kLargoFirma, mensaje, n) == 1;
    EVP_MD_CTX_free(ctx);
    return bien;
}

void KSM_ClaveSello::EscribirPublica(const std::string& ruta) const {
    static const char* const kMetodo = "EscribirPublica(string)";
    BIO* pem = BIO_new(BIO_s_mem());
    if (pem == nullptr || PEM_write_bio_PUBKEY(pem, clave_) != 1) {
        BIO_free(pem);
        Fallo(kMetodo, "No se puede escribir la clave publica");
    }
    char* texto = nullptr;
    const long largo = BIO_get_mem_data(pem, &texto);
    // O_EXCL refuses an existing name and O_NOFOLLOW refuses a symbolic link as the last
    // component, so no existing file is overwritten.
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int e = errno;
        BIO_free(pem);
        if (e == EEXIST) Fallo(kMetodo, "Ya existe " + ruta + "; no se sobrescribe");
        Fallo(kMetodo, "No se puede crear " + ruta);
    }
    bool bien = largo > 0;
    // Retries on EINTR and carries on after short writes; a write of 0 bytes or any other error
    // stops with failure.
    for (long hecho = 0; bien && hecho < largo;) {
        const ssize_t k = ::write(fd, texto + hecho, std::size_t(largo - hecho));
        if (k < 0 && errno == EINTR) continue;
        bien = k > 0;
        if (bien) hecho += k;
    }
    // Freed only after the writes, since texto points into the BIO's memory.
    BIO_free(pem);
    bien = bien && ::fsync(fd) == 0;
    // A file that was left partial or could not be synced is unlinked before raising.
    if (::close(fd) != 0 || !bien) {
        ::unlink(ruta.c_str());
        Fallo(kMetodo, "No se puede escribir " + ruta);
    }
}
