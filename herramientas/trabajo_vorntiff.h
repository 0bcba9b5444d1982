// trabajo_vorntiff: the main job's export of one stored document through the
// conversion library (libVORNTIFF.so), as a host of that library does.
#pragma once

#include <string>

// Exports the first document of `contenedor` into TIFF/JPEG files in the
// folder `carpeta` (created when missing) and prints the files made.
// Returns the number of failures (0 or 1).
int ExportarConVorntiff(const std::string& contenedor, const std::string& carpeta);
