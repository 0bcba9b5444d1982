// VS_Configuracion.h: the configuration file ("VornScan.ini" by default)
// and the conditioning file "./Cstconfi.ini", read with libinih.
//
//   BuscarConfiguracion   where the configuration file is: a name holding a
//                         "/" is taken as it is; any other is searched in the
//                         host program's folder, the current folder, then the
//                         folders of PATH. Empty when not found.
//   LeerGeneral           section GENERAL into the configuration values;
//                         false (and the not-found defaults) when the file is
//                         not found
//   LeerSecciones         sections MICR, IMAGEN, PRINTER; false, nothing
//                         changed, when the file is not found
//   LeerAcondicionado     "AcondicionarImagenes" of ./Cstconfi.ini (0 when
//                         the file or the key is missing)
//   ValorCorto            the decimal-prefix rule: a text of at most 99
//                         characters to a short (leading blanks, one sign,
//                         digits up to the first other character; none: 0)
#pragma once

#include <optional>
#include <string>

namespace vornscan {

std::string BuscarConfiguracion(const std::string& nombre);
bool LeerGeneral();
bool LeerSecciones();
void LeerAcondicionado();
short ValorCorto(const std::string& texto);

}  // namespace vornscan
