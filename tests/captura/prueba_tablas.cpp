// The scanner library's tables on their own: the message table, the two
// device-code tables, the decimal-prefix rule of the configuration values,
// the code-line translation and the duplicate-identifier rule.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "VS_Ciclo.h"
#include "VS_Configuracion.h"
#include "VS_Lote.h"
#include "VS_Mensajes.h"

using namespace vornscan;

namespace {

// Each case pairs a message index with its exact text; indices 26 and 38 share one text, and 123
// holds the text that stands in for any index outside the table.
TEST(Tablas, Mensajes) {
    struct Caso {
        int indice;
        const char* texto;
    };
    for (const Caso& c : {Caso{0, "No hay error"}, Caso{4, "No es posible iniciar COM Manager"},
                          Caso{26, "Error de USB"}, Caso{38, "Error de USB"},
                          Caso{63, "La aplicacion ha activado un dipositivo no disponible"},
                          Caso{74, "El alimentador ha llegado al limite de documentos. Vacie el alimentador"},
                          Caso{93, "Recibir mensaje de enlace"}, Caso{110, "No se ha encontrado el fichero VornScan.ini"},
                          Caso{114, "Valor no valido en la entrada Format de [FRONT IMAGE 1] (VornScan.ini)"},
                          Caso{121, "El escaner no esta disponible (no conectado o en fase de inicializacion)"},
                          Caso{122, "No es posible digitalizar debido a la falta de cartucho de tinta."},
                          Caso{123, "Error no documentado"}})
        EXPECT_STREQ(Mensaje(c.indice), c.texto) << c.indice;
    // 124 texts, all different but 26 and 38; outside the table, message 123.
    std::set<std::string> distintos;
    // Putting every text into a set drops the one repeated text. The expected size is therefore
    // one less than the table length.
    for (int i = 0; i < kNumeroMensajes; ++i) distintos.insert(Mensaje(i));
    EXPECT_EQ(distintos.size(), 123u);
    // Both the index just past the end and a negative index fall back to message 123 instead of
    // reading outside the table.
    EXPECT_STREQ(Mensaje(124), "Error no documentado");
    EXPECT_STREQ(Mensaje(-1), "Error no documentado");
}

TEST(Tablas, CodigosDeDispositivo) {
    struct Caso {
        int codigo;
        short mensaje, resultado;
        bool atasco;
    };
    // Each case gives a device code, its message index, its result value and whether it counts as
    // a jam. Codes absent from the tables, such as -622, -6, 0 and 7, get message 123, result 3
    // and no jam.
    const Caso casos[] = {{-619, 25, 3, false}, {-618, 25, 3, false}, {-553, 122, 2, false}, {-542, 43, 2, true},
                          {-220, 43, 2, true},  {-217, 43, 2, true},  {-216, 43, 2, true},   {-215, 43, 2, true},
                          {-212, 66, 1, false}, {-126, 65, 3, false}, {-125, 65, 3, false},  {-124, 25, 3, false},
                          {-100, 25, 3, false}, {-5, 25, 3, false},   {-4, 25, 3, false},    {-3, 25, 3, false},
                          {-2, 25, 3, false},   {-1, 25, 3, false},   {-622, 123, 3, false}, {-6, 123, 3, false},
                          {0, 123, 3, false},   {7, 123, 3, false}};
    for (const Caso& c : casos) {
        EXPECT_EQ(MensajeDeCodigo(c.codigo), c.mensaje) << c.codigo;
        EXPECT_EQ(ResultadoDeCodigo(c.codigo), c.resultado) << c.codigo;
        EXPECT_EQ(EsAtasco(c.codigo), c.atasco) << c.codigo;
    }
}

TEST(Tablas, ReglaDelPrefijoDecimal) {
    struct Caso {
        const char* texto;
        short valor;
    };
    // A leading decimal is read after blanks and one optional sign, stopping at the first
    // non-digit ("1e3" gives 1, "--1" gives 0). The value is then cut to 16 bits: 65536 gives 0,
    // 32768 gives -32768, and the overlong number gives -1. In the 99-character check, the '5' is
    // the hundredth character, so it is dropped and only zeros remain.
    for (const Caso& c : {Caso{"12", 12}, Caso{"  -7x", -7}, Caso{"+3", 3}, Caso{"\t42 ;c", 42}, Caso{"abc", 0},
                          Caso{"-", 0}, Caso{"--1", 0}, Caso{"1e3", 1}, Caso{"65536", 0}, Caso{"32768", -32768},
                          Caso{"99999999999999999999", -1}})
        EXPECT_EQ(ValorCorto(c.texto), c.valor) << c.texto;
    // Only the first 99 characters count.
    EXPECT_EQ(ValorCorto(std::string(99, '0') + "5"), 0);
}

TEST(Tablas, IdentificadorRepetido) {
    struct Caso {
        const char* antes;
        const char* despues;
    };
    // The first seven characters are kept, and the number after them is incremented and
    // zero-padded to at least nine digits ("999999999" becomes "1000000000"). A non-numeric or
    // missing tail restarts at 000000001, and a number too large for the conversion yields
    // 2147483647.
    for (const Caso& c : {Caso{"ABCDEFG000000001", "ABCDEFG000000002"}, Caso{"ABCDEFG999999999", "ABCDEFG1000000000"},
                          Caso{"ABCDEFGXYZ", "ABCDEFG000000001"}, Caso{"ABC", "ABC000000001"},
                          Caso{"ABCDEFG99999999999999999999", "ABCDEFG2147483647"}})
        EXPECT_EQ(IdentificadorSiguiente(c.antes), c.despues) << c.antes;
}

// The second argument picks the mapping. With 0, ':' ';' '<' become 'c' 'b' '-'; with 1, the set
// ":;<=>?" becomes "dbc->!". With 4, or with empty input, the result is an empty string.
TEST(Tablas, Traduccion) {
    EXPECT_EQ(Traducir("12:34;56<", 0), "12c34b56-");
    EXPECT_EQ(Traducir(":;<=>?", 1), "dbc->!");
    EXPECT_EQ(Traducir(":;<=>?", 4), "");
    EXPECT_EQ(Traducir("", 3), "");
}

}  // namespace
