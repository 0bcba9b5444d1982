// Tests of GUID text conversion and comparison.
#include <gtest/gtest.h>

#include "KSM_TiposCOM.h"

namespace {
// Sample GUID used for the round trip, the invalid-input checks and ordering.
constexpr GUID kEjemplo = {0x08e823a1, 0x1f83, 0x47ee, {0xa0, 0x0c, 0x72, 0x5e, 0x11, 0x91, 0x22, 0x19}};
}

// Output is upper case with braces. Input accepts lower case and also the form without braces.
TEST(Guid, TextoIdaYVuelta) {
    EXPECT_EQ(KSM_GuidATexto(kEjemplo), "{08E823A1-1F83-47EE-A00C-725E11912219}");
    GUID g{};
    ASSERT_TRUE(KSM_GuidDeTexto("{08E823A1-1F83-47EE-A00C-725E11912219}", g));
    EXPECT_EQ(g, kEjemplo);
    GUID h{};
    ASSERT_TRUE(KSM_GuidDeTexto("08e823a1-1f83-47ee-a00c-725e11912219", h));
    EXPECT_EQ(h, kEjemplo);
}

class GuidInvalido : public ::testing::TestWithParam<const char*> {};

// A rejected string must leave the output GUID untouched, which presetting it to the sample
// checks.
TEST_P(GuidInvalido, NoSeAcepta) {
    GUID g = kEjemplo;
    EXPECT_FALSE(KSM_GuidDeTexto(GetParam(), g));
    EXPECT_EQ(g, kEjemplo);
}

// The rejected strings cover empty input, unbalanced braces, a wrong separator, a non-hex digit,
// an extra digit, a missing hyphen and a sign character.
INSTANTIATE_TEST_SUITE_P(Casos, GuidInvalido,
                         ::testing::Values("", "{}", "{08E823A1-1F83-47EE-A00C-725E11912219",
                                           "08E823A1-1F83-47EE-A00C-725E11912219}",
                                           "{08E823A1_1F83-47EE-A00C-725E11912219}",
                                           "{08E823A1-1F83-47EE-A00C-725E1191221G}",
                                           "{08E823A1-1F83-47EE-A00C-725E119122190}",
                                           "{08E823A11F83-47EE-A00C-725E11912219}", "{+8E823A1-1F83-47EE-A00C-725E11912219}"));

// Raising only the last byte of Data4 makes b compare greater, so ordering looks all the way to
// the final byte.
TEST(Guid, Orden) {
    GUID a = kEjemplo, b = kEjemplo;
    EXPECT_EQ(a, b);
    b.Data4[7] = 0x1A;
    EXPECT_NE(a, b);
    EXPECT_LT(a, b);
    EXPECT_NE(GUID_NULL, a);
}
