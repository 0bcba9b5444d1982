// lotes.h: batch work of the subcommands: items worked in parallel threads
// with their results taken in input order, and progress on standard error.
//
// Offers:
//   HilosPorDefecto()   the processors the system reports (at least 1)
//   Progreso            "n/total  r doc/s  quedan m:ss" redrawn on one line of
//                       standard error at most five times a second and
//                       cleared at the end; silent unless standard error is
//                       a terminal; Borrar clears it before another message
//   EnOrden(n, hilos, trabajar, entregar, progreso)
//       trabajar(i) (i = 0 ... n-1, taken in order) runs on `hilos` threads
//       (the caller's thread alone when hilos <= 1); entregar(i, resultado,
//       error) runs on the caller's thread for i = 0, 1, ... in that order,
//       with what trabajar returned or the exception it threw. At most
//       2 * hilos results wait for their turn, so memory stays bounded.
//       An exception of entregar stops the work (the threads end first)
//       and leaves EnOrden. The order of delivery, and so what the caller
//       writes, does not depend on the number of threads.
//   Motivo(error)       the text of a carried exception (KSM_Excepcion's
//                       detail, what() of the standard ones)
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kesmo {

int HilosPorDefecto();

std::string Motivo(const std::exception_ptr& error);

class Progreso {
public:
    explicit Progreso(std::size_t total);
    Progreso(std::size_t total, bool activo);
    ~Progreso();
    Progreso(const Progreso&) = delete;
    Progreso& operator=(const Progreso&) = delete;

    void Avanzar();
    // Clears the line (the next Avanzar draws it again), before a message.
    void Borrar();
    void Terminar();

private:
    void Dibujar();

    std::size_t total_, hechos_ = 0;
    bool activo_;
    std::chrono::steady_clock::time_point inicio_, ultimo_;
};

template <class T, class Trabajar, class Entregar>
void EnOrden(std::size_t n, int hilos, Trabajar trabajar, Entregar entregar, Progreso* progreso = nullptr) {
    auto hacer = [&](std::size_t i, std::optional<T>& valor, std::exception_ptr& error) {
        try {
            valor.emplace(trabajar(i));
        } catch (...) {
            error = std::current_exception();
        }
    };
    if (hilos <= 1 || n <= 1) {
        for (std::size_t i = 0; i < n; ++i) {
            std::optional<T> valor;
            std::exception_ptr error;
            hacer(i, valor, error);
            entregar(i, valor, error);
            if (progreso != nullptr) progreso->Avanzar();
        }
        return;
    }
    struct Ranura {
        std::optional<T> valor;
        std::exception_ptr error;
        bool lista = false;
    };
    const std::size_t ventana = 2 * static_cast<std::size_t>(hilos);
    std::vector<Ranura> ranuras(ventana);
    std::mutex m;
    std::condition_variable cv;
    std::size_t siguiente = 0, entregados = 0;
    bool parar = false;
    auto obrero = [&] {
        for (;;) {
            std::size_t i;
            {
                std::unique_lock<std::mutex> l(m);
                cv.wait(l, [&] { return parar || siguiente >= n || siguiente < entregados + ventana; });
                if (parar || siguiente >= n) return;
                i = siguiente++;
            }
            std::optional<T> valor;
            std::exception_ptr error;
            hacer(i, valor, error);
            std::lock_guard<std::mutex> l(m);
            Ranura& r = ranuras[i % ventana];
            r.valor = std::move(valor);
            r.error = error;
            r.lista = true;
            cv.notify_all();
        }
    };
    std::vector<std::thread> hilos_obreros;
    const std::size_t cuantos = std::min(static_cast<std::size_t>(hilos), n);
    auto acabar = [&] {
        {
            std::lock_guard<std::mutex> l(m);
            parar = true;
        }
        cv.notify_all();
        for (std::thread& h : hilos_obreros) h.join();
    };
    try {
        for (std::size_t h = 0; h < cuantos; ++h) hilos_obreros.emplace_back(obrero);
        for (std::size_t i = 0; i < n; ++i) {
            std::optional<T> valor;
            std::exception_ptr error;
            {
                std::unique_lock<std::mutex> l(m);
                Ranura& r = ranuras[i % ventana];
                cv.wait(l, [&] { return r.lista; });
                valor = std::move(r.valor);
                error = r.error;
                r = Ranura();
                entregados = i + 1;
            }
            cv.notify_all();
            entregar(i, valor, error);
            if (progreso != nullptr) progreso->Avanzar();
        }
    } catch (...) {
        acabar();
        throw;
    }
    acabar();
}

}  // namespace kesmo
