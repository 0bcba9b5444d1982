// TKSM_Filtros_COMImpl.cpp: the 27 operations of the filter component.
//
// Every operation works on views of its images: objects of this library's
// own image classes, chosen by the buffer's depth, that share the caller's
// pixel buffer. In-place filters change the caller's pixels through them,
// and pixel access always matches the buffer, whatever class the caller's
// object has. Views end before a result is stored into a component, which
// may delete the source image.
#include "TKSM_Filtros_COMImpl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "FILTRO_EliminaBloques.h"
#include "FILTRO_EliminaPorArea.h"
#include "FILTRO_EliminaPorEstructura.h"
#include "FILTRO_QuitaLineas.h"
#include "FILTRO_Rotacion.h"
#include "IKSM_Imagen_COM.h"
#include "KSM_BuscarCorte.h"
#include "KSM_BuscarObjetos.h"
#include "KSM_CodigosComponente.h"
#include "KSM_EnvolturaError.h"
#include "KSM_GirosFijos.h"
#include "KSM_Imagen.h"
#include "KSM_Inclinacion.h"
#include "KSM_Pegar.h"
#include "KSM_PonerAColor.h"
#include "KSM_Recortar.h"
#include "KSM_Reducir.h"
#include "KSM_SaltarMargen.h"
#include "KSM_Limpieza.h"
#include "KSM_Umbralizado.h"
#include "SEG_Ajusta.h"
#include "TRANSF_Reescalar.h"

// Image handles cross the interface as long values cast to and from KSM_Imagen pointers. This
// stops the build where long is narrower than a pointer, as on 64-bit Windows.
static_assert(sizeof(long) == sizeof(void*), "image handles are addresses held in a long");

namespace {

const KSM_IdentidadComponente kId{"KSM_Filtros_COM", PROGID_KSM_Filtros_COM, IID_IKSM_Filtros_COM};
const char* const kObjeto = "KSM_Filtros_COM";

// Fixed parameters of the operations.
constexpr int kVentanaLocal = kVentanaUmbralAvanzado;  // local threshold: 32 x 32 window
constexpr int kMargenSaltar = 5;       // SaltarMargen: ink pixels of an empty column
constexpr int kUmbralCorte = 10;       // crop searches on a white surround
constexpr int kAltoBloque = kAltoMasaNegra;            // EliminarMasaNegra
constexpr long double kFraccionNegro = 0.9L;  // CortarMargenBN, black surround, front only

// Every error raised in this file carries object kObjeto, except the paste-position check. It
// unwinds out of the operation's body into KSM_Envolver (see Ejecutar).
[[noreturn]] void Fallo(const char* metodo, const char* detalle) { throw KSM_Excepcion(kObjeto, metodo, detalle); }

// Interface values narrowed to int, saturating.
int Entero(long v) { return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v); }

// Each operation calls this before it reads an image or allocates a result. A null out-pointer
// therefore raises before anything is created that would need cleaning up.
template <class T>
T& Salida(T* p, const char* metodo) {
    if (p == nullptr) Fallo(metodo, "Parámetro de salida nulo");
    return *p;
}

// The three checks match those of the thresholding code. A view made from an image that passes
// them always has a buffer, a header and row pointers.
KSM_Imagen& Comprobada(KSM_Imagen* img, const char* metodo) {
    if (img == nullptr) Fallo(metodo, "No se ha indicado ninguna imagen");
    if (!img->TieneBitmap() || img->cabecera == nullptr || img->filas == nullptr)
        Fallo(metodo, "La imagen no tiene bitmap");
    return *img;
}

// The native image behind a handle.
KSM_Imagen& DeManejador(long manejador, const char* metodo) {
    // A handle of 0 becomes a null pointer and raises "No se ha indicado ninguna imagen". No other
    // check is possible on the address.
    return Comprobada(reinterpret_cast<KSM_Imagen*>(manejador), metodo);
}

// Image components are called through their IKSM_Imagen_COM table as given.
IKSM_Imagen_COM* ComoImagen(IUnknown* componente) { return static_cast<IKSM_Imagen_COM*>(componente); }

