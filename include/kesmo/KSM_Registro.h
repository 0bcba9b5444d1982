// KSM_Registro.h: the registry of component classes, a plain text file.
//
// Where: $KESMO_REGISTRO, else $XDG_CONFIG_HOME/kesmo/registro, else
// ~/.config/kesmo/registro. Layout, one section per entry:
//
//   [ProgID KESMO_Imagen.KSM_Imagen_COM]
//   CLSID={...}
//   [CLSID {...}]
//   Descripcion=KSM_Imagen_COM Object
//   ProgID=KESMO_Imagen.KSM_Imagen_COM
//   InprocServer32=/ruta/libKESMO_Imagen.so
//   ThreadingModel=Apartment
//   TypeLib={...}
//   Version=1.0
//   [TypeLib {...}]
//   Version=1.0
//   Ayuda=KESMO_Imagen Librería
//   Biblioteca=/ruta/libKESMO_Imagen.so
//
// Reading never fails on damaged text: lines and sections that cannot be
// understood are skipped. Writing is atomic (temporary file, then rename)
// and read-modify-write cycles hold a lock file ("<registro>.lock") so that
// concurrent processes do not lose each other's entries. ProgIDs are looked
// up without regard to ASCII case.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "KSM_TiposCOM.h"

struct KSM_EntradaClase {
    CLSID clsid = GUID_NULL;
    std::string descripcion;
    std::string progid;
    std::string biblioteca;    // in-process server: path of the shared library
    std::string modelo_hilos;  // "Apartment"
    GUID typelib = GUID_NULL;
    std::string version;       // of the type library, "mayor.menor"
};

struct KSM_EntradaTypeLib {
    GUID libid = GUID_NULL;
    std::string version;
    std::string ayuda;
    std::string biblioteca;
};

struct KSM_PLATAFORMA_API KSM_MenorSinMayusculas {
    bool operator()(std::string_view a, std::string_view b) const;
};

class KSM_PLATAFORMA_API KSM_Registro {
public:
    // Files larger than this are refused as damaged.
    static constexpr size_t kTamanoMaximo = 8u << 20;

    // Path of the registry file from the environment; empty when no home can be found.
    static std::string Ruta();

    static KSM_Registro Analizar(std::string_view texto);
    std::string Serializar() const;

    // A missing file reads as an empty registry (S_OK); REGDB_E_READREGDB
    // when the file exists but cannot be read or is too large.
    static HRESULT Leer(const std::string& ruta, KSM_Registro& registro);
    // Atomic replacement of the file, creating its folder; REGDB_E_WRITEREGDB on failure.
    HRESULT Escribir(const std::string& ruta) const;
    // Locked read, change, write. The file is left alone when it cannot be read.
    static HRESULT Modificar(const std::string& ruta, const std::function<void(KSM_Registro&)>& cambio);

    const KSM_EntradaClase* BuscarClase(const CLSID& clsid) const;
    // The class a ProgID names, or null when the ProgID or its class is missing.
    const KSM_EntradaClase* BuscarProgId(std::string_view progid) const;

    // Adds or replaces a class and its ProgID mapping (a ProgID that pointed
    // to this class before is removed).
    void PonerClase(const KSM_EntradaClase& clase);
    // Removes the class and every ProgID mapped to it.
    void QuitarClase(const CLSID& clsid);

    // A text fit for one value line: no line breaks, no 0 bytes.
    static bool ValorValido(std::string_view valor);
    // A ProgID: 1 to 255 printable ASCII characters without spaces, '[', ']' or '='.
    static bool ProgIdValido(std::string_view progid);

    std::map<std::string, CLSID, KSM_MenorSinMayusculas> progids;
    std::map<CLSID, KSM_EntradaClase> clases;
    std::map<GUID, KSM_EntradaTypeLib> typelibs;
};
