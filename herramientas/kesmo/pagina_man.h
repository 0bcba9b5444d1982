// pagina_man.h: the manual pages of `kesmo` and of the installed tools
// (kesmo_clave, kesmo_registrar): roff, section 1, made from the same CLI11
// definitions and help texts as --help (the program's help, then every
// subcommand's, verbatim), with the sections help does not hold: EXIT
// STATUS, FILES, ENVIRONMENT and SEE ALSO. The build writes each page with
// the program's hidden option --pagina-man.
//
// Offers:
//   Manual               what a page adds to the help: its exit statuses,
//                        the files it reads or writes, its environment
//                        variables and the pages it refers to
//   Variable(nombre)     the meaning of one environment variable the suite
//                        reads (the one list of them all)
//   VariablesDelConjunto()  every environment variable the suite reads
//   PaginaMan(app, version, manual)  the page
//   AnalizarHerramienta(app, argc, argv, version, manual)
//                        a tool's command line with --version and the hidden
//                        --pagina-man: -1 to go on, else the exit status
//                        (0 after help, version or the page; 2 usage error)
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

namespace kesmo {

using Entrada = std::pair<std::string, std::string>;  // name, meaning

struct Manual {
    std::string estado;  // EXIT STATUS
    std::vector<Entrada> ficheros;
    std::vector<Entrada> entorno;
    std::vector<std::string> vease;  // "kesmo_clave(1)", ...
};

Entrada Variable(const std::string& nombre);
std::vector<Entrada> VariablesDelConjunto();
std::string PaginaMan(const CLI::App& app, const std::string& version, const Manual& manual);
int AnalizarHerramienta(CLI::App& app, int argc, char** argv, const std::string& version, const Manual& manual);

}  // namespace kesmo
