// registro_propio.h: RegistroPropio, a fixture that gives each test case a
// registry file of its own, derived from the program's KESMO_REGISTRO, so
// cases that run in parallel never share entries. SetUp points
// KESMO_REGISTRO at it; TearDown deletes it and restores the variable.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

class RegistroPropio : public ::testing::Test {
protected:
    // `por_defecto`: the base name when KESMO_REGISTRO is not set.
    explicit RegistroPropio(std::string por_defecto = "/tmp/kesmo_prueba.registro")
        : por_defecto_(std::move(por_defecto)) {}

    void SetUp() override {
        const char* base = std::getenv("KESMO_REGISTRO");
        if (base != nullptr) anterior_ = base;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string nombre = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : nombre)
            if (c == '/') c = '_';
        ruta_ = (anterior_.empty() ? por_defecto_ : anterior_) + "." + nombre;
        Borrar();
        ::setenv("KESMO_REGISTRO", ruta_.c_str(), 1);
    }
    void TearDown() override {
        Borrar();
        if (anterior_.empty())
            ::unsetenv("KESMO_REGISTRO");
        else
            ::setenv("KESMO_REGISTRO", anterior_.c_str(), 1);
    }
    void Borrar() {
        ::unlink(ruta_.c_str());
        ::unlink((ruta_ + ".lock").c_str());
    }

    std::string ruta_;
    std::string anterior_;

private:
    std::string por_defecto_;
};
