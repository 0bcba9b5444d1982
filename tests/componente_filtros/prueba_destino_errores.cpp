// The destination rule of the filter component, its error table with exact
// messages and the handler, and the preconditions it checks so that no bad
// argument reads or writes outside a buffer (tables of cases).
#include <climits>
#include <cmath>
#include <functional>
#include <limits>

#include "FILTRO_EliminaPorArea.h"
#include "apoyo.h"

using namespace prueba;

namespace {

// A 1-bit picture with a few objects, at 100 dpi.
std::unique_ptr<KSM_Imagen> Muestra() {
    // The three blocks are placed apart in the picture. The 100 dpi sits below the 200 that
    // Reescalar asks for in kConDestino, and equals the 100 that "Reescalar a menos" must reject.
    auto img = BN(64, 48, 100);
    Bloque(*img, 4, 4, 40, 20);
    Bloque(*img, 10, 30, 60, 31);
    Bloque(*img, 50, 5, 52, 44);
    return img;
}

using Llamada = std::function<HRESULT(IKSM_Filtros_COM*, IUnknown* origen, IUnknown* destino)>;

// One operation that takes a source and an optional destination. The lambda fixes every other
// argument, so one loop can drive all the operations the same way.
struct CasoDestino {
    const char* nombre;
    Llamada llamada;
    bool en_sitio_sin_destino;  // without a destination the source image itself changes
};

// The fixed arguments fit the 64x48 sample from Muestra. Recortar keeps 5..40 by 5..30, Reducir
// halves both sides to 32x24, and Reescalar goes from 100 to 200 dpi. The CortarMargen cases pass
// no second image.
const CasoDestino kConDestino[] = {
    {"EliminarMasaNegra", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->EliminarMasaNegra(o, d); }, false},
    {"Girar90", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->Girar90(o, d); }, false},
    {"Girar180", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->Girar180(o, d); }, false},
    {"Girar", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->Girar(o, 10.0f, d); }, true},
    {"Recortar", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->Recortar(o, 5, 5, 40, 30, d); }, false},
    {"ReflejoHorizontal", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->ReflejoHorizontal(o, d); }, false},
    {"ReflejoVertical", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->ReflejoVertical(o, d); }, false},
    {"Invertir", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->Invertir(o, d); }, false},
    {"Reducir", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->Reducir(o, 32, 24, d); }, false},
    {"Reescalar", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->Reescalar(o, 200, 0, d); }, false},
    {"CortarMargen", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->CortarMargen(o, d, nullptr, nullptr); }, false},
    {"CortarMargenBN", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->CortarMargenBN(o, d, nullptr, nullptr, Blanco); }, false},
};

}  // namespace

TEST_F(ComponenteFiltros, ReglaDelDestino) {
    for (const CasoDestino& k : kConDestino) {
        SCOPED_TRACE(k.nombre);
        // Each case gets freshly built images, so nothing one operation changed carries over into
        // the next case.
        IKSM_Imagen_COM* origen = NuevaImagen(Muestra());
        IKSM_Imagen_COM* destino = NuevaImagen(BN(5, 5));
        KSM_Imagen* fuente = De(origen);
        KSM_Imagen* viejo = De(destino);
        const auto antes = CopiaDe(*fuente);

        // With a destination: the result goes there, the source stays as it was.
        ASSERT_EQ(k.llamada(filtros, origen, destino), S_OK);
        EXPECT_EQ(De(origen), fuente);
        EXPECT_TRUE(MismosPixeles(*fuente, *antes));
        // The result arrives as a new image object in the destination component, not written into
        // the old 5x5 one.
        ASSERT_NE(De(destino), viejo);
        // The result's pixels are copied so the later comparisons have a fixed reference, whatever
        // happens to the destination component afterwards.
        const auto resultado = CopiaDe(*De(destino));

        // Without: the same result replaces the source's image.
        ASSERT_EQ(k.llamada(filtros, origen, nullptr), S_OK);
        // Girar is the only case with en_sitio_sin_destino set. Only it keeps the source's image
        // object and rewrites it; every other operation swaps in a new object.
        if (k.en_sitio_sin_destino)
            EXPECT_EQ(De(origen), fuente);
        else
            EXPECT_NE(De(origen), fuente);
        EXPECT_TRUE(MismosPixeles(*De(origen), *resultado));

        // The destination may be the source component itself.
        IKSM_Imagen_COM* otro = NuevaImagen(Muestra());
        ASSERT_EQ(k.llamada(filtros, otro, otro), S_OK);
        EXPECT_TRUE(MismosPixeles(*De(otro), *resultado));
    }
}

