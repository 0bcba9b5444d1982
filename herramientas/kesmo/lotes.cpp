// lotes: threads by default, carried errors' texts, progress on a terminal.
#include "lotes.h"

#include <unistd.h>

#include <cstdio>

#include "KSM_Excepcion.h"

namespace kesmo {

// hardware_concurrency() may return 0 when the count is unknown, so 1 is used then.
int HilosPorDefecto() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

// Rethrowing lets the catch clauses choose by type: KSM_Excepcion first for its detalles, then any
// std::exception, and any other type gets fixed text.
std::string Motivo(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const KSM_Excepcion& e) {
        return e.detalles;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "error desconocido";
    }
}

// The bar is active only when standard error is a terminal, so redirected output never gets
// carriage returns or escape codes.
Progreso::Progreso(std::size_t total) : Progreso(total, ::isatty(STDERR_FILENO) == 1) {}

Progreso::Progreso(std::size_t total, bool activo)
    : total_(total), activo_(activo), inicio_(std::chrono::steady_clock::now()), ultimo_(inicio_) {}

Progreso::~Progreso() { Terminar(); }

void Progreso::Avanzar() {
    ++hechos_;
    if (!activo_) return;
    const auto ahora = std::chrono::steady_clock::now();
    // The bar is redrawn at most every 200 ms, but the last item always draws, so the final count
    // shows in full, e.g. 10/10.
    if (hechos_ < total_ && ahora - ultimo_ < std::chrono::milliseconds(200)) return;
    ultimo_ = ahora;
    Dibujar();
}

void Progreso::Dibujar() {
    const double segundos = std::chrono::duration<double>(ultimo_ - inicio_).count();
    // The rate is measured up to the last draw, and the time left is rounded to whole seconds: 30
    // done in 12 s gives 2.5 doc/s, and 70 left gives 28 s, shown as 0:28.
    const double ritmo = segundos > 0 ? static_cast<double>(hechos_) / segundos : 0.0;
    const long quedan = ritmo > 0 ? static_cast<long>(static_cast<double>(total_ - hechos_) / ritmo + 0.5) : 0;
    std::fprintf(stderr, "\r\033[K%zu/%zu  %.1f doc/s  quedan %ld:%02ld", hechos_, total_, ritmo, quedan / 60,
                 quedan % 60);
    std::fflush(stderr);
}

void Progreso::Borrar() {
    if (!activo_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

// Turning activo_ off means a later Avanzar draws nothing, and the destructor's call clears
// nothing more.
void Progreso::Terminar() {
    Borrar();
    activo_ = false;
}

}  // namespace kesmo
