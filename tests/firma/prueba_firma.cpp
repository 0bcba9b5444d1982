// The signing library through its C header: firmas against `openssl dgst
// -md5 -sign` with 512 and 2048-bit keys; keys that are refused; sealing
// front, rear and both sides of documents written by the file component,
// the stored record byte by byte, changed images, the user data of the other
// documents; offsets and records that are refused; kesmo_clave.
#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstring>
#include <random>

#include "apoyo_firma.h"

using namespace firma;

namespace {

Bytes Aleatorios(size_t n, unsigned semilla) {
    std::mt19937 r(semilla);
    Bytes b(n);
    for (uint8_t& x : b) x = uint8_t(r());
    return b;
}

Bytes GenerarFirma(const Bytes& datos) {
    Bytes f(kF + 4, 0xAA);
    int largo = -7;
    EXPECT_EQ(KSMFirma_GenerarFirma(datos.data(), int(datos.size()), f.data(), &largo), 0);
    EXPECT_EQ(largo, int(kF));
    EXPECT_EQ(f[kF], 0xAA);  // nothing past the 28 bytes
    f.resize(kF);
    return f;
}

// ------------------------------------------------------------ GenerarFirma

class FirmaDeBloque : public ::testing::TestWithParam<int> {};

// The firma is the first 28 bytes of openssl's MD5/RSA signature with the
// zero bytes made 0x31; among 120 inputs some signatures hold zero bytes
// there, so the replacement is checked too.
TEST_P(FirmaDeBloque, IgualQueOpenssl) {
    apoyo::Carpeta dir;
    const fs::path clave = ClaveOpenssl(dir / "clave.pem", GetParam());
    ConClave con(clave);
    int con_ceros = 0;
    for (unsigned i = 0; i < 120; ++i) {
        const Bytes datos = Aleatorios(i == 0 ? 0 : (i * 977) % 70000, i);
        const Bytes suya = FirmaOpenssl(clave, datos, dir / "datos");
        ASSERT_EQ(suya.size(), size_t(GetParam() / 8));
        con_ceros += std::count(suya.begin(), suya.begin() + kF, 0) > 0;
        const Bytes nuestra = GenerarFirma(datos);
        EXPECT_EQ(nuestra, Recorte(suya)) << "entrada " << i << " de " << datos.size() << " bytes";
        EXPECT_EQ(std::count(nuestra.begin(), nuestra.end(), 0), 0);
    }
    EXPECT_GT(con_ceros, 0);
}

INSTANTIATE_TEST_SUITE_P(Bits, FirmaDeBloque, ::testing::Values(512, 2048));

TEST(GenerarFirma, ArgumentosQueFallan) {
    apoyo::Carpeta dir;
    ConClave con(ClaveOpenssl(dir / "clave.pem", 512));
    uint8_t f[kF] = {};
    int largo = 0;
    const uint8_t d[4] = {1, 2, 3, 4};
    EXPECT_EQ(KSMFirma_GenerarFirma(nullptr, 0, f, &largo), 0);  // nothing to sign: the empty input
    EXPECT_EQ(largo, int(kF));
    largo = 5;
    EXPECT_EQ(KSMFirma_GenerarFirma(nullptr, 4, f, &largo), -1);
    EXPECT_EQ(KSMFirma_GenerarFirma(d, -1, f, &largo), -1);
    EXPECT_EQ(KSMFirma_GenerarFirma(d, 4, nullptr, &largo), -1);
    EXPECT_EQ(KSMFirma_GenerarFirma(d, 4, f, nullptr), -1);
    EXPECT_EQ(largo, 5);
}

// ------------------------------------------------------------------- keys

// An RSA key of two primes of `bits_primo` bits each, made with OpenSSL
// itself (openssl genpkey refuses keys under 512 bits).
void ClaveCorta(const fs::path& ruta, int bits_primo) {
    int rc = 0;
    auto primo = [&] {
        std::string s = Ejecutar("openssl prime -generate -bits " + std::to_string(bits_primo), &rc);
        EXPECT_EQ(rc, 0);
        BIGNUM* b = nullptr;
        BN_dec2bn(&b, s.c_str());
        return b;
    };
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM *p = primo(), *q = primo(), *n = BN_new(), *e = BN_new(), *d = BN_new(), *fi = BN_new(),
           *p1 = BN_new(), *q1 = BN_new(), *dp = BN_new(), *dq = BN_new(), *qi = BN_new();
    BN_set_word(e, 65537);
    BN_mul(n, p, q, ctx);
    BN_sub(p1, p, BN_value_one());
    BN_sub(q1, q, BN_value_one());
    BN_mul(fi, p1, q1, ctx);
    ASSERT_NE(BN_mod_inverse(d, e, fi, ctx), nullptr);
    BN_mod(dp, d, p1, ctx);
    BN_mod(dq, d, q1, ctx);
    BN_mod_inverse(qi, q, p, ctx);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, d);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR1, p);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR2, q);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT1, dp);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT2, dq);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qi);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* clave = nullptr;
    ASSERT_EQ(EVP_PKEY_fromdata_init(pctx), 1);
    ASSERT_EQ(EVP_PKEY_fromdata(pctx, &clave, EVP_PKEY_KEYPAIR, params), 1);
    FILE* f = std::fopen(ruta.c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PEM_write_PrivateKey(f, clave, nullptr, nullptr, 0, nullptr, nullptr), 1);
    std::fclose(f);
    EVP_PKEY_free(clave);
    EVP_PKEY_CTX_free(pctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    for (BIGNUM* b : {p, q, n, e, d, fi, p1, q1, dp, dq, qi}) BN_free(b);
    BN_CTX_free(ctx);
}