// The native image held by an image component.
KSM_Imagen& DeComponente(IUnknown* componente, const char* metodo) {
    // The failures are checked in order: no component, a failing get_Imagen HRESULT, then an empty
    // handle. After these, the handle goes through the same checks as a raw handle.
    if (componente == nullptr) Fallo(metodo, "No se ha indicado ningún componente de imagen");
    long manejador = 0;
    if (FAILED(ComoImagen(componente)->get_Imagen(&manejador)))
        Fallo(metodo, "No se ha podido leer la imagen del componente");
    if (manejador == 0) Fallo(metodo, "El componente de imagen no contiene ninguna imagen");
    return DeManejador(manejador, metodo);
}

// Hands a new image over to an image component. When the component refuses
// it, the image is still ours and goes with the exception.
void Guardar(IUnknown* componente, std::unique_ptr<KSM_Imagen> imagen, const char* metodo) {
    // The new image is released from the unique_ptr only after put_Imagen succeeds. On failure
    // Fallo throws while the unique_ptr still owns it, and unwinding deletes it.
    if (FAILED(ComoImagen(componente)->put_Imagen(reinterpret_cast<long>(imagen.get()))))
        Fallo(metodo, "No se ha podido guardar la imagen en el componente");
    imagen.release();
}

// The destination rule: into the destination when given, else in place of the source.
void Entregar(IUnknown* origen, IUnknown* destino, std::unique_ptr<KSM_Imagen> imagen, const char* metodo) {
    // With no destination, the source component's image is replaced by the new one.
    Guardar(destino != nullptr ? destino : origen, std::move(imagen), metodo);
}

// A view of the image's buffer with this library's class for its depth.
std::unique_ptr<KSM_Imagen> Vista(KSM_Imagen& imagen) {
    // Depth 8 gives KSM_ImagenGris and depth 24 gives KSM_ImagenColor. Every other depth, 1
    // included, gives the base class. CompartirBitmap makes the view use the same pixel buffer, so
    // an in-place filter on the view writes the caller's pixels.
    std::unique_ptr<KSM_Imagen> vista;
    switch (imagen.BitsPorPixel()) {
        case 8: vista = std::make_unique<KSM_ImagenGris>(); break;
        case 24: vista = std::make_unique<KSM_ImagenColor>(); break;
        default: vista = std::make_unique<KSM_Imagen>(); break;
    }
    imagen.CompartirBitmap(*vista);
    return vista;
}

// A view whose origin is (0, 0): boxes found in it come out in the image's
// own coordinates, wherever the image was cut from.
std::unique_ptr<KSM_Imagen> VistaLocal(KSM_Imagen& imagen) {
    auto vista = Vista(imagen);
    // Only the view's origin is reset; the caller's image keeps its own. Since SEG_Ajusta adds the
    // origin to the box it finds, a box found in this view stays in the image's own coordinates.
    vista->origen = KSM_Punto(0, 0);
    return vista;
}

std::unique_ptr<KSM_Imagen> CopiaCompleta(const KSM_Imagen& imagen) {
    // Takes ownership of the copy that KSM_CopiarSegunProfundidad returns.
    return std::unique_ptr<KSM_Imagen>(KSM_CopiarSegunProfundidad(imagen));
}

std::unique_ptr<KSM_Imagen> CopiaRegion(const KSM_Imagen& imagen, const KSM_Rect& r) {
    // The region copy raises for an empty rectangle or one outside the image.
    return std::make_unique<KSM_Imagen>(&imagen, r);
}

// Copy-based operations: result = hacer(view of the source), by the destination rule.
template <class Hacer>
void Copiar(IUnknown* origen, IUnknown* destino, const char* metodo, Hacer&& hacer) {
    // The view lives only inside the inner block. It ends before Entregar, whose put_Imagen may
    // delete the source image the view shares.
    std::unique_ptr<KSM_Imagen> resultado;
    {
        const auto vista = Vista(DeComponente(origen, metodo));
        resultado = hacer(*vista);
    }
    Entregar(origen, destino, std::move(resultado), metodo);
}

