// VS_Lote.cpp: image buffers, the image queue and the capture batch file.
//
// A record reaches the file with one writev() before the call that queued
// it returns, under the file's exclusive lock (flock: writers in other
// processes and threads wait), after a check that the file ends with whole
// records (a file torn by a crash is refused, never appended to), and is
// synced (fdatasync; KESMO_DURABLE=0 turns that off) before the call
// returns; a record written only in part is cut off again, so a batch file
// always ends with a whole record.
#include "VS_Lote.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <deque>

#include "VS_Error.h"
#include "VS_Estado.h"
#include "VS_Pausa.h"
#include "VS_Traza.h"

namespace vornscan {

namespace {

struct EntradaCola {
    std::string identificador;  // at most 31 characters
    std::string numero;
    uint8_t tipo = 1;
    short reintentos = 20;
    short vacio_al_abandonar = 1;
};

struct Cola {
    std::deque<EntradaCola> entradas;
    bool ocupada = false;
    bool parada = false;
};

Cola& LaCola() {
    static Cola c;
    return c;
}

struct FicheroLote {
    int fd = -1;
    std::string nombre;
    off_t verificado = 0;  // the file held whole records up to here
    bool cierre_pedido = false;
    ~FicheroLote() { Cerrar(); }
    void Cerrar() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        nombre.clear();
        verificado = 0;
    }
};

FicheroLote& Lote() {
    static FicheroLote l;
    return l;
}

// Sites of the failures of the writer.
constexpr short kSitioAbrirLote = 2541, kSitioTipo = 2555, kSitioRegistro = 2566, kSitioVacio = 2610,
                kSitioCrearImagen = 2582, kSitioTrazaCrearImagen = 2585, kSitioEscribirImagen = 2591;
constexpr int kCodigoTipo = 117, kCodigoGrabar = 118;

// Waits for the busy flag (100 checks 100 ms apart), holds it for `accion`;
// false when it stayed busy.
template <class F>
bool ConCola(F&& accion) {
    Cola& c = LaCola();
    for (int i = 0; c.ocupada && i < 100; ++i) Pausa(100);
    if (c.ocupada) return false;
    c.ocupada = true;
    accion(c);
    c.ocupada = false;
    return true;
}

// Writes all of the pieces; false at the first failure.
bool EscribirTodo(int fd, iovec* piezas, int n) {
    while (n > 0) {
        const ssize_t hecho = ::writev(fd, piezas, n);
        if (hecho < 0 && errno == EINTR) continue;
        if (hecho <= 0) return false;
        size_t resto = static_cast<size_t>(hecho);
        while (n > 0 && resto >= piezas->iov_len) {
            resto -= piezas->iov_len;
            ++piezas;
            --n;
        }
        if (n > 0) {
            piezas->iov_base = static_cast<uint8_t*>(piezas->iov_base) + resto;
            piezas->iov_len -= resto;
        }
    }
    return true;
}

void CumplirCierre() {
    FicheroLote& l = Lote();
    if (!l.cierre_pedido) return;
    l.Cerrar();
    l.cierre_pedido = false;
}

// Opens the batch file a record of `identificador` belongs to.
bool AbrirLote(const std::string& identificador) {
    FicheroLote& l = Lote();
    const std::string nombre = NombreLote(identificador);
    if (l.fd >= 0 && nombre == l.nombre) return true;
    l.Cerrar();
    l.fd = ::open(nombre.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (l.fd < 0) {
        if (ConTrazas()) TrazarFormato(" - Error al abrir %s\n", nombre.c_str());
        LevantarParada();
        Levantar(kSitioAbrirLote, kCodigoGrabar, kCodigoGrabar);
        return false;
    }
    l.nombre = nombre;
    return true;
}

// The image type the settings call for; 0 (stop flag raised) when grey
// capture and "Formato" disagree.
uint8_t TipoImagen() {
    const bool gris = Ajustes().digitalizacion_gris != 0;
    const short formato = Configuracion().formato;
    if (gris && (formato == 3 || formato == 4)) return kTipoGris;
    if (!gris && formato == 1) return kTipoBlancoNegro;
    LevantarParada();
    LevantarTrazado("** bObtener_Imagen **", kSitioTipo, kSitioTipo, kCodigoTipo, kCodigoTipo);
    return 0;
}

void PonerEntero(uint8_t* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

bool Sincronizar(int fd) {
    static const bool durable = [] {
        const char* v = std::getenv("KESMO_DURABLE");
        return v == nullptr || std::strcmp(v, "0") != 0;
    }();
    if (!durable) return true;
    int r;
    do r = ::fdatasync(fd);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

// The batch file open as fd, `tamano` bytes long, holds whole records only
// (walked from where it was last seen whole).
bool RegistrosEnteros(int fd, off_t tamano) {
    FicheroLote& l = Lote();
    off_t pos = l.verificado <= tamano ? l.verificado : 0;
    while (pos < tamano) {
        uint8_t c[kTamanoCabecera];
        if (::pread(fd, c, sizeof c, pos) != ssize_t(sizeof c) || std::memcmp(c, "CABECERA_VORNSCAN", 17) != 0) break;
        auto entero = [&](int i) { return int64_t(uint32_t(c[i]) | uint32_t(c[i + 1]) << 8 | uint32_t(c[i + 2]) << 16 | uint32_t(c[i + 3]) << 24); };
        const int64_t la = entero(53), lr = entero(57);
        if (la > INT32_MAX || lr > INT32_MAX) break;
        pos += off_t(kTamanoCabecera + la + lr);
    }
    if (pos == tamano) {
        l.verificado = tamano;
        return true;
    }
    if (ConTrazas()) TrazarFormato(" - %s no acaba en un registro entero (offset %lld)\n", l.nombre.c_str(), static_cast<long long>(pos));
    return false;
}

// One record at the end of the open batch file; on failure the file is cut
// back to where the record began.
bool Anexar(const std::string& identificador, uint8_t tipo, const std::vector<uint8_t>* anverso,
            const std::vector<uint8_t>* reverso) {
    uint8_t cabecera[kTamanoCabecera] = {};
    std::memcpy(cabecera, "CABECERA_VORNSCAN", 17);
    std::memcpy(cabecera + 20, identificador.data(), std::min<size_t>(identificador.size(), kLimiteIdentificador));
    cabecera[52] = tipo;
    const size_t la = anverso ? anverso->size() : 0, lr = reverso ? reverso->size() : 0;
    PonerEntero(cabecera + 53, static_cast<int32_t>(la));
    PonerEntero(cabecera + 57, static_cast<int32_t>(lr));
    iovec piezas[3] = {{cabecera, kTamanoCabecera}, {nullptr, 0}, {nullptr, 0}};
    int n = 1;
    if (la > 0) piezas[n++] = {const_cast<uint8_t*>(anverso->data()), la};
    if (lr > 0) piezas[n++] = {const_cast<uint8_t*>(reverso->data()), lr};
    const int fd = Lote().fd;
    int r;
    do r = ::flock(fd, LOCK_EX);
    while (r != 0 && errno == EINTR);
    if (r != 0) return false;
    struct Soltar {
        int fd;
        ~Soltar() { ::flock(fd, LOCK_UN); }
    } soltar{fd};
    const off_t inicio = ::lseek(fd, 0, SEEK_END);
    if (inicio < 0 || !RegistrosEnteros(fd, inicio)) return false;
    if (EscribirTodo(fd, piezas, n) && Sincronizar(fd)) {
        Lote().verificado = inicio + off_t(kTamanoCabecera + la + lr);
        return true;
    }
    (void)::ftruncate(fd, inicio);
    return false;
}

bool EscribirRegistro(const EntradaCola& e) {
    if (!AbrirLote(e.identificador)) return false;
    const uint8_t tipo = TipoImagen();
    if (tipo == 0) return false;
    BuffersDocumento& b = Buffers();
    if (!Anexar(e.identificador, tipo, &b.anverso, &b.reverso)) {
        LevantarTrazado("** bObtener_Imagen **", kSitioRegistro, kSitioRegistro, kCodigoGrabar, kCodigoGrabar);
        LevantarParada();
        return false;
    }
    if (!Simulacion()) LimpiarBuffers();
    return true;
}

bool EscribirRegistroVacio(const EntradaCola& e) {
    if (!AbrirLote(e.identificador)) return false;
    if (!Anexar(e.identificador, kTipoBlancoNegro, nullptr, nullptr)) {
        LevantarTrazado("** bGrabarImagenVacia **", kSitioVacio, kSitioVacio, kCodigoGrabar, kCodigoGrabar);
        LevantarParada();
        return false;
    }
    return true;
}

void QuitarPrimera() {
    ConCola([](Cola& c) {
        if (!c.entradas.empty()) c.entradas.pop_front();
    });
}

// Creates (or truncates) one of the caller's files and writes a buffer.
bool GrabarImagen(const std::string& ruta, const std::vector<uint8_t>& bytes) {
    const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        LevantarTrazado("** bGrabarImagen **", kSitioCrearImagen, kSitioTrazaCrearImagen, kCodigoGrabar,
                        kCodigoGrabar);
        return false;
    }
    iovec pieza{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    const bool escrito = !bytes.empty() && EscribirTodo(fd, &pieza, 1);
    const bool cerrado = ::close(fd) == 0;
    if (escrito && cerrado) return true;
    LevantarTrazado("** bGrabarImagen **", kSitioEscribirImagen, kSitioEscribirImagen, kCodigoGrabar, kCodigoGrabar);
    return false;
}

}  // namespace

BuffersDocumento& Buffers() {
    static BuffersDocumento b;
    return b;
}

void LimpiarBuffers() {
    BuffersDocumento& b = Buffers();
    b.anverso.clear();
    b.reverso.clear();
    std::memset(b.datos, 0, sizeof b.datos);
}

Lectura LeerImagen(const std::string& ruta, std::vector<uint8_t>& destino) {
    destino.clear();
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Lectura::ilegible;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Lectura::ilegible;
    }
    if (st.st_size > INT32_MAX) {
        ::close(fd);
        return Lectura::demasiado_grande;
    }
    // The whole file as its size says (a file that shrank meanwhile ends
    // at its end); the buffer grows to any size a record can hold.
    const size_t tam = static_cast<size_t>(st.st_size);
    destino.resize(tam);
    size_t hecho = 0;
    while (hecho < tam) {
        const ssize_t n = ::read(fd, destino.data() + hecho, tam - hecho);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            destino.clear();
            return Lectura::ilegible;
        }
        if (n == 0) break;
        hecho += static_cast<size_t>(n);
    }
    ::close(fd);
    destino.resize(hecho);
    return Lectura::leida;
}

std::string IdentificadorSiguiente(const std::string& identificador) {
    const size_t corte = std::min<size_t>(identificador.size(), 7);
    long long numero = 0;
    for (size_t i = 7; i < identificador.size() && identificador[i] >= '0' && identificador[i] <= '9'; ++i)
        if (numero < INT_MAX) numero = numero * 10 + (identificador[i] - '0');
    if (numero >= INT_MAX) numero = INT_MAX - 1;
    char cifras[16];
    std::snprintf(cifras, sizeof cifras, "%09d", static_cast<int>(numero + 1));
    return (identificador.substr(0, corte) + cifras).substr(0, kLimiteIdentificador);
}

void AnadirEntrada(const std::string& identificador, uint32_t numero) {
    ConCola([&](Cola& c) {
        EntradaCola e;
        e.identificador = identificador.substr(0, kLimiteIdentificador);
        if (!c.entradas.empty() && e.identificador == c.entradas.back().identificador)
            e.identificador = IdentificadorSiguiente(e.identificador);
        e.numero = std::to_string(numero);
        c.entradas.push_back(std::move(e));
    });
}

void VaciarCola() {
    ConCola([](Cola& c) { c.entradas.clear(); });
}

size_t EntradasEnCola() { return LaCola().entradas.size(); }

bool EscribirCola() {
    Cola& c = LaCola();
    bool sin_fallo = true;
    while (!c.parada && !c.entradas.empty()) {
        EntradaCola& e = c.entradas.front();
        if (EscribirRegistro(e)) {
            QuitarPrimera();
        } else if (c.parada) {
            sin_fallo = false;
        } else if (e.reintentos > 0) {
            Pausa(50);
            --e.reintentos;
        } else {
            if (e.vacio_al_abandonar > 0) sin_fallo &= EscribirRegistroVacio(e);
            QuitarPrimera();
        }
    }
    if (c.entradas.empty()) CumplirCierre();
    return sin_fallo;
}

void PedirCierre() {
    Lote().cierre_pedido = true;
    if (LaCola().entradas.empty()) CumplirCierre();
}

std::string NombreLote(const std::string& identificador) {
    std::string base(1, static_cast<char>(Ajustes().proceso + 48));
    base += identificador.substr(0, 7);
    // The identifier names a file in the image folder, never another folder.
    for (char& ch : base)
        if (ch == '/') ch = '_';
    return Ajustes().dir_img + base + ".img";
}

bool EscribirDeVuelta(const std::string& anverso, const std::string& reverso) {
    if (TipoImagen() == 0) return false;
    const BuffersDocumento& b = Buffers();
    return GrabarImagen(anverso, b.anverso) && GrabarImagen(reverso, b.reverso);
}

bool Parada() { return LaCola().parada; }

void LevantarParada() { LaCola().parada = true; }

}  // namespace vornscan
