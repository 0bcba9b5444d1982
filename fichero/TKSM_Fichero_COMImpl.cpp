// TKSM_Fichero_COMImpl.cpp: operations of the image-file component.
#include "TKSM_Fichero_COMImpl.h"

#include <climits>
#include <memory>
#include <new>

#include "IKSM_Imagen_COM.h"
#include "KSM_CodigosComponente.h"
#include "KSM_Contenedor.h"
#include "KSM_EnvolturaError.h"
#include "KSM_ErrorComponente.h"
#include "KSM_Excepcion.h"
#include "KSM_Info.h"

// Image handles travel between components as addresses cast to long (CargarImagen, GrabarImagen,
// LeerImagen, Guardar, GrabarInfo), so the build stops wherever long is narrower than a pointer,
// as on 64-bit Windows.
static_assert(sizeof(long) == sizeof(void*), "image handles are addresses held in a long");

namespace {

// Identity given, together with gestor_, to every KSM_Envolver call in this file; the wrapped
// lambdas report failures by throwing.
const KSM_IdentidadComponente kId{"KSM_Fichero_COM", PROGID_KSM_Fichero_COM, IID_IKSM_Fichero_COM};

// Texts of the KSM_ErrorComponente failures thrown below; Guardar also raises kSinFichero as a
// KSM_Excepcion.
const char* const kSinFichero = "No hay abierto ningún fichero";
const char* const kSalidaNula = "KSM_Fichero_COM: parámetro de salida nulo";
const char* const kSinComponente = "KSM_Fichero_COM: no se ha indicado el componente de imagen";
const char* const kSinImagen = "KSM_Fichero_COM: el componente de imagen no contiene ninguna imagen";
const char* const kImagenNula = "KSM_Fichero_COM: la imagen indicada es nula";
const char* const kSinCliente = "KSM_Fichero_COM: no se ha indicado el objeto del info";
const char* const kInfoCliente = "KSM_Fichero_COM: el objeto del info no ha entregado ningún KSM_Info";
const char* const kEntregaImagen = "KSM_Fichero_COM: el componente de imagen no ha aceptado la imagen";

VARIANT_BOOL Booleano(bool v) { return v ? VARIANT_TRUE : VARIANT_FALSE; }

// Clamps a long to the int range for the quality arguments: where long is 64-bit, 5000000000
// becomes 2147483647 and -5000000000 becomes INT_MIN; where long and int have one width, v comes
// back unchanged.
int Entero(long v) { return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v); }

template <class T>
HRESULT Propiedad(T* salida, T valor) {
    // A null output pointer gives E_POINTER and nothing is written.
    if (salida == nullptr) return E_POINTER;
    *salida = valor;
    return S_OK;
}

KSM_Bstr Texto(const std::string& utf8) {
    KSM_Bstr b(utf8);
    // A null BSTR is accepted only for empty text; otherwise it counts as a failed allocation and
    // is thrown, so LeerInfo stops instead of handing a null string for a non-empty key or value.
    if (b.get() == nullptr && !utf8.empty()) throw std::bad_alloc();
    return b;
}

}  // namespace

// Closing may throw, and an exception leaving a destructor would end the program, so every failure
// is swallowed here.
TKSM_Fichero_COMImpl::~TKSM_Fichero_COMImpl() {
    try {
        fichero_.Cerrar();
    } catch (...) {
    }
}

long TKSM_Fichero_COMImpl::Posicion(long a) {
    // Without CalculaOffset, a is already an offset; with it, a is an item number (DameOffsetItem,
    // no displacement) when RecorrerPorItem is set, else an image number (DameOffset).
    if (!calcula_offset_) return a;
    return recorrer_por_item_ ? fichero_.DameOffsetItem(a, 0) : fichero_.DameOffset(a);
}

long TKSM_Fichero_COMImpl::OffsetDocumento(long offset) {
    // Unlike Posicion, this always counts items whatever RecorrerPorItem says; both callers refuse
    // to run unless RecorrerPorItem is set.
    return calcula_offset_ ? fichero_.DameOffsetItem(offset, 0) : offset;
}

// ------------------------------------------------------------- properties

