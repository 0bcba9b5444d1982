// escaner_prueba.h: EscanerPrueba, the fixture of the tests that run kesmo
// with the virtual scanner: a registry of its own with the components
// registered, no pauses, a trace file and the scanner's script (Guion) in a
// private folder (Ruta).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "comun/registro_propio.h"
#include "comun/shell.h"

class EscanerPrueba : public RegistroPropio {
protected:
    void SetUp() override {
        RegistroPropio::SetUp();
        for (const char* so : {KESMO_IMAGEN_SO, KESMO_FICHERO_SO, KESMO_FILTROS_SO}) {
            int rc = 0;
            comun::Ejecutar(std::string(KESMO_REGISTRAR_EXE) + " " + so + " >/dev/null 2>&1", &rc);
            ASSERT_EQ(rc, 0) << so;
        }
        ::setenv("VORNSCAN_ESCALA_PAUSAS", "0", 1);
        ::setenv("VORNSCAN_TRAZA", (dir_ / "traza.trz").c_str(), 1);
        ::unsetenv("VORNSCAN_DISPOSITIVO");
    }
    void TearDown() override {
        ::unsetenv("VORNSCAN_GUION");
        RegistroPropio::TearDown();
    }
    void Guion(const std::string& texto) {
        const std::string g = (dir_ / "guion.txt").string();
        comun::EscribirBytes(g, std::vector<uint8_t>(texto.begin(), texto.end()));
        ::setenv("VORNSCAN_GUION", g.c_str(), 1);
    }
    std::string Ruta(const std::string& n) const { return (dir_ / n).string(); }

    comun::CarpetaTemporal dir_;
};
