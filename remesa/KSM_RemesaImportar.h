// KSM_RemesaImportar: a cash letter's items into a container, its images to files.
//
// Offers:
//   Importar(fichero, contenedor, aviso) -> items stored
//       each item one document: the front and the rear decoded and stored in
//       Group 4, user data "CMC7" (the code line rebuilt from record 25 in the
//       stored notation; with its amount field when the 26's user field is
//       'M', as this library writes it for amounts read from the line),
//       "IMPORTE" (the amount in cents) and "SECUENCIA" (the item sequence
//       number). The file is checked as it is read (KSM_RemesaComprobar); the
//       documents go to a copy of the container (a new one when it is
//       missing) that replaces it only when the whole file read without an
//       error-level finding, so a bad file leaves the container as it was.
//       Raises std::runtime_error naming the first error and their count.
//   Extraer(fichero, carpeta, aviso) -> images written
//       each image's bytes, as the file holds them, to
//       carpeta/<name>_<item>_anverso.tif, _reverso.tif (further views
//       _vistaN.tif); never overwrites a file (that image is reported to
//       `aviso` and skipped).
#pragma once

#include <functional>
#include <string>

namespace remesa {

long Importar(const std::string& fichero, const std::string& contenedor,
              const std::function<void(const std::string&)>& aviso);
long Extraer(const std::string& fichero, const std::string& carpeta,
             const std::function<void(const std::string&)>& aviso);

}  // namespace remesa
