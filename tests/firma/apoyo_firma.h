// Helpers of the signing-library tests: keys made by the openssl command,
// the firma openssl gives for some bytes, the parts of a container file, and
// a fixture that writes containers through the file component.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "IKSM_Fichero_COM.h"
#include "IKSM_Imagen_COM.h"
#include "KSM_Contenedor.h"
#include "KSM_Fichero.h"
#include "KSM_Imagen.h"
#include "KSM_Info.h"
#include "KSM_Plataforma.h"
#include "apoyo_fichero.h"
#include "comun/registro_propio.h"
#include "KESMOFirma.h"

namespace firma {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using apoyo::Comillas;
using apoyo::Ejecutar;
using apoyo::L32;
using apoyo::LeerBytes;

constexpr size_t kF = KSMFIRMA_LONGITUD_FIRMA;
inline const size_t S = size_t(KSM_Contenedor::TamanoDatosUsuario());

// A new key made by `openssl genpkey` (extra: more options, e.g. a cipher).
inline fs::path ClaveOpenssl(const fs::path& ruta, int bits, const std::string& algoritmo = "RSA",
                             const std::string& extra = "") {
    int rc = -1;
    const std::string opcion =
        algoritmo == "EC" ? "ec_paramgen_curve:P-256" : "rsa_keygen_bits:" + std::to_string(bits);
    Ejecutar("openssl genpkey -algorithm " + algoritmo + " -pkeyopt " + opcion + " " + extra + " -out " +
                 Comillas(ruta) + " 2>/dev/null",
             &rc);
    EXPECT_EQ(rc, 0) << ruta;
    return ruta;
}

// The whole signature `openssl dgst -md5 -sign` makes of the bytes.
inline Bytes FirmaOpenssl(const fs::path& clave, const Bytes& datos, const fs::path& tmp) {
    apoyo::EscribirBytes(tmp, datos);
    int rc = -1;
    const std::string s =
        Ejecutar("openssl dgst -md5 -sign " + Comillas(clave) + " " + Comillas(tmp) + " 2>/dev/null", &rc);
    EXPECT_EQ(rc, 0);
    return Bytes(s.begin(), s.end());
}

// Its first 28 bytes with every zero byte made 0x31.
inline Bytes Recorte(const Bytes& firma) {
    Bytes r(firma.begin(), firma.begin() + long(std::min(kF, firma.size())));
    for (uint8_t& b : r)
        if (b == 0) b = 0x31;
    return r;
}

// Points the library at a key file for the life of the object.
class ConClave {
public:
    explicit ConClave(const fs::path& ruta) {
        if (const char* v = std::getenv("KESMOFIRMA_CLAVE")) anterior_ = v, habia_ = true;
        ::setenv("KESMOFIRMA_CLAVE", ruta.c_str(), 1);
    }
    ~ConClave() {
        if (habia_)
            ::setenv("KESMOFIRMA_CLAVE", anterior_.c_str(), 1);
        else
            ::unsetenv("KESMOFIRMA_CLAVE");
    }

private:
    std::string anterior_;
    bool habia_ = false;
};

// Parts of a container file, from its bytes.
constexpr size_t kCabecera = ksm_contenedor::kCabecera;
inline size_t LongitudDatos(const Bytes& f, size_t offset) { return L32(f, offset + ksm_contenedor::kCampoLongitud); }
inline Bytes DatosRegistro(const Bytes& f, size_t offset) {
    const size_t inicio = offset + kCabecera;
    return Bytes(f.begin() + long(inicio), f.begin() + long(inicio + LongitudDatos(f, offset)));
}
inline size_t Siguiente(const Bytes& f, size_t offset) { return offset + kCabecera + LongitudDatos(f, offset); }
// The user-data block (preamble and data) of the document whose first image is at offset.
inline Bytes BloqueDatos(const Bytes& f, size_t offset) {
    return Bytes(f.begin() + long(offset - S - ksm_contenedor::kPreambulo), f.begin() + long(offset));
}

// The user data of a document, read with the file class.
inline KSM_Info InfoDe(const fs::path& ruta, long offset) {
    KSM_Fichero f;
    f.Abrir(ruta, a_leer, f_null);
    KSM_Info info;
    f.CargarDatosIMG(info, offset - long(S));
    f.Cerrar();
    return info;
}

// One document as the tests store it.
struct Documento {
    std::unique_ptr<KSM_Imagen> anverso;
    TipoModoCompresion c_anverso;
    std::unique_ptr<KSM_Imagen> reverso;  // none: a document of one image
    TipoModoCompresion c_reverso;
    std::vector<std::pair<std::string, std::string>> datos;
};

// The documents most tests use: fronts and rears of every record kind, one
// document without a rear, each with user data of its own.
inline std::vector<Documento> DocumentosVarios() {
    std::vector<Documento> d;
    d.push_back({apoyo::Bitonal(300, 120, 200, 1), mc_ccitt4, apoyo::Gris(200, 100, 200, 2), mc_jpeg,
                 {{"CMC7", "<0049 1500 27 0100123456<"}, {"IMPORTE", "12,50"}}});
    d.push_back({apoyo::Bitonal(100, 40, 200, 3), mc_no_comp, apoyo::Bitonal(64, 30, 200, 4), mc_ccitt4,
                 {{"CMC7", "<2100 0813 61 0200654321<"}}});
    d.push_back({apoyo::Bitonal(200, 80, 200, 5), mc_ccitt4, nullptr, mc_no_comp, {{"LOTE", "7"}}});
    d.push_back({apoyo::Gris(120, 60, 200, 6), mc_jpeg, apoyo::Bitonal(80, 20, 200, 7), mc_no_comp, {}});
    return d;
}

// The client object of GrabarInfo: hands out its KSM_Info.
class InfoCliente final : public IKSM_InfoCliente {
public:
    HRESULT QueryInterface(REFIID, void** o) override {
        if (o) *o = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT Operacion1() override { return S_OK; }
    HRESULT PonerDato(BSTR, BSTR) override { return S_OK; }
    HRESULT Operacion3() override { return S_OK; }
    HRESULT DameInfo(long* info) override {
        *info = reinterpret_cast<long>(&datos);
        return S_OK;
    }
    virtual ~InfoCliente() = default;
    KSM_Info datos;
};

// Registers the file and image components and writes containers through them.
class ConComponente : public RegistroPropio {
protected:
    void SetUp() override {
        RegistroPropio::SetUp();
        ASSERT_EQ(KSM_Inicializar(), S_OK);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_FICHERO_SO), S_OK);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
        ASSERT_EQ(KSM_CrearInstanciaProgId("KESMO_Fichero.KSM_Fichero_COM", IID_IKSM_Fichero_COM,
                                           reinterpret_cast<void**>(&fic_)),
                  S_OK);
        ASSERT_EQ(KSM_CrearInstanciaProgId("KESMO_Imagen.KSM_Imagen_COM", IID_IKSM_Imagen_COM,
                                           reinterpret_cast<void**>(&img_)),
                  S_OK);
    }
    void TearDown() override {
        if (img_) img_->Release();
        if (fic_) fic_->Release();
        KSM_Desinicializar();
        RegistroPropio::TearDown();
    }