HRESULT TKSM_Fichero_COMImpl::get_NombreFichero(BSTR* nombre) {
    if (nombre == nullptr) return E_POINTER;
    BSTR b = KSM_BstrDeUtf8(nombre_);
    // An empty name may come back as a null BSTR with S_OK; only a null result for a non-empty
    // name means memory ran out.
    if (b == nullptr && !nombre_.empty()) return E_OUTOFMEMORY;
    *nombre = b;
    return S_OK;
}

HRESULT TKSM_Fichero_COMImpl::get_CalculaOffset(VARIANT_BOOL* calcula) {
    return Propiedad(calcula, Booleano(calcula_offset_));
}

HRESULT TKSM_Fichero_COMImpl::put_CalculaOffset(VARIANT_BOOL calcula) {
    calcula_offset_ = calcula != 0;
    return S_OK;
}

HRESULT TKSM_Fichero_COMImpl::get_RecorrerPorItem(VARIANT_BOOL* por_item) {
    return Propiedad(por_item, Booleano(recorrer_por_item_));
}

HRESULT TKSM_Fichero_COMImpl::put_RecorrerPorItem(VARIANT_BOOL por_item) {
    recorrer_por_item_ = por_item != 0;
    return S_OK;
}

HRESULT TKSM_Fichero_COMImpl::put_GestorError(IUnknown* gestor) {
    // Kept as a bare pointer with no AddRef, so the client must keep the handler alive while it
    // uses this component.
    gestor_ = gestor;
    return S_OK;
}

HRESULT TKSM_Fichero_COMImpl::ObtenerTipo(TipoFormato* tipo) {
    return Propiedad(tipo, static_cast<TipoFormato>(fichero_.ObtenerTipo()));
}

HRESULT TKSM_Fichero_COMImpl::get_UltimoOffsetGrabado(long* ultimo_offset) {
    return Propiedad(ultimo_offset, fichero_.UltimoOffset());
}

HRESULT TKSM_Fichero_COMImpl::ObtenerCompresion(TipoModoCompresion* compresion) {
    return Propiedad(compresion, static_cast<TipoModoCompresion>(fichero_.ObtenerCompresion()));
}

// ------------------------------------------------------------ open, close

HRESULT TKSM_Fichero_COMImpl::Abrir(BSTR archivo, TipoApertura modo, TipoFormato formato) {
    return KSM_Envolver(kId, gestor_, DISP_E_EXCEPTION, [&] {
        nombre_ = KSM_Utf8DeBstr(archivo);
        fichero_.Abrir(nombre_, modo, formato);
    });
}

HRESULT TKSM_Fichero_COMImpl::Cerrar() {
    return KSM_Envolver(kId, gestor_, DISP_E_EXCEPTION, [&] {
        fichero_.Cerrar();
        // Cleared only after fichero_.Cerrar returns; if closing throws, the name stays and the
        // file still counts as open.
        nombre_.clear();
    });
}

// ---------------------------------------------------------------- images

HRESULT TKSM_Fichero_COMImpl::CargarImagen(long offset, long* imagen) {
    // The image read is released into *imagen as an address, so the caller owns it from then on;
    // the open-file check comes before the null-output check.
    return KSM_Envolver(kId, gestor_, DISP_E_EXCEPTION, [&] {
        if (!HayFichero()) throw KSM_ErrorComponente(kSinFichero);
        if (imagen == nullptr) throw KSM_ErrorComponente(kSalidaNula);
        // Image numbers, even when numbers count documents elsewhere.
        const long p = calcula_offset_ ? fichero_.DameOffset(offset) : offset;
        *imagen = reinterpret_cast<long>(fichero_.LeerImagen(p).release());
    });
}

HRESULT TKSM_Fichero_COMImpl::GrabarImagen(long imagen, TipoModoCompresion compresion, long factor_compresion) {
    return KSM_Envolver(kId, gestor_, DISP_E_EXCEPTION, [&] {
        // With no file open this returns with no error at all, unlike the other image methods,
        // which throw kSinFichero.
        if (!HayFichero()) return;
        if (imagen == 0) throw KSM_ErrorComponente(kImagenNula);
        // imagen must be an address such as CargarImagen hands out; the image is only read and
        // stays the caller's.
        fichero_.GuardarImagen(*reinterpret_cast<const KSM_Imagen*>(imagen), compresion, Entero(factor_compresion));
    });
}

