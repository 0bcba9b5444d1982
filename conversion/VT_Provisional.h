// Temporary: the container's field constants until KSM_Contenedor.h has them.
#pragma once
#include <cstddef>
#include <cstdint>
namespace ksm_contenedor {
inline constexpr char kMarcaDatos[] = "DATOS_USUARIO";
inline constexpr std::size_t kLargoMarcaDatos = 13;
inline constexpr int kPreambulo = 22;
inline constexpr int kCampoLargoDatos = 18;
inline constexpr int kExtraLargoDatos = 2;
inline constexpr char kMarcaRegistro[] = "KESMO_CABEZA";
inline constexpr std::size_t kLargoMarcaRegistro = 12;
inline constexpr int kCabecera = 66;
inline constexpr int kCampoLongitud = 32;
inline constexpr int kCampoPosicion = 38;
inline constexpr int kCampoAncho = 44;
inline constexpr int kCampoAlto = 46;
inline constexpr int kCampoAnchoCorto = 52;
inline constexpr int kCampoAltoCorto = 54;
inline constexpr int kCampoDpi = 56;
inline constexpr int kCampoTipo = 58;
inline constexpr int kCampoInvertir = 59;
inline constexpr int kCampoBits = 60;
inline constexpr int kCampoOrdenBits = 65;
// The type byte's low five bits hold the coding code; the remaining bits carry the orientation.
inline constexpr uint8_t kMascaraCodigo = 0x1F;
inline constexpr uint8_t kCodigoCrudo = 0, kCodigoG4 = 1, kCodigoJpeg = 7;
inline constexpr uint8_t kMsbPrimero = 1;
// Little-endian and signed: the bytes FF 7F give 32767, and 00 80 give -32768.
inline int16_t Leer16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
// Little-endian and unsigned: the bytes 01 00 00 80 give 0x80000001.
inline uint32_t Leer32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Stores the low 16 bits of v, low byte first; for example, 300 becomes 2C 01.
inline void Poner16(uint8_t* p, int v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Stores all four bytes, low byte first.
inline void Poner32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace ksm_contenedor
