// grupo: reports held until their group of documents is synced.
#include "grupo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "KSM_Diario.h"
#include "subcomandos.h"

namespace kesmo {

Grupo::Grupo(std::string contenedor) : contenedor_(std::move(contenedor)) {}

void Grupo::Guardado(const std::string& linea) {
    const KSM_GrupoSync g = KSM_Grupo();
    if (g.documentos == 0) {  // synced by the library already
        if (!linea.empty()) {
            std::printf("%s\n", linea.c_str());
            std::fflush(stdout);
        }
        return;
    }
    if (retenidos_ == 0) primero_ = std::chrono::steady_clock::now();
    ++retenidos_;
    if (!linea.empty()) lineas_.push_back(linea);
    const auto edad = std::chrono::steady_clock::now() - primero_;
    if (retenidos_ >= g.documentos || (g.milisegundos > 0 && edad >= std::chrono::milliseconds(g.milisegundos)))
        Sincronizar();
}

void Grupo::Sincronizar() {
    if (retenidos_ == 0) return;
    const int fd = ::open(contenedor_.c_str(), O_RDONLY | O_CLOEXEC);
    const bool bien = fd >= 0 && KSM_Sincronizar(fd);
    if (fd >= 0) ::close(fd);
    if (!bien) {
        const int n = retenidos_;
        retenidos_ = 0;
        lineas_.clear();
        throw Fallo(contenedor_,
                    "cannot be synced: the last " + std::to_string(n) + " documents written may not be on disk");
    }
    for (const std::string& l : lineas_) std::printf("%s\n", l.c_str());
    std::fflush(stdout);
    lineas_.clear();
    retenidos_ = 0;
}

}  // namespace kesmo
