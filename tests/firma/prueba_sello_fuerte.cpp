// The strong seal through the library's C header: its Ed25519 key against
// one derived by the openssl command (kdf HKDF, pkey); its digest input
// rebuilt here from the container's bytes and its signature checked by
// `openssl pkeyutl -verify` with the public key; a table of mutations of a
// sealed document (each header field, the code line, the sides, a swap of
// images and seals, a cut copy), each caught by the strong seal checked
// with the public key alone, beside what the legacy seal says; the reasons
// KSMFirma_Motivo gives.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <functional>

#include "apoyo_firma.h"

using namespace firma;

namespace {

const char kFuerte[] = "FIRMA.FUERTE";

std::string Hex(const Bytes& b) {
    static const char* const h = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) s += {h[x >> 4], h[x & 15]};
    return s;
}

// n || d of the RSA key, each as long as the modulus.
Bytes MaterialRsa(const fs::path& clave) {
    FILE* f = std::fopen(clave.c_str(), "r");
    EVP_PKEY* k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    const size_t largo = size_t(EVP_PKEY_get_size(k));
    Bytes r;
    for (const char* nombre : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_D}) {
        BIGNUM* b = nullptr;
        EVP_PKEY_get_bn_param(k, nombre, &b);
        Bytes x(largo);
        BN_bn2binpad(b, x.data(), int(largo));
        BN_free(b);
        r.insert(r.end(), x.begin(), x.end());
    }
    EVP_PKEY_free(k);
    return r;
}

// The strong seal's Ed25519 key made by the openssl command alone from the
// RSA key: `openssl kdf ... HKDF` gives the seed, `openssl pkey` the keys.
// Writes privada.pem and publica.pem in dir.
void DerivarConOpenssl(const fs::path& clave, const fs::path& dir) {
    int rc = -1;
    const std::string semilla = Ejecutar("openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt hexkey:" +
                                             Hex(MaterialRsa(clave)) +
                                             " -kdfopt salt:KESMO -kdfopt 'info:sello fuerte Ed25519 1' HKDF",
                                         &rc);
    ASSERT_EQ(rc, 0);
    Bytes der = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
    std::string hex;
    for (char c : semilla)
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
    ASSERT_EQ(hex.size(), 64u) << semilla;
    for (size_t i = 0; i < 64; i += 2) der.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    apoyo::EscribirBytes(dir / "semilla.der", der);
    Ejecutar("openssl pkey -inform DER -in " + Comillas(dir / "semilla.der") + " -out " + Comillas(dir / "privada.pem"),
             &rc);
    ASSERT_EQ(rc, 0);
    Ejecutar("openssl pkey -in " + Comillas(dir / "privada.pem") + " -pubout -out " + Comillas(dir / "publica.pem"),
             &rc);
    ASSERT_EQ(rc, 0);
}

// Whether the pair is covered by the seal of field campo (the rule of the
// header, written again here).
bool Cubierto(const KSM_Info& info, const std::string& k, const std::string& campo) {
    const std::string suf = ".FUERTE";
    if (k == campo || (k.size() >= suf.size() && k.compare(k.size() - suf.size(), suf.size(), suf) == 0)) return false;
    return info.Datos().count(k + suf) == 0;
}