// Pegar grows imagen2 to the union of both placements; its coordinates must
// stay within int.
void ComprobarPosicionPegado(long x0, long y0, const KSM_Imagen& imagen1, const KSM_Imagen& imagen2) {
    // Example: p = -10, lado1 = 20, lado2 = 100 gives fin = 10 and ancho = max(100, 10) - min(0,
    // -10) = 110, which fits. A p outside int, or an end or union width above INT_MAX, is refused.
    auto cabe = [](long p, int lado1, int lado2) {
        if (p < INT_MIN || p > INT_MAX) return false;
        const int64_t fin = int64_t{p} + lado1;
        const int64_t ancho = std::max<int64_t>(lado2, fin) - std::min<int64_t>(0, p);
        return fin <= INT_MAX && ancho <= INT_MAX;
    };
    // Raises with object "KSM_Filtros_Com" and method "Pegar".
    if (!cabe(x0, imagen1.Ancho(), imagen2.Ancho()) || !cabe(y0, imagen1.Alto(), imagen2.Alto()))
        throw KSM_Excepcion("KSM_Filtros_Com", "Pegar", "La posicion de pegado esta fuera de rango");
}

}  // namespace

template <class Cuerpo>
HRESULT TKSM_Filtros_COMImpl::Ejecutar(Cuerpo&& cuerpo) {
    // Every operation runs its body through KSM_Envolver with this component's identity, the
    // handler stored by put_GestorError and DISP_E_EXCEPTION. The HRESULT the caller sees is the
    // one KSM_Envolver returns.
    return KSM_Envolver(kId, gestor_, DISP_E_EXCEPTION, std::forward<Cuerpo>(cuerpo));
}

// 1
HRESULT TKSM_Filtros_COMImpl::UmbralizadoGlobal(long imagen, long umbral, long* img_resultado) {
    // The result starts as an empty image, so the threshold always allocates it fresh. It passes
    // to the caller as a handle only after the threshold succeeds; if the threshold raises, the
    // unique_ptr deletes it. Example: umbral 128 makes grey 127 ink and 128 background.
    return Ejecutar([&] {
        const char* m = "UmbralizadoGlobal";
        long& salida = Salida(img_resultado, m);
        const auto gris = Vista(DeManejador(imagen, m));
        auto resultado = std::make_unique<KSM_Imagen>();
        ::UmbralizadoGlobal(*gris, *resultado, Entero(umbral));
        salida = reinterpret_cast<long>(resultado.release());
    });
}

// 2
HRESULT TKSM_Filtros_COMImpl::UmbralizadoLocal(long imagen, long* img_resultado) {
    // With a 32 x 32 window, a source narrower or lower than 32 pixels takes the direct
    // clipped-window path inside UmbralizadoLocal.
    return Ejecutar([&] {
        const char* m = "UmbralizadoLocal";
        long& salida = Salida(img_resultado, m);
        const auto gris = Vista(DeManejador(imagen, m));
        const auto tabla = TablaDeTonos();
        auto resultado = std::make_unique<KSM_Imagen>();
        ::UmbralizadoLocal(*gris, *resultado, tabla.data(), kVentanaLocal);
        salida = reinterpret_cast<long>(resultado.release());
    });
}

// 3
HRESULT TKSM_Filtros_COMImpl::QuitarLineas(long imagen) {
    // The filter works on a view, so the lines are removed from the handle's own buffer and no new
    // image is made.
    return Ejecutar([&] {
        const auto vista = Vista(DeManejador(imagen, "QuitarLineas"));
        FILTRO_QuitaLineas filtro(true, 0);
        filtro.Aplicar(vista.get(), nullptr);
    });
}

// 4
HRESULT TKSM_Filtros_COMImpl::QuitarRuidoTamano(long imagen, long umbral, long x0, long x1, long y0, long y1) {
    return Ejecutar([&] {
        const auto vista = Vista(DeManejador(imagen, "QuitarRuidoTamano"));
        // (left, top, right, bottom) in the order of the arguments.
        KSM_Rect region(Entero(x0), Entero(x1), Entero(y0), Entero(y1));
        FILTRO_EliminaPorArea filtro(Entero(umbral));
        // The filter is limited to the region built from the saturated coordinates, on the
        // handle's own buffer.
        filtro.Aplicar(vista.get(), &region);
    });
}

// 5
HRESULT TKSM_Filtros_COMImpl::QuitarRuidoEstructural(long imagen) {
    return Ejecutar([&] {
        const auto vista = Vista(DeManejador(imagen, "QuitarRuidoEstructural"));
        FILTRO_EliminaPorEstructura filtro(KSM_Mascara(3, std::vector<int>(3, 1)), KSM_Punto(1, 1));
        // Applied in place on the handle's buffer through the view.
        filtro.Aplicar(vista.get(), nullptr);
    });
}