namespace {

// A failing call together with the exact message the error handler must receive, when that message
// is fixed.
struct CasoFallo {
    const char* nombre;
    Llamada llamada;
    const char* mensaje;  // nullptr: the message of a filter or of the image model, not checked here
};

// Each case is invalid against the 64x48, 100 dpi source. Reducir to 65 wide or 49 tall exceeds 64
// or 48. Negative sizes and LONG_MAX give the same "larger" message. Reescalar to 100 is not above
// 100 dpi. Recortar at 100..200 lies wholly outside. The angle is NaN or infinite. TipoCrop 2 is
// no listed crop type.
const CasoFallo kFallosConDestino[] = {
    {"Reducir mas ancho", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->Reducir(o, 65, 10, d); },
     "Objeto: KSM_Filtros_COM\nMetodo: Reducir\nDetalles: La imagen resultado es más grande."},
    {"Reducir mas alto", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->Reducir(o, 10, 49, d); },
     "Objeto: KSM_Filtros_COM\nMetodo: Reducir\nDetalles: La imagen resultado es más grande."},
    {"Reducir negativo", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->Reducir(o, -1, 10, d); },
     "Objeto: KSM_Filtros_COM\nMetodo: Reducir\nDetalles: La imagen resultado es más grande."},
    {"Reducir alto negativo", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->Reducir(o, 10, -1, d); },
     "Objeto: KSM_Filtros_COM\nMetodo: Reducir\nDetalles: La imagen resultado es más grande."},
    {"Reducir enorme", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->Reducir(o, LONG_MAX, 10, d); },
     "Objeto: KSM_Filtros_COM\nMetodo: Reducir\nDetalles: La imagen resultado es más grande."},
    {"Reescalar a menos", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->Reescalar(o, 100, 0, d); },
     "Objeto: TRANSF_Reescalar\nMetodo: Aplicar(KSM_Imagen* img)\nDetalles: la resolucion resultado debe ser mayor "
     "que la de la imagen proporcionada"},
    {"Recortar fuera", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->Recortar(o, 100, 100, 200, 200, d); }, nullptr},
    {"Girar NaN", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->Girar(o, std::nanf(""), d); },
     "Objeto: KSM_Filtros_COM\nMetodo: Girar\nDetalles: El angulo de giro no es un numero finito"},
    {"Girar infinito", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->Girar(o, INFINITY, d); },
     "Objeto: KSM_Filtros_COM\nMetodo: Girar\nDetalles: El angulo de giro no es un numero finito"},
    {"CortarMargenBN tipo", [](IKSM_Filtros_COM* f, IUnknown* o, IUnknown* d) { return f->CortarMargenBN(o, d, nullptr, nullptr, static_cast<TipoCrop>(2)); },
     "Objeto: KSM_Filtros_COM\nMetodo: CortarMargenBN\nDetalles: Tipo de corte no valido"},
};

}  // namespace

// Each failing case runs twice, once with a destination and once in place, and each run must
// report exactly once and store nothing.
TEST_F(ComponenteFiltros, UnFalloNoGuardaNadaYAvisaUnaVez) {
    GestorContador gestor;
    // The handler is registered once, so its llamadas counter accumulates over every case. The
    // local llamadas mirrors it, rising by one per call.
    ASSERT_EQ(filtros->put_GestorError(&gestor), S_OK);
    int llamadas = 0;
    for (const CasoFallo& k : kFallosConDestino) {
        SCOPED_TRACE(k.nombre);
        IKSM_Imagen_COM* origen = NuevaImagen(Muestra());
        IKSM_Imagen_COM* destino = NuevaImagen(BN(5, 5));
        KSM_Imagen* fuente = De(origen);
        KSM_Imagen* viejo = De(destino);
        const auto antes = CopiaDe(*fuente);
        for (IUnknown* d : {static_cast<IUnknown*>(destino), static_cast<IUnknown*>(nullptr)}) {
            EXPECT_EQ(k.llamada(filtros, origen, d), kFallo);
            // Exactly one report per failing call: the handler's count must rise by one, never by
            // two or zero.
            EXPECT_EQ(gestor.llamadas, ++llamadas);
            EXPECT_EQ(gestor.componente, "KSM_Filtros_COM");
            EXPECT_FALSE(gestor.mensaje.empty());
            // Cases whose message comes from a filter or the image model only get the non-empty
            // check above.
            if (k.mensaje != nullptr) {
                EXPECT_EQ(gestor.mensaje, k.mensaje);
            }
            // The error info returned by Info must carry the same text the handler got, plus the
            // component's source name and interface id.
            const KSM_InfoError info = Info();
            EXPECT_EQ(info.descripcion, gestor.mensaje);
            EXPECT_EQ(info.fuente, "KESMO_Filtros.KSM_Filtros_COM");
            EXPECT_EQ(info.iid, IID_IKSM_Filtros_COM);
            // Nothing is stored on failure. The destination keeps its old image object, and the
            // source keeps its object and pixels, in both the destination and the in-place run.
            EXPECT_EQ(De(destino), viejo);
            EXPECT_EQ(De(origen), fuente);
            EXPECT_TRUE(MismosPixeles(*fuente, *antes));
        }
    }
    // The handler's reference count must be back to zero, so every reference taken on it during
    // the failing calls was given back.
    EXPECT_EQ(gestor.referencias, 0);
}

// ---- the error table ---------------------------------------------------------

namespace {

// An image whose header claims 4 bits per pixel.
std::unique_ptr<KSM_Imagen> CuatroBits() {
    // Bytes 14 and 15 of the header are set to the low and high byte of 4, so the 16-bit value
    // there reads 4. The pixel buffer stays the one built for 64x64.
    auto img = BN(64, 64);
    img->bmi[14] = 4;
    img->bmi[15] = 0;
    return img;
}

}  // namespace

