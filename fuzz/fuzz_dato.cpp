// Fuzz target: KSM_DATO's records on any bytes. The input fills Caremesa then
// Caremere (zeros after its end). A pair set that loads must store and load
// again to the same pairs (or a part of them when the packing in key order
// leaves some out, which the fill reports); every text handed out is at most
// 255 bytes.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "KSM_DATO.h"

namespace {

using Mapa = std::map<std::string, std::string>;

bool Cargar(const std::vector<uint8_t>& mesa, const std::vector<uint8_t>& mere, Mapa& m) {
    VaciaMapa();
    if (InicioRellenoMapa(mesa.data(), mere.data()) != KSM_DATO_HECHO) return false;
    char k[256], v[256];
    std::memset(k, 0x55, sizeof k);
    std::memset(v, 0x55, sizeof v);
    while (DamePrimeroMapa(k, v) == KSM_DATO_HECHO) {
        if (std::memchr(k, 0, sizeof k) == nullptr || std::memchr(v, 0, sizeof v) == nullptr) __builtin_trap();
        if (!m.emplace(k, v).second) __builtin_trap();  // a key handed out twice
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    const size_t sa = static_cast<size_t>(SizeOfCaremesa()), sr = static_cast<size_t>(SizeOfCaremere());
    std::vector<uint8_t> mesa(sa), mere(sr);
    std::memcpy(mesa.data(), datos, n < sa ? n : sa);
    if (n > sa) std::memcpy(mere.data(), datos + sa, n - sa < sr ? n - sa : sr);
    Mapa m;
    if (!Cargar(mesa, mere, m)) return 0;

    VaciaMapa();
    for (const auto& [k, v] : m)
        if (PonPrimeroMapa(k.c_str(), v.c_str()) != KSM_DATO_HECHO) __builtin_trap();
    std::vector<uint8_t> mesa2(sa), mere2(sr);
    const int a = RellenaCaremesa(mesa2.data());
    const int b = RellenaCaremere(mere2.data());
    if (a != b || (a != KSM_DATO_HECHO && a != KSM_DATO_NO_CABE)) __builtin_trap();
    Mapa otra;
    if (!Cargar(mesa2, mere2, otra)) __builtin_trap();
    // All pairs come back, or (when the packing in key order leaves some out)
    // a part of them, unchanged.
    if (a == KSM_DATO_HECHO && otra != m) __builtin_trap();
    for (const auto& [k, v] : otra) {
        const auto it = m.find(k);
        if (it == m.end() || it->second != v) __builtin_trap();
    }
    return 0;
}
