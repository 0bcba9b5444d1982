// pagina_man: roff of the program's and its subcommands' help.
#include "pagina_man.h"

#include <sstream>

namespace kesmo {

namespace {

// Text safe in roff: backslashes escaped, no line starting with a control
// character, hyphens of options as minus signs.
std::string Roff(const std::string& texto) {
    std::string r;
    bool inicio = true;
    for (char c : texto) {
        if (inicio && (c == '.' || c == '\'')) r += "\\&";
        if (c == '\\')
            r += "\\e";
        else if (c == '-')
            r += "\\-";
        else
            r += c;
        inicio = c == '\n';
    }
    return r;
}

std::string Bloque(const std::string& texto) { return ".nf\n" + Roff(texto) + (texto.ends_with('\n') ? "" : "\n") + ".fi\n"; }

}  // namespace

std::string PaginaMan(const CLI::App& app, const std::string& version) {
    std::ostringstream m;
    m << ".TH KESMO 1 \"\" \"" << Roff(version) << "\" \"User Commands\"\n";
    m << ".SH NAME\nkesmo \\- " << Roff(app.get_description()) << "\n";
    m << ".SH SYNOPSIS\n.B kesmo\n.I subcommand\n[\\fIoptions\\fR] [\\fIarguments\\fR]\n";
    m << ".SH DESCRIPTION\n" << Bloque(app.help());
    m << ".SH SUBCOMMANDS\n";
    for (const CLI::App* sub : app.get_subcommands({})) {
        m << ".SS " << Roff(sub->get_name()) << "\n" << Bloque(sub->help("kesmo"));
    }
    m << ".SH EXIT STATUS\n0 when everything asked was done; 1 when anything failed (one line on standard error "
         "per failure, naming the file and the reason); 2 for a usage error.\n";
    m << ".SH ENVIRONMENT\n.TP\n.B KESMOFIRMA_CLAVE\nthe signing key file\n.TP\n.B KESMO_REGISTRO\nthe registry "
         "file of the component libraries\n.TP\n.B VORNSCAN_DISPOSITIVO\nthe scanner's device library (default: "
         "the virtual scanner)\n";
    return m.str();
}

}  // namespace kesmo