// Each case's message is compared character for character, both as the handler receives it and as
// the error info holds it. The spelling of the object and method names in the texts is therefore
// fixed.
TEST_F(ComponenteFiltros, TablaDeErrores) {
    struct Caso {
        const char* nombre;
        std::function<HRESULT()> llamada;
        const char* mensaje;
    };
    // One image per depth. Color is built twice because Pegar is also rejected when both images
    // are 24-bit.
    IKSM_Imagen_COM* bn = NuevaImagen(BN(20, 20));
    IKSM_Imagen_COM* gris = NuevaImagen(Gris(20, 20));
    IKSM_Imagen_COM* color1 = NuevaImagen(Color(20, 20));
    IKSM_Imagen_COM* color2 = NuevaImagen(Color(20, 20));
    IKSM_Imagen_COM* cuatro = NuevaImagen(CuatroBits());
    IKSM_Imagen_COM* grande = NuevaImagen(BN(300, 300));
    // The 300x300 image gets exactly one block, so a search over all of it finds one object. The
    // last case relies on this.
    Bloque(*De(grande), 50, 50, 149, 149);
    long a = 7, b = 7, c = 7, d = 7, n = 0;
    // Every out-of-range index gets this same text, whether it is negative, LONG_MIN, or not below
    // the object count.
    const char* const kIndice = "Objeto: KSM_Filtros_COM\nMetodo: ObjetenerObjeto\nDetalles: indice mayor que el número de objetos";
    // The case order matters. "ObtenerObjeto sin busqueda" runs after the failed 4-bit search, so
    // a failed search leaves no object to fetch. The last case searches first and then asks for
    // index 1 when the count is 1; an index equal to the count is also out of range.
    const Caso casos[] = {
        {"Reducir", [&] { return filtros->Reducir(gris, 21, 20, nullptr); },
         "Objeto: KSM_Filtros_COM\nMetodo: Reducir\nDetalles: La imagen resultado es más grande."},
        {"Pegar 1 sobre 8", [&] { return filtros->Pegar(bn, gris, 0, 0); },
         "Objeto: KSM_Filtros_Com\nMetodo: Pegar\nDetalles: Las dos imagenes deben tener la misma profundidad de color"},
        {"Pegar 8 sobre 1", [&] { return filtros->Pegar(gris, bn, 0, 0); },
         "Objeto: KSM_Filtros_Com\nMetodo: Pegar\nDetalles: Las dos imagenes deben tener la misma profundidad de color"},
        {"Pegar 24 sobre 24", [&] { return filtros->Pegar(color1, color2, 0, 0); },
         "Objeto: KSM_Filtros_Com\nMetodo: Pegar\nDetalles: Las dos imagenes deben ser o bien b/n o bien niveles de gris"},
        {"BuscarObjejos de 4 bits", [&] { return filtros->BuscarObjejos(cuatro, 0, 0, 63, 63, &n); },
         "Objeto: KSM_Filtros_COM\nMetodo: BuscarObjetos\nDetalles: la imagen debe tener 1,8 o 24 bits por pixel"},
        {"ObtenerObjeto sin busqueda", [&] { return filtros->ObtenerObjeto(0, &a, &b, &c, &d); }, kIndice},
        {"ObtenerObjeto negativo", [&] { return filtros->ObtenerObjeto(-1, &a, &b, &c, &d); }, kIndice},
        {"ObtenerObjeto LONG_MIN", [&] { return filtros->ObtenerObjeto(LONG_MIN, &a, &b, &c, &d); }, kIndice},
        {"ObtenerObjeto igual al numero",
         [&] {
             // If the setup search fails or finds another count, E_FAIL is returned. It differs
             // from kFallo, so the case fails visibly instead of passing for the wrong reason.
             if (filtros->BuscarObjejos(grande, 0, 0, 299, 299, &n) != S_OK || n != 1) return E_FAIL;
             return filtros->ObtenerObjeto(1, &a, &b, &c, &d);
         },
         kIndice},
    };
    // The handler is installed after the cases are built, which is safe because the lambdas only
    // run inside the loop.
    GestorContador gestor;
    ASSERT_EQ(filtros->put_GestorError(&gestor), S_OK);
    int llamadas = 0;
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        EXPECT_EQ(k.llamada(), kFallo);
        EXPECT_EQ(gestor.llamadas, ++llamadas);
        EXPECT_EQ(gestor.componente, "KSM_Filtros_COM");
        EXPECT_EQ(gestor.mensaje, k.mensaje);
        const KSM_InfoError info = Info();
        EXPECT_EQ(info.descripcion, k.mensaje);
        EXPECT_EQ(info.fuente, "KESMO_Filtros.KSM_Filtros_COM");
    }
    // a and d keep their starting 7, so no failing ObtenerObjeto call wrote its box.
    EXPECT_EQ(a, 7);  // outputs are written only on success
    EXPECT_EQ(d, 7);
    // Reducir to exactly the source size succeeds.
    EXPECT_EQ(filtros->Reducir(gris, 20, 20, nullptr), S_OK);
    // The search made in the last case persists in the component, so index 0 now answers. A fetch
    // before any successful search fails, as the earlier case showed.
    EXPECT_EQ(filtros->ObtenerObjeto(0, &a, &b, &c, &d), S_OK);
    // The two successful calls did not report anything to the handler.
    EXPECT_EQ(gestor.llamadas, llamadas);
}

// ---- preconditions that keep every buffer access inside its buffer --------------

