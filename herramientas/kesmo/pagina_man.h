// pagina_man.h: the manual page of `kesmo` (roff, section 1), made from the
// same CLI11 definitions and help texts as --help: the program's help, then
// every subcommand's, verbatim. The build writes it with the hidden option
// --pagina-man.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace kesmo {

std::string PaginaMan(const CLI::App& app, const std::string& version);

}  // namespace kesmo
