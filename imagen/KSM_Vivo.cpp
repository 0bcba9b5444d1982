// KSM_Vivo: the count of live image-model objects made by this library.
#include "KSM_Vivo.h"

#include <atomic>

namespace {
std::atomic<long> vivos{0};
}

KSM_Vivo::KSM_Vivo() noexcept { vivos.fetch_add(1, std::memory_order_relaxed); }

KSM_Vivo::~KSM_Vivo() { vivos.fetch_sub(1, std::memory_order_release); }

long KSM_Vivo::Cuenta() noexcept { return vivos.load(std::memory_order_acquire); }