TEST_F(ComponenteFiltros, ArgumentosQueFaltan) {
    // vacio is a component without an image. hueco holds an image object with no bitmap.
    // sin_bitmap is such an object used through its handle. A handle of 0 stands for no image in
    // the handle-based methods.
    IKSM_Imagen_COM* vacio = NuevaImagen();
    IKSM_Imagen_COM* bn = NuevaImagen(Muestra());
    auto sin_bitmap = std::make_unique<KSM_Imagen>();
    IKSM_Imagen_COM* hueco = NuevaImagen(std::make_unique<KSM_Imagen>());
    // The box 0..10 fits inside the 64x48 sample, so only the missing argument can make each call
    // fail.
    long a = 0, b = 0, c = 10, d = 10, h = 0;
    float angulo = 0;
    const std::string sin_componente = "No se ha indicado ningún componente de imagen";
    const std::string componente_vacio = "El componente de imagen no contiene ninguna imagen";
    const std::string sin_imagen = "No se ha indicado ninguna imagen";
    const std::string sin_pixeles = "La imagen no tiene bitmap";
    const std::string salida_nula = "Parámetro de salida nulo";
    // The method name in each case is the one the component writes in its message. It is not
    // always the C++ method's name, as BuscarObjetos and ObjetenerObjeto show.
    struct Caso {
        const char* metodo;
        std::function<HRESULT()> llamada;
        std::string detalle;
    };
    // Some methods appear several times so that each argument is checked alone. SaltarMargen has a
    // valid image but one null output. CortarMargen and CortarMargenBN have a valid first image
    // and an empty second. UmbralizadoAvanzado has a null result component, which has its own
    // text.
    const Caso casos[] = {
        {"UmbralizadoGlobal", [&] { return filtros->UmbralizadoGlobal(0, 100, &h); }, sin_imagen},
        {"UmbralizadoGlobal", [&] { return filtros->UmbralizadoGlobal(Manejador(sin_bitmap), 100, &h); }, sin_pixeles},
        {"UmbralizadoGlobal", [&] { return filtros->UmbralizadoGlobal(Manejador(De(bn)), 100, nullptr); }, salida_nula},
        {"UmbralizadoLocal", [&] { return filtros->UmbralizadoLocal(0, &h); }, sin_imagen},
        {"UmbralizadoLocal", [&] { return filtros->UmbralizadoLocal(Manejador(De(bn)), nullptr); }, salida_nula},
        {"QuitarLineas", [&] { return filtros->QuitarLineas(0); }, sin_imagen},
        {"QuitarRuidoTamano", [&] { return filtros->QuitarRuidoTamano(Manejador(sin_bitmap), 5, 0, 0, 9, 9); }, sin_pixeles},
        {"QuitarRuidoEstructural", [&] { return filtros->QuitarRuidoEstructural(0); }, sin_imagen},
        {"CorregirInclinacion", [&] { return filtros->CorregirInclinacion(nullptr, &angulo, nullptr); }, sin_componente},
        {"CorregirInclinacion", [&] { return filtros->CorregirInclinacion(vacio, &angulo, nullptr); }, componente_vacio},
        {"CorregirInclinacion", [&] { return filtros->CorregirInclinacion(bn, nullptr, nullptr); }, salida_nula},
        {"SaltarMargen", [&] { return filtros->SaltarMargen(Manejador(De(bn)), &a, nullptr, &c, &d); }, salida_nula},
        {"SaltarMargen", [&] { return filtros->SaltarMargen(0, &a, &b, &c, &d); }, sin_imagen},
        {"CortarMargen", [&] { return filtros->CortarMargen(nullptr, nullptr, bn, nullptr); }, sin_componente},
        {"CortarMargen", [&] { return filtros->CortarMargen(bn, nullptr, vacio, nullptr); }, componente_vacio},
        {"EliminarMasaNegra", [&] { return filtros->EliminarMasaNegra(hueco, nullptr); }, sin_pixeles},
        {"Girar90", [&] { return filtros->Girar90(vacio, bn); }, componente_vacio},
        {"Girar180", [&] { return filtros->Girar180(nullptr, bn); }, sin_componente},
        {"Girar", [&] { return filtros->Girar(vacio, 3.0f, nullptr); }, componente_vacio},
        {"Recortar", [&] { return filtros->Recortar(nullptr, 0, 0, 5, 5, bn); }, sin_componente},
        {"ReflejoHorizontal", [&] { return filtros->ReflejoHorizontal(vacio, nullptr); }, componente_vacio},
        {"ReflejoVertical", [&] { return filtros->ReflejoVertical(nullptr, nullptr); }, sin_componente},
        {"Invertir", [&] { return filtros->Invertir(hueco, bn); }, sin_pixeles},
        {"Reducir", [&] { return filtros->Reducir(vacio, 1, 1, nullptr); }, componente_vacio},
        {"Pegar", [&] { return filtros->Pegar(bn, nullptr, 0, 0); }, sin_componente},
        {"Pegar", [&] { return filtros->Pegar(vacio, bn, 0, 0); }, componente_vacio},
        {"UmbralizadoAvanzado", [&] { return filtros->UmbralizadoAvanzado(bn, nullptr); },
         "No se ha indicado el componente de la imagen resultado"},
        {"UmbralizadoAvanzado", [&] { return filtros->UmbralizadoAvanzado(nullptr, bn); }, sin_componente},
        {"CortarMargenBN", [&] { return filtros->CortarMargenBN(vacio, nullptr, nullptr, nullptr, Blanco); }, componente_vacio},
        {"CortarMargenBN", [&] { return filtros->CortarMargenBN(bn, nullptr, vacio, nullptr, Negro); }, componente_vacio},
        {"AjustarImagenAContenido", [&] { return filtros->AjustarImagenAContenido(bn, &a, &b, &c, nullptr); }, salida_nula},
        {"AjustarImagenAContenido", [&] { return filtros->AjustarImagenAContenido(vacio, &a, &b, &c, &d); }, componente_vacio},
        {"Reescalar", [&] { return filtros->Reescalar(nullptr, 300, 0, bn); }, sin_componente},
        {"PegarImagenesGrisOptimo", [&] { return filtros->PegarImagenesGrisOptimo(vacio, bn, 0, 0); }, componente_vacio},
        {"PegarImagenesGrisOptimo", [&] { return filtros->PegarImagenesGrisOptimo(bn, nullptr, 0, 0); }, sin_componente},
        {"BuscarObjetos", [&] { return filtros->BuscarObjejos(bn, 0, 0, 10, 10, nullptr); }, salida_nula},
        {"BuscarObjetos", [&] { return filtros->BuscarObjejos(vacio, 0, 0, 10, 10, &h); }, componente_vacio},
        {"ObjetenerObjeto", [&] { return filtros->ObtenerObjeto(0, &a, &b, nullptr, &d); }, salida_nula},
        {"PonerAColor", [&] { return filtros->PonerAColor(nullptr, 0, 0, 1, 1, 0); }, sin_componente},
        {"PonerAColor", [&] { return filtros->PonerAColor(hueco, 0, 0, 1, 1, 0); }, sin_pixeles},
    };
    GestorContador gestor;
    ASSERT_EQ(filtros->put_GestorError(&gestor), S_OK);
    // bn is passed as source, destination or second image in many cases. Its image object and
    // pixels are recorded so the end of the test can show no failing call touched it.
    const auto antes = CopiaDe(*De(bn));
    KSM_Imagen* imagen_bn = De(bn);
    int llamadas = 0;
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::string(k.metodo) + ": " + k.detalle);
        EXPECT_EQ(k.llamada(), kFallo);
        EXPECT_EQ(gestor.llamadas, ++llamadas);
        // The full text is assembled from the fixed header, the case's method name and its detail.
        // The whole string must match.
        EXPECT_EQ(gestor.mensaje, std::string("Objeto: KSM_Filtros_COM\nMetodo: ") + k.metodo + "\nDetalles: " + k.detalle);
    }
    EXPECT_EQ(De(bn), imagen_bn);
    EXPECT_TRUE(MismosPixeles(*imagen_bn, *antes));
    // vacio must still hold no image, even where it was passed as a second image or a destination.
    EXPECT_EQ(De(vacio), nullptr);
    // h stays 0, so no failing call wrote the handle output it was given.
    EXPECT_EQ(h, 0);
}

