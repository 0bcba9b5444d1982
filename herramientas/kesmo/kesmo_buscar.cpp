// kesmo_buscar: `kesmo buscar --indice INDICE.sqlite`, documents of an
// archive index (written by `python3 -m kesmo.archivo indexar`, schema in
// python/kesmo/indice.py) by code line, serial, amount and date.
//
// Each hit is one line: container, document number, offset and code line,
// separated by tabs (control bytes of the code line as \xNN), in container
// and document order; with -o the document's images are exported too, as
// `kesmo exportar` names them. The index is opened read-only and every
// criterion is a bound parameter of one fixed statement. Exit status 1
// when nothing matches.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "VORNTIFF.h"
#include "comun.h"
#include "contenedor.h"

namespace kesmo {
namespace {

// Each text field holds an option as typed. An empty string means the criterion was not given, so
// its parameter stays NULL. formato starts as "separado".
struct Opciones {
    std::string indice;
    std::string linea, serie, importe, importe_min, importe_max, desde, hasta;
    std::string carpeta;
    std::string formato = "separado";
};

// "1.234,56" -> 123456, "12.50" -> 1250, "12" -> 1200 (as the index stores
// amounts); nothing when the text is not an amount.
std::optional<long long> Centimos(std::string t) {
    // Spaces are dropped first, so "1 234,56" is read as "1234,56".
    std::string s;
    for (char c : t)
        if (c != ' ') s += c;
    // When there is a comma, it is the decimal mark: dots are dropped and the comma becomes a dot,
    // so "1.234,56" becomes "1234.56".
    if (s.find(',') != std::string::npos) {
        std::string r;
        for (char c : s)
            if (c != '.') r += c == ',' ? '.' : c;
        s = r;
    } else if (std::regex_match(s, std::regex(R"(\d{1,3}(\.\d{3})+)")) || std::count(s.begin(), s.end(), '.') > 1) {
        std::string r;
        for (char c : s)
            if (c != '.') r += c;
        s = r;
    }
    std::smatch m;
    // Group 1 is the sign, group 2 the whole units and group 3 at most two decimals. A third
    // decimal makes the match fail, so "12.505" is not an amount.
    if (!std::regex_match(s, m, std::regex(R"((-?)(\d+)(?:\.(\d{1,2}))?)"))) return std::nullopt;
    // Whole parts are limited to 15 digits, so stoll and the multiplication by 100 stay well
    // inside long long (at most about 10^17).
    if (m[2].length() > 15) return std::nullopt;
    // The decimals are padded and cut to two digits. "12.5" gives "500", so 1200 + 50 = 1250; with
    // no decimals, "" gives "00", so 0 is added.
    std::string dec = m[3].str() + "00";
    const long long v = std::stoll(m[2].str()) * 100 + std::stoll(dec.substr(0, 2));
    // The sign is applied last, so "-0.50" gives -50.
    return m[1].length() ? -v : v;
}

// "31/12/2025", "2025-12-31" or "31122025" -> "2025-12-31".
std::optional<std::string> Fecha(const std::string& t) {
    std::smatch m;
    auto iso = [](const std::string& a, const std::string& me, const std::string& d) -> std::optional<std::string> {
        // Only the month and day ranges are checked, so "31/02/2025" is accepted as "2025-02-31".
        const int mes = std::stoi(me), dia = std::stoi(d);
        if (mes < 1 || mes > 12 || dia < 1 || dia > 31) return std::nullopt;
        // The matched digits are kept as text, leading zeros included. Dates therefore stay
        // zero-padded ISO strings, and the statement compares them against d.fecha as text.
        return a + "-" + me + "-" + d;
    };
    if (std::regex_match(t, m, std::regex(R"((\d{4})-(\d{2})-(\d{2}))"))) return iso(m[1], m[2], m[3]);
    // The separators may be mixed, so "31-12-2025" and "31/12-2025" are also accepted.
    if (std::regex_match(t, m, std::regex(R"((\d{2})[/-](\d{2})[/-](\d{4}))"))) return iso(m[3], m[2], m[1]);
    if (std::regex_match(t, m, std::regex(R"((\d{2})(\d{2})(\d{4}))"))) return iso(m[3], m[2], m[1]);
    return std::nullopt;
}

// These deleters let the unique_ptr holders close the database and finalize the statement on every
// exit, including a thrown Fallo.
struct CerrarBase {
    void operator()(sqlite3* b) const { sqlite3_close(b); }
};
struct Finalizar {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// One fixed statement: a criterion not given is a NULL parameter, which
// leaves its condition true.
constexpr const char* kConsulta =
    "SELECT c.ruta, d.numero, d.desplazamiento, d.linea FROM documentos d "
    "JOIN contenedores c ON c.id = d.contenedor WHERE "
    "(?1 IS NULL OR instr(d.linea, ?1) > 0) AND (?2 IS NULL OR d.serie = ?2) AND "
    "(?3 IS NULL OR d.importe = ?3) AND (?4 IS NULL OR d.importe >= ?4) AND (?5 IS NULL OR d.importe <= ?5) AND "
    "(?6 IS NULL OR d.fecha >= ?6) AND (?7 IS NULL OR d.fecha <= ?7) "
    "ORDER BY c.ruta, d.numero";

void Ejecutar(const Opciones& o) {
    ExigirLegible(o.indice);
    sqlite3* b = nullptr;
    // The index is opened read-only. A missing file therefore fails here rather than being
    // created.
    const int r = sqlite3_open_v2(o.indice.c_str(), &b, SQLITE_OPEN_READONLY, nullptr);
    // The handle is owned before r is checked, because SQLite can return a handle even when the
    // open fails. That handle must still be closed, and its error message is read first.
    std::unique_ptr<sqlite3, CerrarBase> base(b);
    if (r != SQLITE_OK) throw Fallo(o.indice, b ? sqlite3_errmsg(b) : "cannot be opened");
    sqlite3_stmt* s = nullptr;
    // Preparing fails when the index lacks the tables or columns the statement names, hence the
    // message.
    if (sqlite3_prepare_v2(b, kConsulta, -1, &s, nullptr) != SQLITE_OK)
        throw Fallo(o.indice, std::string("not an index of kesmo.archivo: ") + sqlite3_errmsg(b));
    std::unique_ptr<sqlite3_stmt, Finalizar> consulta(s);
    auto texto = [&](int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the text may be a temporary, such as
        // the date string fecha builds.
        if (!v.empty()) sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    };
    auto importe = [&](int i, const std::string& v, const char* opcion) {
        if (v.empty()) return;
        // Amounts are bound as integer cents, the unit the index stores. Text that cannot be read
        // as an amount stops the search, naming its option.
        const auto c = Centimos(v);
        if (!c) throw Fallo(std::string(opcion) + ": not an amount: " + v);
        sqlite3_bind_int64(s, i, *c);
    };
    auto fecha = [&](int i, const std::string& v, const char* opcion) {
        if (v.empty()) return;
        const auto f = Fecha(v);
        if (!f) throw Fallo(std::string(opcion) + ": not a date (YYYY-MM-DD or DD/MM/YYYY): " + v);
        texto(i, *f);
    };
    texto(1, o.linea);
    texto(2, o.serie);
    importe(3, o.importe, "--importe");
    importe(4, o.importe_min, "--importe-min");
    importe(5, o.importe_max, "--importe-max");
    fecha(6, o.desde, "--desde");
    fecha(7, o.hasta, "--hasta");

    // The folder is created and the VORNTIFF library initialised only when exporting.
    // Finalizar_VORNTIFF after the loop is guarded by the same condition.
    if (!o.carpeta.empty()) {
        std::error_code e;
        std::filesystem::create_directories(o.carpeta, e);
        if (!std::filesystem::is_directory(o.carpeta)) throw Fallo(o.carpeta, "cannot create the output folder");
        Inicializar_VORNTIFF();
    }
    long aciertos = 0;
    int paso;
    // Rows arrive sorted by container path, then document number, as the ORDER BY asks.
    while ((paso = sqlite3_step(s)) == SQLITE_ROW) {
        auto columna = [&](int i) {
            const unsigned char* t = sqlite3_column_text(s, i);
            // A NULL column becomes an empty string. The length comes from sqlite3_column_bytes,
            // so the whole stored text is kept.
            return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(s, i))) : std::string();
        };
        Documento d;
        const std::string contenedor = columna(0);
        d.numero = static_cast<long>(sqlite3_column_int64(s, 1));
        d.offset = static_cast<long>(sqlite3_column_int64(s, 2));
        std::printf("%s\t%ld\t%ld\t%s\n", Legible(contenedor).c_str(), d.numero, d.offset, Legible(columna(3)).c_str());
        ++aciertos;
        if (o.carpeta.empty()) continue;
        char numero[16];
        // The number is padded to four digits. Document 7 of "lote.img" exported to "disputa" gets
        // the base "disputa/lote_0007".
        std::snprintf(numero, sizeof numero, "_%04ld", d.numero);
        const std::string base =
            (std::filesystem::path(o.carpeta) / (std::filesystem::path(contenedor).stem().string() + numero)).string();
        try {
            ExportarDocumento(contenedor, d, base, o.formato);
        } catch (const Fallo& f) {
            Avisar(f);
        }
    }
    if (!o.carpeta.empty()) Finalizar_VORNTIFF();
    // Any step result other than SQLITE_ROW ends the loop. Anything but SQLITE_DONE is a database
    // error, reported after the export library is finalized.
    if (paso != SQLITE_DONE) throw Fallo(o.indice, sqlite3_errmsg(b));
    // A search with no hit is reported as a failure, which gives the exit status 1 described in
    // the footer.
    if (aciertos == 0) throw Fallo("no document matches");
}

}  // namespace
}  // namespace kesmo

