// SANE_Opciones.h: the options of an open SANE device, by their names.
//
//   BuscarOpcion      the descriptor and number of an option (null when the
//                     device has no option of that name)
//   Ajustable         active and settable by software
//   Textos            the string list of a string option
//   PonerTexto        a string option set to the listed value that equals
//                     the one given (ignoring case), or to the first listed
//                     value that holds one of `contiene` (ignoring case);
//                     the value the device kept, or nothing
//   PonerNumero       an integer or fixed-point option set to the allowed
//                     value nearest to the one given (range clamped and
//                     stepped, list nearest); the value the device kept
//   PonerBooleano     a boolean option; the value the device kept
//   PonerComoTexto    any option from a text ("yes"/"no", a number, a
//                     string): for the free options of the configuration
//   LeerNumero        the value of an integer or fixed-point option
//   DescribirDispositivo  the options that matter for document capture:
//                     sources, modes, depths, resolutions, duplex and the
//                     largest scan area, one "name: values" line each
//   TextoDeEstado     sane_strstatus, never null
//
// Nothing here keeps state; every function works on the handle given and
// only on options that are active and settable (a missing or inactive
// option gives nothing and changes nothing).
#pragma once

#include <sane/sane.h>

#include <optional>
#include <string>
#include <vector>

namespace sane_kesmo {

const SANE_Option_Descriptor* BuscarOpcion(SANE_Handle h, const char* nombre, SANE_Int* numero);
bool Ajustable(const SANE_Option_Descriptor* d);
std::vector<std::string> Textos(const SANE_Option_Descriptor* d);

std::optional<std::string> PonerTexto(SANE_Handle h, const char* nombre, const std::string& valor,
                                      const std::vector<std::string>& contiene = {});
std::optional<double> PonerNumero(SANE_Handle h, const char* nombre, double valor);
std::optional<bool> PonerBooleano(SANE_Handle h, const char* nombre, bool valor);
std::optional<std::string> PonerComoTexto(SANE_Handle h, const char* nombre, const std::string& valor);
std::optional<double> LeerNumero(SANE_Handle h, const char* nombre);

std::vector<std::string> DescribirDispositivo(SANE_Handle h);
std::string TextoDeEstado(SANE_Status s);

}  // namespace sane_kesmo
