// VS_Estado.h: the process-wide settings and configuration values of the
// scanner library, alive from load to unload.
//
//   Ajustes()        the settings the host sets and queries
//   Configuracion()  the values read from the configuration file and from
//                    the conditioning file
//   CopiarTexto      stores a host text cut to a limit (null: empty)
//   DevolverTexto    copies a text into a host out buffer of 256 bytes
#pragma once

#include <cstdint>
#include <string>

namespace vornscan {

struct AjustesHost {
    std::string fichero_configuracion = "VornScan.ini";
    std::string dir_img;
    std::string dir_datos;
    std::string ruta_simulacion = "./";
    std::string cadena_endoso;
    std::string cadena_marcaje;
    std::string identificador_doc;
    short sellar_doc = 0;
    short endosar_doc = 0;
    short marcar_doc = 0;
    short cajetin = 0;
    short digitalizacion_gris = 0;
    short modo_alimentacion = 0;
    short modo_aplicado = 0;  // feed mode of the last configuration step
    short alimentacion_multiple = 0;
    uint8_t proceso = 2;
};

struct ValoresConfiguracion {
    // Section GENERAL.
    short veces_espera = 30;
    short intervalo_espera = 100;
    short intervalo_timer = 1000;
    short modo_simulacion = 0;
    short trazas = 0;
    // Sections MICR, IMAGEN, PRINTER: 0 until a first successful read.
    short fuente = 0;
    short espacios = 0;
    short formato = 0;
    short resolucion = 0;
    short calidad = 0;
    short threshold = 0;
    short printer_enable = 0;
    short printer_position = 0;
    std::string printer_image_path;
    // Cstconfi.ini.
    short acondicionar_imagenes = 0;
};

AjustesHost& Ajustes();
ValoresConfiguracion& Configuracion();

inline bool ConTrazas() { return Configuracion().trazas > 0; }
inline bool Simulacion() { return Configuracion().modo_simulacion != 0; }

// Length limits of the texts kept.
constexpr size_t kLimiteRuta = 255;
constexpr size_t kLimiteCarpeta = 254;
constexpr size_t kLimiteCadena = 99;
constexpr size_t kLimiteIdentificador = 31;
constexpr size_t kLongitudTextoHost = 256;

void CopiarTexto(std::string& destino, const char* texto, size_t limite);
void DevolverTexto(const std::string& texto, char* destino);
// A folder text with "/" appended when not empty and not ending in one.
void CopiarCarpeta(std::string& destino, const char* texto);

}  // namespace vornscan