HRESULT TKSM_Fichero_COMImpl::LeerImagen(long offset, IUnknown* imagen, long desplazamiento) {
    return KSM_Envolver(kId, gestor_, DISP_E_EXCEPTION, [&] {
        if (!HayFichero()) throw KSM_ErrorComponente(kSinFichero);
        if (imagen == nullptr) throw KSM_ErrorComponente(kSinComponente);
        // With CalculaOffset, offset is an item number moved by desplazamiento when
        // RecorrerPorItem is set, else an image number with desplazamiento ignored; without it,
        // offset is a raw offset, and a nonzero desplazamiento moves from the item DamePosItem
        // reports for it, minus one. With no CalculaOffset and desplazamiento 0, offset is read as
        // is.
        long p = offset;
        if (calcula_offset_)
            p = recorrer_por_item_ ? fichero_.DameOffsetItem(offset, desplazamiento) : fichero_.DameOffset(offset);
        else if (desplazamiento != 0)
            p = fichero_.DameOffsetItem(fichero_.DamePosItem(offset) - 1, desplazamiento);
        // Held in a unique_ptr so the image is freed if put_Imagen fails or throws.
        std::unique_ptr<KSM_Imagen> img = fichero_.LeerImagen(p);
        // The image component is called through its table as given.
        auto* destino = static_cast<IKSM_Imagen_COM*>(imagen);
        // A failed handover throws kEntregaImagen and the unique_ptr frees the image; ownership
        // passes only on success.
        if (FAILED(destino->put_Imagen(reinterpret_cast<long>(img.get())))) throw KSM_ErrorComponente(kEntregaImagen);
        img.release();  // the image component owns it now
    });
}

void TKSM_Fichero_COMImpl::Guardar(IUnknown* imagen, int compresion, long nivel_calidad, bool documento_nuevo,
                                   const char* metodo) {
    // A missing file is raised as KSM_Excepcion naming metodo, while the refusals below are
    // KSM_ErrorComponente.
    if (!HayFichero()) throw KSM_Excepcion("KSM_Fichero_COM", metodo, kSinFichero);
    if (imagen == nullptr) throw KSM_ErrorComponente(kSinComponente);
    long handle = 0;
    // The image component must hold an image; its image stays owned by that component and is only
    // read here.
    if (FAILED(static_cast<IKSM_Imagen_COM*>(imagen)->get_Imagen(&handle)) || handle == 0)
        throw KSM_ErrorComponente(kSinImagen);
    // A document is started only after every check has passed, so a refused call leaves no empty
    // document; GuardarImagen starts one, while AnadirVista adds the page to the current one.
    if (documento_nuevo) fichero_.EmpezarDocumento();
    fichero_.GuardarImagen(*reinterpret_cast<const KSM_Imagen*>(handle), compresion, Entero(nivel_calidad));
}

HRESULT TKSM_Fichero_COMImpl::GuardarImagen(IUnknown* imagen, TipoModoCompresion compresion, long nivel_calidad) {
    return KSM_Envolver(kId, gestor_, DISP_E_EXCEPTION,
                        [&] { Guardar(imagen, compresion, nivel_calidad, true, "GuardarImagen()"); });
}

HRESULT TKSM_Fichero_COMImpl::AnadirVista(IUnknown* imagen, TipoModoCompresion compresion, long nivel_calidad) {
    return KSM_Envolver(kId, gestor_, DISP_E_EXCEPTION, [&] {
        int c = compresion;
        // CCITT4 becomes mc_ccitt4_firmado_comprimido on TIFF files only; other formats and
        // compressions pass unchanged, and errors still name "GuardarImagen()".
        if (fichero_.ObtenerTipo() == f_tiff && c == mc_ccitt4) c = mc_ccitt4_firmado_comprimido;
        Guardar(imagen, c, nivel_calidad, false, "GuardarImagen()");
    });
}

// ------------------------------------------------------------- positions

HRESULT TKSM_Fichero_COMImpl::OffsetSiguienteImagen(long pos_actual, long* offset_siguiente) {
    return KSM_Envolver(kId, gestor_, DISP_E_EXCEPTION, [&] {
        // pos_actual goes to the file unconverted, whatever CalculaOffset says.
        if (offset_siguiente == nullptr) throw KSM_ErrorComponente(kSalidaNula);
        *offset_siguiente = fichero_.OffsetSiguienteImagen(pos_actual);
    });
}