    // Writes the documents with GuardarImagen, AnadirVista and GrabarInfo;
    // gives the offset of each document's front.
    std::vector<long> Escribir(const fs::path& ruta, const std::vector<Documento>& docs) {
        std::vector<long> offsets;
        KSM_Bstr nombre(ruta.string());
        EXPECT_EQ(fic_->Abrir(nombre.get(), a_escribir, f_vorn), S_OK);
        for (const Documento& d : docs) {
            EXPECT_EQ(img_->put_Imagen(reinterpret_cast<long>(d.anverso->Clonar())), S_OK);
            EXPECT_EQ(fic_->GuardarImagen(img_, d.c_anverso, 85), S_OK);
            long o = -1;
            fic_->get_UltimoOffsetGrabado(&o);
            offsets.push_back(o);
            if (d.reverso) {
                EXPECT_EQ(img_->put_Imagen(reinterpret_cast<long>(d.reverso->Clonar())), S_OK);
                EXPECT_EQ(fic_->AnadirVista(img_, d.c_reverso, 85), S_OK);
            }
            GrabarInfo(o, d.datos);
        }
        EXPECT_EQ(fic_->Cerrar(), S_OK);
        return offsets;
    }

    // GrabarInfo of the open container (recorrer por item).
    void GrabarInfo(long offset, const std::vector<std::pair<std::string, std::string>>& pares) {
        InfoCliente info;
        for (const auto& [k, v] : pares) info.datos.PonDato(k, v);
        fic_->put_RecorrerPorItem(VARIANT_TRUE);
        EXPECT_EQ(fic_->GrabarInfo(offset, &info), S_OK);
        fic_->put_RecorrerPorItem(VARIANT_FALSE);
    }

    IKSM_Fichero_COM* fic_ = nullptr;
    IKSM_Imagen_COM* img_ = nullptr;
};

}  // namespace firma
