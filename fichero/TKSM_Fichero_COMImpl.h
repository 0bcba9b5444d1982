// TKSM_Fichero_COMImpl: the image-file component KSM_Fichero_COM.
//
// Embeds one KSM_Fichero and adds the component's state: the name of the open
// file (a file counts as open while it is not empty), the flags CalculaOffset
// and RecorrerPorItem (which persist across Abrir and Cerrar) and the
// client's error handler (not reference-counted). Answers IUnknown,
// IKSM_Fichero_COM and ISupportErrorInfo (S_OK only for IKSM_Fichero_COM).
// Destroying it closes the open file.
#pragma once

#include <cstdint>
#include <string>

#include "IKSM_Fichero_COM.h"
#include "KSM_ComponenteBase.h"
#include "KSM_Fichero.h"
#include "KSM_Modulo.h"

class KSM_OCULTO TKSM_Fichero_COMImpl final : public KSM_ComponenteBase<TKSM_Fichero_COMImpl, IKSM_Fichero_COM, IID_IKSM_Fichero_COM> {
public:
    TKSM_Fichero_COMImpl() = default;
    TKSM_Fichero_COMImpl(const TKSM_Fichero_COMImpl&) = delete;
    TKSM_Fichero_COMImpl& operator=(const TKSM_Fichero_COMImpl&) = delete;

    HRESULT get_NombreFichero(BSTR* nombre) override;
    HRESULT CargarImagen(long offset, long* imagen) override;
    HRESULT GrabarImagen(long imagen, TipoModoCompresion compresion, long factor_compresion) override;
    HRESULT get_CalculaOffset(VARIANT_BOOL* calcula) override;
    HRESULT put_CalculaOffset(VARIANT_BOOL calcula) override;
    HRESULT Abrir(BSTR archivo, TipoApertura modo, TipoFormato formato) override;
    HRESULT Cerrar() override;
    HRESULT put_GestorError(IUnknown* gestor) override;
    HRESULT LeerImagen(long offset, IUnknown* imagen, long desplazamiento) override;
    HRESULT OffsetSiguienteImagen(long pos_actual, long* offset_siguiente) override;
    HRESULT DameOffset(long num_imagen, long* offset) override;
    HRESULT LeerInfo(long offset, IUnknown* info) override;
    HRESULT GrabarInfo(long offset, IUnknown* info) override;
    HRESULT get_RecorrerPorItem(VARIANT_BOOL* por_item) override;
    HRESULT put_RecorrerPorItem(VARIANT_BOOL por_item) override;
    HRESULT GuardarImagen(IUnknown* imagen, TipoModoCompresion compresion, long nivel_calidad) override;
    HRESULT AnadirVista(IUnknown* imagen, TipoModoCompresion compresion, long nivel_calidad) override;
    HRESULT ObtenerTipo(TipoFormato* tipo) override;
    HRESULT get_UltimoOffsetGrabado(long* ultimo_offset) override;
    HRESULT ObtenerCompresion(TipoModoCompresion* compresion) override;
    HRESULT NumeroImagenesDocumento(long offset, long* num_imagenes) override;


private:
    friend KSM_ComponenteBase;
    ~TKSM_Fichero_COMImpl();

    bool HayFichero() const { return !nombre_.empty(); }
    // A position argument: `a` itself, or converted from an image (document)
    // number when CalculaOffset is set.
    long Posicion(long a);
    // Image offset of the document `offset` names, for LeerInfo / GrabarInfo.
    long OffsetDocumento(long offset);
    // Body of GuardarImagen and AnadirVista.
    void Guardar(IUnknown* imagen, int compresion, long nivel_calidad, bool documento_nuevo, const char* metodo);

    KSM_Fichero fichero_;
    std::string nombre_;
    bool calcula_offset_ = false;
    bool recorrer_por_item_ = false;
    IUnknown* gestor_ = nullptr;
    KSM_BloqueoModulo bloqueo_;
};
