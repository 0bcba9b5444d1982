// KSM_Umbralizado: grey to black-and-white thresholds and the tone table.
//
// Offers:
//   TablaDeTonos()                           the 256-entry tone table
//   UmbralizadoGlobal(gris, resultado, u)     ink where grey < u
//   UmbralizadoLocal(gris, resultado, tabla, ventana)
//       ink where grey < tabla[mean of the 2^ventana square window around
//       the pixel, outside positions white]; images smaller than the window
//       go to the direct version with side 2^ventana
//   UmbralizadoLocalDirecto(gris, resultado, tabla, lado)
//       ink where grey < tabla[mean of the window of side `lado` clipped to
//       the image, its last column and row left out]
//
// These are the grey image's thresholding operations: the source must hold
// an 8-bit buffer (any image class); `resultado` is re-initialised as a
// 1-bit image of the source's size and DPI, background 0, ink 1, origin
// (0, 0). `resultado` may be the source itself. Padding bits of result rows
// are always 0. A caller working many pages can pass the same `resultado`
// again: when it already is a 1-bit image of the source's size that owns
// its buffer and shares it with no other image, that buffer is written over
// instead of allocated and cleared anew (same bytes, same header). The
// sliding local threshold of large images runs in row bands over a few
// threads (KSM_Bandas), with the same result.
//
// Errors (KSM_Excepcion, object "KSM_ImagenGris"): a source that is not
// 8-bit ("La imagen no es de niveles de gris") or has no buffer ("Imagen sin
// bitmap"), a null table ("La tabla de tonos esta a Null"), a window
// exponent outside 1 ... 15 ("Tamaño de ventana no valido").
//
// Where the clipped window of the direct version has no width (or height),
// as in an image one pixel wide, its one column (or row) is averaged.
#pragma once

#include <array>

#include "KSM_Imagen.h"

std::array<int, 256> TablaDeTonos();

void UmbralizadoGlobal(const KSM_Imagen& gris, KSM_Imagen& resultado, int umbral);
void UmbralizadoLocal(const KSM_Imagen& gris, KSM_Imagen& resultado, const int* tabla, int ventana);
void UmbralizadoLocalDirecto(const KSM_Imagen& gris, KSM_Imagen& resultado, const int* tabla, int lado);

// The input checks of the local-threshold transformations: raises (objeto,
// metodo, ...) for a null image, one without pixels, one that is not 8-bit
// grey, or a null tone table.
void ComprobarEntradaUmbral(const KSM_Imagen* imagen, const int* tabla, const char* objeto, const char* metodo);