// 6
HRESULT TKSM_Filtros_COMImpl::CorregirInclinacion(IUnknown* imagen, float* angulo, IUnknown* /*img_destino*/) {
    // img_destino is not used. Whatever ::CorregirInclinacion does to the view's pixels lands in
    // the source component's buffer, and its return value is written to *angulo.
    return Ejecutar([&] {
        const char* m = "CorregirInclinacion";
        float& salida = Salida(angulo, m);
        const auto vista = Vista(DeComponente(imagen, m));
        salida = ::CorregirInclinacion(*vista);
    });
}

// 7: cannot fail; the reduced form and code of the components' handler property.
HRESULT TKSM_Filtros_COMImpl::put_GestorError(IUnknown* gestor) {
    // gestor_ is stored as given. Later operations pass it to KSM_Envolver through Ejecutar.
    return KSM_EnvolverReducido(kId, KSM_E_OPERACION, [&] { gestor_ = gestor; });
}

// 8
HRESULT TKSM_Filtros_COMImpl::SaltarMargen(long imagen, long* x0, long* y0, long* x1, long* y1) {
    // The four longs are in/out. They are read as the starting box, narrowed by Entero, and
    // overwritten with the box SaltarMargen leaves. Where long is wider than int, 5000000000 reads
    // as INT_MAX. All four pointers are checked before any is read.
    return Ejecutar([&] {
        const char* m = "SaltarMargen";
        long& a = Salida(x0, m);
        long& b = Salida(y0, m);
        long& c = Salida(x1, m);
        long& d = Salida(y1, m);
        const auto vista = Vista(DeManejador(imagen, m));
        KSM_Rect r(Entero(a), Entero(b), Entero(c), Entero(d));
        ::SaltarMargen(*vista, r, kMargenSaltar);
        a = r.x0;
        b = r.y0;
        c = r.x1;
        d = r.y1;
    });
}

// 9
HRESULT TKSM_Filtros_COMImpl::CortarMargen(IUnknown* anverso, IUnknown* anverso_sin_crop, IUnknown* reverso,
                                           IUnknown* reverso_sin_crop) {
    // With a back side, BuscarCorteDoble searches both sides together on a white surround (false),
    // so the back can affect the front's box. Both copies are made while both views live. They are
    // stored only after the views end, front first.
    return Ejecutar([&] {
        const char* m = "CortarMargen";
        std::unique_ptr<KSM_Imagen> frente, dorso;
        {
            const auto va = Vista(DeComponente(anverso, m));
            if (reverso != nullptr) {
                const auto vr = Vista(DeComponente(reverso, m));
                KSM_Rect ra, rr;
                BuscarCorteDoble(*va, ra, vr.get(), rr, kUmbralCorte, false);
                frente = CopiaRegion(*va, ra);
                dorso = CopiaRegion(*vr, rr);
            } else {
                frente = CopiaRegion(*va, BuscarCorteBlanco(*va, kUmbralCorte));
            }
        }
        Entregar(anverso, anverso_sin_crop, std::move(frente), m);
        if (dorso) Entregar(reverso, reverso_sin_crop, std::move(dorso), m);
    });
}

// 10
HRESULT TKSM_Filtros_COMImpl::EliminarMasaNegra(IUnknown* imagen, IUnknown* img_destino) {
    return Ejecutar([&] {
        // The copy is filtered, not the view, so the source pixels stay as they are until the
        // result is delivered.
        Copiar(imagen, img_destino, "EliminarMasaNegra", [](const KSM_Imagen& v) {
            auto copia = std::make_unique<KSM_Imagen>(v);
            FILTRO_EliminaBloques filtro(kAltoBloque);
            filtro.Aplicar(copia.get(), nullptr);
            return copia;
        });
    });
}

// 11
HRESULT TKSM_Filtros_COMImpl::Girar90(IUnknown* imagen, IUnknown* imagen_destino) {
    // Copiar hands the source view to CopiaGirada90 and delivers whatever image it returns.
    return Ejecutar([&] { Copiar(imagen, imagen_destino, "Girar90", CopiaGirada90); });
}

