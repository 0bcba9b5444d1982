// KSM_ClaveFirma: key file, firma of a block, new keys (see KSM_ClaveFirma.h).
#include "KSM_ClaveFirma.h"

#include <fcntl.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "KSM_Excepcion.h"
#include "KSM_RutaConfiguracion.h"

namespace {

constexpr const char* kObjeto = "KSM_ClaveFirma";

[[noreturn]] void Fallo(const char* metodo, const std::string& detalle) {
    throw KSM_Excepcion(kObjeto, metodo, detalle);
}

// Refuses to ask for a passphrase (OpenSSL would otherwise prompt on the
// terminal for an encrypted key).
int SinFraseDePaso(char*, int, int, void*) { return -1; }

struct SoltarBio {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, SoltarBio>;

struct SoltarClave {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// Creates the missing folders of the path up to its last '/', mode 0700.
void CrearCarpetas(const std::string& ruta) {
    for (std::size_t i = ruta.find('/', 1); i != std::string::npos; i = ruta.find('/', i + 1)) {
        const std::string carpeta = ruta.substr(0, i);
        if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST)
            Fallo("Crear", "No se puede crear la carpeta " + carpeta);
    }
}

bool EscribirTodo(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= std::size_t(k);
    }
    return true;
}

// The key last read, by the identity of its file: a key file is decoded
// again only when it is another file or has changed (device, inode, size,
// modification and change times). Decoding costs far more than a firma.
struct Leida {
    dev_t dispositivo = 0;
    ino_t inodo = 0;
    off_t tamano = -1;
    timespec modificado{}, cambiado{};
    EVP_PKEY* clave = nullptr;  // one reference held here

    bool Es(const struct stat& st) const {
        return clave != nullptr && st.st_dev == dispositivo && st.st_ino == inodo && st.st_size == tamano &&
               st.st_mtim.tv_sec == modificado.tv_sec && st.st_mtim.tv_nsec == modificado.tv_nsec &&
               st.st_ctim.tv_sec == cambiado.tv_sec && st.st_ctim.tv_nsec == cambiado.tv_nsec;
    }
};
std::mutex cerrojo_leida;
Leida leida;  // never freed: OpenSSL may be gone when statics are destroyed

// A PEM RSA private key of at least kBitsMinimos bits from the open file.
EVP_PKEY* Decodificar(int fd, const std::string& ruta, const char* metodo) {
    const Bio bio(BIO_new_fd(fd, BIO_NOCLOSE));
    if (!bio) Fallo(metodo, "No se puede leer la clave " + ruta);
    // A decoder asked only for PEM RSA private keys: far cheaper to set up
    // than one that tries every kind of key.
    EVP_PKEY* nueva = nullptr;
    OSSL_DECODER_CTX* dec = OSSL_DECODER_CTX_new_for_pkey(&nueva, "PEM", nullptr, "RSA",
                                                          OSSL_KEYMGMT_SELECT_PRIVATE_KEY, nullptr, nullptr);
    const bool bien = dec != nullptr && OSSL_DECODER_CTX_set_pem_password_cb(dec, SinFraseDePaso, nullptr) == 1 &&
                      OSSL_DECODER_from_bio(dec, bio.get()) == 1;
    OSSL_DECODER_CTX_free(dec);
    std::unique_ptr<EVP_PKEY, SoltarClave> clave(nueva);
    if (!bien || !clave) Fallo(metodo, "El fichero no tiene una clave privada RSA en PEM legible: " + ruta);
    if (EVP_PKEY_get_base_id(clave.get()) != EVP_PKEY_RSA) Fallo(metodo, "La clave no es RSA");
    if (EVP_PKEY_get_bits(clave.get()) < KSM_ClaveFirma::kBitsMinimos)
        Fallo(metodo, "La clave RSA es demasiado corta");
    return clave.release();
}

// The key of the file at ruta (one reference for the caller), read again
// when the file changed.
EVP_PKEY* Cargar(const std::string& ruta, const char* metodo) {
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    } f{::open(ruta.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0) Fallo(metodo, "No se puede leer la clave " + ruta);
    if (!S_ISREG(st.st_mode)) Fallo(metodo, "La clave no es un fichero: " + ruta);
    const std::lock_guard<std::mutex> l(cerrojo_leida);
    if (!leida.Es(st)) {
        EVP_PKEY* nueva = Decodificar(f.fd, ruta, metodo);
        EVP_PKEY_free(leida.clave);
        leida = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, nueva};
    }
    if (EVP_PKEY_up_ref(leida.clave) != 1) Fallo(metodo, "No se puede usar la clave");
    return leida.clave;
}

}  // namespace