// In every case at least one image has a depth the operation rejects, or the 4-bit header from
// CuatroBits. Only the failure code, one report and a non-empty message are checked, not the text.
TEST_F(ComponenteFiltros, ProfundidadesQueNoCorrespondenFallanSinTocarNada) {
    // Each operation given images of a depth it does not work on: a failure
    // reported once, the images left as they were, nothing read or written
    // outside a buffer (the sanitizers watch).
    IKSM_Imagen_COM* bn = NuevaImagen(Patron(70, 50, 1));
    IKSM_Imagen_COM* gris = NuevaImagen(Patron(70, 50, 8));
    IKSM_Imagen_COM* color = NuevaImagen(Patron(70, 50, 24));
    IKSM_Imagen_COM* cuatro = NuevaImagen(CuatroBits());
    IKSM_Imagen_COM* destino = NuevaImagen(BN(3, 3));
    // The box 0..30 lies inside the 70x50 pattern images, so the depth alone decides each outcome.
    long a = 0, b = 0, c = 30, d = 30, h = 0, n = 0;
    float angulo = 0;
    const long hb = Manejador(De(bn)), hg = Manejador(De(gris)), hc = Manejador(De(color));
    struct Caso {
        const char* nombre;
        std::function<HRESULT()> llamada;
    };
    const Caso casos[] = {
        {"UmbralizadoGlobal 1", [&] { return filtros->UmbralizadoGlobal(hb, 100, &h); }},
        {"UmbralizadoGlobal 24", [&] { return filtros->UmbralizadoGlobal(hc, 100, &h); }},
        {"UmbralizadoLocal 1", [&] { return filtros->UmbralizadoLocal(hb, &h); }},
        {"UmbralizadoLocal 24", [&] { return filtros->UmbralizadoLocal(hc, &h); }},
        {"QuitarLineas 8", [&] { return filtros->QuitarLineas(hg); }},
        {"QuitarLineas 24", [&] { return filtros->QuitarLineas(hc); }},
        {"QuitarRuidoTamano 8", [&] { return filtros->QuitarRuidoTamano(hg, 10, 0, 0, 69, 49); }},
        {"QuitarRuidoEstructural 24", [&] { return filtros->QuitarRuidoEstructural(hc); }},
        {"QuitarRuidoEstructural 8", [&] { return filtros->QuitarRuidoEstructural(hg); }},
        {"CorregirInclinacion 8", [&] { return filtros->CorregirInclinacion(gris, &angulo, nullptr); }},
        {"SaltarMargen 8", [&] { return filtros->SaltarMargen(hg, &a, &b, &c, &d); }},
        {"CortarMargen 8", [&] { return filtros->CortarMargen(gris, destino, nullptr, nullptr); }},
        {"CortarMargen 1 y 24", [&] { return filtros->CortarMargen(bn, destino, color, destino); }},
        {"EliminarMasaNegra 8", [&] { return filtros->EliminarMasaNegra(gris, destino); }},
        {"EliminarMasaNegra 24", [&] { return filtros->EliminarMasaNegra(color, destino); }},
        {"Girar90 4 bits", [&] { return filtros->Girar90(cuatro, destino); }},
        {"Girar180 4 bits", [&] { return filtros->Girar180(cuatro, destino); }},
        {"Girar 8", [&] { return filtros->Girar(gris, 5.0f, destino); }},
        {"Girar 24 en su sitio", [&] { return filtros->Girar(color, 5.0f, nullptr); }},
        {"ReflejoHorizontal 4 bits", [&] { return filtros->ReflejoHorizontal(cuatro, destino); }},
        {"ReflejoVertical 4 bits", [&] { return filtros->ReflejoVertical(cuatro, destino); }},
        {"Reducir 4 bits", [&] { return filtros->Reducir(cuatro, 10, 10, destino); }},
        {"Pegar 24", [&] { return filtros->Pegar(color, color, 0, 0); }},
        {"UmbralizadoAvanzado 1", [&] { return filtros->UmbralizadoAvanzado(bn, destino); }},
        {"UmbralizadoAvanzado 24", [&] { return filtros->UmbralizadoAvanzado(color, destino); }},
        {"CortarMargenBN 24", [&] { return filtros->CortarMargenBN(color, destino, nullptr, nullptr, Negro); }},
        {"CortarMargenBN 8 detras", [&] { return filtros->CortarMargenBN(bn, destino, gris, destino, Blanco); }},
        {"Reescalar 8", [&] { return filtros->Reescalar(gris, 400, 0, destino); }},
        {"PegarImagenesGrisOptimo 1", [&] { return filtros->PegarImagenesGrisOptimo(bn, gris, 0, 0); }},
        {"PegarImagenesGrisOptimo 24", [&] { return filtros->PegarImagenesGrisOptimo(gris, color, 0, 0); }},
        {"BuscarObjejos 4 bits", [&] { return filtros->BuscarObjejos(cuatro, 0, 0, 10, 10, &n); }},
        {"PonerAColor 4 bits", [&] { return filtros->PonerAColor(cuatro, 0, 0, 2, 2, 0); }},
    };
    // Pixel copies are taken after the lambdas are built and before any of them runs.
    const auto copia_bn = CopiaDe(*De(bn)), copia_gris = CopiaDe(*De(gris)), copia_color = CopiaDe(*De(color));
    KSM_Imagen* en_destino = De(destino);
    GestorContador gestor;
    ASSERT_EQ(filtros->put_GestorError(&gestor), S_OK);
    int llamadas = 0;
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        EXPECT_EQ(k.llamada(), kFallo);
        EXPECT_EQ(gestor.llamadas, ++llamadas);
        EXPECT_FALSE(gestor.mensaje.empty());
        EXPECT_EQ(De(destino), en_destino);
    }
    EXPECT_EQ(Manejador(De(bn)), hb);
    EXPECT_EQ(Manejador(De(gris)), hg);
    EXPECT_EQ(Manejador(De(color)), hc);
    EXPECT_TRUE(MismosPixeles(*De(bn), *copia_bn));
    EXPECT_TRUE(MismosPixeles(*De(gris), *copia_gris));
    EXPECT_TRUE(MismosPixeles(*De(color), *copia_color));
    EXPECT_EQ(h, 0);
}

