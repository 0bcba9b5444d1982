// KSM_Bandas: row bands over a few threads of the library's own.
//
// The threads are started at the first operation that splits its rows and
// kept, waiting, for the next ones: starting and joining a thread costs as
// much as halving an A4 page. Between operations they spin for a short while
// and then sleep on a futex. The pool serves one operation at a time; an
// operation that finds it in use by another thread starts threads of its
// own for that call, as does every call once the pool is closed. The pool
// is closed, and its threads ended and joined, when the library is unloaded
// or the process exits; a child made by fork starts a pool of its own.
#include "KSM_Bandas.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

std::atomic<int> hilos_fijados{0};

int HilosDelEntorno() {
    static const int hilos = [] {
        if (const char* v = std::getenv("KESMO_HILOS")) {
            char* fin = nullptr;
            const long n = std::strtol(v, &fin, 10);
            if (fin != v && *fin == '\0' && n >= 1) return static_cast<int>(std::min<long>(n, kMaxHilos));
        }
        const unsigned n = std::thread::hardware_concurrency();
        return static_cast<int>(std::clamp<unsigned>(n, 1, kMaxHilos));
    }();
    return hilos;
}

using Trabajo = std::function<void(int, int64_t, int64_t)>;

// How long a pool thread, or the caller waiting for the bands, spins before
// it sleeps.
constexpr auto kEspera = std::chrono::microseconds(100);

void Pausa() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

// Sleeps while *palabra holds `valor` (or until woken).
void Dormir(std::atomic<uint32_t>& palabra, uint32_t valor) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&palabra), FUTEX_WAIT_PRIVATE, valor, nullptr, nullptr, 0);
}

void Despertar(std::atomic<uint32_t>& palabra) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&palabra), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Spins until hecho() or the spinning time has passed; true when hecho().
template <typename F>
bool Girar(F hecho) {
    const auto limite = std::chrono::steady_clock::now() + kEspera;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (hecho()) return true;
            Pausa();
        }
        if (std::chrono::steady_clock::now() >= limite) return hecho();
    }
}

// The pool. Its state is all constant-initialised, so it is usable before
// and after the destructor of the object that closes it.
struct Piscina {
    std::atomic<bool> ocupada{false};   // one operation owns the pool
    std::atomic<bool> cerrada{false};
    // The operation being worked on: its generation (high 32 bits), its
    // bands (bits 16-31) and the next band to take (bits 0-15).
    std::atomic<uint64_t> estado{0};
    std::atomic<uint32_t> generacion{0};  // the threads sleep on it
    std::atomic<uint32_t> dormidos{0};
    std::atomic<uint32_t> hechas{0};      // bands ended; the caller sleeps on it
    std::atomic<bool> esperando{false};
    // Of the operation being worked on, written before its estado.
    const Trabajo* trabajo = nullptr;
    int64_t filas = 0;
    std::exception_ptr* errores = nullptr;
    pthread_t hilos[kMaxHilos]{};
    int n_hilos = 0;  // touched only by the owner
    bool con_fork = false;
};

constinit Piscina piscina;

// Works band b of `bandas` over `filas` rows, keeping its exception in `error`.
void Banda(const Trabajo& trabajo, int64_t filas, int bandas, int b, std::exception_ptr& error) {
    try {
        trabajo(b, filas * b / bandas, filas * (b + 1) / bandas);
    } catch (...) {
        error = std::current_exception();
    }
}

