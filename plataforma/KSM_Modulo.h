// KSM_Modulo.h: the count of live objects and locks of one component library.
//
// Header-only and hidden: every component library that includes it has its
// own count, which its DllCanUnloadNow answers from (with whatever else of
// the library's code may still be alive). Component objects and
// factories hold a KSM_BloqueoModulo while they live; IClassFactory::LockServer
// adds and removes explicit locks.
#pragma once

#include <atomic>

#include "KSM_TiposCOM.h"

class KSM_OCULTO KSM_Modulo {
public:
    static void Bloquear() { cuenta_.fetch_add(1, std::memory_order_relaxed); }
    static void Desbloquear() { cuenta_.fetch_sub(1, std::memory_order_acq_rel); }
    static long Cuenta() { return cuenta_.load(std::memory_order_acquire); }

private:
    static inline std::atomic<long> cuenta_{0};
};

// Holds one module lock for its lifetime; a member of every component object.
class KSM_OCULTO KSM_BloqueoModulo {
public:
    KSM_BloqueoModulo() { KSM_Modulo::Bloquear(); }
    KSM_BloqueoModulo(const KSM_BloqueoModulo&) = delete;
    KSM_BloqueoModulo& operator=(const KSM_BloqueoModulo&) = delete;
    ~KSM_BloqueoModulo() { KSM_Modulo::Desbloquear(); }
};
