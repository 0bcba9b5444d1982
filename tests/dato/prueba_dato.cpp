// KSM_DATO: record sizes, round trips through the two records, the walk,
// and refusal of damaged records (buffers sized exactly, so a read past a
// record's end is caught by AddressSanitizer).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "KSM_DATO.h"

namespace {

using Mapa = std::map<std::string, std::string>;

// Both buffers are sized exactly by the library and zero-filled, so AddressSanitizer catches any
// access past a record's end.
struct Registros {
    std::vector<uint8_t> mesa = std::vector<uint8_t>(SizeOfCaremesa());
    std::vector<uint8_t> mere = std::vector<uint8_t>(SizeOfCaremere());
};

// Fills the records from m; returns the worst result of the two fills.
int Escribir(const Mapa& m, Registros& r) {
    // The map belongs to the calling thread and persists between calls, so it is cleared first.
    VaciaMapa();
    for (const auto& [k, v] : m) EXPECT_EQ(PonPrimeroMapa(k.c_str(), v.c_str()), KSM_DATO_HECHO);
    const int a = RellenaCaremesa(r.mesa.data());
    const int b = RellenaCaremere(r.mere.data());
    // Caremesa's failure wins; Caremere's result counts only when Caremesa's fill succeeded.
    return a != KSM_DATO_HECHO ? a : b;
}

// Walks the map loaded from the records; keys in walk order in *orden.
int Leer(const Registros& r, Mapa& m, std::vector<std::string>* orden = nullptr) {
    VaciaMapa();
    // The load's result is returned, not the walk's. Each DamePrimeroMapa call hands over the next
    // pair until it stops returning HECHO.
    const int res = InicioRellenoMapa(r.mesa.data(), r.mere.data());
    // 256 bytes hold a 255-byte key or value plus its terminator.
    char k[256], v[256];
    while (DamePrimeroMapa(k, v) == KSM_DATO_HECHO) {
        m[k] = v;
        if (orden) orden->push_back(k);
    }
    return res;
}

std::string Bytes(int desde, int n) {
    std::string s;
    // Values run from 1 to 255 and are never 0; for example, Bytes(253, 3) gives 254, 255, 1.
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(1 + (desde + i) % 255));
    return s;
}

// The 59-character signature record: 12 digits, 7 "0" then 40 bytes of any
// value but 0.
std::string RegistroFirma() {
    std::string s = "000000000123" + std::string(7, '0');
    // 0x80 + 3*i for i from 0 to 39 runs from 0x80 to 0xF5, never 0; 12 + 7 + 40 = 59 characters.
    for (int i = 0; i < 40; ++i) s.push_back(static_cast<char>(0x80 + i * 3));
    return s;
}

TEST(Dato, TamanosCabenEnUnBloqueDeDatosDeUsuario) {
    EXPECT_GE(SizeOfCaremesa(), 1);
    EXPECT_GE(SizeOfCaremere(), 1);
    // L = data + 2 must stay below 32768 (16-bit signed length).
    EXPECT_LT(SizeOfCaremesa() + SizeOfCaremere() + 2, 32768);
}

TEST(Dato, IdaYVuelta) {
    Mapa muchos;
    // Twelve 250-byte values are more than one record holds, so this case spreads over both
    // records.
    for (int i = 0; i < 12; ++i) muchos["clave" + std::to_string(100 + i)] = Bytes(i, 250);
    const struct {
        const char* nombre;
        Mapa mapa;
    } casos[] = {
        {"vacio", {}},
        {"uno", {{"CMC7", "<0049>1234<5678:"}}},
        {"clave y valor vacios", {{"", ""}, {"a", ""}}},
        {"255 bytes", {{std::string(255, 'k'), std::string(255, 'v')}}},
        {"binario", {{"bin", Bytes(0, 255)}, {"\xff\x80", "\x01\x7f\x80\xff"}}},
        {"firma", {{"FIRMA", RegistroFirma()}, {"IMPORTE", "123,45"}}},
        {"ocupa los dos registros", muchos},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Registros r;
        // Each case is written and then read back, and must come back equal.
        ASSERT_EQ(Escribir(c.mapa, r), KSM_DATO_HECHO);
        Mapa leido;
        ASSERT_EQ(Leer(r, leido), KSM_DATO_HECHO);
        EXPECT_EQ(leido, c.mapa);
    }
    EXPECT_EQ(RegistroFirma().size(), 59u);
}

