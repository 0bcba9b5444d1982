// comun: selections of documents, readable texts, library errors, the key.
#include "comun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "KSM_ClaveFirma.h"
#include "KSM_Diario.h"
#include "KSM_Excepcion.h"
#include "VORNTIFF.h"

namespace kesmo {

namespace {

long Numero(const std::string& t, const std::string& todo) {
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 9)
        throw std::invalid_argument("not a document number or range: \"" + todo + "\"");
    const long n = std::stol(t);
    if (n < 1) throw std::invalid_argument("documents are numbered from 1: \"" + todo + "\"");
    return n;
}

}  // namespace

Seleccion::Seleccion(const std::string& texto) {
    if (texto == "all" || texto == "todos") return;
    size_t inicio = 0;
    // The test is `<=` so that the part after the last comma is still parsed. An empty text or a
    // trailing comma therefore reaches Numero with an empty part and is rejected.
    while (inicio <= texto.size()) {
        const size_t coma = texto.find(',', inicio);
        const std::string parte = texto.substr(inicio, coma == std::string::npos ? std::string::npos : coma - inicio);
        // Only the first hyphen splits, so in "1-2-3" the right side is "2-3", which Numero
        // rejects.
        const size_t guion = parte.find('-');
        if (guion == std::string::npos) {
            const long n = Numero(parte, texto);
            tramos_.emplace_back(n, n);
        } else {
            const std::string a = parte.substr(0, guion), b = parte.substr(guion + 1);
            // A lone "-" is refused. "-M" starts at 1, and "N-" is kept open-ended as -1.
            if (a.empty() && b.empty()) throw std::invalid_argument("empty range: \"" + texto + "\"");
            const long desde = a.empty() ? 1 : Numero(a, texto);
            const long hasta = b.empty() ? -1 : Numero(b, texto);
            // Open-ended ranges skip the order check because -1 would always compare lower.
            if (hasta != -1 && hasta < desde) throw std::invalid_argument("range ends before it starts: \"" + texto + "\"");
            tramos_.emplace_back(desde, hasta);
        }
        if (coma == std::string::npos) break;
        inicio = coma + 1;
    }
}

// Builds a Seleccion only to see whether it throws. An empty string accepts the text, as CLI11
// expects; otherwise the exception's reason is returned.
CLI::Validator Seleccion::Validador() {
    return CLI::Validator(
        [](std::string& t) {
            try {
                Seleccion s(t);
            } catch (const std::invalid_argument& e) {
                return std::string(e.what());
            }
            return std::string();
        },
        "RANGE", "document selection");
}

// The result is ascending and has no duplicates, because overlapping ranges set the same flag. For
// example, with total 5, "4,2-3,3" gives [2,3,4].
std::vector<long> Seleccion::Elegidos(long total, const std::string& fichero, bool recortar) const {
    std::vector<long> n;
    if (Todos()) {
        for (long i = 1; i <= total; ++i) n.push_back(i);
        return n;
    }
    // The flags are indexed 1..total, and index 0 is unused. A total of 0 still makes one slot.
    std::vector<bool> elegido(static_cast<size_t>(total) + 1, false);
    for (const auto& [desde, hasta] : tramos_) {
        long fin = hasta == -1 ? total : hasta;
        if (recortar) fin = std::min(fin, total);
        // Without recortar, a number past total throws. With total 3, "2-5" names 5, and "5-"
        // names its start 5. With recortar, fin is clamped to total, and a range that lies wholly
        // beyond it leaves the loop empty, since desde > fin.
        if (fin > total || (desde > total && !recortar))
            throw Fallo(fichero, "no document " + std::to_string(hasta == -1 ? desde : fin) + " (it holds " +
                                     std::to_string(total) + ")");
        for (long i = desde; i <= fin; ++i) elegido[static_cast<size_t>(i)] = true;
    }
    for (long i = 1; i <= total; ++i)
        if (elegido[static_cast<size_t>(i)]) n.push_back(i);
    return n;
}

// For each range in order, gives only its part beyond total. With total 3, "2-5,9,1-" gives
// "4-5,9". Ranges inside total are skipped because a > hasta. An open range starting within total
// is also skipped, since it only reaches total. Repeats are not merged.
std::string Seleccion::Fuera(long total) const {
    std::string r;
    for (const auto& [desde, hasta] : tramos_) {
        const long a = std::max(desde, total + 1);
        if (hasta != -1 && a > hasta) continue;
        if (hasta == -1 && desde <= total) continue;
        r += (r.empty() ? "" : ",") + std::to_string(a);
        if (hasta == -1)
            r += "-";
        else if (hasta > a)
            r += "-" + std::to_string(hasta);
    }
    return r;
}

// Control bytes, DEL and non-UTF-8 bytes become lowercase \xNN, one byte at a time, and reading
// resumes at the next byte. A backslash is doubled, so a literal "\x41" in the input stays
// distinct from an escape. For example, bytes 41 0A C3 A9 FF give "A\x0aé\xff".
std::string Legible(const std::string& texto) {
    std::string r;
    auto escapar = [&r](unsigned char c) {
        static const char* const hex = "0123456789abcdef";
        r += "\\x";
        r += hex[c >> 4];
        r += hex[c & 15];
    };
    const auto* s = reinterpret_cast<const unsigned char*>(texto.data());
    const size_t n = texto.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x20 || c == 0x7F || c == '\\') {
            if (c == '\\')
                r += "\\\\";
            else
                escapar(c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            r += static_cast<char>(c);
            ++i;
            continue;
        }
        // A whole, shortest UTF-8 sequence of a scalar value is kept.
        size_t largo = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        // A sequence cut off by the end of the text is escaped byte by byte.
        bool bien = largo > 0 && i + largo <= n;
        for (size_t k = 1; bien && k < largo; ++k) bien = (s[i + k] & 0xC0) == 0x80;
        // E0 followed by a byte below A0 is an overlong form. ED followed by A0 or above would
        // encode a UTF-16 surrogate.
        if (bien && largo == 3) bien = !(c == 0xE0 && s[i + 1] < 0xA0) && !(c == 0xED && s[i + 1] >= 0xA0);
        // F0 followed by a byte below 90 is overlong. F4 followed by 90 or above lies past
        // U+10FFFF.
        if (bien && largo == 4) bien = !(c == 0xF0 && s[i + 1] < 0x90) && !(c == 0xF4 && s[i + 1] >= 0x90);
        if (!bien) {
            escapar(c);
            ++i;
            continue;
        }
        r.append(texto, i, largo);
        i += largo;
    }
    return r;
}

