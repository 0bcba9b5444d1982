// KSM_DATO: per-thread key/value map and its two fixed-size records.
#include "KSM_DATO.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Each record is 2048 bytes: a 6-byte header ('K', 'D', then the pair count and the byte count of
// the pair area, each 16-bit little-endian) followed by the pairs.
constexpr int kTamCaremesa = 2048;
constexpr int kTamCaremere = 2048;
constexpr int kCabecera = 6;

struct Estado {
    std::map<std::string, std::string> mapa;
    // The walk in DamePrimeroMapa resumes with upper_bound of this key, so keys added or replaced
    // between calls do not restart the walk.
    std::optional<std::string> ultima;  // last key handed out by the walk
};

// Each thread has its own map and walk position.
thread_local Estado estado;

// Length of a text, counting at most one byte past the longest allowed.
size_t Longitud(const char* texto) { return strnlen(texto, KSM_DATO_MAX_TEXTO + 1); }

// One length byte for the key and one for the value, so key "ab" with value "xyz" takes 2 + 2 + 3
// = 7 bytes.
size_t TamPar(const std::string& k, const std::string& v) { return 2 + k.size() + v.size(); }

// Calls por_par(record, key, value) for each pair that fits, in key order:
// a pair goes to Caremesa (0) when it fits there, else to Caremere (1) when
// it fits there. False when some pairs fit in neither (they are left out).
template <typename F>
bool Repartir(F&& por_par) {
    // Each record has 2048 - 6 = 2042 bytes for pairs.
    const size_t libre[2] = {kTamCaremesa - kCabecera, kTamCaremere - kCabecera};
    size_t usado[2] = {0, 0};
    bool todo_cabe = true;
    for (const auto& [k, v] : estado.mapa) {
        const size_t t = TamPar(k, v);
        int destino = 0;
        while (destino < 2 && usado[destino] + t > libre[destino]) ++destino;
        if (destino == 2) {
            todo_cabe = false;
            continue;
        }
        usado[destino] += t;
        por_par(destino, k, v);
    }
    return todo_cabe;
}

void Escribir16(uint8_t* p, size_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

uint16_t Leer16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Runs the whole split and keeps only the pairs whose destination is `cual`, so the two records
// filled by separate calls agree on which pair goes where.
int Rellenar(void* buffer, int cual) {
    if (buffer == nullptr) return KSM_DATO_ARGUMENTO;
    const size_t tam = cual == 0 ? kTamCaremesa : kTamCaremere;
    auto* b = static_cast<uint8_t*>(buffer);
    // Zeroing first leaves the bytes after the last pair at zero.
    std::memset(b, 0, tam);
    size_t n = 0, pos = kCabecera;
    const bool todo_cabe = Repartir([&](int destino, const std::string& k, const std::string& v) {
        if (destino != cual) return;
        b[pos++] = static_cast<uint8_t>(k.size());
        std::memcpy(b + pos, k.data(), k.size());
        pos += k.size();
        b[pos++] = static_cast<uint8_t>(v.size());
        std::memcpy(b + pos, v.data(), v.size());
        pos += v.size();
        ++n;
    });
    b[0] = 'K';
    b[1] = 'D';
    Escribir16(b + 2, n);
    Escribir16(b + 4, pos - kCabecera);
    // The record is complete even when NO_CABE is returned; only the pairs that fit nowhere are
    // missing.
    return todo_cabe ? KSM_DATO_HECHO : KSM_DATO_NO_CABE;
}

// Appends the pairs of one record to mapa; false when the record is refused.
bool Analizar(const uint8_t* r, size_t tam, std::map<std::string, std::string>& mapa) {
    // A null record adds no pairs, like an all-zero one.
    if (r == nullptr) return true;
    static const uint8_t ceros[kCabecera] = {};
    if (std::memcmp(r, ceros, kCabecera) == 0) return true;  // empty record
    if (r[0] != 'K' || r[1] != 'D') return false;
    const size_t n = Leer16(r + 2);
    const size_t u = Leer16(r + 4);
    // The byte count must stay inside the record, so a bad count cannot read past it.
    if (u > tam - kCabecera) return false;
    const uint8_t* p = r + kCabecera;
    const uint8_t* const fin = p + u;
    auto texto = [&](std::string& salida) {
        if (p >= fin) return false;
        const size_t largo = *p++;
        if (largo > static_cast<size_t>(fin - p)) return false;
        // Texts with a NUL are refused because DamePrimeroMapa hands them out as NUL-ended
        // strings.
        if (std::memchr(p, 0, largo) != nullptr) return false;
        salida.assign(reinterpret_cast<const char*>(p), largo);
        p += largo;
        return true;
    };
    for (size_t i = 0; i < n; ++i) {
        std::string k, v;
        if (!texto(k) || !texto(v)) return false;
        // A key repeated within a record or across the two records makes the whole load fail.
        if (!mapa.emplace(std::move(k), std::move(v)).second) return false;
    }
    // Bytes left over after the n pairs also refuse the record.
    return p == fin;
}

}  // namespace

extern "C" {

int SizeOfCaremesa(void) { return kTamCaremesa; }

int SizeOfCaremere(void) { return kTamCaremere; }

void VaciaMapa(void) {
    estado.mapa.clear();
    estado.ultima.reset();
}

int PonPrimeroMapa(const char* clave, const char* valor) {
    if (clave == nullptr || valor == nullptr) return KSM_DATO_ARGUMENTO;
    // Longitud stops one byte past the maximum, so an overlong text is caught without scanning all
    // of it.
    const size_t lk = Longitud(clave), lv = Longitud(valor);
    if (lk > KSM_DATO_MAX_TEXTO || lv > KSM_DATO_MAX_TEXTO) return KSM_DATO_ARGUMENTO;
    estado.mapa.insert_or_assign(std::string(clave, lk), std::string(valor, lv));
    return KSM_DATO_HECHO;
}

int RellenaCaremesa(void* buffer) { return Rellenar(buffer, 0); }

int RellenaCaremere(void* buffer) { return Rellenar(buffer, 1); }

// Both records are parsed into a new map first; on any refusal the map ends empty, never
// half-loaded, and the walk restarts in every case.
int InicioRellenoMapa(const void* caremesa, const void* caremere) {
    std::map<std::string, std::string> nuevo;
    const bool bien = Analizar(static_cast<const uint8_t*>(caremesa), kTamCaremesa, nuevo) &&
                      Analizar(static_cast<const uint8_t*>(caremere), kTamCaremere, nuevo);
    estado.ultima.reset();
    if (!bien) {
        estado.mapa.clear();
        return KSM_DATO_REGISTRO_MALO;
    }
    estado.mapa = std::move(nuevo);
    return KSM_DATO_HECHO;
}

// The caller's buffers must hold the longest key and value plus the NUL; the walk is in key order
// and ends with KSM_DATO_FIN.
int DamePrimeroMapa(char* clave, char* valor) {
    if (clave == nullptr || valor == nullptr) return KSM_DATO_ARGUMENTO;
    auto it = estado.ultima ? estado.mapa.upper_bound(*estado.ultima) : estado.mapa.begin();
    if (it == estado.mapa.end()) return KSM_DATO_FIN;
    std::memcpy(clave, it->first.data(), it->first.size());
    clave[it->first.size()] = '\0';
    std::memcpy(valor, it->second.data(), it->second.size());
    valor[it->second.size()] = '\0';
    estado.ultima = it->first;
    return KSM_DATO_HECHO;
}

}  // extern "C"