TEST(Dato, ElMapaSeRepartePorOrdenDeClave) {
    // 12 pairs of 2 + 8 + 250 bytes: 7 fit in a 2048-byte record (6-byte header).
    Mapa m;
    for (int i = 0; i < 12; ++i) m["clave" + std::to_string(100 + i)] = Bytes(i, 250);
    Registros r;
    ASSERT_EQ(Escribir(m, r), KSM_DATO_HECHO);
    // Each pair costs 1 + 8 + 1 + 250 = 260 bytes: key length byte, key, value length byte, value.
    const int por_registro = (SizeOfCaremesa() - 6) / 260;
    // Header: 'K', 'D', the pair count little-endian at bytes 2–3, and the bytes used by pairs at
    // 4–5.
    EXPECT_EQ(r.mesa[0], 'K');
    EXPECT_EQ(r.mesa[1], 'D');
    EXPECT_EQ(r.mesa[2] | r.mesa[3] << 8, por_registro);
    EXPECT_EQ(r.mesa[4] | r.mesa[5] << 8, por_registro * 260);
    // The pairs Caremesa cannot hold, in key order, make up Caremere.
    EXPECT_EQ(r.mere[2] | r.mere[3] << 8, 12 - por_registro);
    // First pair of Caremesa: length 8, "clave100", length 250.
    EXPECT_EQ(r.mesa[6], 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&r.mesa[7]), 8), "clave100");
    EXPECT_EQ(r.mesa[15], 250);
}

TEST(Dato, RegistroHechoAManoSegunElFormato) {
    Registros r;
    // n = 2 and u = 9: "b"→"x" takes 4 bytes and "a"→C3 B1 takes 5, stored out of key order.
    const uint8_t mesa[] = {'K', 'D', 2, 0, 9, 0, 1, 'b', 1, 'x', 1, 'a', 2, 0xC3, 0xB1};
    std::memcpy(r.mesa.data(), mesa, sizeof mesa);
    Mapa leido;
    std::vector<std::string> orden;
    ASSERT_EQ(Leer(r, leido, &orden), KSM_DATO_HECHO);  // Caremere all zero: empty
    EXPECT_EQ(leido, (Mapa{{"a", "\xC3\xB1"}, {"b", "x"}}));
    // The walk is sorted by key whatever the stored order.
    EXPECT_EQ(orden, (std::vector<std::string>{"a", "b"}));
}

TEST(Dato, RecorridoEnOrdenDeBytesSinSigno) {
    Registros r;
    ASSERT_EQ(Escribir({{"\xC3\xB1", "1"}, {"z", "2"}, {"A", "3"}}, r), KSM_DATO_HECHO);
    Mapa m;
    std::vector<std::string> orden;
    ASSERT_EQ(Leer(r, m, &orden), KSM_DATO_HECHO);
    // Keys are ordered by unsigned bytes: 'A' (0x41) < 'z' (0x7A) < 0xC3.
    EXPECT_EQ(orden, (std::vector<std::string>{"A", "z", "\xC3\xB1"}));
    char k[256], v[256];
    // Once the walk has ended, further calls keep returning FIN.
    EXPECT_EQ(DamePrimeroMapa(k, v), KSM_DATO_FIN);
    EXPECT_EQ(DamePrimeroMapa(k, v), KSM_DATO_FIN);
}

TEST(Dato, RegistrosACerosSonUnMapaVacio) {
    Registros r;
    Mapa m;
    EXPECT_EQ(Leer(r, m), KSM_DATO_HECHO);
    EXPECT_TRUE(m.empty());
    VaciaMapa();
    // Null records are accepted as an empty map too.
    EXPECT_EQ(InicioRellenoMapa(nullptr, nullptr), KSM_DATO_HECHO);
}