// 12
HRESULT TKSM_Filtros_COMImpl::Girar180(IUnknown* imagen, IUnknown* imagen_destino) {
    return Ejecutar([&] { Copiar(imagen, imagen_destino, "Girar180", CopiaGirada180); });
}

// 13
HRESULT TKSM_Filtros_COMImpl::Girar(IUnknown* imagen_origen, float angulo, IUnknown* imagen_destino) {
    // The source component is checked before the angle. A NaN or infinite angle raises before any
    // pixel changes.
    return Ejecutar([&] {
        const char* m = "Girar";
        KSM_Imagen& origen = DeComponente(imagen_origen, m);
        if (!std::isfinite(angulo)) Fallo(m, "El angulo de giro no es un numero finito");
        auto girar = [angulo](KSM_Imagen& img) {
            // The centre is integer half the sizes. Example: 101 x 50 rotates about (50, 25).
            FILTRO_Rotacion rotacion(angulo, img.Ancho() / 2, img.Alto() / 2);
            rotacion.Aplicar(&img, nullptr);
        };
        // With no destination, the source buffer is rotated in place through a temporary view.
        // With a destination, a depth-matched full copy is rotated and delivered.
        if (imagen_destino == nullptr) {
            girar(*Vista(origen));
        } else {
            Copiar(imagen_origen, imagen_destino, m, [&](const KSM_Imagen& v) {
                auto copia = CopiaCompleta(v);
                girar(*copia);
                return copia;
            });
        }
    });
}

// 14
HRESULT TKSM_Filtros_COMImpl::Recortar(IUnknown* imagen_origen, long x0, long y0, long x1, long y1,
                                       IUnknown* imagen_destino) {
    return Ejecutar([&] {
        Copiar(imagen_origen, imagen_destino, "Recortar", [&](const KSM_Imagen& v) {
            // The corners are narrowed with Entero before the crop; checking them against the
            // image is left to ::Recortar.
            return ::Recortar(v, Entero(x0), Entero(y0), Entero(x1), Entero(y1));
        });
    });
}

// 15
HRESULT TKSM_Filtros_COMImpl::ReflejoHorizontal(IUnknown* imagen_origen, IUnknown* imagen_destino) {
    return Ejecutar([&] { Copiar(imagen_origen, imagen_destino, "ReflejoHorizontal", CopiaReflejoHorizontal); });
}

// 16
HRESULT TKSM_Filtros_COMImpl::ReflejoVertical(IUnknown* imagen_origen, IUnknown* imagen_destino) {
    return Ejecutar([&] { Copiar(imagen_origen, imagen_destino, "ReflejoVertical", CopiaReflejoVertical); });
}

// 17
HRESULT TKSM_Filtros_COMImpl::Invertir(IUnknown* imagen_origen, IUnknown* imagen_destino) {
    return Ejecutar([&] { Copiar(imagen_origen, imagen_destino, "Invertir", CopiaInvertida); });
}

// 18
HRESULT TKSM_Filtros_COMImpl::Reducir(IUnknown* imagen_origen, long ancho_destino, long alto_destino,
                                      IUnknown* imagen_destino) {
    return Ejecutar([&] {
        Copiar(imagen_origen, imagen_destino, "Reducir", [&](const KSM_Imagen& v) {
            // The target size is narrowed with Entero; its validation is left to KSM_Reducir.
            return KSM_Reducir(v, Entero(ancho_destino), Entero(alto_destino));
        });
    });
}

// 19
HRESULT TKSM_Filtros_COMImpl::Pegar(IUnknown* imagen1, IUnknown* imagen2, long x0, long y0) {
    // imagen1 is pasted onto imagen2 at (x0, y0), changing imagen2's native image directly, not
    // through a view. The position check runs only when both depths are equal and are 1 or 8.
    // Other combinations are left to KSM_Pegar.
    return Ejecutar([&] {
        const char* m = "Pegar";
        KSM_Imagen& pegada = DeComponente(imagen1, m);
        KSM_Imagen& base = DeComponente(imagen2, m);
        const int bits = pegada.BitsPorPixel();
        if (bits == base.BitsPorPixel() && (bits == 1 || bits == 8)) ComprobarPosicionPegado(x0, y0, pegada, base);
        // The same image pasted onto itself is pasted from a copy of it.
        std::unique_ptr<KSM_Imagen> copia;
        // With one object as both source and base, the paste reads from a full copy, so it reads
        // the pixels as they were before the paste began.
        if (&pegada == &base) copia = CopiaCompleta(pegada);
        KSM_Pegar(copia ? *copia : pegada, base, Entero(x0), Entero(y0));
    });
}

