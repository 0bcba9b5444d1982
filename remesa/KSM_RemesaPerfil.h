// KSM_RemesaPerfil: the values a cash letter is written with.
//
// Offers:
//   Perfil              destination, origin and ECE routing numbers and
//                       names, test or production, file ID modifier, business
//                       date, cycle, items per bundle, first item sequence
//                       number, standard level (35 or 03), code (EBCDIC or
//                       ASCII), cash letter ID, contact, addendum C
//   LeerPerfil(ruta, ajustes)
//       the `[remesa]` section of an INI file (none when ruta is empty), then
//       each "clave=valor" of `ajustes` over it; every value checked
//       (routing numbers by their 3-7-1 check digit, dates, numbers).
//       Raises std::invalid_argument naming the key and what is wrong.
//   Claves()            the keys it knows, in the order the example shows them
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace remesa {

struct Perfil {
    std::string destino, origen, ece;
    std::string nombre_destino, nombre_origen, nombre_ece;
    std::string modo = "T";
    std::string modificador = "A";
    std::string fecha_negocio;  // YYYYMMDD; today when not given
    std::string ciclo = "01";
    long por_lote = 100;
    uint64_t primera_secuencia = 1;
    int nivel = 35;
    bool ascii = false;
    std::string id_carta = "1";
    std::string contacto, telefono;
    bool addendum_c = false;
};

Perfil LeerPerfil(const std::string& ruta, const std::vector<std::string>& ajustes);
const std::vector<std::string>& Claves();

}  // namespace remesa
