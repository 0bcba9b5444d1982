// IKSM_Imagen_COM.h: interface of the image component KSM_Imagen_COM
// (library libKESMO_Imagen.so, ProgID "KESMO_Imagen.KSM_Imagen_COM").
//
// The component holds one native image (KSM_Imagen, KSM_ImagenGris or
// KSM_ImagenColor) and owns it. Image handles are `long`: on this platform a
// 64-bit value holding the image's address. Writing a handle into `Imagen`
// hands the image over: the component deletes the image it held and, later,
// the new one. A handle goes into at most one component.
//
// Every operation returns S_OK or a failure code (KSM_CodigosComponente.h);
// output parameters come last and are filled only on success.
#pragma once

#include "KSM_IUnknown.h"

class KSM_INTERFAZ IKSM_Imagen_COM : public IUnknown {
public:
    // 1. Handle of the held image, 0 when none; the component keeps it.
    virtual HRESULT get_Imagen(long* imagen) = 0;
    // 2. Deletes the held image and takes ownership of the given one (0: none).
    //    The handle already held leaves the component unchanged.
    virtual HRESULT put_Imagen(long imagen) = 0;
    // 3-4. Size in pixels.
    virtual HRESULT get_Ancho(long* ancho) = 0;
    virtual HRESULT get_Alto(long* alto) = 0;
    // 5. Address of the pixel block, rows in storage order (row 0 first).
    virtual HRESULT get_Bitmap(long* bitmap) = 0;
    // 6. 1, 8 or 24.
    virtual HRESULT get_BitsPorPixel(long* bits) = 0;
    // 7. Nominal resolution in dots per inch.
    virtual HRESULT get_DPI(long* dpi) = 0;
    // 8. Replaces the held image by a blank one: 1 bit (all bits 0) or
    //    8 bits (all 255); other depths fail with KSM_E_PROFUNDIDAD.
    virtual HRESULT Crear(long Ancho, long Alto, long dpis, long bits_por_pixel) = 0;
    // 9. Error handler (IKSM_GestorError.h), kept without a reference; null removes it.
    virtual HRESULT put_GestorError(IUnknown* gestor) = 0;
    // 10. Address of a packed DIB of the held image (header, colour table,
    //     pixels), owned by the component until the next get_DIB or its end.
    //     A null dib only frees the previous block.
    virtual HRESULT get_DIB(long* dib) = 0;
    // 11. Replaces the held image by one built from the packed DIB at the
    //     given address (0: none); top-down DIBs are turned bottom-up.
    virtual HRESULT put_DIB(long dib) = 0;
    // 12-13. Horizontal and vertical resolution.
    virtual HRESULT get_DPIX(long* dpi_x) = 0;
    virtual HRESULT get_DPIY(long* dpi_y) = 0;

protected:
    ~IKSM_Imagen_COM() = default;
};

constexpr IID IID_IKSM_Imagen_COM = {0xa1053f5e, 0x026e, 0x4e32, {0xaf, 0x99, 0x17, 0x29, 0x5d, 0x27, 0x2f, 0xcf}};
constexpr CLSID CLSID_KSM_Imagen_COM = {0x08e823a1, 0x1f83, 0x47ee, {0xa0, 0x0c, 0x72, 0x5e, 0x11, 0x91, 0x22, 0x19}};
constexpr GUID LIBID_KESMO_Imagen = {0x745e2767, 0x35dc, 0x40b1, {0x81, 0x05, 0xd0, 0x93, 0x49, 0xe7, 0x30, 0x1e}};
inline constexpr char PROGID_KSM_Imagen_COM[] = "KESMO_Imagen.KSM_Imagen_COM";
