// VS_Pausa.h: the one pause of the scanner library. Every fixed wait goes
// through Pausa, scaled by the environment variable VORNSCAN_ESCALA_PAUSAS
// (a non-negative decimal factor, 1 by default, 0 for no waiting).
#pragma once

namespace vornscan {

void Pausa(int milisegundos);

}  // namespace vornscan