HRESULT TKSM_Fichero_COMImpl::DameOffset(long num_imagen, long* offset) {
    return KSM_Envolver(kId, gestor_, DISP_E_EXCEPTION, [&] {
        // The conversion follows RecorrerPorItem alone; CalculaOffset plays no part here.
        if (offset == nullptr) throw KSM_ErrorComponente(kSalidaNula);
        *offset = recorrer_por_item_ ? fichero_.DameOffsetItem(num_imagen, 0) : fichero_.DameOffset(num_imagen);
    });
}

HRESULT TKSM_Fichero_COMImpl::NumeroImagenesDocumento(long offset, long* num_imagenes) {
    return KSM_Envolver(kId, gestor_, DISP_E_EXCEPTION, [&] {
        if (num_imagenes == nullptr) throw KSM_ErrorComponente(kSalidaNula);
        // Every format but f_vorn answers 1 without reading the file.
        long n = 1;
        if (fichero_.ObtenerTipo() == f_vorn) {
            long anverso = 0, reverso = 0, datos = 0;
            fichero_.CalculaOffsetsIMG(Posicion(offset), anverso, reverso, datos);
            // A reverso of -1 means no back image, so 1; any other value counts front and back, so
            // 2.
            n = reverso != -1 ? 2 : 1;
        }
        *num_imagenes = n;
    });
}

// ------------------------------------------------------------- user data

HRESULT TKSM_Fichero_COMImpl::LeerInfo(long offset, IUnknown* info) {
    // The only method here that gives KSM_Envolver KSM_E_OPERACION instead of DISP_E_EXCEPTION.
    return KSM_Envolver(kId, gestor_, KSM_E_OPERACION, [&] {
        if (!recorrer_por_item_)
            throw KSM_ErrorComponente("No se puede leer un info si se esta recorriendo por imagen",
                                      KSM_E_ESCRIBIR_IMAGEN, false);
        if (info == nullptr) throw KSM_ErrorComponente(kSinCliente);
        // The user-data block is taken to lie TamanoDatosUsuario() bytes before the document's
        // image offset: an image at 10000 with a 256-byte block is read from 9744.
        const long datos = OffsetDocumento(offset) - KSM_Contenedor::TamanoDatosUsuario();
        KSM_Info leida;
        fichero_.CargarDatosIMG(leida, datos);
        auto* cliente = static_cast<IKSM_InfoCliente*>(info);
        std::string clave, valor;
        // Pairs go to the client in index order, one PonerDato call each, after key and value are
        // turned into BSTRs.
        for (long i = 0; i < leida.NumeroDatos(); ++i) {
            leida.DameDato(i, clave, valor);
            KSM_Bstr c = Texto(clave), v = Texto(valor);
            cliente->PonerDato(c.get(), v.get());
        }
    });
}

HRESULT TKSM_Fichero_COMImpl::GrabarInfo(long offset, IUnknown* info) {
    return KSM_Envolver(kId, gestor_, DISP_E_EXCEPTION, [&] {
        if (!recorrer_por_item_)
            throw KSM_ErrorComponente("no se puede grabar un info si se esta recorriendo por imagen");
        if (info == nullptr) throw KSM_ErrorComponente(kSinCliente);
        const long datos = OffsetDocumento(offset) - KSM_Contenedor::TamanoDatosUsuario();
        long direccion = 0;
        if (FAILED(static_cast<IKSM_InfoCliente*>(info)->DameInfo(&direccion)) || direccion == 0)
            throw KSM_ErrorComponente(kInfoCliente);
        // Read through the object's own virtual operations, whichever
        // library built it.
        const auto& suya = *reinterpret_cast<const KSM_Info*>(direccion);
        // Every pair is copied into a local KSM_Info before EscribirDatosIMG, so a failure while
        // reading the client's object writes nothing.
        KSM_Info copia;
        std::string clave, valor;
        const long n = suya.NumeroDatos();
        for (long i = 0; i < n; ++i) {
            suya.DameDato(i, clave, valor);
            copia.PonDato(clave, valor);
        }
        fichero_.EscribirDatosIMG(copia, datos);
    });
}