// The digest input of the document at `offset`, from the file's bytes and
// its user data.
Bytes EntradaResumen(const Bytes& f, size_t offset, int lados, const KSM_Info& info, const std::string& campo) {
    std::vector<size_t> registros;
    for (size_t p = offset; p + kCabecera <= f.size() && std::memcmp(&f[p], "KESMO_CABEZA", 12) == 0;) {
        registros.push_back(p);
        p = Siguiente(f, p);
        if (p + 13 <= f.size() && std::memcmp(&f[p], "DATOS_USUARIO", 13) == 0) break;
    }
    const std::string etiqueta = "KESMO-SELLO-FUERTE-1";
    Bytes d(etiqueta.begin(), etiqueta.end());
    d.push_back(uint8_t(lados));
    d.push_back(uint8_t(registros.size()));
    d.push_back(uint8_t(registros.size() >> 8));
    for (int lado : {1, 2}) {
        if (!(lados & lado)) continue;
        const size_t o = registros.at(size_t(lado - 1));
        d.push_back(uint8_t(lado));
        Bytes cab(f.begin() + long(o), f.begin() + long(o + kCabecera));
        std::fill(cab.begin() + 38, cab.begin() + 42, 0);
        d.insert(d.end(), cab.begin(), cab.end());
        const Bytes datos = DatosRegistro(f, o);
        d.insert(d.end(), datos.begin(), datos.end());
    }
    size_t n = 0;
    Bytes pares;
    for (const auto& [k, v] : info.Datos()) {
        if (!Cubierto(info, k, campo)) continue;
        ++n;
        pares.push_back(uint8_t(k.size()));
        pares.insert(pares.end(), k.begin(), k.end());
        pares.push_back(uint8_t(v.size()));
        pares.insert(pares.end(), v.begin(), v.end());
    }
    d.push_back(uint8_t(n));
    d.push_back(uint8_t(n >> 8));
    d.insert(d.end(), pares.begin(), pares.end());
    return d;
}

struct ValorFuerte {
    int lados = 0;
    std::string huella;
    Bytes firma;
};

ValorFuerte Analizar(const std::string& v) {
    ValorFuerte r;
    EXPECT_EQ(v.size(), 112u) << v;
    if (v.size() != 112) return r;
    EXPECT_EQ(v.substr(0, 5), "KSF1 ");
    r.lados = v[5] - '0';
    r.huella = v.substr(7, 16);
    uint8_t crudo[66];
    EXPECT_EQ(EVP_DecodeBlock(crudo, reinterpret_cast<const unsigned char*>(v.data() + 24), 88), 66);
    r.firma.assign(crudo, crudo + 64);
    return r;
}

class SelloFuerte : public ConComponente {
protected:
    void SetUp() override {
        ConComponente::SetUp();
        clave_ = ClaveOpenssl(dir_ / "clave.pem", 2048);
        con_ = std::make_unique<ConClave>(clave_);
        img_ = dir_ / "lote.img";
        o_ = Escribir(img_, DocumentosVarios());
        DerivarConOpenssl(clave_, dir_.Ruta());
        publica_ = dir_ / "publica.pem";
    }
    void TearDown() override {
        con_.reset();
        ConComponente::TearDown();
    }

    std::string Campo(size_t i, const std::string& campo) {
        std::string v;
        InfoDe(img_, o_[i]).LeerDato(campo, v);
        return v;
    }
    // Sets one user-data field of document i through the file class.
    void PonerCampo(const fs::path& ruta, size_t i, const std::string& k, const std::string& v) {
        KSM_Fichero f;
        f.Abrir(ruta, a_leer_anadir, f_null);
        KSM_Info info;
        f.CargarDatosIMG(info, o_[i] - long(S));
        info.PonDato(k, v);
        f.EscribirDatosIMG(info, o_[i] - long(S));
    }
    int Fuerte(size_t i, const fs::path& fichero, int* lados = nullptr) {
        return KSMFirma_ComprobarSelloFuerte(fichero.c_str(), int(o_[i]), "FIRMA", publica_.c_str(), lados);
    }

    apoyo::Carpeta dir_;
    fs::path clave_, img_, publica_;
    std::unique_ptr<ConClave> con_;
    std::vector<long> o_;
};