// 20
HRESULT TKSM_Filtros_COMImpl::UmbralizadoAvanzado(IUnknown* imagen, IUnknown* img_resultado) {
    // img_resultado is required. The result always goes there, never in place of the source.
    return Ejecutar([&] {
        const char* m = "UmbralizadoAvanzado";
        KSM_Imagen& gris = DeComponente(imagen, m);
        if (img_resultado == nullptr) Fallo(m, "No se ha indicado el componente de la imagen resultado");
        auto resultado = std::make_unique<KSM_Imagen>();
        {
            // The view block ends before Guardar, in case img_resultado is the source component
            // and put_Imagen deletes the image the view shares.
            const auto vista = Vista(gris);
            const auto tabla = TablaDeTonos();
            ::UmbralizadoLocal(*vista, *resultado, tabla.data(), kVentanaLocal);
        }
        Guardar(img_resultado, std::move(resultado), m);
    });
}

// 21
HRESULT TKSM_Filtros_COMImpl::CortarMargenBN(IUnknown* anverso_origen, IUnknown* anverso_resultado,
                                             IUnknown* reverso_origen, IUnknown* reverso_resultado,
                                             TipoCrop tipo_crop) {
    return Ejecutar([&] {
        const char* m = "CortarMargenBN";
        KSM_Imagen& frente_origen = DeComponente(anverso_origen, m);
        // Any tipo_crop other than Blanco or Negro raises, after the front component has been
        // read.
        if (tipo_crop != Blanco && tipo_crop != Negro) Fallo(m, "Tipo de corte no valido");
        const bool negro = tipo_crop == Negro;
        // A side with nothing found is copied whole.
        auto cortar = [](const KSM_Imagen& img, const KSM_Rect& r) {
            // An empty box means nothing was found. Copying the whole image avoids the region
            // copy, which raises on an empty rectangle.
            return r.vacio ? CopiaCompleta(img) : CopiaRegion(img, r);
        };
        std::unique_ptr<KSM_Imagen> frente, dorso;
        {
            const auto va = Vista(frente_origen);
            if (reverso_origen != nullptr) {
                const auto vr = Vista(DeComponente(reverso_origen, m));
                KSM_Rect ra, rr;
                BuscarCorteDoble(*va, ra, vr.get(), rr, kUmbralCorte, negro);
                frente = cortar(*va, ra);
                // Without reverso_resultado the back side still shapes the joint search, but no
                // back copy is made.
                if (reverso_resultado != nullptr) dorso = cortar(*vr, rr);
            } else {
                // With no back side, a black surround uses thresholds from UmbralNegro with the
                // 0.9 fraction of the height and of the width. A white surround uses kUmbralCorte.
                const KSM_Rect ra = negro ? BuscarCorteNegro(*va, UmbralNegro(kFraccionNegro, va->Alto()),
                                                             UmbralNegro(kFraccionNegro, va->Ancho()))
                                          : BuscarCorteBlanco(*va, kUmbralCorte);
                frente = cortar(*va, ra);
            }
        }
        Entregar(anverso_origen, anverso_resultado, std::move(frente), m);
        // The back copy goes only to reverso_resultado, never in place of reverso_origen.
        if (dorso) Guardar(reverso_resultado, std::move(dorso), m);
    });
}