// Rectangles and paste positions outside the images must be rejected with the listed texts. Cases
// with an empty text only need a message starting with "Objeto: ".
TEST_F(ComponenteFiltros, RectangulosYPosicionesFueraDeRango) {
    GestorContador gestor;
    ASSERT_EQ(filtros->put_GestorError(&gestor), S_OK);
    const std::string pintar = "Objeto: KSM_Filtros_COM\nMetodo: PonerAColor\nDetalles: El rectangulo sale de la imagen";
    const std::string pegar = "Objeto: KSM_Filtros_Com\nMetodo: Pegar\nDetalles: La posicion de pegado esta fuera de rango";
    const std::string negativa =
        "Objeto: KSM_Filtros_COM\nMetodo: PegarImagenesGrisOptimo\nDetalles: La posicion de pegado no puede ser negativa";
    // img and bn are 20x10, so the last valid column is 19 and the last valid row is 9. gris2 is
    // 4x4 and is pasted onto gris.
    IKSM_Imagen_COM* img = NuevaImagen(Patron(20, 10, 24));
    IKSM_Imagen_COM* gris = NuevaImagen(Gris(20, 10, 7));
    IKSM_Imagen_COM* gris2 = NuevaImagen(Gris(4, 4, 9));
    IKSM_Imagen_COM* bn = NuevaImagen(BN(20, 10));
    struct Caso {
        const char* nombre;
        std::function<HRESULT()> llamada;
        std::string mensaje;  // empty: a message of the image model
    };
    // Right edge 21 and bottom edge 11 each pass the last column or row. 1L << 40 and LONG_MIN
    // test extreme values. INT_MAX - 2 plus the pasted height 4 no longer fits in an int, yet the
    // call must still be rejected. PegarImagenesGrisOptimo refuses any negative position.
    const Caso casos[] = {
        {"PonerAColor a la derecha", [&] { return filtros->PonerAColor(img, 15, 0, 21, 5, 0xFF); }, pintar},
        {"PonerAColor por debajo", [&] { return filtros->PonerAColor(img, 0, 5, 5, 11, 0xFF); }, pintar},
        {"PonerAColor negativo", [&] { return filtros->PonerAColor(img, -1, 0, 5, 5, 0xFF); }, pintar},
        {"PonerAColor enorme", [&] { return filtros->PonerAColor(img, 0, 0, 1L << 40, 5, 0xFF); }, pintar},
        {"PonerAColor LONG_MIN", [&] { return filtros->PonerAColor(img, LONG_MIN, 0, 3, 5, 0xFF); }, pintar},
        {"PonerAColor 1 bit", [&] { return filtros->PonerAColor(bn, 0, 0, 21, 10, 1); }, pintar},
        {"Pegar LONG_MAX", [&] { return filtros->Pegar(gris2, gris, LONG_MAX, 0); }, pegar},
        {"Pegar INT_MAX", [&] { return filtros->Pegar(gris2, gris, 0, INT_MAX - 2); }, pegar},
        {"Pegar INT_MIN", [&] { return filtros->Pegar(gris2, gris, INT_MIN, 0); }, pegar},
        {"Pegar LONG_MIN", [&] { return filtros->Pegar(gris2, gris, 0, LONG_MIN); }, pegar},
        {"PegarImagenesGrisOptimo x negativa", [&] { return filtros->PegarImagenesGrisOptimo(gris2, gris, -1, 0); }, negativa},
        {"PegarImagenesGrisOptimo y negativa", [&] { return filtros->PegarImagenesGrisOptimo(gris2, gris, 0, -3); }, negativa},
        {"PegarImagenesGrisOptimo LONG_MIN", [&] { return filtros->PegarImagenesGrisOptimo(gris2, gris, LONG_MIN, 0); }, negativa},
        {"BuscarObjejos fuera", [&] { long n = 0; return filtros->BuscarObjejos(bn, 10, 5, 30, 8, &n); }, ""},
        {"AjustarImagenAContenido fuera",
         [&] {
             long a = 50, b = 50, c = 60, d = 60;
             return filtros->AjustarImagenAContenido(bn, &a, &b, &c, &d);
         },
         ""},
        {"CortarMargen de una pagina en blanco", [&] { return filtros->CortarMargen(bn, nullptr, nullptr, nullptr); }, ""},
    };
    const auto copia = CopiaDe(*De(img));
    KSM_Imagen* en_gris = De(gris);
    KSM_Imagen* en_bn = De(bn);
    int llamadas = 0;
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        EXPECT_EQ(k.llamada(), kFallo);
        EXPECT_EQ(gestor.llamadas, ++llamadas);
        if (!k.mensaje.empty()) {
            EXPECT_EQ(gestor.mensaje, k.mensaje);
        } else {
            // rfind with position 0 only matches at the start, so this checks the message begins
            // with "Objeto: ".
            EXPECT_EQ(gestor.mensaje.rfind("Objeto: ", 0), 0u) << gestor.mensaje;
        }
    }
    EXPECT_TRUE(MismosPixeles(*De(img), *copia));
    EXPECT_EQ(De(gris), en_gris);
    // gris keeps its image object and its 20-pixel width, so no rejected paste resized it.
    EXPECT_EQ(De(gris)->Ancho(), 20);
    EXPECT_EQ(De(bn), en_bn);
}