std::string KSM_ClaveFirma::Ruta() { return KSM_RutaConfiguracion("KESMOFIRMA_CLAVE", "firma.pem"); }

KSM_ClaveFirma::KSM_ClaveFirma(const std::string& ruta) {
    static const char* const kMetodo = "KSM_ClaveFirma(string)";
    if (ruta.empty()) Fallo(kMetodo, "No se sabe donde esta la clave");
    std::unique_ptr<EVP_PKEY, SoltarClave> clave(Cargar(ruta, kMetodo));

    md5_ = EVP_MD_fetch(nullptr, "MD5", nullptr);
    firma_ = EVP_PKEY_CTX_new_from_pkey(nullptr, clave.get(), nullptr);
    clave_ = clave.release();
    if (md5_ == nullptr || firma_ == nullptr || EVP_PKEY_sign_init(firma_) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(firma_, RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(firma_, md5_) <= 0) {
        Soltar();
        Fallo(kMetodo, "No se puede firmar con MD5 y RSA");
    }
}

KSM_ClaveFirma::~KSM_ClaveFirma() { Soltar(); }

void KSM_ClaveFirma::Soltar() {
    EVP_PKEY_CTX_free(firma_);
    EVP_PKEY_free(clave_);
    EVP_MD_free(md5_);
    firma_ = nullptr;
    clave_ = nullptr;
    md5_ = nullptr;
}

void KSM_ClaveFirma::Firmar(const uint8_t* datos, std::size_t n, uint8_t firma[kLargoFirma]) const {
    static const char* const kMetodo = "Firmar(const uint8_t*,size_t,uint8_t*)";
    static const uint8_t kNada = 0;
    if (datos == nullptr && n > 0) Fallo(kMetodo, "No hay datos que firmar");
    uint8_t resumen[EVP_MAX_MD_SIZE];
    unsigned int largo_resumen = 0;
    if (EVP_Digest(n > 0 ? datos : &kNada, n, resumen, &largo_resumen, md5_, nullptr) <= 0)
        Fallo(kMetodo, "No se puede calcular el MD5");
    std::size_t largo = std::size_t(EVP_PKEY_get_size(clave_));
    uint8_t firmado[2048];  // a 16384-bit signature
    if (largo > sizeof firmado) Fallo(kMetodo, "La clave RSA es demasiado larga");
    if (EVP_PKEY_sign(firma_, firmado, &largo, resumen, largo_resumen) <= 0 || largo < kLargoFirma)
        Fallo(kMetodo, "No se puede firmar con RSA");
    for (std::size_t i = 0; i < kLargoFirma; ++i) firma[i] = firmado[i] == 0 ? 0x31 : firmado[i];
}

void KSM_ClaveFirma::Crear(const std::string& ruta, int bits) {
    static const char* const kMetodo = "Crear";
    if (ruta.empty()) Fallo(kMetodo, "No se sabe donde esta la clave");
    if (bits < kBitsMinimos || bits > 16384) Fallo(kMetodo, "Tamaño de clave no valido");
    std::unique_ptr<EVP_PKEY, SoltarClave> clave(EVP_RSA_gen(static_cast<unsigned int>(bits)));
    const Bio pem(BIO_new(BIO_s_mem()));
    if (!clave || !pem || PEM_write_bio_PrivateKey(pem.get(), clave.get(), nullptr, nullptr, 0, nullptr, nullptr) <= 0)
        Fallo(kMetodo, "No se puede generar la clave");
    char* texto = nullptr;
    const long largo = BIO_get_mem_data(pem.get(), &texto);

    CrearCarpetas(ruta);
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) Fallo(kMetodo, "Ya existe " + ruta + "; no se sobrescribe");
        Fallo(kMetodo, "No se puede crear " + ruta);
    }
    const bool bien = ::fchmod(fd, 0600) == 0 && largo > 0 && EscribirTodo(fd, texto, std::size_t(largo)) &&
                      ::fsync(fd) == 0;
    if (::close(fd) != 0 || !bien) {
        ::unlink(ruta.c_str());
        Fallo(kMetodo, "No se puede escribir " + ruta);
    }
}