// Takes and works one band of the operation in estado; false when none is left.
bool TomarBanda() {
    uint64_t e = piscina.estado.load(std::memory_order_acquire);
    for (;;) {
        const int bandas = static_cast<int>((e >> 16) & 0xffff), b = static_cast<int>(e & 0xffff);
        if (b >= bandas) return false;
        if (piscina.estado.compare_exchange_weak(e, e + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            Banda(*piscina.trabajo, piscina.filas, bandas, b, piscina.errores[b]);
            if (piscina.hechas.fetch_add(1, std::memory_order_seq_cst) + 1 == static_cast<uint32_t>(bandas) &&
                piscina.esperando.load(std::memory_order_seq_cst))
                Despertar(piscina.hechas);
            return true;
        }
    }
}

void* Hilo(void*) {
    for (;;) {
        const uint32_t g = piscina.generacion.load(std::memory_order_acquire);
        if (piscina.cerrada.load(std::memory_order_acquire)) return nullptr;
        while (TomarBanda()) {
        }
        auto otra = [g] {
            return piscina.generacion.load(std::memory_order_seq_cst) != g ||
                   piscina.cerrada.load(std::memory_order_seq_cst);
        };
        if (Girar(otra)) continue;
        piscina.dormidos.fetch_add(1, std::memory_order_seq_cst);
        if (!otra()) Dormir(piscina.generacion, g);
        piscina.dormidos.fetch_sub(1, std::memory_order_seq_cst);
    }
}

// The child of a fork has none of the pool's threads.
void TrasFork() {
    piscina.n_hilos = 0;
    piscina.ocupada.store(false);
    piscina.dormidos.store(0);
    piscina.esperando.store(false);
    piscina.estado.store(0);
}

// Starts threads until the pool has n, named "kesmo-bandas", with every
// signal blocked in them (signals stay with the host's threads); false if
// none could be started.
bool Asegurar(int n) {
    if (!piscina.con_fork) {
        if (::pthread_atfork(nullptr, nullptr, TrasFork) != 0) return false;
        piscina.con_fork = true;
    }
    if (piscina.n_hilos >= n) return true;
    sigset_t todas, antes;
    sigfillset(&todas);
    ::pthread_sigmask(SIG_SETMASK, &todas, &antes);
    while (piscina.n_hilos < n && ::pthread_create(&piscina.hilos[piscina.n_hilos], nullptr, Hilo, nullptr) == 0)
        ::pthread_setname_np(piscina.hilos[piscina.n_hilos++], "kesmo-bandas");
    ::pthread_sigmask(SIG_SETMASK, &antes, nullptr);
    return piscina.n_hilos > 0;
}

// Ends and joins the pool's threads; later operations start their own.
struct Cierre {
    ~Cierre() {
        while (piscina.ocupada.exchange(true, std::memory_order_acquire)) Pausa();
        piscina.cerrada.store(true, std::memory_order_seq_cst);
        piscina.generacion.fetch_add(1, std::memory_order_seq_cst);
        Despertar(piscina.generacion);
        for (int i = 0; i < piscina.n_hilos; ++i) ::pthread_join(piscina.hilos[i], nullptr);
        piscina.n_hilos = 0;
    }
} cierre;

// The bands on the pool's threads and the caller's; false when the pool is
// in use, closed or without threads (nothing has run then).
bool EnLaPiscina(int bandas, int64_t filas, const Trabajo& trabajo, std::vector<std::exception_ptr>& errores) {
    if (piscina.ocupada.exchange(true, std::memory_order_acquire)) return false;
    if (piscina.cerrada.load(std::memory_order_acquire) || !Asegurar(bandas - 1)) {
        piscina.ocupada.store(false, std::memory_order_release);
        return false;
    }
    piscina.trabajo = &trabajo;
    piscina.filas = filas;
    piscina.errores = errores.data();
    piscina.hechas.store(0, std::memory_order_relaxed);
    const uint32_t g = piscina.generacion.load(std::memory_order_relaxed) + 1;
    piscina.estado.store(uint64_t{g} << 32 | static_cast<uint64_t>(bandas) << 16, std::memory_order_release);
    piscina.generacion.store(g, std::memory_order_seq_cst);
    if (piscina.dormidos.load(std::memory_order_seq_cst) > 0) Despertar(piscina.generacion);
    while (TomarBanda()) {
    }
    const auto todas = [bandas] {
        return piscina.hechas.load(std::memory_order_acquire) == static_cast<uint32_t>(bandas);
    };
    if (!Girar(todas)) {
        piscina.esperando.store(true, std::memory_order_seq_cst);
        for (uint32_t h; (h = piscina.hechas.load(std::memory_order_seq_cst)) != static_cast<uint32_t>(bandas);)
            Dormir(piscina.hechas, h);
        piscina.esperando.store(false, std::memory_order_relaxed);
    }
    piscina.ocupada.store(false, std::memory_order_release);
    return true;
}

// The bands on threads started for this call and the caller's.
void EnHilosPropios(int bandas, int64_t filas, const Trabajo& trabajo, std::vector<std::exception_ptr>& errores) {
    auto banda = [&](int b) { Banda(trabajo, filas, bandas, b, errores[static_cast<size_t>(b)]); };
    std::vector<std::thread> hilos;
    std::vector<int> pendientes;
    hilos.reserve(static_cast<size_t>(bandas));
    for (int b = 1; b < bandas; ++b) {
        try {
            hilos.emplace_back(banda, b);
        } catch (const std::system_error&) {
            pendientes.push_back(b);
        }
    }
    banda(0);
    for (int b : pendientes) banda(b);
    for (std::thread& h : hilos) h.join();
}

}  // namespace

int KSM_HilosDeTrabajo() {
    const int n = hilos_fijados.load(std::memory_order_relaxed);
    return n > 0 ? n : HilosDelEntorno();
}

void KSM_FijarHilos(int hilos) { hilos_fijados.store(std::clamp(hilos, 0, kMaxHilos), std::memory_order_relaxed); }

int KSM_Bandas(int64_t filas, int64_t pixeles) {
    if (pixeles < kPixelesParaHilos) return 1;
    return static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(KSM_HilosDeTrabajo(), filas), 1, kMaxHilos));
}

void KSM_EnBandas(int bandas, int64_t filas, const Trabajo& trabajo) {
    bandas = static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(bandas, filas), 1, kMaxHilos));
    if (bandas == 1) {
        trabajo(0, 0, filas);
        return;
    }
    std::vector<std::exception_ptr> errores(static_cast<size_t>(bandas));
    if (!EnLaPiscina(bandas, filas, trabajo, errores)) EnHilosPropios(bandas, filas, trabajo, errores);
    for (const std::exception_ptr& e : errores)
        if (e) std::rethrow_exception(e);
}
