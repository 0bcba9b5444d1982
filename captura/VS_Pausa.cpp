// VS_Pausa.cpp: scaled pauses.
#include "VS_Pausa.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace vornscan {

namespace {

// Reads the factor from the environment on every call, so a change takes effect at the next pause.
// An unset, empty, non-numeric, infinite, NaN or negative value falls back to 1.
double Escala() {
    const char* texto = std::getenv("VORNSCAN_ESCALA_PAUSAS");
    if (texto == nullptr || *texto == '\0') return 1.0;
    char* fin = nullptr;
    const double e = std::strtod(texto, &fin);
    if (fin == texto || !std::isfinite(e) || e < 0) return 1.0;
    return e;
}

}  // namespace

void Pausa(int milisegundos) {
    // For example, 500 ms with a factor of 0.2 sleeps 100 ms, and a factor of 0 skips the sleep.
    const double ms = milisegundos * Escala();
    if (ms <= 0) return;
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

}  // namespace vornscan
