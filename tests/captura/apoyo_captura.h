// apoyo_captura.h: what the scanner-library tests share.
//
// - SesionCaptura: a fixture that registers the three component libraries in
//   the case's own registry, works in a private folder (the current folder
//   while the case runs), points the trace (VORNSCAN_TRAZA), the device's
//   script (VORNSCAN_GUION) and call record (VORNSCAN_LLAMADAS) into it,
//   scales the pauses to 0 and puts the process priority back after a
//   start-up raised it. The library's state is process-wide, so each case
//   is meant to run in a process of its own (as CTest runs them).
// - LeerLote: a capture batch file parsed back (LoteCaptura.h).
// - LineasTraza: the trace file's lines without their time stamps.
// - Llamadas: the device calls recorded, one per line.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "KSM_Plataforma.h"
#include "LoteCaptura.h"
#include "comun/registro_propio.h"
#include "comun/shell.h"
#include "VornScan.h"

namespace captura {

namespace fs = std::filesystem;

using Registro = RegistroCaptura;

// Parses a whole batch file; `entero` is false when it ends inside a record.
inline std::vector<Registro> LeerLote(const fs::path& ruta, bool* entero = nullptr) {
    return LeerLoteCaptura(comun::LeerBytes(ruta), entero);
}

inline std::vector<std::string> Lineas(const fs::path& ruta) {
    std::ifstream f(ruta);
    std::vector<std::string> v;
    std::string l;
    while (std::getline(f, l)) v.push_back(l);
    return v;
}

// Whether `texto` has the form of `patron`, where "#" stands for a digit.
inline bool Encaja(const std::string& texto, const std::string& patron) {
    if (texto.size() != patron.size()) return false;
    for (size_t i = 0; i < texto.size(); ++i)
        if (patron[i] == '#' ? !std::isdigit(static_cast<unsigned char>(texto[i])) : texto[i] != patron[i])
            return false;
    return true;
}

constexpr const char* kSello = "##/##/#### ##:##:##  ";

// The trace's lines with their time stamp "dd/mm/yyyy hh:mm:ss  " taken
// off; banner lines and blank lines stay as they are.
inline std::vector<std::string> LineasTraza(const fs::path& ruta) {
    const size_t n = std::strlen(kSello);
    std::vector<std::string> v;
    for (const std::string& l : Lineas(ruta))
        v.push_back(l.size() >= n && Encaja(l.substr(0, n), kSello) ? l.substr(n) : l);
    return v;
}

inline bool Contiene(const std::vector<std::string>& v, const std::string& linea) {
    return std::find(v.begin(), v.end(), linea) != v.end();
}

class SesionCaptura : public RegistroPropio {
protected:
    void SetUp() override {
        RegistroPropio::SetUp();
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_FICHERO_SO), S_OK);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_FILTROS_SO), S_OK);
        carpeta_ = std::make_unique<comun::CarpetaTemporal>("vornscan");
        dir_ = carpeta_->Ruta();
        anterior_cwd_ = fs::current_path();
        fs::current_path(dir_);
        traza_ = dir_ / "fija.trz";
        guion_ = dir_ / "guion.txt";
        llamadas_ = dir_ / "llamadas.txt";
        ::setenv("VORNSCAN_TRAZA", traza_.c_str(), 1);
        ::setenv("VORNSCAN_GUION", guion_.c_str(), 1);
        ::setenv("VORNSCAN_LLAMADAS", llamadas_.c_str(), 1);
        ::setenv("VORNSCAN_ESCALA_PAUSAS", "0", 1);
        ::unsetenv("VORNSCAN_DISPOSITIVO");
        errno = 0;
        nice_ = ::getpriority(PRIO_PROCESS, 0);
    }
    // Lets go of the scanner, the batch file and the components.
    void TearDown() override {
        VORNSCAN_LiberarScanner();
        VORNSCAN_CerrarFicherosTemporales();
        VORNSCAN_Terminar();
        ::setpriority(PRIO_PROCESS, 0, nice_);
        fs::current_path(anterior_cwd_);
        carpeta_.reset();
        RegistroPropio::TearDown();
    }

    // VORNSCAN_Iniciar, then the priority as it was.
    short Iniciar() {
        const short r = VORNSCAN_Iniciar();
        ::setpriority(PRIO_PROCESS, 0, nice_);
        return r;
    }

    void Escribir(const fs::path& ruta, const std::string& texto) {
        std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
        f << texto;
    }
    // VornScan.ini in the case's folder.
    void Ini(const std::string& texto) { Escribir(dir_ / "VornScan.ini", texto); }
    void Cstconfi(int acondicionar) {
        Escribir(dir_ / "Cstconfi.ini", "[GENERAL]\nAcondicionarImagenes=" + std::to_string(acondicionar) + "\n");
    }
    void Guion(const std::string& texto) { Escribir(guion_, texto); }

    // Device mode with the given capture sections, conditioning and
    // tracing; started and configured.
    void Arrancar(const std::string& imagen = "Formato=1\n", int acondicionar = 1, int trazas = 1,
                  const std::string& micr = "Fuente=0\n") {
        Ini("[GENERAL]\nTrazas=" + std::to_string(trazas) + "\n[MICR]\n" + micr + "[IMAGEN]\n" + imagen);
        Cstconfi(acondicionar);
        ASSERT_EQ(Iniciar(), 0);
        ASSERT_EQ(VORNSCAN_InicializarScanner(), 0) << VORNSCAN_ConsultarDesError();
        ASSERT_EQ(VORNSCAN_ConfigurarScanner(), 0);
    }

    std::vector<std::string> Llamadas() { return Lineas(llamadas_); }

    // The error state as one text, for comparisons.
    static std::string Error() {
        return std::to_string(VORNSCAN_Consultar_LineaError()) + "/" + std::to_string(VORNSCAN_Consultar_CodError()) +
               "/" + VORNSCAN_ConsultarDesError();
    }

    std::unique_ptr<comun::CarpetaTemporal> carpeta_;
    fs::path dir_, anterior_cwd_, traza_, guion_, llamadas_;
    int nice_ = 0;
};

}  // namespace captura
