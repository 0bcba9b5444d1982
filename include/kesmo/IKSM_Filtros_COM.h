// IKSM_Filtros_COM.h: interface of the filter component KSM_Filtros_COM
// (library libKESMO_Filtros.so, ProgID "KESMO_Filtros.KSM_Filtros_COM"),
// its enumeration TipoCrop and its identifiers.
//
// Images arrive in two forms, fixed per operation:
//   - a handle (`long imagen`): the address of a native KSM_Imagen,
//     KSM_ImagenGris or KSM_ImagenColor, worked on directly;
//   - an image component (`IUnknown*`): an IKSM_Imagen_COM pointer, on which
//     the component reads `Imagen` (slot 1) and writes new images through
//     `Imagen` (slot 2), handing them over to that component.
// Destination rule: an operation with an optional destination component
// stores its new image there and leaves the source unchanged; with a null
// destination the new image replaces the source component's image.
// Exceptions: CorregirInclinacion works in place and ignores img_destino;
// UmbralizadoAvanzado and PegarImagenesGrisOptimo write only to their
// named result; CortarMargenBN writes a rear result only to
// reverso_resultado.
//
// Every operation returns S_OK, or on failure DISP_E_EXCEPTION (0x80020009)
// after telling the error handler ("KSM_Filtros_COM", message) and
// publishing the message as the thread's error information; put_GestorError
// cannot fail (its code would be 0x80040202, without a handler call).
// Output parameters are written only on success; a failed operation stores
// nothing into a component, though an in-place filter may have changed
// part of its image.
#pragma once

#include <cstdint>

#include "KSM_IUnknown.h"

// Whether the document's surroundings in a scan are white or black.
enum TipoCrop : int32_t { Blanco = 0, Negro = 1 };

// Colour as 0x00BBGGRR.
using OLE_COLOR = uint32_t;

