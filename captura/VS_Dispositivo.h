// VS_Dispositivo.h: the device library behind the nine scanner operations,
// loaded with dlopen and resolved by name.
//
//   CargarDispositivo  loads the library named by VORNSCAN_DISPOSITIVO, else
//                      the project's virtual scanner; a name without a
//                      folder (libKSM_EscanerSANE.so) is looked for beside
//                      libVornScan.so or in kesmo/ beside it, as installed,
//                      else where the build put the device libraries, else
//                      by dlopen's search; false, with the reason
//                      in `motivo`, when it or one of the nine names is
//                      missing. A library already loaded from the same path
//                      is kept.
//   Dispositivo        the resolved operations (valid after a true load)
#pragma once

#include <string>

#include "KSM_Dispositivo.h"

namespace vornscan {

struct OperacionesDispositivo {
    DISP_PonerAjusteTexto_t poner_ajuste_texto = nullptr;  // ordinal 67
    DISP_Arrancar_t arrancar = nullptr;                    // 3
    DISP_LeerAjuste_t leer_ajuste = nullptr;               // 9
    DISP_Identificacion_t identificacion = nullptr;        // 58
    DISP_PonerAjuste_t poner_ajuste = nullptr;             // 8
    DISP_Estado_t estado = nullptr;                        // 2
    DISP_AlimentarCapturar_t alimentar_capturar = nullptr; // 79
    DISP_LimpiarTrack_t limpiar_track = nullptr;           // 30
    DISP_Liberar_t liberar = nullptr;                      // 4
};

bool CargarDispositivo(std::string& motivo);
const OperacionesDispositivo& Dispositivo();

}  // namespace vornscan
