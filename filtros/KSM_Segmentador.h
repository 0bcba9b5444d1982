// KSM_Segmentador: base of the segmenters, which find rectangles of content
// in an image. A segmenter owns an ordered list of filters (`filtros`),
// written into its description and deleted with it.
//
// Offers:
//   Segmentar(imagen, rectangulos, region)   fills the list, returns the
//                                           number found; the base finds none
//   SegmentarEnImagenes(imagen, imagenes, region)
//   SegmentarEnImagenes(imagen, rectangulos, imagenes, region)
//                      Segmentar, then one region copy per rectangle found
//                      (1-, 8- or 24-bit as the image), appended in order;
//                      a non-empty rectangle is first moved back by the
//                      image's placement origin (page to image coordinates)
//   Configuracion()    empty in the base
//   DescripcionXML()   "<SEGMENTADOR Nombre = "...">\n", then, when there
//                      are filters, "<FILTROS>\n" + each filter's
//                      description indented + "</FILTROS>\n", then
//                      "<CONFIGURACION>\n" + Configuracion() indented +
//                      "</CONFIGURACION>\n</SEGMENTADOR>\n"
//   AnadirFiltro       appends a filter to the owned list
//
// Region copies outside the image, or of an empty rectangle, raise in the
// image model.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KSM_Filtro.h"
#include "KSM_Imagen.h"
#include "KSM_Rect.h"

class KSM_Segmentador {
public:
    KSM_Segmentador();
    virtual ~KSM_Segmentador();
    KSM_Segmentador(const KSM_Segmentador&) = delete;
    KSM_Segmentador& operator=(const KSM_Segmentador&) = delete;
    KSM_Segmentador(KSM_Segmentador&&) = default;
    KSM_Segmentador& operator=(KSM_Segmentador&&) = default;

    // Virtual operations, in their fixed order.
    virtual std::string Configuracion() const;
    virtual std::string DescripcionXML() const;
    virtual int Segmentar(const KSM_Imagen* imagen, std::vector<KSM_Rect>& rectangulos,
                          const KSM_Rect* region);
    virtual int SegmentarEnImagenes(const KSM_Imagen* imagen,
                                    std::vector<std::unique_ptr<KSM_Imagen>>& imagenes,
                                    const KSM_Rect* region);
    virtual int SegmentarEnImagenes(const KSM_Imagen* imagen, std::vector<KSM_Rect>& rectangulos,
                                    std::vector<std::unique_ptr<KSM_Imagen>>& imagenes,
                                    const KSM_Rect* region);

    void AnadirFiltro(std::unique_ptr<KSM_Filtro> filtro);

    KSM_Rect zona;
    std::vector<std::unique_ptr<KSM_Filtro>> filtros;
    std::string nombre;

protected:
    explicit KSM_Segmentador(std::string nombre_segmentador);
};
