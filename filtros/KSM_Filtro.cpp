// KSM_Filtro: working rectangle and description format of the filters.
#include "KSM_Filtro.h"

#include <charconv>
#include <cstdio>
#include <utility>

// A filter built without a name reports "FILTRO_GENERICO" in its errors and descriptions.
KSM_Filtro::KSM_Filtro() : nombre("FILTRO_GENERICO") {}

KSM_Filtro::KSM_Filtro(std::string nombre_filtro) : nombre(std::move(nombre_filtro)) {}

KSM_Filtro::~KSM_Filtro() = default;

void KSM_Filtro::Aplicar(KSM_Imagen* imagen, KSM_Rect* region) {
    if (imagen == nullptr) throw KSM_Excepcion(nombre, "Aplicar", "La imagen esta a Null");
    // A missing header is treated the same as a missing pixel buffer.
    if (!imagen->TieneBitmap() || imagen->cabecera == nullptr)
        throw KSM_Excepcion(nombre, "Aplicar", "Imagen sin bitmap");
    const int ancho = imagen->Ancho();
    const int alto = imagen->Alto();
    if (ancho <= 0 || alto <= 0) {
        zona = KSM_Rect();  // nothing to work on
        return;
    }
    const KSM_Rect todo(0, 0, ancho - 1, alto - 1);
    // Coordinates are inclusive. For a 100 x 50 image, the region (90, 40)-(120, 60) becomes (90,
    // 40)-(99, 49).
    zona = region == nullptr ? todo : KSM_Rect::Interseccion(*region, todo);
}

std::string KSM_Filtro::Configuracion() const { return std::string(); }

std::string KSM_Filtro::DescripcionXML() const {
    std::string s = "<FILTRO";
    s += " Nombre = ";
    s += "\"" + nombre + "\"";
    s += ">\n";
    s += "<CONFIGURACION>\n";
    s += Configuracion();
    s += "</CONFIGURACION>\n";
    s += "</FILTRO>";
    return s;
}

std::string KSM_Filtro::Parametro(std::string_view elemento, std::string_view valor) {
    std::string s = "<";
    s += elemento;
    s += " Valor = \"";
    s += valor;
    s += "\"/>\n";
    return s;
}

std::string KSM_Filtro::FormatoEntero(long long valor) { return std::to_string(valor); }

std::string KSM_Filtro::FormatoReal(double valor) {
    char buf[400];
    // to_chars with fixed precision 2 ignores the locale: 0.5 gives "0.50" and 1234.5 gives
    // "1234.50". A failed conversion leaves the text empty, which the padding below turns into
    // four spaces.
    auto r = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::fixed, 2);
    std::string s(buf, r.ec == std::errc() ? r.ptr : buf);
    if (s.size() < 4) s.insert(0, 4 - s.size(), ' ');  // field width 4
    return s;
}

std::string KSM_Filtro::FormatoBooleano(bool valor) { return valor ? "SI" : "NO"; }

// Columns are counted from row 0, so elements past that length in longer rows are dropped. {{1, 2,
// 3}, {4, 5, 6}} gives "2,3,1,4,2,5,3,6", and an empty mask gives "0,0".
std::string KSM_Filtro::FormatoMascara(const KSM_Mascara& mascara) {
    const size_t filas = mascara.size();
    const size_t columnas = filas == 0 ? 0 : mascara[0].size();
    std::string s = std::to_string(filas) + "," + std::to_string(columnas);
    for (size_t c = 0; c < columnas; ++c)
        for (size_t f = 0; f < filas; ++f)
            s += "," + std::to_string(c < mascara[f].size() ? mascara[f][c] : 0);
    return s;
}
