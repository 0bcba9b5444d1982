// grupo.h: Grupo, the reports of stored documents held until they are on
// disk, for the batch subcommands (importar, lote, limpiar -a, capturar -c).
//
// Without KESMO_GRUPO every document is synced by the library that commits
// it, and a report is printed at once. With KESMO_GRUPO="N" or "N,T"
// (KSM_Diario.h: KSM_Grupo) the libraries leave the sync after each commit
// byte to this class: the reports are held, and every N documents, or once
// the oldest held report is T milliseconds old, the container is synced
// (fdatasync) and then they are printed.
//
//   Grupo(contenedor)   for the container file the documents go to
//   Guardado(linea)     one document committed; `linea` (may be empty) is
//                       printed after its group's sync
//   Sincronizar()       syncs and prints what is held now (before a failure
//                       is reported, and at the end); raises Fallo naming the
//                       container when the sync fails (nothing is printed)
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kesmo {

class Grupo {
public:
    explicit Grupo(std::string contenedor);
    void Guardado(const std::string& linea);
    void Sincronizar();

private:
    std::string contenedor_;
    std::vector<std::string> lineas_;
    int retenidos_ = 0;
    std::chrono::steady_clock::time_point primero_;
};

}  // namespace kesmo
