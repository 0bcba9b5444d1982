// KSM_Filtro: base of the filters that change a 1-, 8- or 24-bit image in
// place inside a working rectangle (`zona`).
//
// Offers:
//   Aplicar(imagen, region)  sets `zona` to the region clipped to the image
//                            (the whole image when region is null); every
//                            subclass calls it first, then works in `zona`
//   Configuracion()          the body of the CONFIGURACION element
//   DescripcionXML()         "<FILTRO Nombre = "...">\n<CONFIGURACION>\n"
//                            + Configuracion() + "</CONFIGURACION>\n</FILTRO>"
//   Parametro, FormatoEntero, FormatoReal, FormatoBooleano, FormatoMascara:
//   the parameter lines and value texts of descriptions, locale-independent.
//
// A subclass passes its name to the protected constructor and builds its
// Configuracion() as KSM_Filtro::Configuracion() followed by one
// Parametro(elemento, valor) line per parameter.
//
// Errors (KSM_Excepcion, object `nombre`, method "Aplicar"): a null image
// ("La imagen esta a Null") or an image without pixel buffer ("Imagen sin
// bitmap").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "KSM_Imagen.h"
#include "KSM_Rect.h"

// A structuring mask: rows of columns (mascara[fila][columna]).
using KSM_Mascara = std::vector<std::vector<int>>;

class KSM_Filtro {
public:
    KSM_Filtro();
    virtual ~KSM_Filtro();
    KSM_Filtro(const KSM_Filtro&) = default;
    KSM_Filtro& operator=(const KSM_Filtro&) = default;

    // Virtual operations, in their fixed order.
    virtual void Aplicar(KSM_Imagen* imagen, KSM_Rect* region);
    virtual std::string Configuracion() const;
    virtual std::string DescripcionXML() const;

    // "<" + elemento + " Valor = \"" + valor + "\"/>\n"
    static std::string Parametro(std::string_view elemento, std::string_view valor);
    // "%d"
    static std::string FormatoEntero(long long valor);
    // "%4.2f" (always with a '.' whatever the locale)
    static std::string FormatoReal(double valor);
    // "SI" / "NO"
    static std::string FormatoBooleano(bool valor);
    // rows "," columns, then "," and every element column by column
    // (all rows of column 0, then column 1, ...); a short row reads as 0.
    static std::string FormatoMascara(const KSM_Mascara& mascara);

    KSM_Rect zona;
    std::string nombre;

protected:
    explicit KSM_Filtro(std::string nombre_filtro);
};
