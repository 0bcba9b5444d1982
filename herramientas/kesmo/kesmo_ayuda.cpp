// kesmo_ayuda: `kesmo help [SUBCOMMAND]`, the help of the program or of one
// subcommand (the same as `kesmo SUBCOMMAND --help`), and the suggestion for
// a misspelt subcommand (the closest name by edit distance).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "subcomandos.h"

namespace kesmo {
namespace {

// Levenshtein distance between two names.
size_t Distancia(const std::string& a, const std::string& b) {
    std::vector<size_t> fila(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) fila[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = fila[0];
        fila[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t arriba = fila[j];
            fila[j] = std::min({fila[j] + 1, fila[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = arriba;
        }
    }
    return fila[b.size()];
}

}  // namespace

std::string Sugerencia(const CLI::App& app, const std::string& nombre) {
    std::string mejor;
    size_t menor = std::string::npos;
    for (const CLI::App* sub : app.get_subcommands({})) {
        const std::string& n = sub->get_name();
        const size_t d = n.rfind(nombre, 0) == 0 && !nombre.empty() ? 0 : Distancia(nombre, n);
        if (d < menor) {
            menor = d;
            mejor = n;
        }
    }
    // Close enough to be a slip: a third of the name, at least 2 edits.
    return menor <= std::max<size_t>(2, nombre.size() / 3) ? mejor : "";
}

}  // namespace kesmo

void RegistrarAyuda(CLI::App& app) {
    auto nombre = std::make_shared<std::string>();
    CLI::App* sub = app.add_subcommand("help", "The help of kesmo, or of one subcommand (as kesmo SUBCOMMAND --help)");
    sub->add_option("SUBCOMANDO", *nombre, "The subcommand");
    CLI::App* raiz = &app;
    sub->callback([raiz, nombre] {
        if (nombre->empty()) {
            // App::help() would follow the subcommand parsed (help itself).
            std::fputs(raiz->get_formatter()->make_help(raiz, "kesmo", CLI::AppFormatMode::Normal).c_str(), stdout);
            return;
        }
        for (const CLI::App* s : raiz->get_subcommands({}))
            if (s->get_name() == *nombre) {
                std::fputs(s->help("kesmo").c_str(), stdout);
                return;
            }
        const std::string parecido = kesmo::Sugerencia(*raiz, *nombre);
        throw CLI::ValidationError("SUBCOMANDO", "no subcommand '" + *nombre + "'" +
                                                     (parecido.empty() ? "" : "; did you mean '" + parecido + "'?"));
    });
}
