// KSM_Etiquetado: connected-component labelling of 1-bit images.
//
// Offers:
//   Etiquetar(imagen, conectividad, mapa)            -> number of components
//   EtiquetarConCajas(imagen, conectividad, mapa, cajas)
//   class KSM_Etiquetado: the run-level labelling both rest on, with pixel
//   counts and bounding boxes per component, for filters that need no map.
//
// The image's ink (its `tinta` value, whatever it is) is labelled with
// 4- or 8-connectivity. Components are numbered 1 ... N in the raster order of
// their first pixel (topmost row, then leftmost pixel); the label map holds
// one int32 per pixel, row by row (index y * width + x), 0 for background.
// The work is done on runs of ink found 64 pixels at a time, with a flat
// union-find table whose representative is always the smallest label; there
// is no recursion, whatever the size of a component. Large images are
// labelled, and their maps written, in row bands over a few threads
// (KSM_Bandas); the result is the same whatever the number of bands. A map
// vector passed again keeps its memory (the form for a caller labelling many
// pages); a new one is asked of the kernel in huge pages where it can be.
//
// Errors (KSM_Excepcion, object "KSM_Imagen"): an image that is not 1-bit,
// a connectivity other than 4 or 8, an image of 2^31 pixels or more, or no
// memory for the work buffers. An image without pixels has 0 components.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "KSM_Imagen.h"
#include "KSM_Rect.h"

class KSM_Etiquetado {
public:
    // A run of ink: row y, columns x0 ... x1, component `etiqueta` (1 ... N).
    struct Racha {
        int32_t x0;
        int32_t x1;
        int32_t etiqueta;
    };

    // Labels the whole of imagen. `objeto` and `metodo` name the caller in
    // errors.
    KSM_Etiquetado(const KSM_Imagen& imagen, int conectividad, const char* objeto = "KSM_Imagen",
                   const char* metodo = "Etiquetar");
    // The same, and when mapa is given its label map is written in the same
    // pass (as EscribirMapa does).
    KSM_Etiquetado(const KSM_Imagen& imagen, int conectividad, std::vector<int32_t>* mapa, const char* objeto,
                   const char* metodo);

    int Ancho() const { return ancho_; }
    int Alto() const { return alto_; }
    int NumComponentes() const { return num_componentes_; }

    // The runs of row y, left to right.
    const Racha* RachasFila(int y, int& cuantas) const {
        cuantas = static_cast<int>(inicio_fila_[y + 1] - inicio_fila_[y]);
        return rachas_.get() + inicio_fila_[y];
    }

    // Fills mapa with width * height labels (resized as needed).
    void EscribirMapa(std::vector<int32_t>& mapa) const;
    // Bounding boxes (inclusive), entry k - 1 for component k; the second
    // form replaces the contents of cajas, keeping its memory.
    std::vector<KSM_Rect> Cajas() const;
    void Cajas(std::vector<KSM_Rect>& cajas) const;
    // Pixel counts, entry k - 1 for component k.
    std::vector<int64_t> Areas() const;

private:
    struct Liberar {
        void operator()(void* p) const;
    };
    template <class T>
    using Bloque = std::unique_ptr<T[], Liberar>;
    // n elements, not filled; large blocks on huge pages (KSM_Memoria).
    template <class T>
    static Bloque<T> SinRellenar(size_t n);

    // Row y of the label map into p (width entries).
    void EscribirFila(int y, int32_t* p) const;

    int ancho_ = 0;
    int alto_ = 0;
    int num_componentes_ = 0;
    int64_t num_rachas_ = 0;
    Bloque<Racha> rachas_;         // num_rachas_ runs, row by row
    Bloque<int64_t> inicio_fila_;  // alto_ + 1 entries into rachas_
};

// Labels the ink of a 1-bit image into mapa (resized to width * height);
// returns the number of components.
int Etiquetar(const KSM_Imagen& imagen, int conectividad, std::vector<int32_t>& mapa);

// The same, and replaces cajas by the bounding boxes of the components
// (entry k - 1 for component k, inclusive edges, image coordinates).
int EtiquetarConCajas(const KSM_Imagen& imagen, int conectividad, std::vector<int32_t>& mapa,
                      std::vector<KSM_Rect>& cajas);
