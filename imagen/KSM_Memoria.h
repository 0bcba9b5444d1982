// KSM_Memoria: the memory of pixel blocks.
//
// Offers:
//   KSM_ReservarPixeles(n, a_cero)
//       a block of n bytes (at least one), cleared when a_cero, released
//       with std::free; nullptr when there is no memory. Blocks of
//       kBloqueGrande bytes or more start on a 2 MiB boundary and are
//       marked for the kernel's transparent huge pages, so the first touch
//       of a large fresh page costs one fault per 2 MiB rather than one per
//       4 KiB (a fresh A4 grey page: 2 faults and the tail instead of about
//       2,100). Only the whole 2 MiB spans inside the block become huge
//       pages: nothing past the block is made resident. KESMO_PAGINAS_GRANDES=0
//       in the environment keeps every block on ordinary pages.
//   KSM_PedirPaginasGrandes(p, n)
//       marks the whole 2 MiB spans inside [p, p + n), memory the caller
//       holds but has not written yet, for huge pages (for blocks it does
//       not allocate itself, such as a vector's); nothing under the same
//       setting.
#pragma once

#include <cstddef>

constexpr size_t kBloqueGrande = size_t{2} << 20;

void* KSM_ReservarPixeles(size_t n, bool a_cero);
void KSM_PedirPaginasGrandes(void* p, size_t n);
