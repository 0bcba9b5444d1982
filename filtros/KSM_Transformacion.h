// KSM_Transformacion: base of the transformations, which read an image and
// return a new one owned by the caller; the source is not changed.
//
// Offers:
//   Aplicar(imagen)    abstract; the new image
//   Configuracion()    empty in the base; a subclass returns
//                      Envolver(Parametro(...) + Parametro(...) ...)
//   DescripcionXML()   "<TRANSFORMACION Nombre = "...">\n"
//                      + Indentar(Configuracion()) + "</TRANSFORMACION>"
//   CopiarOrigen       gives a result the source's placement origin
//   Parametro          "<E Valor =v/>\n" (no quotes, no space before v)
//   Envolver           "<CONFIGURACION>\n" + lineas + "</CONFIGURACION>\n"
//   Indentar           two spaces before the first line and after every
//                      line break except a final one ("" stays "")
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "KSM_Imagen.h"

class KSM_Transformacion {
public:
    KSM_Transformacion();
    virtual ~KSM_Transformacion();
    KSM_Transformacion(const KSM_Transformacion&) = default;
    KSM_Transformacion& operator=(const KSM_Transformacion&) = default;

    // Virtual operations, in their fixed order.
    virtual std::string Configuracion() const;
    virtual std::string DescripcionXML() const;
    virtual std::unique_ptr<KSM_Imagen> Aplicar(const KSM_Imagen* imagen) = 0;

    // resultado.origen = fuente.origen
    void CopiarOrigen(const KSM_Imagen& fuente, KSM_Imagen& resultado) const;

    static std::string Parametro(std::string_view elemento, std::string_view valor);
    static std::string Envolver(std::string_view lineas);
    static std::string Indentar(std::string_view texto);

    std::string nombre;

protected:
    explicit KSM_Transformacion(std::string nombre_transformacion);
};
