// KSM_RemesaComprobar: a cash letter checked the way a receiving bank would.
//
// Offers:
//   Hallazgo            one finding: error or warning, record number (from
//                       1; for a missing record, the number it would have), its byte offset, the
//                       record type, the field, what is wrong
//   Contenido           what the file holds: code, framing, standard level,
//                       records, cash letters, bundles, items, images, total
//   Informe             both; Errores() counts the error-level findings
//   Comprobar(f, tamano, cada_item)
//       reads the whole stream once, record by record (memory of one record),
//       and checks: record order (01 10 20 25 addenda 50 52 ... 70 90 99, a
//       52 directly after its 50), the counts and amounts of 70, 90 and 99
//       against the records read (99's record count includes 01 and 99), each
//       50's Image View Data Size against its 52's image bytes, each 52's
//       item sequence number against its 25's, the 3-7-1 check digits of the
//       routing numbers, the numeric fields, missing trailers, a file cut
//       short, and each image against the TIFF profile (KSM_RemesaTiff), that
//       it decodes and gives ImageLength rows. A blank MICR Valid Indicator,
//       a blank Image View Data Size and missing TIFF tags whose default is
//       the profile's value are warnings; the rest are errors. `cada_item`,
//       when given, receives each item once its records are read (the
//       importer uses it).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "KSM_RemesaLector.h"
#include "KSM_RemesaTiff.h"

namespace remesa {

struct Hallazgo {
    bool error = true;
    long registro = 0;
    int64_t offset = 0;
    std::string tipo;
    std::string campo;
    std::string mensaje;
};

struct Contenido {
    bool ebcdic = false;
    bool prefijo = true;
    std::string nivel;
    long registros = 0, cartas = 0, lotes = 0, items = 0, imagenes = 0;
    int64_t importe = 0;
};

struct Informe {
    Contenido contenido;
    std::vector<Hallazgo> hallazgos;
    long Errores() const;
};

// An item as read: its record 25 text and each image view (50 text, image
// bytes and what the TIFF check made of it, its raster decoded).
struct Vista {
    std::string registro50;
    std::vector<uint8_t> imagen;
    TiffLeido tiff;
};
struct ItemLeido {
    long registro = 0;
    std::string registro25;
    std::vector<std::string> addenda;
    std::vector<Vista> vistas;
};

Informe Comprobar(std::FILE* f, int64_t tamano, const std::function<void(ItemLeido&)>& cada_item = {});
Informe ComprobarFichero(const std::string& ruta, const std::function<void(ItemLeido&)>& cada_item = {});

}  // namespace remesa