// ---- image objects whose class does not match their buffer ---------------------------

TEST_F(ComponenteFiltros, UnaImagenGrisConPixelesDeUnBitSeTrataPorSusPixeles) {
    // A KSM_ImagenGris object holding a 1-bit buffer (its copy constructor
    // keeps the buffer): its own pixel access reads bytes, which would run
    // past the rows; the component works on it as the 1-bit image it holds.
    auto bn = BN(100, 40);
    // The 2x2 speck covers 4 pixels, while the block covers columns 30..80 and rows 5..30, which
    // is 51 by 26 pixels.
    Bloque(*bn, 10, 10, 11, 11);  // speck
    Bloque(*bn, 30, 5, 80, 30);   // block
    auto rara = std::make_unique<KSM_ImagenGris>(bn.get());
    ASSERT_EQ(rara->BitsPorPixel(), 1);

    // The component's result is compared with FILTRO_EliminaPorArea(5) applied directly to the
    // plain 1-bit original. The odd object must be filtered as the 1-bit image it holds.
    ASSERT_EQ(filtros->QuitarRuidoTamano(Manejador(rara), 5, 0, 0, 99, 39), S_OK);
    FILTRO_EliminaPorArea filtro(5);
    filtro.Aplicar(bn.get(), nullptr);
    EXPECT_TRUE(MismosPixeles(*rara, *bn));

    // The odd image moves into a component. From here on it is reached only through c.
    IKSM_Imagen_COM* c = NuevaImagen(std::move(rara));
    IKSM_Imagen_COM* destino = NuevaImagen();
    // Cropping columns 20..99 keeps the whole 51x26 block; the speck at column 10 was already
    // removed and lies outside anyway. The expected ink is 51 * 26 = 1326.
    ASSERT_EQ(filtros->Recortar(c, 20, 0, 99, 39, destino), S_OK);
    ASSERT_EQ(De(destino)->BitsPorPixel(), 1);
    EXPECT_EQ(ContarTinta(*De(destino)), 51 * 26);
    // The box starts as the whole 100x40 image. It must shrink exactly to the block's corners,
    // 30,5 and 80,30, because the removed speck no longer widens it.
    long a = 0, b = 0, x = 99, y = 39;
    ASSERT_EQ(filtros->AjustarImagenAContenido(c, &a, &b, &x, &y), S_OK);
    EXPECT_EQ(a, 30);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 30);
}

TEST_F(ComponenteFiltros, LasCajasSonDeLaImagenAunqueSeaUnRecorte) {
    // A crop keeps where it was cut from; boxes are still given in its own pixels.
    auto img = BN(300, 200);
    // In the 300x200 image the block covers 150..249 by 100..179.
    Bloque(*img, 150, 100, 249, 179);
    IKSM_Imagen_COM* c = NuevaImagen(std::move(img));
    IKSM_Imagen_COM* recorte = NuevaImagen();
    // Cropping 100..299 by 50..199 gives a 200x150 image. The block lands at 50..149 by 50..129 in
    // the crop's own pixels.
    ASSERT_EQ(filtros->Recortar(c, 100, 50, 299, 199, recorte), S_OK);
    // The crop remembers its origin of 100 in the full image. The boxes asked for below must still
    // come back in the crop's coordinates, not offset by it.
    ASSERT_EQ(De(recorte)->origen.x, 100);  // the region copy's origin
    // 199 and 149 are the crop's last column and row, so the box starts as the whole crop.
    long a = 0, b = 0, x = 199, y = 149;
    ASSERT_EQ(filtros->AjustarImagenAContenido(recorte, &a, &b, &x, &y), S_OK);
    EXPECT_EQ(a, 50);
    EXPECT_EQ(b, 50);
    EXPECT_EQ(x, 149);
    EXPECT_EQ(y, 129);
    long n = 0;
    ASSERT_EQ(filtros->BuscarObjejos(recorte, 0, 0, 199, 149, &n), S_OK);
    ASSERT_EQ(n, 1);
    ASSERT_EQ(filtros->ObtenerObjeto(0, &a, &b, &x, &y), S_OK);
    // The object's box may lie up to 4 pixels outside the block on each side, but never inside it.
    EXPECT_TRUE(a <= 50 && a >= 46 && b <= 50 && b >= 46 && x >= 149 && x <= 153 && y >= 129 && y <= 133)
        << a << "," << b << "," << x << "," << y;
}

