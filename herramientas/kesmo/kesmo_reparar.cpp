// kesmo_reparar: `kesmo reparar CONTAINER`, a container cut back to its last
// whole document after a crash, a full disk or a cut copy.
//
// Under the container's exclusive lock (writers wait), the file is walked
// (ksm_contenedor::RecorrerCola); when bytes follow the last whole document
// (an uncommitted document, a record cut short, anything else), they are
// first copied, synced, to a new file beside the container
// (CONTAINER.cortado-OFFSET, or with .1, .2, ... when that exists; never
// overwritten, never deleted) and only then cut off the container. A
// rewrite of user data interrupted by a crash is completed from its journal
// first. A container that is already whole is left as it is.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KSM_Contenedor.h"
#include "KSM_Diario.h"
#include "subcomandos.h"

namespace kesmo {
namespace {

std::string Error() { return std::strerror(errno); }

// A new file beside `contenedor` holding its bytes from `desde` to `hasta`.
std::string GuardarCorte(int fd, const std::string& contenedor, int64_t desde, int64_t hasta) {
    const std::string base = contenedor + ".cortado-" + std::to_string(desde);
    std::string nombre = base;
    int salida = -1;
    for (int n = 1; salida < 0; ++n) {
        salida = ::open(nombre.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (salida < 0 && errno != EEXIST) throw Fallo(nombre, "cannot create it: " + Error());
        if (salida < 0) nombre = base + "." + std::to_string(n);
    }
    std::vector<uint8_t> pieza(1 << 20);
    for (int64_t pos = desde; pos < hasta;) {
        const ssize_t k = ::pread(fd, pieza.data(), size_t(std::min<int64_t>(int64_t(pieza.size()), hasta - pos)), pos);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            ::close(salida);
            throw Fallo(contenedor, "cannot read it: " + Error());
        }
        for (ssize_t hecho = 0; hecho < k;) {
            const ssize_t w = ::write(salida, pieza.data() + hecho, size_t(k - hecho));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                const std::string motivo = Error();
                ::close(salida);
                throw Fallo(nombre, "cannot write it: " + motivo + "; the container was not cut");
            }
            hecho += w;
        }
        pos += k;
    }
    const bool bien = (!KSM_Durable() || ::fsync(salida) == 0) && ::close(salida) == 0 && KSM_SincronizarCarpeta(nombre);
    if (!bien) throw Fallo(nombre, "cannot write it: " + Error() + "; the container was not cut");
    return nombre;
}

void Reparar(const std::string& contenedor) {
    if (!KSM_RegularOAusente(contenedor)) throw Fallo(contenedor, "not a regular file");
    KSM_RecuperarDiario(contenedor);
    const int fd = ::open(contenedor.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw Fallo(contenedor, Error());
    const std::unique_ptr<int, void (*)(int*)> cerrar(new int(fd), [](int* p) {
        ::close(*p);
        delete p;
    });
    int r;
    do r = ::flock(fd, LOCK_EX);
    while (r != 0 && errno == EINTR);
    if (r != 0) throw Fallo(contenedor, "cannot lock it: " + Error());
    const ksm_contenedor::Cola cola = ksm_contenedor::RecorrerCola(fd, 0);
    if (cola.Entera()) {
        std::printf("%s: whole, %lld bytes; nothing to cut\n", contenedor.c_str(), static_cast<long long>(cola.tamano));
        return;
    }
    const std::string corte = GuardarCorte(fd, contenedor, cola.fin, cola.tamano);
    if (::ftruncate(fd, cola.fin) != 0 || !KSM_Sincronizar(fd))
        throw Fallo(contenedor, "cannot cut it: " + Error() + " (the bytes after offset " + std::to_string(cola.fin) +
                                    " are also in " + corte + ")");
    std::printf("%s: cut at offset %lld (%s), %lld bytes kept in %s\n", contenedor.c_str(),
                static_cast<long long>(cola.fin),
                cola.pendiente ? "a document never committed" : "a record cut short or damaged",
                static_cast<long long>(cola.tamano - cola.fin), corte.c_str());
}

}  // namespace
}  // namespace kesmo

void RegistrarReparar(CLI::App& app) {
    auto contenedor = std::make_shared<std::string>();
    CLI::App* sub = app.add_subcommand(
        "reparar", "Cuts a container back to its last whole document (after a crash, a full disk or a cut copy); "
                   "the bytes cut off are kept in a new file beside it (CONTAINER.cortado-OFFSET).");
    sub->add_option("contenedor", *contenedor, "Container file")->required();
    sub->callback([contenedor] { kesmo::Reparar(*contenedor); });
}
