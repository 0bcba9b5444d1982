// KSM_Diario: syncs and the journal of in-place rewrites (see KSM_Diario.h).
#include "KSM_Diario.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The journal opens with this 12-byte marker, followed by the 8-byte offset and the 4-byte length,
// so kCabeza is 24 bytes; kSuma is the trailing checksum. A rewrite of 100 bytes therefore makes a
// journal of 24 + 100 + 4 = 128 bytes.
constexpr char kMarca[] = "KESMO_DIARIO";
constexpr std::size_t kLargoMarca = 12, kCabeza = kLargoMarca + 8 + 4, kSuma = 4;
// When a journal is read back, only files from 28 up to 28 + 2^20 bytes are loaded; a file of any
// other size is dropped without replay.
constexpr uint32_t kMaximo = 1u << 20;  // a user-data block is far smaller

// 32-bit FNV-1a, as the journal format names it: each byte is XORed into the hash, which is then
// multiplied, wrapping modulo 2^32.
uint32_t Fnv(const uint8_t* p, std::size_t n) {
    uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// A negative offset writes at the descriptor's current position (write); any other offset writes
// at that absolute position (pwrite) without moving it. Short writes are continued. A write that
// returns 0 is reported as EIO so the loop cannot spin forever.
bool EscribirTodo(int fd, const uint8_t* p, std::size_t n, int64_t offset) {
    while (n > 0) {
        const ssize_t k = offset < 0 ? ::write(fd, p, n) : ::pwrite(fd, p, n, off_t(offset));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            if (k == 0) errno = EIO;
            return false;
        }
        p += k;
        n -= std::size_t(k);
        if (offset >= 0) offset += k;
    }
    return true;
}

// Takes the flock mode `como`, retrying while a signal interrupts the wait.
bool Bloquear(int fd, int como) {
    int r;
    do r = ::flock(fd, como);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

}  // namespace

bool KSM_Durable() {
    // The variable is read once per process, on the first call. Only the exact value "0" turns
    // durability off; unset, empty or "00" keep it on.
    static const bool durable = [] {
        const char* v = std::getenv("KESMO_DURABLE");
        return v == nullptr || std::strcmp(v, "0") != 0;
    }();
    return durable;
}