TEST(Dato, PonPrimeroMapaReemplazaYRechaza) {
    VaciaMapa();
    EXPECT_EQ(PonPrimeroMapa("k", "uno"), KSM_DATO_HECHO);
    // A second put of the same key replaces the value, as the read-back "dos" shows.
    EXPECT_EQ(PonPrimeroMapa("k", "dos"), KSM_DATO_HECHO);
    // 256 characters is one more than a length byte holds; this length is refused as key and as
    // value.
    const std::string largo(256, 'x');
    EXPECT_EQ(PonPrimeroMapa(largo.c_str(), "v"), KSM_DATO_ARGUMENTO);
    EXPECT_EQ(PonPrimeroMapa("v", largo.c_str()), KSM_DATO_ARGUMENTO);
    EXPECT_EQ(PonPrimeroMapa(nullptr, "v"), KSM_DATO_ARGUMENTO);
    EXPECT_EQ(PonPrimeroMapa("v", nullptr), KSM_DATO_ARGUMENTO);
    // A null buffer is refused, and the map still holds "k" afterwards.
    EXPECT_EQ(RellenaCaremesa(nullptr), KSM_DATO_ARGUMENTO);
    Registros r;
    ASSERT_EQ(RellenaCaremesa(r.mesa.data()), KSM_DATO_HECHO);
    ASSERT_EQ(RellenaCaremere(r.mere.data()), KSM_DATO_HECHO);
    Mapa m;
    ASSERT_EQ(Leer(r, m), KSM_DATO_HECHO);
    EXPECT_EQ(m, (Mapa{{"k", "dos"}}));
    char k[256];
    // A null value buffer is refused.
    EXPECT_EQ(DamePrimeroMapa(k, nullptr), KSM_DATO_ARGUMENTO);
}

TEST(Dato, MapaQueNoCabeGuardaLoQueCabeYLoDice) {
    Mapa m;
    for (int i = 0; i < 40; ++i) m["c" + std::to_string(1000 + i)] = Bytes(i, 255);
    Registros r;
    // NO_CABE is returned, yet the records still hold a readable map.
    EXPECT_EQ(Escribir(m, r), KSM_DATO_NO_CABE);
    Mapa leido;
    ASSERT_EQ(Leer(r, leido), KSM_DATO_HECHO);
    // Each pair takes 2 + 5 + 255 bytes; the leading pairs in key order are kept.
    const size_t caben = (SizeOfCaremesa() - 6) / 262 + (SizeOfCaremere() - 6) / 262;
    ASSERT_EQ(leido.size(), caben);
    for (const auto& [k, v] : leido) EXPECT_EQ(m.at(k), v);
    EXPECT_EQ(leido.rbegin()->first, "c" + std::to_string(1000 + caben - 1));
}

