// VS_Traza.cpp: the trace file, its banner and its lines.
#include "VS_Traza.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "VS_Estado.h"
#include "VS_Mensajes.h"

namespace vornscan {

namespace {

// Holds the one descriptor that every trace write goes to; -1 means there is no trace file. The
// destructor closes it when the static goes away.
struct Traza {
    int fd = -1;
    ~Traza() {
        if (fd >= 0) ::close(fd);
    }
};

// A function-local static, so all functions here share the same trace file.
Traza& Actual() {
    static Traza traza;
    return traza;
}

// Loops because write() may accept only part of the text, and retries a write interrupted by a
// signal. Any other failure, or a zero-byte write, drops the rest of the text.
void Escribir(const std::string& texto) {
    const int fd = Actual().fd;
    if (fd < 0) return;
    size_t hecho = 0;
    while (hecho < texto.size()) {
        const ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a trace that cannot be written is not reported
        hecho += static_cast<size_t>(n);
    }
}

// Uses localtime_r so the struct is this call's own and not a shared static one.
std::tm Ahora() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// Calls vsnprintf twice. The first call measures the length on a copy, because the first pass uses
// up a va_list. The buffer has n+1 bytes for the terminator, which is trimmed afterwards. A
// negative or zero length gives an empty text.
std::string Formatear(const char* formato, va_list args) {
    va_list copia;
    va_copy(copia, args);
    const int n = std::vsnprintf(nullptr, 0, formato, copia);
    va_end(copia);
    if (n <= 0) return {};
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), formato, args);
    s.resize(static_cast<size_t>(n));
    return s;
}

std::string Formato(const char* formato, ...) __attribute__((format(printf, 1, 2)));
std::string Formato(const char* formato, ...) {
    va_list args;
    va_start(args, formato);
    std::string s = Formatear(formato, args);
    va_end(args);
    return s;
}

}  // namespace

// A non-empty VORNSCAN_TRAZA overrides the built-in path.
std::string RutaTrazaFija() {
    const char* ruta = std::getenv("VORNSCAN_TRAZA");
    return ruta != nullptr && *ruta != '\0' ? ruta : "/VORN/KESMOFELDSPARIX/VornScan.trz";
}

bool TrazaAbierta() { return Actual().fd >= 0; }

// Any open file is closed first. O_APPEND keeps earlier sessions in the file. If open fails, fd
// stays -1 and every later Trazar writes nothing.
void AbrirTraza(const std::string& ruta) {
    Traza& t = Actual();
    if (t.fd >= 0) ::close(t.fd);
    t.fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (t.fd < 0) return;
    const std::tm h = Ahora();
    const std::string igual(76, '=');
    Escribir("\n" + igual + "\n");
    Escribir(Formato("          INICIO DE SESION - Fecha: %02d/%02d/%04d  Hora: %02d:%02d:%02d \n", h.tm_mday,
                     h.tm_mon + 1, h.tm_year + 1900, h.tm_hour, h.tm_min, h.tm_sec));
    Escribir(Formato("\t\t    Versión VornScan = %s %s \n", __DATE__, __TIME__));
    Escribir(igual + "\n");
}

// Each line starts with the day, month, four-digit year and time. Nothing is written while no
// trace file is open.
void Trazar(const std::string& texto) {
    if (!TrazaAbierta()) return;
    const std::tm h = Ahora();
    Escribir(Formato("%02d/%02d/%04d %02d:%02d:%02d", h.tm_mday, h.tm_mon + 1, h.tm_year + 1900, h.tm_hour,
                     h.tm_min, h.tm_sec) +
             "  " + texto + "\n");
}

void TrazarSi(const std::string& texto) {
    if (ConTrazas()) Trazar(texto);
}

void TrazarFormato(const char* formato, ...) {
    va_list args;
    va_start(args, formato);
    const std::string s = Formatear(formato, args);
    va_end(args);
    Trazar(s);
}

// The format ends in a line feed and Trazar adds another, so each error line is followed by a
// blank line.
void TrazarError(const char* funcion, int linea, int codigo, int indice) {
    TrazarFormato("ERROR: Funcion: %s - Linea: %d - Codigo: %d - Descripcion: %s \n", funcion, linea, codigo,
                  Mensaje(indice));
}

}  // namespace vornscan
