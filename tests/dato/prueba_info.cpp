// KSM_Info: the map's operations and its conversion through KSM_DATO's records.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "KSM_DATO.h"
#include "KSM_Excepcion.h"
#include "KSM_Info.h"
#include "comun/excepciones.h"

namespace {

// Runs f, which must raise a KSM_Excepcion with these texts (the details
// only when given).
template <typename F>
void EsperaExcepcion(F&& f, const std::string& objeto, const std::string& metodo,
                     const std::string& detalles = "") {
    // An empty method text is refused so that every call in this file checks the method;
    // ASSERT_FALSE only returns from this helper, and the calling test carries on.
    ASSERT_FALSE(metodo.empty());
    comun::ExcepcionConTextos(std::forward<F>(f), objeto, metodo, detalles);
}

// Keys go in out of order and "b" is set twice, so the test shows that overwriting keeps one entry
// and that DameDato walks the keys in byte order.
TEST(Info, LeerPonerYOrden) {
    KSM_Info info;
    info.PonDato("b", "2");
    info.PonDato("\xC3\xA9", "3");  // above every ASCII key
    info.PonDato("a", "1");
    info.PonDato("b", "dos");
    // The second PonDato("b") replaces the first value, so there are 3 keys (a, b and the two-byte
    // key), not 4.
    ASSERT_EQ(info.NumeroDatos(), 3);
    const std::vector<std::pair<std::string, std::string>> esperado = {
        {"a", "1"}, {"b", "dos"}, {"\xC3\xA9", "3"}};
    // Index 0..2 follows byte order: "a" (0x61), "b" (0x62), then the key whose first byte is
    // 0xC3.
    for (long i = 0; i < 3; ++i) {
        std::string k, v;
        info.DameDato(i, k, v);
        EXPECT_EQ(k, esperado[i].first);
        EXPECT_EQ(v, esperado[i].second);
    }
    std::string v;
    info.LeerDato("b", v);
    EXPECT_EQ(v, "dos");
    // LimpiaDatos empties the values but keeps the keys: the count stays 3, and "a" reads as ""
    // instead of raising as an unknown key would.
    info.LimpiaDatos();
    EXPECT_EQ(info.NumeroDatos(), 3);
    info.LeerDato("a", v);
    EXPECT_EQ(v, "");
}

TEST(Info, Errores) {
    KSM_Info info;
    info.PonDato("a", "1");
    std::string k, v;
    EsperaExcepcion([&] { info.LeerDato("x", v); }, "KSM_Info", "LeerDato(string,string)",
                    "El campo que se intenta leer no exite");
    // An index equal to the count (1 here) and a negative index are both out of range.
    EsperaExcepcion([&] { info.DameDato(1, k, v); }, "KSM_Info", "DameDato(long,string,string)");
    EsperaExcepcion([&] { info.DameDato(-1, k, v); }, "KSM_Info", "DameDato(long,string,string)");
    // 256 bytes is one more than the 255 accepted below, and an embedded zero byte is refused;
    // each is tried as key and as value.
    const std::string malos[] = {std::string(256, 'x'), std::string("a\0b", 3)};
    for (const auto& m : malos) {
        EsperaExcepcion([&] { info.PonDato(m, "v"); }, "KSM_Info", "PonDato(string,string)");
        EsperaExcepcion([&] { info.PonDato("k", m); }, "KSM_Info", "PonDato(string,string)");
    }
    // The failed PonDato calls left the map as it was: only "a".
    EXPECT_EQ(info.NumeroDatos(), 1);
    info.PonDato(std::string(255, 'k'), std::string(255, 'v'));
    EXPECT_EQ(info.NumeroDatos(), 2);
}

TEST(Info, RegistrosIdaYVuelta) {
    KSM_Info info;
    info.PonDato("CMC7", "<0049>1234<5678:");
    std::string firma = "0000000001230000000";
    // Bytes 0xA0..0xC7 follow the digits, so the records must carry bytes above ASCII unchanged.
    for (int i = 0; i < 40; ++i) firma.push_back(static_cast<char>(0xA0 + i));
    info.PonDato("FIRMA_ANV", firma);
    info.PonDato(std::string(255, 'k'), std::string(255, '\xFF'));
    std::vector<uint8_t> mesa, mere;
    KSM_InfoARegistros(info, mesa, mere);
    // The two records always have the fixed sizes SizeOfCaremesa and SizeOfCaremere, whatever the
    // map holds.
    ASSERT_EQ(mesa.size(), static_cast<size_t>(SizeOfCaremesa()));
    ASSERT_EQ(mere.size(), static_cast<size_t>(SizeOfCaremere()));
    KSM_Info leida;
    // KSM_InfoDeRegistros adds to the pairs already there: "ZZ" stays, so 3 read plus 1 gives 4.
    leida.PonDato("ZZ", "se queda");
    KSM_InfoDeRegistros(leida, mesa.data(), mere.data());
    EXPECT_EQ(leida.NumeroDatos(), 4);
    for (const auto& [k, v] : info.Datos()) {
        std::string valor;
        leida.LeerDato(k, valor);
        EXPECT_EQ(valor, v) << k;
    }
}

TEST(Info, RegistrosQueNoCabenOEstanDanados) {
    KSM_Info grande;
    // 40 values of 255 bytes do not fit in the records, and the failure is reported under
    // KSM_Fichero's EscribirDatosIMG.
    for (int i = 0; i < 40; ++i) grande.PonDato("clave" + std::to_string(i), std::string(255, 'v'));
    std::vector<uint8_t> mesa, mere;
    EsperaExcepcion([&] { KSM_InfoARegistros(grande, mesa, mere); }, "KSM_Fichero", "EscribirDatosIMG");

    KSM_Info info;
    info.PonDato("a", "1");
    KSM_InfoARegistros(info, mesa, mere);
    mesa[4] = 0xFF;  // pairs claim more bytes than the record holds
    KSM_Info destino;
    destino.PonDato("previo", "x");
    // A damaged record is refused before anything is added: destino keeps only "previo", and "a"
    // is not added.
    EsperaExcepcion([&] { KSM_InfoDeRegistros(destino, mesa.data(), mere.data()); }, "KSM_Fichero",
                    "CargarDatosIMG", "Datos de usuario corruptos");
    EXPECT_EQ(destino.NumeroDatos(), 1);
}

}  // namespace