// 22
HRESULT TKSM_Filtros_COMImpl::AjustarImagenAContenido(IUnknown* imagen, long* x0, long* y0, long* x1, long* y1) {
    // The box is in/out: read as the search region, then replaced by the content box. Because of
    // VistaLocal, both are in the image's own pixel coordinates.
    return Ejecutar([&] {
        const char* m = "AjustarImagenAContenido";
        long& a = Salida(x0, m);
        long& b = Salida(y0, m);
        long& c = Salida(x1, m);
        long& d = Salida(y1, m);
        const auto vista = VistaLocal(DeComponente(imagen, m));
        const KSM_Rect region(Entero(a), Entero(b), Entero(c), Entero(d));
        std::vector<KSM_Rect> encontrados;
        // SEG_Ajusta clips the region to the image. A region wholly outside it makes the region
        // copy raise, and that error passes out of this call.
        SEG_Ajusta ajuste;
        ajuste.Segmentar(vista.get(), encontrados, &region);
        // When no content is found, the outputs are set to (0, 0, 0, 0).
        const KSM_Rect r = encontrados.empty() ? KSM_Rect(0, 0, 0, 0) : encontrados.front();
        a = r.x0;
        b = r.y0;
        c = r.x1;
        d = r.y1;
    });
}

// 23
HRESULT TKSM_Filtros_COMImpl::Reescalar(IUnknown* imagen_origen, long nueva_resolucion_x, long nueva_resolucion_y,
                                        IUnknown* imagen_destino) {
    return Ejecutar([&] {
        Copiar(imagen_origen, imagen_destino, "Reescalar", [&](const KSM_Imagen& v) {
            // The new resolutions are narrowed with Entero; checking them is left to
            // TRANSF_Reescalar.
            TRANSF_Reescalar reescalado(Entero(nueva_resolucion_x), Entero(nueva_resolucion_y));
            return reescalado.Aplicar(&v);
        });
    });
}

// 24
HRESULT TKSM_Filtros_COMImpl::PegarImagenesGrisOptimo(IUnknown* img_copiar, IUnknown* img_base, long x, long y) {
    return Ejecutar([&] {
        const char* m = "PegarImagenesGrisOptimo";
        KSM_Imagen& copiar = DeComponente(img_copiar, m);
        KSM_Imagen& base = DeComponente(img_base, m);
        // Depths and signs are checked by the paste; saturated positions keep their sign.
        std::unique_ptr<KSM_Imagen> resultado =
            KSM_PegarImagenesGrisOptimo(*Vista(copiar), *Vista(base), Entero(x), Entero(y));
        // Both views are temporaries that end with the statement that builds the result, before
        // put_Imagen may delete the base's old image. The new image replaces the base component's
        // image.
        Guardar(img_base, std::move(resultado), m);
    });
}

// 25
HRESULT TKSM_Filtros_COMImpl::BuscarObjejos(IUnknown* imagen, long x0, long y0, long x1, long y1, long* num_objetos) {
    // The boxes found are kept in objetos, read back by ObtenerObjeto. Because of VistaLocal,
    // their coordinates are in the image's own frame. The count written out is what
    // KSM_BuscarObjetos returns.
    return Ejecutar([&] {
        const char* m = "BuscarObjetos";
        long& salida = Salida(num_objetos, m);
        const auto vista = VistaLocal(DeComponente(imagen, m));
        salida = KSM_BuscarObjetos(*vista, Entero(x0), Entero(y0), Entero(x1), Entero(y1), objetos);
    });
}

// 26
HRESULT TKSM_Filtros_COMImpl::ObtenerObjeto(long indice, long* x0, long* y0, long* x1, long* y1) {
    // The box is read from objetos as left by the last BuscarObjejos on this object. The index is
    // passed unnarrowed, and its checking is left to KSM_ObtenerObjeto.
    return Ejecutar([&] {
        const char* m = "ObjetenerObjeto";
        long& a = Salida(x0, m);
        long& b = Salida(y0, m);
        long& c = Salida(x1, m);
        long& d = Salida(y1, m);
        const KSM_Rect r = KSM_ObtenerObjeto(objetos, indice);
        a = r.x0;
        b = r.y0;
        c = r.x1;
        d = r.y1;
    });
}

// 27
HRESULT TKSM_Filtros_COMImpl::PonerAColor(IUnknown* imagen, long x0, long y0, long x1, long y1, OLE_COLOR color) {
    // The painting is done in place on the component's buffer through the view. The color is
    // passed on as given.
    return Ejecutar([&] {
        const auto vista = Vista(DeComponente(imagen, "PonerAColor"));
        KSM_PonerAColor(*vista, Entero(x0), Entero(y0), Entero(x1), Entero(y1), color);
    });
}
