// vt_comun.h: what the conversion library's tests share.
//
// - PruebaVT: fixture that starts the library (Inicializar_VORNTIFF, default
//   settings, both files closed) in a private folder that is also $TMPDIR,
//   and checks at the end that no temporary file was left there.
// - Campo16 / Campo32 / PonerCampo16 / PonerCampo32: fields of an image
//   header by their record-header offsets (44 width, 32 length, ...).
// - ErrorActual: code, site and message of VORNTIFF_ConsultarError.
// - Registro, Preambulo: container bytes built by hand.
// - TiffInfoLimpio: tiffinfo -D opens every page without a complaint.
// - Md5Firma: byte 1 + MD5 (openssl dgst, cut at its first zero byte).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "comun/shell.h"
#include "VORNTIFF.h"

namespace vt_prueba {

namespace fs = std::filesystem;

inline int Campo16(const VORNTIFF_Cabecera& c, int campo) {
    return int16_t(c.bytes[campo - 12] | c.bytes[campo - 11] << 8);
}
inline int64_t Campo32(const VORNTIFF_Cabecera& c, int campo) {
    const uint8_t* p = c.bytes + campo - 12;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
inline uint8_t Byte(const VORNTIFF_Cabecera& c, int campo) { return c.bytes[campo - 12]; }
inline void PonerCampo16(VORNTIFF_Cabecera& c, int campo, int v) {
    c.bytes[campo - 12] = uint8_t(v);
    c.bytes[campo - 11] = uint8_t(v >> 8);
}
inline void PonerCampo32(VORNTIFF_Cabecera& c, int campo, int64_t v) {
    for (int i = 0; i < 4; ++i) c.bytes[campo - 12 + i] = uint8_t(v >> (8 * i));
}

struct Error {
    short codigo, sitio;
    std::string mensaje;
};
inline Error ErrorActual() {
    char m[VORNTIFF_TEXTO];
    short s = -1;
    const short c = VORNTIFF_ConsultarError(m, &s);
    return {c, s, m};
}

inline void Poner16(std::vector<uint8_t>& v, size_t i, int x) {
    v[i] = uint8_t(x);
    v[i + 1] = uint8_t(x >> 8);
}
inline void Poner32(std::vector<uint8_t>& v, size_t i, int64_t x) {
    for (int k = 0; k < 4; ++k) v[i + k] = uint8_t(x >> (8 * k));
}

// A user-data block with n data bytes of value `dato`.
inline std::vector<uint8_t> Preambulo(int n, uint8_t dato = 0) {
    std::vector<uint8_t> v(22 + size_t(n), dato);
    std::fill(v.begin(), v.begin() + 22, 0);
    std::memcpy(v.data(), "DATOS_USUARIO", 13);
    Poner16(v, 18, n + 2);
    return v;
}

// An image record: header (marker, N, sizes, dpi, type, bits, fill order 1) and data.
inline std::vector<uint8_t> Registro(const std::vector<uint8_t>& datos, int ancho, int alto, uint8_t tipo,
                                     uint8_t bits, const char* marca = "KESMO_CABEZA", int dpi = 200) {
    std::vector<uint8_t> v(66, 0);
    std::memcpy(v.data(), marca, 12);
    Poner32(v, 32, int64_t(datos.size()));
    Poner16(v, 44, ancho);
    Poner16(v, 46, alto);
    Poner16(v, 52, ancho);
    Poner16(v, 54, alto);
    Poner16(v, 56, dpi);
    v[58] = tipo;
    v[60] = bits;
    v[65] = 1;
    v.insert(v.end(), datos.begin(), datos.end());
    return v;
}

inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline bool TiffInfoLimpio(const fs::path& p, int* paginas = nullptr) {
    int rc = 0;
    const std::string s = comun::Ejecutar("tiffinfo -D " + comun::Comillas(p) + " 2>&1", &rc);
    if (paginas != nullptr) {
        *paginas = 0;
        for (size_t i = s.find("TIFF Directory"); i != std::string::npos; i = s.find("TIFF Directory", i + 1))
            ++*paginas;
    }
    const bool limpio = rc == 0 && s.find("rror") == std::string::npos && s.find("arning") == std::string::npos;
    EXPECT_TRUE(limpio) << s.substr(0, 2000);
    return limpio;
}

inline std::string Md5Firma(const std::vector<uint8_t>& datos, const fs::path& carpeta) {
    const fs::path f = carpeta / "md5.bin";
    comun::EscribirBytes(f, datos);
    const std::string md = comun::Ejecutar("openssl dgst -md5 -binary " + comun::Comillas(f));
    fs::remove(f);
    EXPECT_EQ(md.size(), 16u);
    std::string texto(1, '\1');
    for (char c : md) {
        if (c == 0) break;
        texto.push_back(c);
    }
    return texto;
}

class PruebaVT : public ::testing::Test {
protected:
    void SetUp() override {
        const char* t = std::getenv("TMPDIR");
        if (t != nullptr) tmpdir_anterior_ = t;
        ::setenv("TMPDIR", carpeta_.Ruta().c_str(), 1);
        Inicializar_VORNTIFF();
        Configurar_VORNTIFF(0, 90);
        Poner_Formato_Exportacion(0);
        CerrarFichero_IMG();
        CerrarFichero_TIF();
    }
    void TearDown() override {
        CerrarFichero_IMG();
        CerrarFichero_TIF();
        Finalizar_VORNTIFF();
        for (const auto& e : fs::directory_iterator(carpeta_.Ruta()))
            EXPECT_EQ(e.path().filename().string().rfind("FFTemp", 0), std::string::npos)
                << "temporary file left: " << e.path();
        if (tmpdir_anterior_.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", tmpdir_anterior_.c_str(), 1);
    }
    std::string Ruta(const std::string& nombre) const { return (carpeta_ / nombre).string(); }
    static std::string Datos(const std::string& f) { return std::string(KESMO_TESTDATA) + "/" + f; }

    comun::CarpetaTemporal carpeta_{"kesmo-vt"};
    std::string tmpdir_anterior_;
};

}  // namespace vt_prueba