// The signature stored is Ed25519 over SHA-256 of the digest input rebuilt
// here: `openssl pkeyutl -verify` accepts it with the public key derived by
// openssl, rejects it for a digest input one byte off, and the same key
// signing with openssl gives the same bytes (Ed25519 is deterministic). The
// fingerprint is that of openssl's public key; the legacy field is what
// KSMFirma_FirmarFicheroImagen alone writes.
TEST_F(SelloFuerte, OpensslLoVerifica) {
    const Bytes antes = LeerBytes(img_);
    const fs::path solo_legado = dir_ / "legado.img";
    fs::copy_file(img_, solo_legado);
    struct Caso {
        size_t doc;
        int lados;
    };
    for (const Caso c : {Caso{0, 3}, Caso{1, 2}, Caso{2, 1}, Caso{3, 3}}) {
        SCOPED_TRACE("documento " + std::to_string(c.doc) + " lados " + std::to_string(c.lados));
        ASSERT_EQ(KSMFirma_SellarFicheroImagen(img_.c_str(), int(o_[c.doc]), c.lados, "FIRMA"), 0);
        ASSERT_EQ(KSMFirma_FirmarFicheroImagen(solo_legado.c_str(), int(o_[c.doc]), c.lados, "FIRMA"), 0);
        EXPECT_EQ(Campo(c.doc, "FIRMA"), InfoDe(solo_legado, o_[c.doc]).Datos().at("FIRMA"));

        const Bytes f = LeerBytes(img_);
        const KSM_Info info = InfoDe(img_, o_[c.doc]);
        const ValorFuerte v = Analizar(info.Datos().at(kFuerte));
        EXPECT_EQ(v.lados, c.lados);
        apoyo::EscribirBytes(dir_ / "entrada", EntradaResumen(f, size_t(o_[c.doc]), c.lados, info, "FIRMA"));
        apoyo::EscribirBytes(dir_ / "firma", v.firma);
        int rc = -1;
        Ejecutar("openssl dgst -sha256 -binary -out " + Comillas(dir_ / "resumen") + " " + Comillas(dir_ / "entrada"),
                 &rc);
        ASSERT_EQ(rc, 0);
        const std::string salida =
            Ejecutar("openssl pkeyutl -verify -pubin -inkey " + Comillas(publica_) + " -rawin -in " +
                         Comillas(dir_ / "resumen") + " -sigfile " + Comillas(dir_ / "firma") + " 2>&1",
                     &rc);
        EXPECT_EQ(rc, 0) << salida;
        EXPECT_NE(salida.find("Signature Verified Successfully"), std::string::npos) << salida;
        const std::string suya = Ejecutar("openssl pkeyutl -sign -inkey " + Comillas(dir_ / "privada.pem") +
                                              " -rawin -in " + Comillas(dir_ / "resumen"),
                                          &rc);
        EXPECT_EQ(Bytes(suya.begin(), suya.end()), v.firma);

        Bytes otra = EntradaResumen(f, size_t(o_[c.doc]), c.lados, info, "FIRMA");
        otra[otra.size() / 2] ^= 1;
        apoyo::EscribirBytes(dir_ / "entrada", otra);
        Ejecutar("openssl dgst -sha256 -binary -out " + Comillas(dir_ / "resumen") + " " + Comillas(dir_ / "entrada"));
        Ejecutar("openssl pkeyutl -verify -pubin -inkey " + Comillas(publica_) + " -rawin -in " +
                     Comillas(dir_ / "resumen") + " -sigfile " + Comillas(dir_ / "firma") + " >/dev/null 2>&1",
                 &rc);
        EXPECT_NE(rc, 0);
    }
    // The fingerprint: SHA-256 of the raw public key (the last 32 bytes of its DER).
    int rc = -1;
    const std::string der =
        Ejecutar("openssl pkey -pubin -in " + Comillas(publica_) + " -outform DER", &rc);
    ASSERT_EQ(der.size(), 44u);
    uint8_t h[32];
    unsigned int n = 0;
    EVP_Digest(der.data() + 12, 32, h, &n, EVP_sha256(), nullptr);
    EXPECT_EQ(Analizar(Campo(0, kFuerte)).huella, Hex(Bytes(h, h + 8)));
    // Only the user-data blocks changed.
    const Bytes despues = LeerBytes(img_);
    ASSERT_EQ(despues.size(), antes.size());
    for (size_t i = 0; i < o_.size(); ++i)
        for (size_t p = size_t(o_[i]) - S; p < size_t(o_[i]); ++p) const_cast<Bytes&>(antes)[p] = despues[p];
    EXPECT_EQ(antes, despues);
}