class Claves : public ConComponente {};

// A key that is missing, unreadable, not a private RSA key, encrypted or
// shorter than 512 bits makes every function fail, printing nothing.
TEST_F(Claves, LasQueNoSirvenFallanSinImprimir) {
    apoyo::Carpeta dir;
    const fs::path img = dir / "c.img";
    const std::vector<long> o = Escribir(img, DocumentosVarios());
    const Bytes antes = LeerBytes(img);

    const fs::path buena = ClaveOpenssl(dir / "buena.pem", 512);
    {
        ConClave con(buena);
        ASSERT_EQ(KSMFirma_FirmarFicheroImagen(img.c_str(), int(o[0]), 3, "FIRMA"), 0);
    }
    const Bytes firmado = LeerBytes(img);
    struct Caso {
        const char* nombre;
        fs::path ruta;
    };
    std::vector<Caso> casos = {{"no existe", dir / "no_existe.pem"}, {"es una carpeta", dir.Ruta()},
                               {"vacia", dir / "vacia.pem"},         {"no es PEM", dir / "texto.pem"},
                               {"publica", dir / "publica.pem"},     {"EC", dir / "ec.pem"},
                               {"RSA-PSS", dir / "pss.pem"},         {"cifrada", dir / "cifrada.pem"},
                               {"de 480 bits", dir / "corta.pem"},   {"vacio el nombre", ""}};
    apoyo::EscribirTexto(dir / "vacia.pem", "");
    apoyo::EscribirTexto(dir / "texto.pem", "-----BEGIN PRIVATE KEY-----\nhola\n-----END PRIVATE KEY-----\n");
    int rc = 0;
    Ejecutar("openssl pkey -in " + Comillas(buena) + " -pubout -out " + Comillas(dir / "publica.pem"), &rc);
    ClaveOpenssl(dir / "ec.pem", 0, "EC");
    ClaveOpenssl(dir / "pss.pem", 512, "RSA-PSS");
    ClaveOpenssl(dir / "cifrada.pem", 512, "RSA", "-aes-256-cbc -pass pass:secreto");
    ClaveCorta(dir / "corta.pem", 240);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ConClave con(c.ruta);
        uint8_t a[kF], r[kF], f[kF];
        int largo = 0;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(KSMFirma_GenerarFirma(a, 4, f, &largo), -1);
        EXPECT_EQ(KSMFirma_FirmarFicheroImagen(img.c_str(), int(o[1]), 1, "OTRA"), -1);
        EXPECT_EQ(KSMFirma_ComprobarFicheroImagen(img.c_str(), int(o[0]), "FIRMA"), -1);
        EXPECT_EQ(KSMFirma_DevolverFirmas(img.c_str(), int(o[0]), 3, a, r), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_EQ(LeerBytes(img), firmado);
    EXPECT_NE(firmado, antes);
}

// Without KESMOFIRMA_CLAVE the key is $XDG_CONFIG_HOME/kesmo/firma.pem, else
// ~/.config/kesmo/firma.pem.
TEST(ClavePorDefecto, XdgYCasa) {
    apoyo::Carpeta dir;
    const char* nombres[] = {"KESMOFIRMA_CLAVE", "XDG_CONFIG_HOME", "HOME"};
    std::vector<std::pair<bool, std::string>> antes;
    for (const char* n : nombres) {
        const char* v = std::getenv(n);
        antes.emplace_back(v != nullptr, v ? v : "");
    }
    fs::create_directories(dir / "xdg/kesmo");
    fs::create_directories(dir / "casa/.config/kesmo");
    const fs::path xdg = ClaveOpenssl(dir / "xdg/kesmo/firma.pem", 512);
    const fs::path casa = ClaveOpenssl(dir / "casa/.config/kesmo/firma.pem", 512);
    const Bytes datos = Aleatorios(1000, 9);

    ::unsetenv("KESMOFIRMA_CLAVE");
    ::setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    ::setenv("HOME", (dir / "casa").c_str(), 1);
    EXPECT_EQ(GenerarFirma(datos), Recorte(FirmaOpenssl(xdg, datos, dir / "d")));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(GenerarFirma(datos), Recorte(FirmaOpenssl(casa, datos, dir / "d")));
    ::setenv("KESMOFIRMA_CLAVE", xdg.c_str(), 1);
    EXPECT_EQ(GenerarFirma(datos), Recorte(FirmaOpenssl(xdg, datos, dir / "d")));
    for (size_t i = 0; i < 3; ++i) {
        if (antes[i].first)
            ::setenv(nombres[i], antes[i].second.c_str(), 1);
        else
            ::unsetenv(nombres[i]);
    }
}

// The key is read again whenever its file changes: replaced by a rename,
// rewritten in place, removed.
TEST(ClaveCambiada, SeLeeOtraVez) {
    apoyo::Carpeta dir;
    const fs::path ruta = dir / "firma.pem";
    const fs::path a = ClaveOpenssl(dir / "a.pem", 512), b = ClaveOpenssl(dir / "b.pem", 512);
    const Bytes datos = Aleatorios(3000, 4);
    const Bytes con_a = Recorte(FirmaOpenssl(a, datos, dir / "d")), con_b = Recorte(FirmaOpenssl(b, datos, dir / "d"));
    ASSERT_NE(con_a, con_b);
    ConClave con(ruta);
    fs::copy_file(a, ruta);
    EXPECT_EQ(GenerarFirma(datos), con_a);
    fs::copy_file(b, dir / "nueva.pem");
    fs::rename(dir / "nueva.pem", ruta);
    EXPECT_EQ(GenerarFirma(datos), con_b);
    apoyo::EscribirBytes(ruta, LeerBytes(a));  // same inode, written in place
    EXPECT_EQ(GenerarFirma(datos), con_a);
    fs::remove(ruta);
    uint8_t f[kF];
    int largo = 0;
    EXPECT_EQ(KSMFirma_GenerarFirma(datos.data(), int(datos.size()), f, &largo), -1);
}

// kesmo_clave writes a 2048-bit key of mode 0600 that the library signs
// with, and never overwrites a file.
TEST(KesmoClave, CreaYNoSobrescribe) {
    apoyo::Carpeta dir;
    const fs::path ruta = dir / "nueva/kesmo/firma.pem";
    int rc = -1;
    Ejecutar(std::string(KESMO_CLAVE_EXE) + " " + Comillas(ruta) + " >/dev/null 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    struct stat st {};
    ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string texto = Ejecutar("openssl pkey -in " + Comillas(ruta) + " -noout -text", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(texto.find("Private-Key: (2048 bit"), std::string::npos) << texto.substr(0, 80);
    ConClave con(ruta);
    const Bytes datos = Aleatorios(5000, 3);
    EXPECT_EQ(GenerarFirma(datos), Recorte(FirmaOpenssl(ruta, datos, dir / "d")));

    const Bytes clave = LeerBytes(ruta);
    Ejecutar(std::string(KESMO_CLAVE_EXE) + " " + Comillas(ruta) + " >/dev/null 2>&1", &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(LeerBytes(ruta), clave);
    // Nor through a link to a file elsewhere.
    apoyo::EscribirTexto(dir / "otro", "no tocar");
    fs::create_symlink(dir / "otro", dir / "enlace.pem");
    Ejecutar(std::string(KESMO_CLAVE_EXE) + " " + Comillas(dir / "enlace.pem") + " >/dev/null 2>&1", &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(LeerBytes(dir / "otro"), Bytes({'n', 'o', ' ', 't', 'o', 'c', 'a', 'r'}));
}

// -------------------------------------------------------------- containers

class Sellado : public ConComponente {
protected:
    void SetUp() override {
        ConComponente::SetUp();
        clave_ = ClaveOpenssl(dir_ / "clave.pem", 512);
        con_ = std::make_unique<ConClave>(clave_);
        img_path_ = dir_ / "lote.img";
        o_ = Escribir(img_path_, DocumentosVarios());
    }
    void TearDown() override {
        con_.reset();
        ConComponente::TearDown();
    }

    // The firma openssl gives for the data bytes of the record at offset.
    Bytes FirmaDe(const Bytes& f, size_t offset) {
        return Recorte(FirmaOpenssl(clave_, DatosRegistro(f, offset), dir_ / "d"));
    }

    // The record expected for the sides of anv_rev of document i.
    std::string Esperado(const Bytes& f, size_t i, int anv_rev) {
        std::string r(59, char(0xFF));
        r[0] = 0x1B;
        if (anv_rev & 1) {
            r[1] = 28;
            const Bytes a = FirmaDe(f, size_t(o_[i]));
            r.replace(3, kF, std::string(a.begin(), a.end()));
        }
        if (anv_rev & 2) {
            r[2] = 28;
            const Bytes b = FirmaDe(f, Siguiente(f, size_t(o_[i])));
            r.replace(31, kF, std::string(b.begin(), b.end()));
        }
        return r;
    }

    std::string Campo(size_t i, const std::string& campo) {
        std::string v;
        InfoDe(img_path_, o_[i]).LeerDato(campo, v);
        return v;
    }

    void CambiarByte(size_t pos) {
        Bytes f = LeerBytes(img_path_);
        f[pos] ^= 0x40;
        apoyo::EscribirBytes(img_path_, f);
    }

    int Comprobar(size_t i, const char* campo = "FIRMA") {
        return KSMFirma_ComprobarFicheroImagen(img_path_.c_str(), int(o_[i]), campo);
    }

    apoyo::Carpeta dir_;
    fs::path clave_, img_path_;
    std::unique_ptr<ConClave> con_;
    std::vector<long> o_;
};

// Each side and both, on each document kind: the stored value is the exact
// 59-byte record (openssl's firmas, 0xFF where a side is not signed), stored
// raw in the user-data record after a length byte of 59; the document's other
// fields stay, the other documents' user-data blocks are unchanged byte for
// byte; the firmas equal those KSMFirma_DevolverFirmas gives.
TEST_F(Sellado, RegistroExactoYNadaMasCambia) {
    struct Caso {
        size_t doc;
        int anv_rev;
    };
    for (const Caso c : {Caso{0, 1}, Caso{0, 2}, Caso{0, 3}, Caso{1, 3}, Caso{1, 2}, Caso{2, 1}, Caso{3, 3}}) {
        SCOPED_TRACE("documento " + std::to_string(c.doc) + " AnvRev " + std::to_string(c.anv_rev));
        const Bytes antes = LeerBytes(img_path_);
        const KSM_Info info_antes = InfoDe(img_path_, o_[c.doc]);
        ASSERT_EQ(KSMFirma_FirmarFicheroImagen(img_path_.c_str(), int(o_[c.doc]), c.anv_rev, "FIRMA"), 0);
        const Bytes despues = LeerBytes(img_path_);
        ASSERT_EQ(despues.size(), antes.size());

        const std::string esperado = Esperado(antes, c.doc, c.anv_rev);
        EXPECT_EQ(Campo(c.doc, "FIRMA"), esperado);
        const Bytes bloque = BloqueDatos(despues, size_t(o_[c.doc]));
        const std::string texto = std::string("\x05" "FIRMA\x3B") + esperado;
        const Bytes crudo(texto.begin(), texto.end());
        EXPECT_NE(std::search(bloque.begin(), bloque.end(), crudo.begin(), crudo.end()), bloque.end());
        const KSM_Info info = InfoDe(img_path_, o_[c.doc]);
        for (const auto& [k, v] : info_antes.Datos())
            if (k != "FIRMA") {
                EXPECT_EQ(info.Datos().at(k), v) << k;
            }
        EXPECT_EQ(info.NumeroDatos(), info_antes.NumeroDatos() + (info_antes.Datos().count("FIRMA") ? 0 : 1));

        // Only the document's user data changed.
        const size_t ini = size_t(o_[c.doc]) - S, fin = size_t(o_[c.doc]);
        for (size_t p = 0; p < antes.size(); ++p)
            if (p < ini || p >= fin) {
                ASSERT_EQ(antes[p], despues[p]) << "byte " << p;
            }

        EXPECT_EQ(Comprobar(c.doc), 1);
        uint8_t a[kF], r[kF];
        std::memset(a, 0xEE, kF);
        std::memset(r, 0xEE, kF);
        ASSERT_EQ(KSMFirma_DevolverFirmas(img_path_.c_str(), int(o_[c.doc]), c.anv_rev, a, r), 0);
        EXPECT_EQ(std::string(a, a + kF), (c.anv_rev & 1) ? esperado.substr(3, kF) : std::string(kF, char(0xEE)));
        EXPECT_EQ(std::string(r, r + kF), (c.anv_rev & 2) ? esperado.substr(31, kF) : std::string(kF, char(0xEE)));
        EXPECT_EQ(LeerBytes(img_path_), despues);  // DevolverFirmas stores nothing
    }
}

// One data byte changed in a signed image makes verification 0; in an
// unsigned side, or in the header outside the data, it does not.
TEST_F(Sellado, CambiarUnByteDeLosDatos) {
    const Bytes f = LeerBytes(img_path_);
    const size_t anverso = size_t(o_[1]), reverso = Siguiente(f, anverso);
    struct Caso {
        int anv_rev;
        size_t pos;
        int esperado;
        const char* que;
    };
    const Caso casos[] = {
        {1, anverso + kCabecera, 0, "primer byte del anverso"},
        {1, reverso - 1, 0, "ultimo byte del anverso"},
        {1, reverso + kCabecera + 10, 1, "reverso sin firmar"},
        {2, reverso + kCabecera + 10, 0, "reverso firmado"},
        {2, anverso + kCabecera + 3, 1, "anverso sin firmar"},
        {3, reverso + kCabecera + 10, 0, "reverso con ambos"},
        {3, anverso + kCabecera + 3, 0, "anverso con ambos"},
        {3, anverso + ksm_contenedor::kCampoDpi, 1, "DPI de la cabecera"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        apoyo::EscribirBytes(img_path_, f);
        ASSERT_EQ(KSMFirma_FirmarFicheroImagen(img_path_.c_str(), int(anverso), c.anv_rev, "FIRMA"), 0);
        ASSERT_EQ(Comprobar(1), 1);
        CambiarByte(c.pos);
        EXPECT_EQ(Comprobar(1), c.esperado);
        CambiarByte(c.pos);
        EXPECT_EQ(Comprobar(1), 1);
    }
}

// The stored text decides: no 0x1B first, neither side marked, a shorter
// text, a seal made with another key give 0; a missing field gives -1.
TEST_F(Sellado, TextosGuardados) {
    ASSERT_EQ(KSMFirma_FirmarFicheroImagen(img_path_.c_str(), int(o_[0]), 3, "FIRMA"), 0);
    const std::string buena = Campo(0, "FIRMA");
    auto con_texto = [&](const std::string& t) {
        KSM_Fichero f;
        f.Abrir(img_path_, a_leer_anadir, f_null);
        KSM_Info info;
        f.CargarDatosIMG(info, o_[0] - long(S));
        info.PonDato("FIRMA", t);
        f.EscribirDatosIMG(info, o_[0] - long(S));
        f.Cerrar();
        return Comprobar(0);
    };
    std::string sin_marca = buena;
    sin_marca[0] = 0x1C;
    std::string sin_lados = buena;
    sin_lados[1] = sin_lados[2] = char(0xFF);
    std::string solo_anverso = buena;
    solo_anverso[2] = char(0xFF);  // the rear firma is then not compared
    std::string largo_mal = buena;
    largo_mal[1] = 27;
    EXPECT_EQ(con_texto(sin_marca), 0);
    EXPECT_EQ(con_texto(sin_lados), 0);
    EXPECT_EQ(con_texto(buena.substr(0, 40)), 0);
    EXPECT_EQ(con_texto(""), 0);
    EXPECT_EQ(con_texto(solo_anverso), 1);
    EXPECT_EQ(con_texto(largo_mal), 0);  // rear only, but byte 1 is not the 0xFF of a rear-only record
    EXPECT_EQ(con_texto(buena), 1);
    EXPECT_EQ(Comprobar(0, "OTRO"), -1);
    EXPECT_EQ(Comprobar(1), -1);  // document 1 has no seal

    // Another key, even of another size, gives another seal.
    ConClave otra(ClaveOpenssl(dir_ / "otra.pem", 2048));
    EXPECT_EQ(Comprobar(0), 0);
    ASSERT_EQ(KSMFirma_FirmarFicheroImagen(img_path_.c_str(), int(o_[0]), 3, "FIRMA"), 0);
    EXPECT_EQ(Comprobar(0), 1);
    EXPECT_EQ(Campo(0, "FIRMA").size(), 59u);
}

// Refused with -1 and the file unchanged: AnvRev 0 and 4, offsets that are
// not a document's first image record, the rear of a document without one,
// a TIFF, a JPEG, a missing file, null texts.
TEST_F(Sellado, LoQueSeRechaza) {
    const Bytes f = LeerBytes(img_path_);
    const int a0 = int(o_[0]);
    const int reverso0 = int(Siguiente(f, size_t(a0)));
    uint8_t a[kF], r[kF];
    for (int anv_rev : {0, 4, -1, 7}) {
        EXPECT_EQ(KSMFirma_FirmarFicheroImagen(img_path_.c_str(), a0, anv_rev, "FIRMA"), -1) << anv_rev;
        EXPECT_EQ(KSMFirma_DevolverFirmas(img_path_.c_str(), a0, anv_rev, a, r), -1) << anv_rev;
    }
    const int fin = int(f.size());
    for (int offset : {reverso0, a0 + 1, a0 - 1, 0, ksm_contenedor::kPreambulo, -1, -int(kCabecera), fin, fin + 100,
                       INT32_MAX}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        EXPECT_EQ(KSMFirma_FirmarFicheroImagen(img_path_.c_str(), offset, 1, "FIRMA"), -1);
        EXPECT_EQ(KSMFirma_DevolverFirmas(img_path_.c_str(), offset, 1, a, r), -1);
        EXPECT_EQ(KSMFirma_ComprobarFicheroImagen(img_path_.c_str(), offset, "FIRMA"), -1);
    }
    // Document 2 has no rear: its next record is document 3's front.
    for (int anv_rev : {2, 3}) {
        EXPECT_EQ(KSMFirma_FirmarFicheroImagen(img_path_.c_str(), int(o_[2]), anv_rev, "FIRMA"), -1);
        EXPECT_EQ(KSMFirma_DevolverFirmas(img_path_.c_str(), int(o_[2]), anv_rev, a, r), -1);
    }
    EXPECT_EQ(KSMFirma_DevolverFirmas(img_path_.c_str(), a0, 3, a, nullptr), -1);
    EXPECT_EQ(KSMFirma_DevolverFirmas(img_path_.c_str(), a0, 3, nullptr, r), -1);
    EXPECT_EQ(KSMFirma_DevolverFirmas(img_path_.c_str(), a0, 1, a, nullptr), 0);
    EXPECT_EQ(KSMFirma_FirmarFicheroImagen(img_path_.c_str(), a0, 1, nullptr), -1);
    EXPECT_EQ(KSMFirma_FirmarFicheroImagen(nullptr, a0, 1, "FIRMA"), -1);
    EXPECT_EQ(KSMFirma_ComprobarFicheroImagen(img_path_.c_str(), a0, nullptr), -1);
    EXPECT_EQ(KSMFirma_ComprobarFicheroImagen(nullptr, a0, "FIRMA"), -1);
    EXPECT_EQ(KSMFirma_DevolverFirmas(nullptr, a0, 1, a, r), -1);
    EXPECT_EQ(KSMFirma_FirmarFicheroImagen(img_path_.c_str(), a0, 1, std::string(256, 'C').c_str()), -1);
    EXPECT_EQ(KSMFirma_FirmarFicheroImagen((dir_ / "no_existe.img").c_str(), a0, 1, "FIRMA"), -1);
    EXPECT_EQ(LeerBytes(img_path_), f);

    // TIFF and JPEG files written by the file component.
    const fs::path tiff = dir_ / "pagina.tif", jpeg = dir_ / "pagina.jpg";
    KSM_Bstr nt(tiff.string()), nj(jpeg.string());
    ASSERT_EQ(fic_->Abrir(nt.get(), a_escribir, f_tiff), S_OK);
    ASSERT_EQ(img_->put_Imagen(reinterpret_cast<long>(apoyo::Bitonal(300, 100).release())), S_OK);
    ASSERT_EQ(fic_->GuardarImagen(img_, mc_ccitt4, 0), S_OK);
    ASSERT_EQ(fic_->Cerrar(), S_OK);
    ASSERT_EQ(fic_->Abrir(nj.get(), a_escribir, f_jfif), S_OK);
    ASSERT_EQ(img_->put_Imagen(reinterpret_cast<long>(apoyo::Gris(300, 100).release())), S_OK);
    ASSERT_EQ(fic_->GuardarImagen(img_, mc_jpeg, 80), S_OK);
    ASSERT_EQ(fic_->Cerrar(), S_OK);
    // Real scans, copied: the read-and-write open must not touch the shared ones.
    const fs::path feyn = dir_ / "feyn.tif", w91 = dir_ / "w91frag.jpg", texto = dir_ / "texto.img";
    fs::copy_file(apoyo::Datos("scans/feyn.tif"), feyn);
    fs::copy_file(apoyo::Datos("scans/w91frag.jpg"), w91);
    apoyo::EscribirTexto(texto, "DATOS_USUARI no es un contenedor");
    for (const fs::path& p : {tiff, jpeg, feyn, w91, texto}) {
        SCOPED_TRACE(p);
        const Bytes antes = LeerBytes(p);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (int offset : {0, 8, 100}) {
            EXPECT_EQ(KSMFirma_FirmarFicheroImagen(p.c_str(), offset, 1, "FIRMA"), -1);
            EXPECT_EQ(KSMFirma_ComprobarFicheroImagen(p.c_str(), offset, "FIRMA"), -1);
            EXPECT_EQ(KSMFirma_DevolverFirmas(p.c_str(), offset, 1, a, r), -1);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(LeerBytes(p), antes);
    }
}

// A record whose data length runs past the end of the file fails at once,
// without reading outside the file or allocating what the header claims;
// a file cut inside the rear still signs and checks its front.
TEST_F(Sellado, RegistrosQuePasanDelFinal) {
    Bytes f = LeerBytes(img_path_);
    const size_t a0 = size_t(o_[0]), r0 = Siguiente(f, a0);
    uint8_t a[kF], r[kF];
    for (uint32_t n : {0xFFFFFFF0u, 0x7FFFFFFFu, uint32_t(f.size())}) {
        SCOPED_TRACE(n);
        Bytes g = f;
        for (int i = 0; i < 4; ++i) g[a0 + ksm_contenedor::kCampoLongitud + size_t(i)] = uint8_t(n >> (8 * i));
        apoyo::EscribirBytes(img_path_, g);
        EXPECT_EQ(KSMFirma_FirmarFicheroImagen(img_path_.c_str(), int(a0), 1, "FIRMA"), -1);
        EXPECT_EQ(KSMFirma_DevolverFirmas(img_path_.c_str(), int(a0), 1, a, r), -1);
        EXPECT_EQ(LeerBytes(img_path_), g);
    }
    // Cut in the middle of document 0's rear.
    Bytes cortado(f.begin(), f.begin() + long(r0 + kCabecera + 10));
    apoyo::EscribirBytes(img_path_, cortado);
    EXPECT_EQ(KSMFirma_FirmarFicheroImagen(img_path_.c_str(), int(a0), 2, "FIRMA"), -1);
    EXPECT_EQ(KSMFirma_DevolverFirmas(img_path_.c_str(), int(a0), 3, a, r), -1);
    ASSERT_EQ(KSMFirma_FirmarFicheroImagen(img_path_.c_str(), int(a0), 1, "FIRMA"), 0);
    EXPECT_EQ(KSMFirma_ComprobarFicheroImagen(img_path_.c_str(), int(a0), "FIRMA"), 1);
    EXPECT_EQ(LeerBytes(img_path_).size(), cortado.size());
}

// Records written before any document (no user data before them) are no
// document's first image.
TEST_F(Sellado, ImagenSinDocumento) {
    const fs::path ruta = dir_ / "suelta.img";
    KSM_Fichero f;
    f.Abrir(ruta, a_escribir, f_vorn);
    f.GuardarImagen(*apoyo::Bitonal(64, 16), mc_no_comp, 0);
    f.EmpezarDocumento();
    f.GuardarImagen(*apoyo::Bitonal(64, 16, 200, 1), mc_ccitt4, 0);
    const long documento = f.UltimoOffset();
    f.Cerrar();
    EXPECT_EQ(KSMFirma_FirmarFicheroImagen(ruta.c_str(), 0, 1, "FIRMA"), -1);
    EXPECT_EQ(KSMFirma_FirmarFicheroImagen(ruta.c_str(), int(documento), 1, "FIRMA"), 0);
    EXPECT_EQ(KSMFirma_ComprobarFicheroImagen(ruta.c_str(), int(documento), "FIRMA"), 1);
}

}  // namespace
