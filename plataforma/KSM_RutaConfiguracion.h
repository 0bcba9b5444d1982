// KSM_RutaConfiguracion.h: where a setting file of the installation lives.
//
// KSM_RutaConfiguracion(variable, nombre): the value of the environment
// variable when set and not empty, else $XDG_CONFIG_HOME/kesmo/<nombre>
// (an XDG_CONFIG_HOME that is not absolute is ignored), else
// <home>/.config/kesmo/<nombre>, home being $HOME or the user's entry in the
// password database; empty when no home is known. Header only, so libraries
// outside the component layer use it without linking it.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

inline std::string KSM_RutaConfiguracion(const char* variable, const char* nombre) {
    if (const char* r = std::getenv(variable); r != nullptr && *r != '\0') return r;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/')
        return std::string(x) + "/kesmo/" + nombre;
    std::string casa;
    if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
        casa = h;
    } else {
        std::vector<char> buf(16384);
        passwd pw{};
        passwd* res = nullptr;
        if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res != nullptr &&
            res->pw_dir != nullptr)
            casa = res->pw_dir;
    }
    if (casa.empty()) return {};
    return casa + "/.config/kesmo/" + nombre;
}