bool KSM_Sincronizar(int fd) {
    if (!KSM_Durable()) return true;
    int r;
    do r = ::fdatasync(fd);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

KSM_GrupoSync KSM_Grupo() {
    // Parsed once per process. "50,200" gives {50, 200} and "50" gives {50, 0}. "0", "", "50x" and
    // "50,-1" all fail the range or end checks and leave {0, 0}.
    static const KSM_GrupoSync grupo = [] {
        KSM_GrupoSync g;
        const char* v = std::getenv("KESMO_GRUPO");
        if (v == nullptr) return g;
        char* fin = nullptr;
        const long n = std::strtol(v, &fin, 10);
        long t = 0;
        if (*fin == ',') t = std::strtol(fin + 1, &fin, 10);
        if (*fin != 0 || n < 1 || n > 1000000 || t < 0 || t > 3600000) return g;
        g.documentos = int(n);
        g.milisegundos = int(t);
        return g;
    }();
    return grupo;
}

bool KSM_SincronizarCommit(int fd) { return KSM_Grupo().documentos > 0 || KSM_Sincronizar(fd); }

bool KSM_SincronizarCarpeta(const std::string& ruta) {
    if (!KSM_Durable()) return true;
    const std::size_t barra = ruta.find_last_of('/');
    // The folder is what precedes the last slash: "a/b.img" gives "a", "/b.img" gives "/", and a
    // bare name gives ".".
    const std::string carpeta = barra == std::string::npos ? "." : barra == 0 ? "/" : ruta.substr(0, barra);
    const int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool bien = ::fsync(fd) == 0;
    ::close(fd);
    return bien;
}

std::string KSM_NombreDiario(const std::string& contenedor) { return contenedor + ".diario"; }

// stat follows links, so a link to a regular file counts as regular. A stat error other than
// ENOENT counts as neither.
bool KSM_RegularOAusente(const std::string& ruta) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

namespace {

// Completes or drops the journal beside a container open as fd, whose
// exclusive lock the caller holds. True when no journal is left.
bool CompletarDiario(const std::string& diario, int fd) {
    // O_NONBLOCK keeps a FIFO at the journal's path from blocking the open. A path that is not a
    // regular file is left in place and reported as not done.
    const int dj = ::open(diario.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (dj < 0) return errno == ENOENT;
    struct stat st {};
    bool hecho = false;
    if (::fstat(dj, &st) == 0 && S_ISREG(st.st_mode)) {
        std::vector<uint8_t> j;
        // Only sizes that could be a whole journal are read. Any other size, or a short pread,
        // leaves j empty, so the journal counts as cut short.
        if (st.st_size >= off_t(kCabeza + kSuma) && st.st_size <= off_t(kCabeza + kMaximo + kSuma)) {
            j.resize(std::size_t(st.st_size));
            if (::pread(dj, j.data(), j.size(), 0) != ssize_t(j.size())) j.clear();
        }
        bool entero = j.size() >= kCabeza + kSuma && std::memcmp(j.data(), kMarca, kLargoMarca) == 0;
        uint64_t offset = 0;
        uint32_t n = 0, suma = 0;
        if (entero) {
            for (int i = 0; i < 8; ++i) offset |= uint64_t(j[kLargoMarca + std::size_t(i)]) << (8 * i);
            for (int i = 0; i < 4; ++i) n |= uint32_t(j[kLargoMarca + 8 + std::size_t(i)]) << (8 * i);
            // The stored length must account for the file exactly: n = 100 requires a 128-byte
            // file.
            entero = j.size() == kCabeza + std::size_t(n) + kSuma;
        }
        if (entero) {
            for (int i = 0; i < 4; ++i) suma |= uint32_t(j[kCabeza + n + std::size_t(i)]) << (8 * i);
            struct stat sc {};
            // Besides the checksum, the rewritten range must lie inside the container as it is
            // now, so a replay never extends the file.
            entero = suma == Fnv(j.data(), kCabeza + n) && ::fstat(fd, &sc) == 0 && offset + n <= uint64_t(sc.st_size);
        }
        // A whole journal is replayed; one cut short is dropped (the
        // bytes in place were never touched).
        hecho = true;
        // If the replay's write or sync fails, hecho is false and the journal is kept for a later
        // attempt.
        if (entero) hecho = EscribirTodo(fd, j.data() + kCabeza, n, int64_t(offset)) && KSM_Sincronizar(fd);
        if (hecho) hecho = ::unlink(diario.c_str()) == 0 || errno == ENOENT;
    }
    ::close(dj);
    return hecho;
}

}  // namespace

// The journal must be durable, both its bytes and its folder entry, before the first byte in place
// changes. Recovery then meets either no journal, with the old bytes intact, or a whole journal to
// replay.
bool KSM_EscribirConDiario(const std::string& contenedor, int fd, int64_t offset, const uint8_t* bytes,
                           std::size_t n) {
    const std::string diario = KSM_NombreDiario(contenedor);
    // A journal left by an earlier rewrite whose bytes in place failed is
    // completed first: writing over it would lose that rewrite's replay.
    if (!CompletarDiario(diario, fd)) {
        if (errno == 0) errno = EIO;
        return false;
    }
    std::vector<uint8_t> j(kCabeza + n + kSuma);
    std::memcpy(j.data(), kMarca, kLargoMarca);
    for (int i = 0; i < 8; ++i) j[kLargoMarca + std::size_t(i)] = uint8_t(uint64_t(offset) >> (8 * i));
    for (int i = 0; i < 4; ++i) j[kLargoMarca + 8 + std::size_t(i)] = uint8_t(uint32_t(n) >> (8 * i));
    if (n > 0) std::memcpy(j.data() + kCabeza, bytes, n);
    const uint32_t suma = Fnv(j.data(), kCabeza + n);
    for (int i = 0; i < 4; ++i) j[kCabeza + n + std::size_t(i)] = uint8_t(suma >> (8 * i));

    // O_TRUNC is safe here because any earlier journal was completed or dropped just above.
    const int dj = ::open(diario.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (dj < 0) return false;
    const bool escrito = EscribirTodo(dj, j.data(), j.size(), -1) && KSM_Sincronizar(dj);
    // errno is saved before close can change it.
    const int error = errno;
    ::close(dj);
    if (!escrito || !KSM_SincronizarCarpeta(diario)) {
        ::unlink(diario.c_str());  // the rewrite never began
        errno = escrito ? errno : error;
        return false;
    }
    // From here on an interruption is completed from the journal.
    if (!EscribirTodo(fd, bytes, n, offset) || !KSM_Sincronizar(fd)) return false;
    ::unlink(diario.c_str());
    return true;
}

void KSM_RecuperarDiario(const std::string& contenedor) {
    const std::string diario = KSM_NombreDiario(contenedor);
    if (::access(diario.c_str(), F_OK) != 0 || !KSM_RegularOAusente(contenedor)) return;
    const int fd = ::open(contenedor.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;  // read-only: left for a writer
    if (Bloquear(fd, LOCK_EX)) {
        // The result is ignored: a journal that cannot be completed stays for the next opening or
        // the next journaled rewrite.
        CompletarDiario(diario, fd);
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
}