void RegistrarBuscar(CLI::App& app) {
    // The options live in a shared_ptr captured by the callback, so they outlive this function
    // until parsing runs the callback.
    auto o = std::make_shared<kesmo::Opciones>();
    CLI::App* sub = app.add_subcommand(
        "buscar", "Documents of an archive index (python3 -m kesmo.archivo indexar) by code line, serial, amount or "
                  "date: container, document, offset and code line separated by tabs.");
    sub->add_option("--indice", o->indice, "The SQLite index")->required()->type_name("INDICE.sqlite");
    sub->add_option("--linea", o->linea, "Part of the code line");
    sub->add_option("--serie", o->serie, "Serial number");
    sub->add_option("--importe", o->importe, "Amount (12,50 or 12.50)");
    sub->add_option("--importe-min", o->importe_min, "Least amount");
    sub->add_option("--importe-max", o->importe_max, "Greatest amount");
    sub->add_option("--desde", o->desde, "First date (YYYY-MM-DD or DD/MM/YYYY)");
    sub->add_option("--hasta", o->hasta, "Last date");
    sub->add_option("-o,--salida", o->carpeta, "Export the images of every hit to this folder")->type_name("CARPETA");
    sub->add_option("-f,--formato", o->formato, "Export format, as kesmo exportar")
        ->check(CLI::IsMember({"tiff", "separado", "jpeg"}))
        ->capture_default_str();
    sub->footer(
        "Examples:\n"
        "  kesmo buscar --indice archivo.sqlite --linea 0100123456\n"
        "  kesmo buscar --indice archivo.sqlite --importe 1250,00 --desde 2024-01-01 --hasta 2024-03-31 -o disputa\n"
        "Exit status 1 when no document matches.");
    sub->callback([o] { kesmo::Ejecutar(*o); });
}
