// pagina_man: roff of a program's and its subcommands' help, with its exit
// statuses, files, environment and related pages.
#include "pagina_man.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace kesmo {

namespace {

// Text safe in roff: backslashes escaped, no line starting with a control
// character, hyphens of options as minus signs.
std::string Roff(const std::string& texto) {
    std::string r;
    // inicio is true at the start of the text and just after each newline.
    bool inicio = true;
    for (char c : texto) {
        // roff would read a line starting with '.' or '\'' as a request, so a zero-width \& is put
        // before it.
        if (inicio && (c == '.' || c == '\'')) r += "\\&";
        // A backslash becomes \e, which prints a backslash. Every hyphen, not just those of
        // options, becomes \- so it shows as a minus sign.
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

// No-fill mode keeps the help's own line breaks and columns. A newline is added when the text
// lacks one, so .fi starts its own line.
std::string Bloque(const std::string& texto) { return ".nf\n" + Roff(texto) + (texto.ends_with('\n') ? "" : "\n") + ".fi\n"; }

void Lista(std::ostringstream& m, const char* seccion, const std::vector<Entrada>& entradas) {
    // An empty list writes no section heading at all.
    if (entradas.empty()) return;
    m << ".SH " << seccion << "\n";
    // Each entry is a tagged paragraph: the name in bold, and its text indented below it.
    for (const auto& [nombre, que] : entradas) m << ".TP\n.B " << Roff(nombre) << "\n" << Roff(que) << "\n";
}

// Every environment variable read by the libraries, the command and the tools.
const std::vector<Entrada>& Variables() {
    // The table is built once, on the first call, and returned by reference.
    static const std::vector<Entrada> v = {
        {"KESMO_REGISTRO",
         "the registry file of the component libraries (default "
         "$XDG_CONFIG_HOME/kesmo/registro, else ~/.config/kesmo/registro); written by kesmo_registrar"},
        {"KESMOFIRMA_CLAVE",
         "the signing key file (default $XDG_CONFIG_HOME/kesmo/firma.pem, else "
         "~/.config/kesmo/firma.pem); written by kesmo_clave or kesmo clave"},
        {"XDG_CONFIG_HOME",
         "the folder of the registry and the signing key when the variables above are unset "
         "(default ~/.config)"},
        {"HOME", "where ~/.config is"},
        {"KESMO_HILOS", "threads the image filters may use (1: the caller's thread only)"},
        {"KESMO_DURABLE",
         "0 turns off the syncs that make written containers and capture batch files "
         "survive a crash (for tests and throwaway files)"},
        {"KESMO_PAGINAS_GRANDES",
         "0 keeps large image buffers on ordinary memory pages (default: huge pages where the system offers them)"},
        {"TMPDIR", "the folder of temporary files (default /tmp)"},
        {"VORNSCAN_DISPOSITIVO",
         "the scanner's device library that the scanner library loads (default: the "
         "virtual scanner beside it)"},
        {"VORNSCAN_TRAZA", "the scanner library's trace file"},
        {"VORNSCAN_ESCALA_PAUSAS", "a factor on the scanner library's waits (default 1; 0 for none, in tests)"},
        {"VORNSCAN_GUION", "the virtual scanner's script: the feeder's documents and the faults to replay"},
        {"VORNSCAN_LLAMADAS", "the file where the virtual scanner records the calls it receives"},
        {"PATH",
         "searched by the scanner library for a configuration file named without a folder (after the program's folder "
         "and the current one)"},
    };
    return v;
}

std::string Mayusculas(std::string t) {
    // Each char is cast to unsigned char before toupper, because passing toupper a negative value
    // is undefined.
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return t;
}

}  // namespace

Entrada Variable(const std::string& nombre) {
    for (const Entrada& e : Variables())
        if (e.first == nombre) return e;
    // An unknown name is a mistake in the program, not in the user's input, so it throws
    // logic_error.
    throw std::logic_error("unknown environment variable " + nombre);
}

std::vector<Entrada> VariablesDelConjunto() { return Variables(); }

std::string PaginaMan(const CLI::App& app, const std::string& version, const Manual& manual) {
    const std::string nombre = app.get_name();
    const auto subcomandos = app.get_subcommands({});
    std::ostringstream m;
    // The header gives the title in capitals, section 1, an empty date, the version as the source
    // and the manual's name.
    m << ".TH " << Roff(Mayusculas(nombre)) << " 1 \"\" \"" << Roff(version) << "\" \"User Commands\"\n";
    m << ".SH NAME\n" << Roff(nombre) << " \\- " << Roff(app.get_description()) << "\n";
    m << ".SH SYNOPSIS\n.B " << Roff(nombre) << "\n";
    // The subcommand placeholder is shown only when the program has subcommands.
    if (!subcomandos.empty()) m << ".I subcommand\n";
    // \fI switches to italic and \fR back to roman.
    m << "[\\fIoptions\\fR] [\\fIarguments\\fR]\n";
    m << ".SH DESCRIPTION\n" << Bloque(app.help());
    if (!subcomandos.empty()) {
        m << ".SH SUBCOMMANDS\n";
        for (const CLI::App* sub : subcomandos)
            m << ".SS " << Roff(sub->get_name()) << "\n" << Bloque(sub->help(nombre));
    }
    m << ".SH EXIT STATUS\n" << Roff(manual.estado) << "\n";
    Lista(m, "FILES", manual.ficheros);
    Lista(m, "ENVIRONMENT", manual.entorno);
    if (!manual.vease.empty()) {
        m << ".SH SEE ALSO\n";
        for (size_t i = 0; i < manual.vease.size(); ++i) {
            const std::string& v = manual.vease[i];
            // .BR sets the name before the parenthesis in bold and the section in roman.
            // "kesmo_clave(1)" becomes ".BR kesmo_clave (1),", with a comma after every entry but
            // the last.
            const size_t p = v.find('(');
            m << ".BR " << Roff(v.substr(0, p)) << " " << v.substr(p) << (i + 1 < manual.vease.size() ? "," : "")
              << "\n";
        }
    }
    return m.str();
}

int AnalizarHerramienta(CLI::App& app, int argc, char** argv, const std::string& version, const Manual& manual) {
    app.set_version_flag("--version", version);
    bool pagina_man = false;
    // The empty group hides the flag from the help listing.
    app.add_flag("--pagina-man", pagina_man, "Print the manual page (roff)")->group("");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit() prints the help, the version or the error and returns 0 for --help and --version.
        // Any other parse failure becomes status 2.
        return app.exit(e) == 0 ? 0 : 2;
    }
    // -1 tells the caller to carry on with its normal work. 0 means the page was printed to
    // standard output and the program should end.
    if (!pagina_man) return -1;
    std::fputs(PaginaMan(app, version, manual).c_str(), stdout);
    return 0;
}

}  // namespace kesmo
