// KSM_Segmentador: owned filter list, description format and the
// segmentation into region copies.
#include "KSM_Segmentador.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "KSM_Transformacion.h"

// A segmenter made without a name is called "Generico".
KSM_Segmentador::KSM_Segmentador() : nombre("Generico") {}

KSM_Segmentador::KSM_Segmentador(std::string nombre_segmentador)
    : nombre(std::move(nombre_segmentador)) {}

KSM_Segmentador::~KSM_Segmentador() = default;

// A null filter is ignored; the list owns each filter it adds.
void KSM_Segmentador::AnadirFiltro(std::unique_ptr<KSM_Filtro> filtro) {
    if (filtro) filtros.push_back(std::move(filtro));
}

// The base configuration is empty, so its CONFIGURACION element holds nothing.
std::string KSM_Segmentador::Configuracion() const { return std::string(); }

// The SEGMENTADOR element carries the name as an attribute. A FILTROS block, with each filter's
// description indented, appears only when filters exist, while CONFIGURACION always appears.
std::string KSM_Segmentador::DescripcionXML() const {
    std::string s = "<SEGMENTADOR";
    s += " Nombre = ";
    s += "\"" + nombre + "\"";
    s += ">\n";
    if (!filtros.empty()) {
        s += "<FILTROS>\n";
        for (const auto& f : filtros) s += KSM_Transformacion::Indentar(f->DescripcionXML());
        s += "</FILTROS>\n";
    }
    s += "<CONFIGURACION>\n";
    s += KSM_Transformacion::Indentar(Configuracion());
    s += "</CONFIGURACION>\n";
    s += "</SEGMENTADOR>\n";
    return s;
}

// The base segmenter finds no regions and returns 0, so SegmentarEnImagenes adds no images for it.
int KSM_Segmentador::Segmentar(const KSM_Imagen*, std::vector<KSM_Rect>&, const KSM_Rect*) {
    return 0;
}

int KSM_Segmentador::SegmentarEnImagenes(const KSM_Imagen* imagen,
                                         std::vector<std::unique_ptr<KSM_Imagen>>& imagenes,
                                         const KSM_Rect* region) {
    // A scratch list receives the rectangles and is dropped once the copies are made.
    std::vector<KSM_Rect> rectangulos;
    return SegmentarEnImagenes(imagen, rectangulos, imagenes, region);
}

namespace {

// Region copy of the class the image's depth calls for.
std::unique_ptr<KSM_Imagen> CopiaDeRegion(const KSM_Imagen* imagen, const KSM_Rect& r) {
    switch (imagen->BitsPorPixel()) {
        case 8: return std::make_unique<KSM_ImagenGris>(imagen, r);
        case 24: return std::make_unique<KSM_ImagenColor>(imagen, r);
        default: return std::make_unique<KSM_Imagen>(imagen, r);
    }
}

// v - d, held in 32 bits (a value out of range fails later as a region
// outside the image).
int32_t Desplazar(int32_t v, int32_t d) {
    // The difference is taken in 64 bits and clamped to the int32 range.
    const int64_t r = int64_t{v} - d;
    return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

}  // namespace

int KSM_Segmentador::SegmentarEnImagenes(const KSM_Imagen* imagen,
                                         std::vector<KSM_Rect>& rectangulos,
                                         std::vector<std::unique_ptr<KSM_Imagen>>& imagenes,
                                         const KSM_Rect* region) {
    const int n = Segmentar(imagen, rectangulos, region);
    // A negative count or a null image returns max(n, 0), and nothing is appended.
    if (n <= 0 || imagen == nullptr) return std::max(n, 0);
    // The rectangles found are the last n of the list (a segmenter may
    // append to what the caller had there).
    const size_t cuantos = std::min(static_cast<size_t>(n), rectangulos.size());
    const size_t desde = rectangulos.size() - cuantos;
    // The copies are gathered here and appended only after all are made, so a region copy that
    // throws leaves imagenes unchanged.
    std::vector<std::unique_ptr<KSM_Imagen>> nuevas;
    nuevas.reserve(cuantos);
    for (size_t i = desde; i < rectangulos.size(); ++i) {
        KSM_Rect r = rectangulos[i];
        // The image's origen is subtracted from each non-empty rectangle: with origen (100, 50),
        // x0 = 120 becomes 20. Empty rectangles and a null origen are left as they are.
        if (!r.vacio && !imagen->origen.nulo) {
            r.x0 = Desplazar(r.x0, imagen->origen.x);
            r.x1 = Desplazar(r.x1, imagen->origen.x);
            r.y0 = Desplazar(r.y0, imagen->origen.y);
            r.y1 = Desplazar(r.y1, imagen->origen.y);
        }
        nuevas.push_back(CopiaDeRegion(imagen, r));
    }
    for (auto& im : nuevas) imagenes.push_back(std::move(im));
    // The return value is the segmenter's count n, not the number of copies appended.
    return n;
}
