// TKSM_Imagen_COMImpl: the image component KSM_Imagen_COM.
//
// Holds one native image (owned), the client's error handler (not
// reference-counted) and the last packed DIB block handed out (owned).
// Answers IUnknown, IKSM_Imagen_COM and ISupportErrorInfo (S_OK only for
// IKSM_Imagen_COM). Failures go through the error wrapper with the codes of
// each operation.
#pragma once

#include <cstdint>

#include "IKSM_Imagen_COM.h"
#include "KSM_ComponenteBase.h"
#include "KSM_Modulo.h"

class KSM_Imagen;

class KSM_OCULTO TKSM_Imagen_COMImpl final : public KSM_ComponenteBase<TKSM_Imagen_COMImpl, IKSM_Imagen_COM, IID_IKSM_Imagen_COM> {
public:
    TKSM_Imagen_COMImpl() = default;
    TKSM_Imagen_COMImpl(const TKSM_Imagen_COMImpl&) = delete;
    TKSM_Imagen_COMImpl& operator=(const TKSM_Imagen_COMImpl&) = delete;

    HRESULT get_Imagen(long* imagen) override;
    HRESULT put_Imagen(long imagen) override;
    HRESULT get_Ancho(long* ancho) override;
    HRESULT get_Alto(long* alto) override;
    HRESULT get_Bitmap(long* bitmap) override;
    HRESULT get_BitsPorPixel(long* bits) override;
    HRESULT get_DPI(long* dpi) override;
    HRESULT Crear(long Ancho, long Alto, long dpis, long bits_por_pixel) override;
    HRESULT put_GestorError(IUnknown* gestor) override;
    HRESULT get_DIB(long* dib) override;
    HRESULT put_DIB(long dib) override;
    HRESULT get_DPIX(long* dpi_x) override;
    HRESULT get_DPIY(long* dpi_y) override;


private:
    friend KSM_ComponenteBase;
    ~TKSM_Imagen_COMImpl();

    // The held image, or KSM_ErrorComponente when there is none.
    KSM_Imagen& ImagenRequerida() const;
    // Deletes the held image.
    void SoltarImagen();
    void LiberarDIB();

    KSM_Imagen* imagen_ = nullptr;
    IUnknown* gestor_ = nullptr;
    uint8_t* dib_ = nullptr;
    KSM_BloqueoModulo bloqueo_;
};