void ExigirLegible(const std::string& ruta) {
    std::FILE* f = std::fopen(ruta.c_str(), "rbe");
    // The message is the system's text for errno, with the path added by Fallo.
    if (f == nullptr) throw Fallo(ruta, std::strerror(errno));
    std::fclose(f);
}

std::string ErrorVorntiff() {
    char mensaje[VORNTIFF_TEXTO] = {};
    short sitio = 0;
    // Both numbers in the line come from this call: its return value and the value it stores in
    // `sitio`.
    const short codigo = VORNTIFF_ConsultarError(mensaje, &sitio);
    return std::string(mensaje) + " (VORNTIFF " + std::to_string(codigo) + ", " + std::to_string(sitio) + ")";
}

// Only binds the option to `ruta`. The fallback chain in the help text is not applied here.
void OpcionClave(CLI::App* sub, std::string& ruta) {
    sub->add_option("--clave", ruta,
                    "Signing key (PEM RSA private key); default $KESMOFIRMA_CLAVE, else "
                    "$XDG_CONFIG_HOME/kesmo/firma.pem, else ~/.config/kesmo/firma.pem");
}

void UsarClave(const std::string& ruta) {
    // An empty path leaves the variable as it was in the environment. A given path overwrites it.
    if (!ruta.empty()) ::setenv("KESMOFIRMA_CLAVE", ruta.c_str(), 1);
}

// Builds the key only to find out whether it loads, and the object is dropped at once.
void ComprobarClave() {
    const std::string ruta = KSM_ClaveFirma::Ruta();
    try {
        KSM_ClaveFirma clave(ruta);
    } catch (const KSM_Excepcion& e) {
        struct stat st {};
        // lstat distinguishes a missing file from an unreadable or malformed one, so the hint to
        // run 'kesmo clave' appears only when nothing exists at the path. A dangling symlink does
        // not count as missing.
        const bool falta = ::lstat(ruta.c_str(), &st) != 0 && errno == ENOENT;
        throw Fallo(ruta,
                    "signing key: " + e.detalles +
                        (falta ? "; 'kesmo clave' makes one there (--clave or KESMOFIRMA_CLAVE name another)" : ""));
    }
}

}  // namespace kesmo

namespace kesmo {

// An empty destino returns with ruta_ empty, so nothing is created and the destructor does
// nothing. The file is made in destino's own folder, so the later rename stays on one filesystem.
Temporal::Temporal(const std::string& destino) : destino_(destino) {
    if (destino.empty()) return;
    if (!KSM_RegularOAusente(destino)) throw Fallo(destino, "not a regular file");
    const size_t barra = destino.find_last_of('/');
    const std::string carpeta = barra == std::string::npos ? "" : destino.substr(0, barra + 1);
    const std::string base = barra == std::string::npos ? destino : destino.substr(barra + 1);
    std::string plantilla = carpeta + "." + base + ".kesmo-XXXXXX";
    // mkstemp replaces the XXXXXX, creates the file exclusively and opens it. This gives, for
    // example, "dir/.out.tif.kesmo-a1B2c3".
    const int fd = ::mkstemp(plantilla.data());
    if (fd < 0) throw Fallo(destino, std::string("cannot create a file beside it: ") + std::strerror(errno));
    // The mode the file has, or a new file would get.
    struct stat st {};
    mode_t modo = 0;
    if (::stat(destino.c_str(), &st) == 0) {
        modo = st.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so 022 is set for a moment and the old mask is
        // restored at once. For example, a mask of 022 gives mode 0644.
        const mode_t mascara = ::umask(022);
        ::umask(mascara);
        modo = 0666 & ~mascara;
    }
    ::fchmod(fd, modo);
    ::close(fd);
    // ruta_ is set only once the file exists, and it is what Ruta() hands to the writer.
    ruta_ = plantilla;
}

Temporal::~Temporal() {
    // Removes the file unless Renombrar succeeded and cleared ruta_.
    if (!ruta_.empty()) ::unlink(ruta_.c_str());
}

// The file is synced before the rename when KSM_Durable() holds, so destino never names unflushed
// data. If the open, the sync or the rename fails, the message uses errno, and the file stays to
// be removed by the destructor.
void Temporal::Renombrar() {
    const int fd = ::open(ruta_.c_str(), O_RDONLY | O_CLOEXEC);
    const bool sincronizado = fd >= 0 && (!KSM_Durable() || ::fsync(fd) == 0);
    if (fd >= 0) ::close(fd);
    if (!sincronizado || ::rename(ruta_.c_str(), destino_.c_str()) != 0)
        throw Fallo(destino_, std::string("cannot replace it: ") + std::strerror(errno));
    // ruta_ is cleared so that the destructor does not unlink the file that now carries destino's
    // name.
    ruta_.clear();
    // The folder is synced after the rename so that the new directory entry is made durable too.
    KSM_SincronizarCarpeta(destino_);
}

}  // namespace kesmo