// Each mutation of a document sealed with both seals, checked with the
// public key alone (no private key anywhere): the strong seal catches
// every one; the legacy seal says what it always said.
TEST_F(SelloFuerte, TablaDeMutaciones) {
    const Bytes limpio = LeerBytes(img_);
    const size_t a0 = size_t(o_[0]), r0 = Siguiente(limpio, a0);
    auto byte = [](size_t pos, uint8_t mascara) {
        return [pos, mascara](Bytes& f, const fs::path&) { f[pos] ^= mascara; };
    };
    auto campo = [this](const std::string& k, const std::string& v) {
        return [this, k, v](Bytes& bytes, const fs::path& ruta) {
            PonerCampo(ruta, 0, k, v);
            bytes = LeerBytes(ruta);
        };
    };
    struct Caso {
        const char* que;
        size_t doc;
        int lados;  // sealed
        std::function<void(Bytes&, const fs::path&)> cambio;
        int fuerte, legado;  // results expected after the change
    };
    const std::vector<Caso> casos = {
        {"nada cambia", 0, 3, [](Bytes&, const fs::path&) {}, 1, 1},
        {"campo de posicion (no cubierto)", 0, 3, byte(a0 + 40, 0x77), 1, 1},
        {"anverso invertido (byte 59)", 0, 3, byte(a0 + 59, 1), 0, 1},
        {"rotacion 180 (bits 5-6)", 0, 3, byte(a0 + 58, 0x40), 0, 1},
        {"rotacion 90", 0, 3, byte(a0 + 58, 0x20), 0, 1},
        {"espejo (bit 7)", 0, 3, byte(a0 + 58, 0x80), 0, 1},
        {"alto recortado (120 a 60 filas)", 0, 3, byte(a0 + 46, 120 ^ 60), 0, 1},
        {"alto corto", 0, 3, byte(a0 + 54, 7), 0, 1},
        {"ancho", 0, 3, byte(a0 + 44, 0x20), 0, 1},
        {"resolucion", 0, 3, byte(a0 + 56, 0x2C), 0, 1},
        {"compresion (Group 4 a sin comprimir)", 0, 3, byte(a0 + 58, 1), 0, 1},
        {"resolucion del reverso", 0, 3, byte(r0 + 56, 0x2C), 0, 1},
        {"bits por muestra del reverso JPEG", 0, 3, byte(r0 + 60, 0x10), 0, 1},
        {"un byte de datos del reverso", 0, 3, byte(r0 + kCabecera + 40, 4), 0, 0},
        {"linea de codigo", 0, 3, campo("CMC7", "<0049 1500 27 0100999999<"), 0, 1},
        {"otro dato anadido", 0, 3, campo("IMPORTE2", "99,00"), 0, 1},
        // The legacy record downgraded to front only (its rear flag and
        // firma made 0xFF) and the strong seal's sides made 1: then the rear
        // can change and the legacy seal still verifies.
        {"lados rebajados a anverso y reverso cambiado", 0, 3,
         [&](Bytes& f, const fs::path& ruta) {
             std::string legado = InfoDe(ruta, o_[0]).Datos().at("FIRMA");
             legado[2] = char(0xFF);
             std::fill(legado.begin() + 31, legado.end(), char(0xFF));
             std::string fuerte = InfoDe(ruta, o_[0]).Datos().at(kFuerte);
             fuerte[5] = '1';
             campo("FIRMA", legado)(f, ruta);
             campo(kFuerte, fuerte)(f, ruta);
             f = LeerBytes(ruta);
             f[r0 + kCabecera + 40] ^= 4;
         },
         0, 1},
        // Document 1's images and seals onto document 0's code line: the
        // user data of document 0 but the seal fields of document 1, and
        // the records exchanged.
        {"imagenes y sellos de otro documento", 1, 3,
         [&](Bytes& f, const fs::path& ruta) {
             KSM_Fichero fic;
             fic.Abrir(ruta, a_leer_anadir, f_null);
             KSM_Info i0, i1;
             fic.CargarDatosIMG(i0, o_[0] - long(S));
             fic.CargarDatosIMG(i1, o_[1] - long(S));
             i1.PonDato("CMC7", i0.Datos().at("CMC7"));  // document 1's images and seals, 0's code line
             fic.EscribirDatosIMG(i1, o_[1] - long(S));
             fic.Cerrar();
             f = LeerBytes(ruta);
         },
         0, 1},
        {"copia cortada en el reverso (solo anverso sellado)", 0, 1,
         [&](Bytes& f, const fs::path&) { f.resize(r0 + kCabecera + 100); }, -1, 1},
        {"copia cortada en la cabecera del reverso", 0, 1, [&](Bytes& f, const fs::path&) { f.resize(r0 + 30); }, -1, 1},
        // Cut inside the next document's user-data block: this one is whole.
        {"copia cortada en el documento siguiente", 0, 3,
         [&](Bytes& f, const fs::path&) { f.resize(size_t(o_[1]) - S - 5); }, 1, 1},
        {"sello fuerte de otro documento", 0, 3,
         [&](Bytes& f, const fs::path& ruta) {
             ASSERT_EQ(KSMFirma_SellarFicheroImagen(ruta.c_str(), int(o_[1]), 3, "FIRMA"), 0);
             campo(kFuerte, InfoDe(ruta, o_[1]).Datos().at(kFuerte))(f, ruta);
             f = LeerBytes(ruta);
         },
         0, 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        const fs::path ruta = dir_ / "mutado.img";
        apoyo::EscribirBytes(ruta, limpio);
        const size_t doc = c.doc;
        ASSERT_EQ(KSMFirma_SellarFicheroImagen(ruta.c_str(), int(o_[doc]), c.lados, "FIRMA"), 0);
        ASSERT_EQ(Fuerte(doc, ruta), 1);
        Bytes f = LeerBytes(ruta);
        c.cambio(f, ruta);
        apoyo::EscribirBytes(ruta, f);
        EXPECT_EQ(KSMFirma_ComprobarFicheroImagen(ruta.c_str(), int(o_[doc]), "FIRMA"), c.legado);
        // The strong seal with the public key alone: no private key exists.
        ConClave ninguna(dir_ / "no_existe.pem");
        int lados = -1;
        EXPECT_EQ(Fuerte(doc, ruta, &lados), c.fuerte);
        if (c.fuerte >= 0) {
            char texto[256];
            EXPECT_EQ(KSMFirma_Motivo(texto, sizeof texto), c.fuerte == 1 ? KSMFIRMA_HECHO : KSMFIRMA_NO_VERIFICA)
                << texto;
        } else {
            EXPECT_EQ(KSMFirma_Motivo(nullptr, 0), KSMFIRMA_ERROR_DANADO);
        }
    }
}

// Why a call returned what it did: each reason, with its text.
TEST_F(SelloFuerte, Motivos) {
    char texto[256];
    ASSERT_EQ(KSMFirma_SellarFicheroImagen(img_.c_str(), int(o_[0]), 3, "FIRMA"), 0);
    EXPECT_EQ(KSMFirma_Motivo(texto, sizeof texto), KSMFIRMA_HECHO);
    EXPECT_STREQ(texto, "");
    EXPECT_EQ(Fuerte(0, img_), 1);

    EXPECT_EQ(KSMFirma_SellarFicheroImagen(img_.c_str(), int(o_[0]), 4, "FIRMA"), -1);
    EXPECT_EQ(KSMFirma_Motivo(texto, sizeof texto), KSMFIRMA_ERROR_ARGUMENTO);
    EXPECT_EQ(KSMFirma_SellarFicheroImagen(img_.c_str(), int(o_[0]), 1, std::string(250, 'C').c_str()), -1);
    EXPECT_EQ(KSMFirma_Motivo(nullptr, 0), KSMFIRMA_ERROR_ARGUMENTO);
    EXPECT_EQ(Fuerte(1, img_), -1);
    EXPECT_EQ(KSMFirma_Motivo(texto, sizeof texto), KSMFIRMA_ERROR_SIN_SELLO);
    EXPECT_NE(std::string(texto).find("FIRMA.FUERTE"), std::string::npos) << texto;
    EXPECT_EQ(KSMFirma_ComprobarFicheroImagen(img_.c_str(), int(o_[1]), "FIRMA"), -1);
    EXPECT_EQ(KSMFirma_Motivo(nullptr, 0), KSMFIRMA_ERROR_SIN_SELLO);
    EXPECT_EQ(KSMFirma_SellarFicheroImagen(img_.c_str(), int(o_[2]), 3, "FIRMA"), -1);  // no rear
    EXPECT_EQ(KSMFirma_Motivo(nullptr, 0), KSMFIRMA_ERROR_DOCUMENTO);
    EXPECT_EQ(KSMFirma_SellarFicheroImagen(img_.c_str(), int(o_[0]) + 1, 1, "FIRMA"), -1);
    EXPECT_EQ(KSMFirma_Motivo(nullptr, 0), KSMFIRMA_ERROR_DOCUMENTO);
    EXPECT_EQ(KSMFirma_SellarFicheroImagen((dir_ / "no.img").c_str(), 0, 1, "FIRMA"), -1);
    EXPECT_EQ(KSMFirma_Motivo(nullptr, 0), KSMFIRMA_ERROR_FICHERO);
    EXPECT_EQ(KSMFirma_ComprobarSelloFuerte(img_.c_str(), int(o_[0]), "FIRMA", (dir_ / "no.pem").c_str(), nullptr), -1);
    EXPECT_EQ(KSMFirma_Motivo(nullptr, 0), KSMFIRMA_ERROR_CLAVE);
    EXPECT_EQ(KSMFirma_ComprobarSelloFuerte(img_.c_str(), int(o_[0]), "FIRMA", clave_.c_str(), nullptr), -1);
    EXPECT_EQ(KSMFirma_Motivo(nullptr, 0), KSMFIRMA_ERROR_CLAVE);  // a private RSA key is no Ed25519 public key
    {
        ConClave ninguna(dir_ / "no_existe.pem");
        EXPECT_EQ(KSMFirma_SellarFicheroImagen(img_.c_str(), int(o_[0]), 1, "FIRMA"), -1);
        EXPECT_EQ(KSMFirma_Motivo(nullptr, 0), KSMFIRMA_ERROR_CLAVE);
    }
    // Sealed with another key: the fingerprint tells it; without a public
    // key the one derived from the private key is used.
    {
        ConClave otra(ClaveOpenssl(dir_ / "otra.pem", 1024));
        EXPECT_EQ(KSMFirma_ComprobarSelloFuerte(img_.c_str(), int(o_[0]), "FIRMA", nullptr, nullptr), 0);
        EXPECT_EQ(KSMFirma_Motivo(texto, sizeof texto), KSMFIRMA_OTRA_CLAVE) << texto;
    }
    EXPECT_EQ(KSMFirma_ComprobarSelloFuerte(img_.c_str(), int(o_[0]), "FIRMA", nullptr, nullptr), 1);
    // A short buffer gets what fits, terminated.
    EXPECT_EQ(Fuerte(1, img_), -1);
    char corto[5];
    KSMFirma_Motivo(corto, sizeof corto);
    EXPECT_EQ(std::strlen(corto), 4u);
}

// Sealing under a second field keeps the first strong seal whole; a seal
// value that is not one counts as not verifying.
TEST_F(SelloFuerte, VariosCamposYValoresMalos) {
    ASSERT_EQ(KSMFirma_SellarFicheroImagen(img_.c_str(), int(o_[0]), 3, "FIRMA"), 0);
    ASSERT_EQ(KSMFirma_SellarFicheroImagen(img_.c_str(), int(o_[0]), 1, "SELLO"), 0);
    EXPECT_EQ(Fuerte(0, img_), 1);
    int lados = 0;
    EXPECT_EQ(KSMFirma_ComprobarSelloFuerte(img_.c_str(), int(o_[0]), "SELLO", publica_.c_str(), &lados), 1);
    EXPECT_EQ(lados, 1);
    const std::string bueno = Campo(0, kFuerte);
    for (const std::string& malo : {std::string("KSF1"), bueno.substr(0, 111), "KSF2" + bueno.substr(4),
                                    bueno.substr(0, 5) + "4" + bueno.substr(6), bueno.substr(0, 111) + "A"}) {
        PonerCampo(img_, 0, kFuerte, malo);
        EXPECT_EQ(Fuerte(0, img_), 0) << malo;
    }
}

}  // namespace