// ---- small and empty images through every operation --------------------------------------

TEST_F(ComponenteFiltros, ImagenesDiminutasYVaciasEnTodasLasOperaciones) {
    // Every operation on images of 0 to 33 pixels a side, in each depth:
    // each call either succeeds or fails with the component's code, and the
    // sanitizers see no access outside a buffer.
    const int lados[] = {0, 1, 2, 7, 31, 32, 33};
    int exitos = 0, fallos = 0;
    // Success and the component's failure code are counted. Any other code fails the test, since
    // each operation must return one of those two.
    auto contar = [&](HRESULT hr) {
        if (hr == S_OK)
            ++exitos;
        else if (hr == kFallo)
            ++fallos;
        else
            ADD_FAILURE() << "code " << hr;
    };
    // 3 depths times 7 widths times 7 heights gives 147 images, each run through every operation.
    for (int bits : {1, 8, 24})
        for (int w : lados)
            for (int h : lados) {
                SCOPED_TRACE(std::to_string(bits) + " " + std::to_string(w) + "x" + std::to_string(h));
                // The pattern is only built for non-zero sizes. Images with a zero side come from
                // the plain constructors.
                auto fuente = (w > 0 && h > 0) ? Patron(w, h, bits)
                              : bits == 1      ? BN(w, h)
                              : bits == 8      ? Gris(w, h)
                                               : Color(w, h);
                // 100 dpi on every axis keeps Reescalar to 250 an enlargement.
                fuente->PonerDPI(100);
                fuente->PonerDPIX(100);
                fuente->PonerDPIY(100);
                // Handle-based calls work on their own copy, so the component-based calls below
                // start from the untouched fuente.
                const auto manejador = CopiaDe(*fuente);
                const long m = Manejador(manejador);
                // c and d start at the full width and height, one past the last pixel, for
                // SaltarMargen.
                long r = 0, a = 0, b = 0, c = w, d = h, n = 0;
                float angulo = 0;
                contar(filtros->UmbralizadoGlobal(m, 128, &r));
                // The returned handle is deleted as a KSM_Imagen pointer. On failure r is still 0,
                // and deleting a null pointer does nothing; r is reset before the next call.
                delete reinterpret_cast<KSM_Imagen*>(r), r = 0;
                contar(filtros->UmbralizadoLocal(m, &r));
                delete reinterpret_cast<KSM_Imagen*>(r), r = 0;
                contar(filtros->QuitarLineas(m));
                contar(filtros->QuitarRuidoTamano(m, 3, 0, 0, w, h));
                contar(filtros->QuitarRuidoEstructural(m));
                contar(filtros->SaltarMargen(m, &a, &b, &c, &d));

                // Each call to nueva makes a fresh component holding its own copy of fuente, for
                // calls that consume or change their argument.
                auto nueva = [&] { return NuevaImagen(CopiaDe(*fuente)); };
                IKSM_Imagen_COM* s = nueva();
                IKSM_Imagen_COM* o = nueva();
                IKSM_Imagen_COM* dst = NuevaImagen();
                contar(filtros->CorregirInclinacion(s, &angulo, nullptr));
                contar(filtros->CortarMargen(s, dst, o, dst));
                contar(filtros->EliminarMasaNegra(s, dst));
                contar(filtros->Girar90(s, dst));
                contar(filtros->Girar180(s, dst));
                contar(filtros->Girar(s, 33.0f, dst));
                // The in-place rotation works on a fresh copy, so s keeps its pixels for the calls
                // that follow.
                contar(filtros->Girar(nueva(), -7.5f, nullptr));
                // For w or h below 3 the far corner is before the near one, or negative. An empty
                // side gives 1 and -2, so inverted and outside boxes get exercised.
                contar(filtros->Recortar(s, 1, 1, w - 2, h - 2, dst));
                contar(filtros->ReflejoHorizontal(s, dst));
                contar(filtros->ReflejoVertical(s, dst));
                contar(filtros->Invertir(s, dst));
                // Halving the width and taking a third of the height reach 0 for the smallest
                // sides.
                contar(filtros->Reducir(s, w / 2, h / 3, dst));
                // The paste puts the top-left at the last column and at a negative row, so at most
                // one row of pixels overlaps.
                contar(filtros->Pegar(o, nueva(), w - 1, -h + 1));
                contar(filtros->UmbralizadoAvanzado(s, dst));
                contar(filtros->CortarMargenBN(s, dst, nullptr, nullptr, Negro));
                contar(filtros->CortarMargenBN(s, dst, o, dst, Negro));
                // The box is reset because earlier calls may have written new values into a, b, c
                // and d.
                a = 0, b = 0, c = w - 1, d = h - 1;
                contar(filtros->AjustarImagenAContenido(s, &a, &b, &c, &d));
                contar(filtros->Reescalar(s, 250, 0, dst));
                contar(filtros->PegarImagenesGrisOptimo(o, nueva(), w / 2, h / 2));
                contar(filtros->BuscarObjejos(s, 0, 0, w - 1, h - 1, &n));
                // Index 0 is fetched right after the search. It succeeds only if that search found
                // at least one object.
                contar(filtros->ObtenerObjeto(0, &a, &b, &c, &d));
                contar(filtros->PonerAColor(s, 0, 0, w, h, 0x00808080u));
            }
    // Over all combinations both outcomes must occur at least once, so the loop is not only seeing
    // failures or only seeing successes.
    EXPECT_GT(exitos, 0);
    EXPECT_GT(fallos, 0);
}
