// excepciones.h: checks of the KSM_Excepcion a call must raise.
//
// - ExcepcionExacta: object, method and details must all match.
// - ExcepcionConTextos: the object must match; method and details only
//   when they are not empty.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "KSM_Excepcion.h"

namespace comun {

inline void ExcepcionExacta(const std::function<void()>& f, const std::string& objeto, const std::string& metodo,
                            const std::string& detalles) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << detalles;
    } catch (const KSM_Excepcion& e) {
        EXPECT_EQ(e.objeto, objeto);
        EXPECT_EQ(e.metodo, metodo);
        EXPECT_EQ(e.detalles, detalles);
    }
}

template <typename F>
void ExcepcionConTextos(F&& f, const std::string& objeto, const std::string& metodo, const std::string& detalles) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << detalles;
    } catch (const KSM_Excepcion& e) {
        EXPECT_EQ(e.objeto, objeto);
        if (!metodo.empty()) {
            EXPECT_EQ(e.metodo, metodo) << e.detalles;
        }
        if (!detalles.empty()) {
            EXPECT_EQ(e.detalles, detalles);
        }
    }
}

}  // namespace comun
