// KSM_Bandas: an operation's rows split into bands worked on by the
// caller's thread and a few threads the library keeps for the next
// operation; every band has ended when the operation returns.
//
// Offers:
//   KSM_HilosDeTrabajo()   threads an operation may use: the value fixed by
//                          KSM_FijarHilos, else KESMO_HILOS from the
//                          environment (a whole number >= 1), else the
//                          processors of the machine, at most kMaxHilos
//   KSM_FijarHilos(n)      n >= 1 fixes that number for the process (1: all
//                          work on the caller's thread); 0 goes back to the
//                          environment and the machine
//   KSM_Bandas(filas, pixeles)
//                          how many bands an operation over `filas` rows and
//                          `pixeles` pixels is split into: 1 below
//                          kPixelesParaHilos (an A4 page at 200 dpi), where
//                          threads do not pay, else the threads available
//   KSM_EnBandas(bandas, filas, trabajo)
//                          trabajo(banda, desde, hasta) for rows desde ...
//                          hasta - 1 of each band, on the caller's thread
//                          and the band threads, whichever takes the band
//                          first; waits for all of them, then rethrows the
//                          first band's exception, if any. A thread that
//                          cannot be started leaves its band to the others.
//
// The operations that use it give the same bytes whatever the number of
// bands.
#pragma once

#include <cstdint>
#include <functional>

constexpr int kMaxHilos = 8;
constexpr int64_t kPixelesParaHilos = int64_t{3} << 20;

int KSM_HilosDeTrabajo();
void KSM_FijarHilos(int hilos);
int KSM_Bandas(int64_t filas, int64_t pixeles);
void KSM_EnBandas(int bandas, int64_t filas, const std::function<void(int, int64_t, int64_t)>& trabajo);
