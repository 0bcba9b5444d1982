// KSM_Bandas: row bands over threads joined before returning.
#include "KSM_Bandas.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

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

void KSM_EnBandas(int bandas, int64_t filas, const std::function<void(int, int64_t, int64_t)>& trabajo) {
    bandas = static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(bandas, filas), 1, kMaxHilos));
    auto desde = [&](int b) { return filas * b / bandas; };
    if (bandas == 1) {
        trabajo(0, 0, filas);
        return;
    }
    std::vector<std::exception_ptr> errores(static_cast<size_t>(bandas));
    auto banda = [&](int b) {
        try {
            trabajo(b, desde(b), desde(b + 1));
        } catch (...) {
            errores[static_cast<size_t>(b)] = std::current_exception();
        }
    };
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
    for (const std::exception_ptr& e : errores)
        if (e) std::rethrow_exception(e);
}
