// KSM_Memoria: pixel blocks, large ones on transparent huge pages.
#include "KSM_Memoria.h"

#include <sys/mman.h>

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
    // Advice only: a kernel without huge pages leaves the block as it is.
    // Whole spans only, so the huge pages end inside the block.
    const size_t enteros = n & ~(kBloqueGrande - 1);
    madvise(p, enteros, MADV_HUGEPAGE);
    if (a_cero) std::memset(p, 0, n);
    return p;
}
