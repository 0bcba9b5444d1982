// choques.h: a command interrupted at each of its writes, for crash-point
// tables (strace fault injection; LeakSanitizer cannot run under ptrace,
// so leaks are not checked in these runs).
//
// - kLlamadas: the write calls a crash point can fall on: write, pwrite64,
//   writev, ftruncate. strace counts each call separately, so crash point n of call c
//   is "the n-th c".
// - Escrituras(orden, rutas): how many of each the command makes on the
//   files `rutas` (strace -f -P: the sanitizers' own writes to pipes and
//   the terminal are not crash points of the data).
// - Interrumpir(orden, rutas, llamada, n, Forma): the command run with its
//   n-th `llamada` on those files killed on entry (SIGKILL: nothing of that
//   call is written) or failed with ENOSPC (a full disk); its exit status
//   (137 when killed). `orden` is a program and its arguments, quoted for
//   the shell.
// - Puntos(total, muestra): the call numbers to try: every one when total
//   <= muestra, else `muestra` of them spread evenly, the first and the
//   last included.
#pragma once

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "comun/shell.h"

namespace choques {

inline const std::array<const char*, 4> kLlamadas = {"write", "pwrite64", "writev", "ftruncate"};

enum class Forma { kMatar, kDiscoLleno };

inline std::string Strace(const std::string& argumentos, const std::string& orden) {
    return "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq " + argumentos +
           " -- " + orden;
}

inline std::string Rutas(const std::vector<std::string>& rutas) {
    std::string p;
    for (const std::string& r : rutas) p += " -P " + comun::Comillas(r);
    return p;
}

inline std::map<std::string, int> Escrituras(const std::string& orden, const std::vector<std::string>& rutas) {
    const std::string traza = comun::FicheroTemporal("choques", ".trz");
    comun::Ejecutar(Strace("-o " + comun::Comillas(traza) + Rutas(rutas) + " -e trace=write,pwrite64,writev,ftruncate", orden) +
                    " >/dev/null 2>&1");
    std::map<std::string, int> n;
    std::ifstream f(traza);
    std::string linea;
    while (std::getline(f, linea)) {
        std::istringstream l(linea);
        std::string pid, llamada;
        l >> pid >> llamada;
        const auto p = llamada.find('(');
        if (p != std::string::npos) ++n[llamada.substr(0, p)];
    }
    std::remove(traza.c_str());
    return n;
}

inline int Interrumpir(const std::string& orden, const std::vector<std::string>& rutas, const std::string& llamada,
                       int n, Forma forma) {
    const std::string inyectar = "-e inject=" + llamada + ":" +
                                 (forma == Forma::kMatar ? "signal=KILL" : "error=ENOSPC") +
                                 ":when=" + std::to_string(n);
    int rc = 0;
    comun::Ejecutar(Strace("-o /dev/null" + Rutas(rutas) + " -e trace=" + llamada + " " + inyectar, orden) +
                        " >/dev/null 2>&1",
                    &rc);
    return rc;
}

inline std::vector<int> Puntos(int total, int muestra) {
    std::vector<int> p;
    if (total <= muestra) {
        for (int i = 1; i <= total; ++i) p.push_back(i);
        return p;
    }
    for (int k = 0; k < muestra; ++k) p.push_back(1 + int((int64_t(total - 1) * k) / (muestra - 1)));
    return p;
}

}  // namespace choques
