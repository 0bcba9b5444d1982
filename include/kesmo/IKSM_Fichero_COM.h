// IKSM_Fichero_COM.h: interface of the image-file component KSM_Fichero_COM
// (library libKESMO_Fichero.so, ProgID "KESMO_Fichero.KSM_Fichero_COM"),
// and the client object its LeerInfo and GrabarInfo call.
//
// The component opens one image file (TIFF, container, JPEG or BMP), reads
// and writes its images, walks the documents of a container and reads and
// writes their user data. Positions are container offsets, TIFF page numbers
// or 0 for JPEG and BMP; with CalculaOffset set they are image numbers, or
// document numbers when RecorrerPorItem is set too.
//
// Images cross as `long` handles (the address of a native KSM_Imagen; on
// this platform a 64-bit value) or as image components (IKSM_Imagen_COM
// passed as IUnknown*, called without a query). Every operation returns
// S_OK or a failure code: DISP_E_EXCEPTION (0x80020009) for all but LeerInfo,
// which fails with 0x80040202 (0x80040203, without telling the handler,
// when RecorrerPorItem is not set). Output parameters come last and are
// filled only on success. Booleans read as VARIANT_TRUE (-1) or
// VARIANT_FALSE; a written boolean is true when nonzero.
#pragma once

#include "KSM_BSTR.h"
#include "KSM_IUnknown.h"
#include "KSM_TiposFichero.h"

class KSM_INTERFAZ IKSM_Fichero_COM : public IUnknown {
public:
    // 1. Name of the open file; empty when none. The caller frees the BSTR.
    virtual HRESULT get_NombreFichero(BSTR* nombre) = 0;
    // 2. New image read at `offset` (an image number with CalculaOffset);
    //    the caller owns the returned handle.
    virtual HRESULT CargarImagen(long offset, long* imagen) = 0;
    // 3. Appends the image of the handle, without starting a document; with
    //    no file open it does nothing and succeeds. The caller keeps the image.
    virtual HRESULT GrabarImagen(long imagen, TipoModoCompresion compresion, long factor_compresion) = 0;
    // 4-5. Position arguments are numbers to convert, not positions.
    virtual HRESULT get_CalculaOffset(VARIANT_BOOL* calcula) = 0;
    virtual HRESULT put_CalculaOffset(VARIANT_BOOL calcula) = 0;
    // 6. Opens a file (closing the previous one); f_null detects the kind.
    //    The name stays stored even when the open fails.
    virtual HRESULT Abrir(BSTR archivo, TipoApertura modo, TipoFormato formato) = 0;
    // 7. Closes the open file.
    virtual HRESULT Cerrar() = 0;
    // 8. Error handler (IKSM_GestorError.h), kept without a reference; null removes it.
    virtual HRESULT put_GestorError(IUnknown* gestor) = 0;
    // 9. Reads the image at `offset` (view `desplazamiento` of its document)
    //    into the image component `imagen`, which takes ownership of it.
    virtual HRESULT LeerImagen(long offset, IUnknown* imagen, long desplazamiento) = 0;
    // 10. Position of the image after `pos_actual`, -1 at the end.
    virtual HRESULT OffsetSiguienteImagen(long pos_actual, long* offset_siguiente) = 0;
    // 11. Position of image `num_imagen` (of the front of document
    //     `num_imagen` with RecorrerPorItem); -1 past the end.
    virtual HRESULT DameOffset(long num_imagen, long* offset) = 0;
    // 12. Hands every user-data pair of the document at `offset`, in key
    //     order, to the client object `info` (IKSM_InfoCliente::PonerDato).
    //     Needs RecorrerPorItem.
    virtual HRESULT LeerInfo(long offset, IUnknown* info) = 0;
    // 13. Writes the KSM_Info held by `info` (IKSM_InfoCliente::DameInfo) as
    //     the user data of the document at `offset`. Needs RecorrerPorItem.
    virtual HRESULT GrabarInfo(long offset, IUnknown* info) = 0;
    // 14-15. Numbers count documents instead of images.
    virtual HRESULT get_RecorrerPorItem(VARIANT_BOOL* por_item) = 0;
    virtual HRESULT put_RecorrerPorItem(VARIANT_BOOL por_item) = 0;
    // 16. Appends the image held by the image component `imagen` as the
    //     first image of a new document (a container writes an empty
    //     user-data block first).
    virtual HRESULT GuardarImagen(IUnknown* imagen, TipoModoCompresion compresion, long nivel_calidad) = 0;
    // 17. As GuardarImagen, as a further view of the current document; on a
    //     TIFF, mc_ccitt4 is written as mc_ccitt4_firmado_comprimido.
    virtual HRESULT AnadirVista(IUnknown* imagen, TipoModoCompresion compresion, long nivel_calidad) = 0;
    // 18. Kind of the open file (f_null when none, 5 for a container read as grey).
    virtual HRESULT ObtenerTipo(TipoFormato* tipo) = 0;
    // 19. Header offset of the last container record written.
    virtual HRESULT get_UltimoOffsetGrabado(long* ultimo_offset) = 0;
    // 20. Compression of the last image read: the container's record code
    //     (0, 1 or 7) or the TipoModoCompresion of a TIFF or BMP page.
    virtual HRESULT ObtenerCompresion(TipoModoCompresion* compresion) = 0;
    // 21. Images of the document at `offset`: 2 when it has a back, else 1
    //     (always 1 for files that are not containers).
    virtual HRESULT NumeroImagenesDocumento(long offset, long* num_imagenes) = 0;

protected:
    ~IKSM_Fichero_COM() = default;
};

// The client object of LeerInfo and GrabarInfo, implemented by the host.
// The component calls it through this table as given (never asks it for an
// interface): slot 4 from LeerInfo, slot 6 from GrabarInfo; slots 3 and 5 are
// never called and may do anything.
class KSM_INTERFAZ IKSM_InfoCliente : public IUnknown {
public:
    virtual HRESULT Operacion1() = 0;  // slot 3, not called
    // Slot 4: one user-data pair, key then value. Both strings belong to the
    // component and are freed after the call; the result is not looked at.
    virtual HRESULT PonerDato(BSTR clave, BSTR valor) = 0;
    virtual HRESULT Operacion3() = 0;  // slot 5, not called
    // Slot 6: the address of a KSM_Info (KSM_Info.h) held by the object,
    // read by the component during the call. A failure code or a null address
    // makes GrabarInfo fail.
    virtual HRESULT DameInfo(long* info) = 0;

protected:
    ~IKSM_InfoCliente() = default;
};

constexpr IID IID_IKSM_Fichero_COM = {0x2fb74439, 0x2a63, 0x432d, {0xb0, 0x07, 0xbe, 0xda, 0x7c, 0x51, 0x10, 0xa1}};
constexpr CLSID CLSID_KSM_Fichero_COM = {0xe0a5b297, 0x73af, 0x4911, {0x8f, 0xd1, 0xa2, 0xec, 0x44, 0x47, 0x5d, 0x85}};
constexpr GUID LIBID_KESMO_Fichero = {0xc3cedc95, 0x846b, 0x4fde, {0xb2, 0x1a, 0x5a, 0x2a, 0x47, 0xb6, 0xb0, 0xe3}};
constexpr IID IID_IKSM_InfoCliente = {0x752ca707, 0xd55e, 0x410e, {0x8d, 0x01, 0xc4, 0x08, 0x89, 0x8b, 0x1f, 0xa4}};
inline constexpr char PROGID_KSM_Fichero_COM[] = "KESMO_Fichero.KSM_Fichero_COM";
