// TKSM_Filtros_COMImpl: the filter component KSM_Filtros_COM.
//
// Stateless apart from the client's error handler (not reference-counted)
// and `objetos`, the boxes found by the last BuscarObjejos. Answers
// IUnknown, IKSM_Filtros_COM and ISupportErrorInfo (S_OK only for
// IKSM_Filtros_COM). Every operation fetches its images (handles or image
// components), checks its preconditions, builds its filters as automatic
// objects and delivers the result in place, through out-arguments, or into
// an image component by the destination rule (IKSM_Filtros_COM.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "IKSM_Filtros_COM.h"
#include "KSM_ComponenteBase.h"
#include "KSM_Modulo.h"
#include "KSM_Rect.h"

class KSM_Imagen;

class KSM_OCULTO TKSM_Filtros_COMImpl final : public KSM_ComponenteBase<TKSM_Filtros_COMImpl, IKSM_Filtros_COM, IID_IKSM_Filtros_COM> {
public:
    TKSM_Filtros_COMImpl() = default;
    TKSM_Filtros_COMImpl(const TKSM_Filtros_COMImpl&) = delete;
    TKSM_Filtros_COMImpl& operator=(const TKSM_Filtros_COMImpl&) = delete;

    HRESULT UmbralizadoGlobal(long imagen, long umbral, long* img_resultado) override;
    HRESULT UmbralizadoLocal(long imagen, long* img_resultado) override;
    HRESULT QuitarLineas(long imagen) override;
    HRESULT QuitarRuidoTamano(long imagen, long umbral, long x0, long x1, long y0, long y1) override;
    HRESULT QuitarRuidoEstructural(long imagen) override;
    HRESULT CorregirInclinacion(IUnknown* imagen, float* angulo, IUnknown* img_destino) override;
    HRESULT put_GestorError(IUnknown* gestor) override;
    HRESULT SaltarMargen(long imagen, long* x0, long* y0, long* x1, long* y1) override;
    HRESULT CortarMargen(IUnknown* anverso, IUnknown* anverso_sin_crop, IUnknown* reverso,
                         IUnknown* reverso_sin_crop) override;
    HRESULT EliminarMasaNegra(IUnknown* imagen, IUnknown* img_destino) override;
    HRESULT Girar90(IUnknown* imagen, IUnknown* imagen_destino) override;
    HRESULT Girar180(IUnknown* imagen, IUnknown* imagen_destino) override;
    HRESULT Girar(IUnknown* imagen_origen, float angulo, IUnknown* imagen_destino) override;
    HRESULT Recortar(IUnknown* imagen_origen, long x0, long y0, long x1, long y1, IUnknown* imagen_destino) override;
    HRESULT ReflejoHorizontal(IUnknown* imagen_origen, IUnknown* imagen_destino) override;
    HRESULT ReflejoVertical(IUnknown* imagen_origen, IUnknown* imagen_destino) override;
    HRESULT Invertir(IUnknown* imagen_origen, IUnknown* imagen_destino) override;
    HRESULT Reducir(IUnknown* imagen_origen, long ancho_destino, long alto_destino, IUnknown* imagen_destino) override;
    HRESULT Pegar(IUnknown* imagen1, IUnknown* imagen2, long x0, long y0) override;
    HRESULT UmbralizadoAvanzado(IUnknown* imagen, IUnknown* img_resultado) override;
    HRESULT CortarMargenBN(IUnknown* anverso_origen, IUnknown* anverso_resultado, IUnknown* reverso_origen,
                           IUnknown* reverso_resultado, TipoCrop tipo_crop) override;
    HRESULT AjustarImagenAContenido(IUnknown* imagen, long* x0, long* y0, long* x1, long* y1) override;
    HRESULT Reescalar(IUnknown* imagen_origen, long nueva_resolucion_x, long nueva_resolucion_y,
                      IUnknown* imagen_destino) override;
    HRESULT PegarImagenesGrisOptimo(IUnknown* img_copiar, IUnknown* img_base, long x, long y) override;
    HRESULT BuscarObjejos(IUnknown* imagen, long x0, long y0, long x1, long y1, long* num_objetos) override;
    HRESULT ObtenerObjeto(long indice, long* x0, long* y0, long* x1, long* y1) override;
    HRESULT PonerAColor(IUnknown* imagen, long x0, long y0, long x1, long y1, OLE_COLOR color) override;


private:
    friend KSM_ComponenteBase;
    ~TKSM_Filtros_COMImpl() = default;

    // Runs an operation's body inside the full error wrapper (DISP_E_EXCEPTION).
    template <class Cuerpo>
    HRESULT Ejecutar(Cuerpo&& cuerpo);

    IUnknown* gestor_ = nullptr;
    std::vector<KSM_Rect> objetos;
    KSM_BloqueoModulo bloqueo_;
};
