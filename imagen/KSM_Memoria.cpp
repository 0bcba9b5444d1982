// KSM_Memoria: pixel blocks, large ones on transparent huge pages.
#include "KSM_Memoria.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool PaginasGrandes() {
    static const bool si = [] {
        const char* v = std::getenv("KESMO_PAGINAS_GRANDES");
        return v == nullptr || std::strcmp(v, "0") != 0;
    }();
    return si;
}

}  // namespace

void* KSM_ReservarPixeles(size_t n, bool a_cero) {
    if (n == 0) n = 1;
    if (n < kBloqueGrande || !PaginasGrandes()) return a_cero ? std::calloc(n, 1) : std::malloc(n);
    void* p = nullptr;
    if (posix_memalign(&p, kBloqueGrande, n) != 0) return nullptr;
    KSM_PedirPaginasGrandes(p, n);
    if (a_cero) std::memset(p, 0, n);
    return p;
}

void KSM_PedirPaginasGrandes(void* p, size_t n) {
    if (!PaginasGrandes()) return;
    // Advice only: a kernel without huge pages leaves the memory as it is.
    // Whole spans only, so the huge pages end inside the block.
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const uintptr_t desde = (a + kBloqueGrande - 1) & ~uintptr_t{kBloqueGrande - 1};
    const uintptr_t hasta = (a + n) & ~uintptr_t{kBloqueGrande - 1};
    if (hasta > desde) madvise(reinterpret_cast<void*>(desde), hasta - desde, MADV_HUGEPAGE);
}
