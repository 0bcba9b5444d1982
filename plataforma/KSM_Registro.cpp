// KSM_Registro.cpp: reading, writing and changing the registry file.
#include "KSM_Registro.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "KSM_RutaConfiguracion.h"

namespace {

// Lowers only ASCII A to Z; every other byte is kept, whatever the locale.
char Minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Trims only spaces and tabs, not other whitespace.
std::string_view Recortar(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Closes a descriptor at the end of a scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Loops over short writes and retries on EINTR; any other write error gives false.
bool EscribirTodo(int fd, const std::string& datos) {
    size_t hecho = 0;
    while (hecho < datos.size()) {
        ssize_t n = ::write(fd, datos.data() + hecho, datos.size() - hecho);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        hecho += static_cast<size_t>(n);
    }
    return true;
}

// mkdir -p of the folder part of ruta.
bool CrearCarpetas(const std::string& ruta) {
    // Creates each prefix ending at a slash, then the whole folder. For "/a/b/reg" it runs mkdir
    // "/a" and then mkdir "/a/b". With no slash, or a file directly under "/", there is nothing to
    // create.
    const size_t barra = ruta.rfind('/');
    if (barra == std::string::npos || barra == 0) return true;
    const std::string carpeta = ruta.substr(0, barra);
    for (size_t i = 1; i <= carpeta.size(); ++i) {
        if (i == carpeta.size() || carpeta[i] == '/') {
            const std::string parte = carpeta.substr(0, i);
            if (::mkdir(parte.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    // EEXIST is also reported for an existing non-folder, so the final stat confirms that the
    // folder really is a directory.
    struct stat st {};
    return ::stat(carpeta.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Compares byte by byte after ASCII lowering, as unsigned values, and a shorter prefix sorts
// first. So "abc" sorts before "ABCD", and "Abc" and "aBC" are equivalent.
bool KSM_MenorSinMayusculas::operator()(std::string_view a, std::string_view b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(Minuscula(a[i]));
        const auto cb = static_cast<unsigned char>(Minuscula(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

std::string KSM_Registro::Ruta() { return KSM_RutaConfiguracion("KESMO_REGISTRO", "registro"); }

// Rejects the characters that would split or end a line of the line-based file.
bool KSM_Registro::ValorValido(std::string_view v) {
    for (char c : v)
        if (c == '\n' || c == '\r' || c == '\0') return false;
    return true;
}

// Allows 1 to 255 printable ASCII characters, excluding space, brackets and '=', which would break
// a section header or a key=value line.
bool KSM_Registro::ProgIdValido(std::string_view p) {
    if (p.empty() || p.size() > 255) return false;
    for (char c : p) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '[' || c == ']' || c == '=') return false;
    }
    return true;
}

// The parser never fails: malformed lines, bad GUIDs and unknown keys are skipped.
KSM_Registro KSM_Registro::Analizar(std::string_view texto) {
    enum class Seccion { ninguna, progid, clase, typelib };
    KSM_Registro r;
    Seccion seccion = Seccion::ninguna;
    std::string progid_actual;
    GUID guid_actual = GUID_NULL;

    size_t pos = 0;
    while (pos < texto.size()) {
        size_t fin = texto.find('\n', pos);
        if (fin == std::string_view::npos) fin = texto.size();
        std::string_view linea = texto.substr(pos, fin - pos);
        // Jumps past the newline; a last line with no newline ends at the text's end.
        pos = fin + 1;
        if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
        // A line holding a NUL byte is dropped whole.
        if (linea.find('\0') != std::string_view::npos) continue;
        const std::string_view limpia = Recortar(linea);
        if (limpia.empty() || limpia.front() == '#' || limpia.front() == ';') continue;

        if (limpia.front() == '[') {
            // Every header first resets the section, so keys under a bad or unknown header are
            // ignored until the next valid one.
            seccion = Seccion::ninguna;
            if (limpia.size() < 2 || limpia.back() != ']') continue;
            const std::string_view cuerpo = Recortar(limpia.substr(1, limpia.size() - 2));
            // The header splits at its first space, so "[CLSID {...}]" gives the type "CLSID" and
            // the GUID text as the name.
            const size_t espacio = cuerpo.find(' ');
            if (espacio == std::string_view::npos) continue;
            const std::string_view tipo = cuerpo.substr(0, espacio);
            const std::string_view nombre = Recortar(cuerpo.substr(espacio + 1));
            if (tipo == "ProgID" && ProgIdValido(nombre)) {
                seccion = Seccion::progid;
                progid_actual = std::string(nombre);
            } else if (tipo == "CLSID" && KSM_GuidDeTexto(nombre, guid_actual)) {
                seccion = Seccion::clase;
                // A header alone creates the entry, with its GUID set from the header, even if no
                // keys follow. A repeated header reopens the same entry.
                r.clases[guid_actual].clsid = guid_actual;
            } else if (tipo == "TypeLib" && KSM_GuidDeTexto(nombre, guid_actual)) {
                seccion = Seccion::typelib;
                r.typelibs[guid_actual].libid = guid_actual;
            }
            continue;
        }

        // The split uses the untrimmed line. The key is trimmed, but the value keeps any spaces
        // around it; only GUID values are trimmed before parsing.
        const size_t igual = linea.find('=');
        if (igual == std::string_view::npos) continue;
        const std::string_view clave = Recortar(linea.substr(0, igual));
        const std::string valor(linea.substr(igual + 1));

        switch (seccion) {
            case Seccion::ninguna:
                break;
            case Seccion::progid: {
                GUID g;
                if (clave == "CLSID" && KSM_GuidDeTexto(Recortar(valor), g)) {
                    // The erase makes a later CLSID line win, since emplace leaves an existing key
                    // unchanged.
                    r.progids.erase(progid_actual);
                    r.progids.emplace(progid_actual, g);
                }
                break;
            }
            case Seccion::clase: {
                // Later keys overwrite earlier ones in the same entry.
                KSM_EntradaClase& c = r.clases[guid_actual];
                if (clave == "Descripcion") c.descripcion = valor;
                else if (clave == "ProgID") c.progid = valor;
                else if (clave == "InprocServer32") c.biblioteca = valor;
                else if (clave == "ThreadingModel") c.modelo_hilos = valor;
                else if (clave == "Version") c.version = valor;
                else if (clave == "TypeLib") {
                    GUID g;
                    if (KSM_GuidDeTexto(Recortar(valor), g)) c.typelib = g;
                }
                break;
            }
            case Seccion::typelib: {
                KSM_EntradaTypeLib& t = r.typelibs[guid_actual];
                if (clave == "Version") t.version = valor;
                else if (clave == "Ayuda") t.ayuda = valor;
                else if (clave == "Biblioteca") t.biblioteca = valor;
                break;
            }
        }
    }
    return r;
}

// Writes the format that Analizar reads, in map order. Every class field is written even when
// empty, and a TypeLib value may be the text of a null GUID.
std::string KSM_Registro::Serializar() const {
    std::string s = "# Registro de componentes KESMO\n";
    for (const auto& [progid, clsid] : progids) {
        s += "\n[ProgID " + progid + "]\nCLSID=" + KSM_GuidATexto(clsid) + "\n";
    }
    for (const auto& [clsid, c] : clases) {
        s += "\n[CLSID " + KSM_GuidATexto(clsid) + "]\n";
        s += "Descripcion=" + c.descripcion + "\n";
        s += "ProgID=" + c.progid + "\n";
        s += "InprocServer32=" + c.biblioteca + "\n";
        s += "ThreadingModel=" + c.modelo_hilos + "\n";
        s += "TypeLib=" + KSM_GuidATexto(c.typelib) + "\n";
        s += "Version=" + c.version + "\n";
    }
    for (const auto& [libid, t] : typelibs) {
        s += "\n[TypeLib " + KSM_GuidATexto(libid) + "]\n";
        s += "Version=" + t.version + "\n";
        s += "Ayuda=" + t.ayuda + "\n";
        s += "Biblioteca=" + t.biblioteca + "\n";
    }
    return s;
}

// A missing file reads as an empty registry with S_OK; a path that is not a regular file is an
// error.
HRESULT KSM_Registro::Leer(const std::string& ruta, KSM_Registro& registro) {
    try {
        if (ruta.empty()) return REGDB_E_READREGDB;
        Descriptor f;
        f.fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
        if (f.fd < 0) {
            if (errno == ENOENT) {
                registro = KSM_Registro{};
                return S_OK;
            }
            return REGDB_E_READREGDB;
        }
        struct stat st {};
        if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return REGDB_E_READREGDB;
        std::string datos;
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(f.fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                return REGDB_E_READREGDB;
            }
            if (n == 0) break;
            // The size is checked before appending, so the data never exceeds kTamanoMaximo.
            if (datos.size() + static_cast<size_t>(n) > kTamanoMaximo) return REGDB_E_READREGDB;
            datos.append(buf, static_cast<size_t>(n));
        }
        registro = Analizar(datos);
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// Writes a temporary sibling and renames it over ruta, so a reader sees either the old file or the
// complete new one.
HRESULT KSM_Registro::Escribir(const std::string& ruta) const {
    try {
        if (ruta.empty() || !CrearCarpetas(ruta)) return REGDB_E_WRITEREGDB;
        const std::string datos = Serializar();
        std::string temporal = ruta + ".XXXXXX";
        Descriptor f;
        f.fd = ::mkstemp(temporal.data());
        if (f.fd < 0) return REGDB_E_WRITEREGDB;
        // The fchmod is needed because mkstemp creates the file with mode 0600.
        bool bien = ::fchmod(f.fd, 0644) == 0 && EscribirTodo(f.fd, datos) && ::fsync(f.fd) == 0;
        // The result of close is kept, since write errors can surface there. The fd is then set to
        // -1 so that Descriptor does not close it a second time.
        bien = (::close(f.fd) == 0) && bien;
        f.fd = -1;
        if (!bien || ::rename(temporal.c_str(), ruta.c_str()) != 0) {
            ::unlink(temporal.c_str());
            return REGDB_E_WRITEREGDB;
        }
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// An exclusive flock on the sibling ".lock" file serialises read-change-write cycles among
// processes that use this function. The lock file is never removed.
HRESULT KSM_Registro::Modificar(const std::string& ruta,
                                const std::function<void(KSM_Registro&)>& cambio) {
    try {
        if (ruta.empty() || !CrearCarpetas(ruta)) return REGDB_E_WRITEREGDB;
        Descriptor cerrojo;
        cerrojo.fd = ::open((ruta + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (cerrojo.fd < 0) return REGDB_E_WRITEREGDB;
        while (::flock(cerrojo.fd, LOCK_EX) != 0)
            if (errno != EINTR) return REGDB_E_WRITEREGDB;
        KSM_Registro r;
        HRESULT hr = Leer(ruta, r);
        // A read failure returns before `cambio` runs, so nothing is written.
        if (FAILED(hr)) return hr;
        cambio(r);
        return r.Escribir(ruta);  // the lock goes with the descriptor
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// The pointer stays valid only until `clases` changes.
const KSM_EntradaClase* KSM_Registro::BuscarClase(const CLSID& clsid) const {
    auto it = clases.find(clsid);
    return it == clases.end() ? nullptr : &it->second;
}

// A ProgID whose CLSID has no class entry gives nullptr.
const KSM_EntradaClase* KSM_Registro::BuscarProgId(std::string_view progid) const {
    auto it = progids.find(std::string(progid));
    return it == progids.end() ? nullptr : BuscarClase(it->second);
}

// Drops every ProgID that points at this CLSID, then maps the class's own ProgID to it, taking
// that ProgID from another class if needed. The erase comes first because emplace leaves an
// existing key unchanged.
void KSM_Registro::PonerClase(const KSM_EntradaClase& clase) {
    for (auto it = progids.begin(); it != progids.end();)
        it = (it->second == clase.clsid) ? progids.erase(it) : std::next(it);
    clases[clase.clsid] = clase;
    if (!clase.progid.empty()) {
        progids.erase(clase.progid);
        progids.emplace(clase.progid, clase.clsid);
    }
}

// Removes the class and every ProgID that points at it.
void KSM_Registro::QuitarClase(const CLSID& clsid) {
    for (auto it = progids.begin(); it != progids.end();)
        it = (it->second == clsid) ? progids.erase(it) : std::next(it);
    clases.erase(clsid);
}