class KSM_INTERFAZ IKSM_Filtros_COM : public IUnknown {
public:
    // 1. New 1-bit image: grey `imagen` thresholded at `umbral` (ink where
    //    grey < umbral); the caller owns the returned handle.
    virtual HRESULT UmbralizadoGlobal(long imagen, long umbral, long* img_resultado) = 0;
    // 2. New 1-bit image: local threshold of grey `imagen` (tone table,
    //    32 x 32 window); the caller owns the returned handle.
    virtual HRESULT UmbralizadoLocal(long imagen, long* img_resultado) = 0;
    // 3. Removes ruled lines from 1-bit `imagen` in place (re-drawing the
    //    strokes that crossed them).
    virtual HRESULT QuitarLineas(long imagen) = 0;
    // 4. Removes in place the 8-connected objects of fewer than `umbral`
    //    pixels inside the rectangle (left, top, right, bottom) =
    //    (x0, x1, y0, y1) in this order of arguments, normalised, inclusive.
    virtual HRESULT QuitarRuidoTamano(long imagen, long umbral, long x0, long x1, long y0, long y1) = 0;
    // 5. Keeps in place only the 4-connected objects holding a 3 x 3 block of ink.
    virtual HRESULT QuitarRuidoEstructural(long imagen) = 0;
    // 6. Measures the skew of the 1-bit image into *angulo (degrees; 0 when
    //    the measure does not stand out, see KSM_Inclinacion.h) and, when it
    //    is below -0.5 or above 0.5, rotates the image in place about its
    //    centre. img_destino is not used.
    virtual HRESULT CorregirInclinacion(IUnknown* imagen, float* angulo, IUnknown* img_destino) = 0;
    // 7. Error handler (IKSM_GestorError.h), kept without a reference; null removes it.
    virtual HRESULT put_GestorError(IUnknown* gestor) = 0;
    // 8. Moves the rectangle right by the width of the 1-bit image's empty
    //    left margin (columns with at most 5 ink pixels) and clips it.
    virtual HRESULT SaltarMargen(long imagen, long* x0, long* y0, long* x1, long* y1) = 0;
    // 9. Crops the front (and rear) 1-bit images to the document on a white
    //    surround; results to the *_sin_crop components or in their place.
    virtual HRESULT CortarMargen(IUnknown* anverso, IUnknown* anverso_sin_crop, IUnknown* reverso,
                                 IUnknown* reverso_sin_crop) = 0;
    // 10. Copy of the 1-bit image without solid black masses.
    virtual HRESULT EliminarMasaNegra(IUnknown* imagen, IUnknown* img_destino) = 0;
    // 11-12. Copy rotated by 90 or 180 degrees (1, 8 or 24 bits).
    virtual HRESULT Girar90(IUnknown* imagen, IUnknown* imagen_destino) = 0;
    virtual HRESULT Girar180(IUnknown* imagen, IUnknown* imagen_destino) = 0;
    // 13. Rotation of the 1-bit image by `angulo` degrees (clockwise as
    //     displayed) about its centre: in place, or into a rotated copy.
    virtual HRESULT Girar(IUnknown* imagen_origen, float angulo, IUnknown* imagen_destino) = 0;
    // 14. Copy of the rectangle (normalised, clipped to the image).
    virtual HRESULT Recortar(IUnknown* imagen_origen, long x0, long y0, long x1, long y1,
                             IUnknown* imagen_destino) = 0;
    // 15. Copy with the order of its rows reversed.
    virtual HRESULT ReflejoHorizontal(IUnknown* imagen_origen, IUnknown* imagen_destino) = 0;
    // 16. Copy with every row reversed.
    virtual HRESULT ReflejoVertical(IUnknown* imagen_origen, IUnknown* imagen_destino) = 0;
    // 17. Copy with every byte of its pixels complemented (any depth).
    virtual HRESULT Invertir(IUnknown* imagen_origen, IUnknown* imagen_destino) = 0;
    // 18. Copy reduced to ancho_destino x alto_destino (no larger than the
    //     source) by area averaging.
    virtual HRESULT Reducir(IUnknown* imagen_origen, long ancho_destino, long alto_destino,
                            IUnknown* imagen_destino) = 0;
    // 19. Pastes imagen1 into imagen2 (same depth, 1 or 8 bits) with its
    //     top-left corner at (x0, y0); imagen2 grows when needed.
    virtual HRESULT Pegar(IUnknown* imagen1, IUnknown* imagen2, long x0, long y0) = 0;
    // 20. Local threshold of the grey image into img_resultado (required).
    virtual HRESULT UmbralizadoAvanzado(IUnknown* imagen, IUnknown* img_resultado) = 0;
    // 21. As CortarMargen on a white (Blanco) or black (Negro) surround; a
    //     side with nothing found is copied whole; the rear result only when
    //     both reverso_origen and reverso_resultado are given.
    virtual HRESULT CortarMargenBN(IUnknown* anverso_origen, IUnknown* anverso_resultado,
                                   IUnknown* reverso_origen, IUnknown* reverso_resultado,
                                   TipoCrop tipo_crop) = 0;
    // 22. Replaces the rectangle by the bounding box of the content found
    //     inside it; all four 0 when nothing is found.
    virtual HRESULT AjustarImagenAContenido(IUnknown* imagen, long* x0, long* y0, long* x1, long* y1) = 0;
    // 23. Copy of the 1-bit image resampled to a higher resolution
    //     (nueva_resolucion_y 0: the same as x).
    virtual HRESULT Reescalar(IUnknown* imagen_origen, long nueva_resolucion_x, long nueva_resolucion_y,
                              IUnknown* imagen_destino) = 0;
    // 24. Grey paste of img_copiar onto img_base at (x, y) (both 8-bit,
    //     x, y >= 0); the result replaces img_base's image.
    virtual HRESULT PegarImagenesGrisOptimo(IUnknown* img_copiar, IUnknown* img_base, long x, long y) = 0;
    // 25. Finds the objects inside the rectangle, keeps their boxes for
    //     ObtenerObjeto and returns their number.
    virtual HRESULT BuscarObjejos(IUnknown* imagen, long x0, long y0, long x1, long y1, long* num_objetos) = 0;
    // 26. Box number `indice` (from 0) found by the last BuscarObjejos.
    virtual HRESULT ObtenerObjeto(long indice, long* x0, long* y0, long* x1, long* y1) = 0;
    // 27. Paints the pixels x0 <= x < x1, y0 <= y < y1 with `color`; the
    //     rectangle must lie inside the image.
    virtual HRESULT PonerAColor(IUnknown* imagen, long x0, long y0, long x1, long y1, OLE_COLOR color) = 0;

protected:
    ~IKSM_Filtros_COM() = default;
};

constexpr IID IID_IKSM_Filtros_COM = {0x697ee997, 0x2988, 0x4dba, {0xad, 0x5e, 0x5d, 0x58, 0x99, 0x4a, 0x1d, 0xd7}};
constexpr CLSID CLSID_KSM_Filtros_COM = {0x95d34ed3, 0x4e21, 0x478b, {0x93, 0x6e, 0xef, 0x07, 0xd2, 0x47, 0x07, 0x52}};
constexpr GUID LIBID_KESMO_Filtros = {0xaaeb3c0f, 0x7ead, 0x482c, {0x8f, 0xc2, 0xc7, 0x45, 0x61, 0x36, 0xea, 0x5a}};
inline constexpr char PROGID_KSM_Filtros_COM[] = "KESMO_Filtros.KSM_Filtros_COM";