TEST(Dato, RegistrosDanadosSeRechazanYDejanElMapaVacio) {
    Registros bueno;
    ASSERT_EQ(Escribir({{"a", "1"}, {"b", "22"}}, bueno), KSM_DATO_HECHO);
    // Good Caremesa: K D 02 00 09 00 | 01 'a' 01 '1' | 01 'b' 02 '2' '2'
    const int tam = SizeOfCaremesa();
    // Byte 2 is the pair count and bytes 4–5 are u. Bytes 6 and 10 are key lengths, 11 is key 'b',
    // 12 is its value length and 13 is that value's first byte. For example, u = 7 ends inside the
    // second pair, and u = 10 leaves one byte after it.
    const struct {
        const char* nombre;
        int posicion;
        int valor;
    } casos[] = {
        {"marca", 0, 'X'},
        {"u mayor que el registro", 5, 0x7F},
        {"u termina dentro de un par", 4, 7},
        {"u deja bytes sin par", 4, 10},
        {"mas pares que bytes", 2, 3},
        {"n cero con u", 2, 0},
        {"longitud de clave pasa de u", 6, 40},
        {"longitud de valor pasa de u", 12, 200},
        {"cero dentro de un valor", 13, 0},
        {"clave repetida", 11, 'a'},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Registros r = bueno;
        r.mesa[c.posicion] = static_cast<uint8_t>(c.valor);
        VaciaMapa();
        // A leftover pair: the FIN below shows that a refused load also empties the map.
        PonPrimeroMapa("resto", "de antes");
        EXPECT_EQ(InicioRellenoMapa(r.mesa.data(), r.mere.data()), KSM_DATO_REGISTRO_MALO);
        char k[256], v[256];
        EXPECT_EQ(DamePrimeroMapa(k, v), KSM_DATO_FIN);
    }
    // A record that claims every byte up to its end, with pairs that run over it.
    Registros r;
    r.mesa[0] = 'K';
    r.mesa[1] = 'D';
    // n = 0xFFFF and u = tam - 6 claim every byte, and the 0xFF lengths make each pair run past
    // the end of the buffer.
    r.mesa[2] = 0xFF;
    r.mesa[3] = 0xFF;
    r.mesa[4] = static_cast<uint8_t>((tam - 6) & 0xFF);
    r.mesa[5] = static_cast<uint8_t>((tam - 6) >> 8);
    for (int i = 6; i < tam; ++i) r.mesa[i] = 0xFF;
    EXPECT_EQ(InicioRellenoMapa(r.mesa.data(), r.mere.data()), KSM_DATO_REGISTRO_MALO);
    // The same key in both records.
    Registros dos = bueno;
    // Caremere becomes a copy of Caremesa's leading bytes, so keys a and b appear in both records.
    dos.mere = std::vector<uint8_t>(dos.mesa.begin(), dos.mesa.begin() + SizeOfCaremere());
    EXPECT_EQ(InicioRellenoMapa(dos.mesa.data(), dos.mere.data()), KSM_DATO_REGISTRO_MALO);
}

TEST(Dato, CadaHiloTieneSuMapa) {
    VaciaMapa();
    PonPrimeroMapa("principal", "1");
    // A new thread starts with an empty map, and its put stays in that thread's map.
    std::thread([] {
        char k[256], v[256];
        EXPECT_EQ(DamePrimeroMapa(k, v), KSM_DATO_FIN);
        PonPrimeroMapa("otro", "2");
    }).join();
    char k[256], v[256];
    // The main thread sees only its own pair.
    ASSERT_EQ(DamePrimeroMapa(k, v), KSM_DATO_HECHO);
    EXPECT_STREQ(k, "principal");
    EXPECT_EQ(DamePrimeroMapa(k, v), KSM_DATO_FIN);
}

}  // namespace

namespace {

TEST(Dato, SeisParesMaximosSiempreCaben) {
    Mapa m;
    // Keys and values of 255 bytes make pairs of 1 + 255 + 1 + 255 = 512 bytes, the largest
    // possible; six of them must fit.
    for (int i = 0; i < 6; ++i) m[std::string(254, 'a') + static_cast<char>('0' + i)] = Bytes(i, 255);
    Registros r;
    EXPECT_EQ(Escribir(m, r), KSM_DATO_HECHO);
    Mapa leido;
    ASSERT_EQ(Leer(r, leido), KSM_DATO_HECHO);
    EXPECT_EQ(leido, m);
}

TEST(Dato, UnParQueNoCabeNoArrastraALosSiguientes) {
    // Pairs of 512 bytes: Caremesa takes 3 of them; the 4th goes to
    // Caremere, and a small pair after it still fits in Caremesa.
    Mapa m;
    // Keys of 254 'b's plus a digit sort before "c", so b3 arrives once Caremesa is full, and "c"
    // comes after it.
    for (int i = 0; i < 4; ++i) m[std::string(254, 'b') + static_cast<char>('0' + i)] = Bytes(i, 255);
    m["c"] = "pequeno";
    Registros r;
    // A pair that does not fit goes to Caremere, and filling Caremesa resumes with the next pair.
    ASSERT_EQ(Escribir(m, r), KSM_DATO_HECHO);
    EXPECT_EQ(r.mesa[2], 4);  // b0 b1 b2 c
    EXPECT_EQ(r.mere[2], 1);  // b3
    Mapa leido;
    ASSERT_EQ(Leer(r, leido), KSM_DATO_HECHO);
    EXPECT_EQ(leido, m);
}

}  // namespace
