// The open and detection matrix of KSM_Fichero::Abrir as a table of cases:
// what the file holds, its name, the mode and kind asked for, and the kind
// opened or the failure (method text and message). Shared by the tests of
// the class and of the component.
#pragma once

#include <algorithm>

#include "KSM_TiposFichero.h"
#include "apoyo_fichero.h"

namespace apoyo {

// What Preparar leaves at a case's path before Abrir is called on it.
enum class Contenido {
    kNada,           // no file
    kVacio,          // a file of length 0
    kDatos,          // starts with "DATOS_USUARIO" and its zero byte
    kCabeza,         // starts with "KESMO_CABEZA" and a zero byte
    // The two variants without the zero byte show that detection needs the zero byte after the
    // mark: kDatosSinCero fails as unknown, while kCabezaSinCero named .jpg is opened as JPEG
    // because of its name.
    kDatosSinCero,   // "DATOS_USUARIOX..."
    kCabezaSinCero,  // "KESMO_CABEZAX..."
    kTiffII,         // a real little-endian TIFF
    kTiffMM,         // a real big-endian TIFF
    kFalsoII,        // "II*" then rubbish
    kFalsoMM,        // "MM" then rubbish
    kBmp,            // a real BMP
    kJpeg,           // a real JPEG
    kBasura,         // text
    kCorto,          // the single byte "B"
    kCarpeta,        // a folder
};

// Preparar writes the content at p. For kNada it writes nothing, so the path stays missing.
inline void Preparar(Contenido c, const fs::path& p) {
    // bloque copies largo bytes of the mark into total zero bytes. For example, "DATOS_USUARIO"
    // fills bytes 0..12 of 22, so byte 13 is 0; "DATOS_USUARIOX" copies 14 bytes, so byte 13 is
    // 'X'.
    auto bloque = [](const char* marca, size_t largo, size_t total) {
        std::vector<uint8_t> d(total, 0);
        std::copy(marca, marca + largo, d.begin());
        return d;
    };
    switch (c) {
        case Contenido::kNada: break;
        case Contenido::kVacio: EscribirTexto(p, ""); break;
        case Contenido::kDatos: EscribirBytes(p, bloque("DATOS_USUARIO", 13, 22)); break;
        case Contenido::kCabeza: EscribirBytes(p, bloque("KESMO_CABEZA", 12, 66)); break;
        case Contenido::kDatosSinCero: EscribirBytes(p, bloque("DATOS_USUARIOX", 14, 22)); break;
        case Contenido::kCabezaSinCero: EscribirBytes(p, bloque("KESMO_CABEZAX", 13, 66)); break;
        // tiffcp -L rewrites the test image little-endian, while kTiffMM copies the same source
        // unchanged. The check on byte 0 makes sure the rewrite gave an "II" file; ASSERT only
        // leaves Preparar.
        case Contenido::kTiffII: {
            int rc = 0;
            Ejecutar("tiffcp -L " + Comillas(Datos("formats/miniswhite-1c-1b.tiff")) + " " + Comillas(p), &rc);
            ASSERT_EQ(rc, 0);
            ASSERT_EQ(LeerBytes(p)[0], 'I');
            break;
        }
        case Contenido::kTiffMM: fs::copy_file(Datos("formats/miniswhite-1c-1b.tiff"), p); break;
        // The length 4 keeps the zero byte after "II*", which a plain C string would cut off.
        case Contenido::kFalsoII: EscribirTexto(p, std::string("II*\0", 4) + "no es un tiff de verdad"); break;
        case Contenido::kFalsoMM: EscribirTexto(p, "MMxx no es un tiff de verdad"); break;
        case Contenido::kBmp: fs::copy_file(Datos("formats/rgb-3c-8b.bmp"), p); break;
        case Contenido::kJpeg: fs::copy_file(Datos("scans/w91frag.jpg"), p); break;
        case Contenido::kBasura: EscribirTexto(p, "hola, esto no es una imagen"); break;
        case Contenido::kCorto: EscribirTexto(p, "B"); break;
        case Contenido::kCarpeta: fs::create_directory(p); break;
    }
    // copy_file keeps the permissions of the test data, so files get owner read and write, which
    // lets the write and append modes open them. A missing path or a folder is left alone.
    if (c != Contenido::kNada && c != Contenido::kCarpeta) fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
}

// One row of the matrix: the content and the name go to Preparar, and modo and formato go to
// Abrir.
struct CasoApertura {
    const char* caso;
    Contenido contenido;
    const char* nombre;  // inside the test's folder
    // An a_* mode, or kModoMalo.
    int modo;
    // An f_* kind, or 7 in the "tipo desconocido" row.
    int formato;
    int tipo;            // expected kind, or 0 when it must fail
    // metodo and mensaje are null when tipo is not 0, and give the expected KSM_Excepcion texts
    // when it is.
    const char* metodo;  // expected failure
    const char* mensaje;
};

// Used as an open mode that Abrir refuses with "Parametro modo apertura no valido", for both the
// container and TIFF.
inline constexpr int kModoMalo = 9;

// The content decides the kind when it is recognised. Unrecognised content takes JPEG when the
// name ends in jpg in any case, even "xjpg" without a dot, but not ".jpeg" or ".dat". An empty
// file counts as missing when read, yet opens as a container for appending with f_vorn. BMP opens
// only for reading or writing, and TIFF never for a_leer_anadir. A missing folder gives a
// different message for TIFF. The folder case expects the method text "Abrir" without parentheses.
inline const CasoApertura kCasosApertura[] = {
    // The content wins over the kind given, whatever the name.
    {"contenedor llamado tif", Contenido::kDatos, "a.tif", a_leer, f_tiff, f_vorn, nullptr, nullptr},
    {"contenedor sin datos al principio", Contenido::kCabeza, "a.img", a_leer, f_null, f_vorn, nullptr, nullptr},
    {"contenedor pedido como bmp para anadir", Contenido::kDatos, "a.img", a_anadir, f_bmp, f_vorn, nullptr, nullptr},
    {"contenedor pedido como gris", Contenido::kDatos, "a.img", a_leer, f_vorn_gris, f_vorn, nullptr, nullptr},
    {"contenedor para leer y anadir", Contenido::kDatos, "a.img", a_leer_anadir, f_null, f_vorn, nullptr, nullptr},
    {"contenedor para anadir", Contenido::kCabeza, "a.img", a_anadir, f_jfif, f_vorn, nullptr, nullptr},
    {"tiff II llamado jpg", Contenido::kTiffII, "t.jpg", a_leer, f_jfif, f_tiff, nullptr, nullptr},
    {"tiff MM", Contenido::kTiffMM, "t.tif", a_leer, f_null, f_tiff, nullptr, nullptr},
    {"tiff MM para anadir", Contenido::kTiffMM, "t.tif", a_anadir, f_null, f_tiff, nullptr, nullptr},
    {"bmp", Contenido::kBmp, "b.bmp", a_leer, f_null, f_bmp, nullptr, nullptr},
    {"jpeg", Contenido::kJpeg, "j.jpg", a_leer, f_null, f_jfif, nullptr, nullptr},
    {"jpeg para anadir", Contenido::kJpeg, "j.JPG", a_anadir, f_tiff, f_jfif, nullptr, nullptr},
    {"basura llamada JpG", Contenido::kBasura, "x.JpG", a_leer, f_null, f_jfif, nullptr, nullptr},
    {"basura llamada xjpg", Contenido::kBasura, "xjpg", a_leer, f_null, f_jfif, nullptr, nullptr},
    {"KESMO_CABEZA sin cero llamado jpg", Contenido::kCabezaSinCero, "k.jpg", a_leer, f_null, f_jfif, nullptr,
     nullptr},
    // Missing files are opened by the kind given.
    {"contenedor nuevo", Contenido::kNada, "n.img", a_escribir, f_vorn, f_vorn, nullptr, nullptr},
    {"contenedor nuevo para anadir", Contenido::kNada, "n.img", a_anadir, f_vorn, f_vorn, nullptr, nullptr},
    {"contenedor gris nuevo", Contenido::kNada, "n.img", a_escribir, f_vorn_gris, f_vorn_gris, nullptr, nullptr},
    {"contenedor gris para anadir", Contenido::kNada, "n.img", a_anadir, f_vorn_gris, f_vorn_gris, nullptr,
     nullptr},
    {"fichero vacio como contenedor", Contenido::kVacio, "v.img", a_anadir, f_vorn, f_vorn, nullptr, nullptr},
    {"tiff nuevo", Contenido::kNada, "n.tif", a_escribir, f_tiff, f_tiff, nullptr, nullptr},
    {"tiff nuevo para anadir", Contenido::kNada, "n.tif", a_anadir, f_tiff, f_tiff, nullptr, nullptr},
    {"jpeg nuevo", Contenido::kNada, "n.jpg", a_escribir, f_jfif, f_jfif, nullptr, nullptr},
    {"jpeg nuevo para anadir", Contenido::kNada, "n.jpg", a_anadir, f_jfif, f_jfif, nullptr, nullptr},
    {"bmp nuevo", Contenido::kNada, "n.bmp", a_escribir, f_bmp, f_bmp, nullptr, nullptr},
    {"contenedor existente reescrito", Contenido::kJpeg, "j.jpg", a_escribir, f_vorn, f_vorn, nullptr, nullptr},
    // Opening messages.
    {"no existe y sin tipo", Contenido::kNada, "n.img", a_leer, f_null, 0, "Abrir()",
     "Se abre un fichero que no existe y no se indica su tipo"},
    {"no existe, sin tipo, para escribir", Contenido::kNada, "n.img", a_escribir, f_null, 0, "Abrir()",
     "Se abre un fichero que no existe y no se indica su tipo"},
    {"vacio y sin tipo", Contenido::kVacio, "v.img", a_leer, f_null, 0, "Abrir()",
     "Se abre un fichero que no existe y no se indica su tipo"},
    {"existe, sin tipo, para escribir", Contenido::kDatos, "a.img", a_escribir, f_null, 0, "Abrir()",
     "Se abre un fichero para escribir pero se desconoce el tipo"},
    {"no existe, para leer", Contenido::kNada, "n.img", a_leer, f_vorn, 0, "Abrir()",
     "Se abre un fichero para lectura que no existe"},
    {"vacio, para leer", Contenido::kVacio, "v.tif", a_leer, f_tiff, 0, "Abrir()",
     "Se abre un fichero para lectura que no existe"},
    {"basura con otro nombre", Contenido::kBasura, "x.dat", a_leer, f_null, 0, "Abrir()",
     "Formato de fichero desconocido"},
    {"jpeg sin nombre jpg", Contenido::kJpeg, "j.jpeg", a_leer, f_null, 0, "Abrir()",
     "Formato de fichero desconocido"},
    {"DATOS_USUARIO sin cero", Contenido::kDatosSinCero, "d.img", a_leer, f_null, 0, "Abrir()",
     "Formato de fichero desconocido"},
    {"un solo byte B", Contenido::kCorto, "c.bmp", a_leer, f_bmp, 0, "Abrir()", "Formato de fichero desconocido"},
    {"bmp nuevo para anadir", Contenido::kNada, "n.bmp", a_anadir, f_bmp, 0, "Abrir()",
     "Formato de fichero desconocido"},
    {"bmp nuevo para leer y anadir", Contenido::kNada, "n.bmp", a_leer_anadir, f_bmp, 0, "Abrir()",
     "Formato de fichero desconocido"},
    {"tipo desconocido", Contenido::kNada, "n.xxx", a_escribir, 7, 0, "Abrir()", "Formato de fichero desconocido"},
    {"bmp existente para anadir", Contenido::kBmp, "b.bmp", a_anadir, f_bmp, 0, "AperturaBMP()",
     "Solo se pueden abrir BMP para escritura o lectura"},
    {"bmp existente para leer y anadir", Contenido::kBmp, "b.bmp", a_leer_anadir, f_null, 0, "AperturaBMP()",
     "Solo se pueden abrir BMP para escritura o lectura"},
    {"tiff para leer y anadir", Contenido::kTiffMM, "t.tif", a_leer_anadir, f_null, 0, "AperturaTIFF()",
     "No se puede abrir un TIF para leer y escribir"},
    {"tiff nuevo para leer y anadir", Contenido::kNada, "t.tif", a_leer_anadir, f_tiff, 0, "AperturaTIFF()",
     "No se puede abrir un TIF para leer y escribir"},
    {"falso tiff II", Contenido::kFalsoII, "f.tif", a_leer, f_null, 0, "AperturaTIFF()",
     "No se puede abrir el fichero TIF"},
    {"falso tiff MM para anadir", Contenido::kFalsoMM, "f.tif", a_anadir, f_null, 0, "AperturaTIFF()",
     "No se puede abrir el fichero TIF"},
    {"contenedor nuevo para leer y anadir", Contenido::kNada, "n.img", a_leer_anadir, f_vorn, 0,
     "AperturaVORNIMG()", "No se puede abrir para el modo especificado"},
    {"jpeg nuevo para leer y anadir", Contenido::kNada, "n.jpg", a_leer_anadir, f_jfif, 0, "AperturaJFIF()",
     "No se puede abrir para el modo especificado"},
    {"contenedor con modo no valido", Contenido::kNada, "n.img", kModoMalo, f_vorn, 0, "AperturaVORNIMG()",
     "Parametro modo apertura no valido"},
    {"tiff con modo no valido", Contenido::kNada, "n.tif", kModoMalo, f_tiff, 0, "AperturaTIFF()",
     "Parametro modo apertura no valido"},
    {"contenedor en carpeta que no existe", Contenido::kNada, "no/existe.img", a_escribir, f_vorn, 0,
     "AperturaVORNIMG()", "No se puede abrir para el modo especificado"},
    {"tiff en carpeta que no existe", Contenido::kNada, "no/existe.tif", a_escribir, f_tiff, 0, "AperturaTIFF()",
     "No se puede abrir el fichero TIF"},
    {"jpeg en carpeta que no existe", Contenido::kNada, "no/existe.jpg", a_escribir, f_jfif, 0, "AperturaJFIF()",
     "No se puede abrir para el modo especificado"},
    {"bmp en carpeta que no existe", Contenido::kNada, "no/existe.bmp", a_escribir, f_bmp, 0, "AperturaBMP()",
     "No se puede abrir para el modo especificado"},
    {"una carpeta", Contenido::kCarpeta, "carpeta.jpg", a_leer, f_null, 0, "Abrir",
     "No se puede abrir para lectura"},
};

}  // namespace apoyo
