// Tests of the component error wrapper: message of each kind of exception,
// full and reduced forms, handler calls, thread error information.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "KSM_CodigosComponente.h"
#include "KSM_EnvolturaError.h"
#include "KSM_ErrorComponente.h"
#include "KSM_Excepcion.h"
#include "gestor_prueba.h"

namespace {

constexpr IID kIid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
// The wrapper gets this identity with each call; the tests expect its first string to reach the
// handler as the component name, its second to be published as the error source, and this IID to
// be published as the interface.
const KSM_IdentidadComponente kId{"KSM_Prueba_COM", "KESMO_Prueba.KSM_Prueba_COM", kIid};

// One parameterised case: a body the wrapper runs, and the text that the handler and the published
// description must then both hold; nombre names the instantiated test.
struct CasoMensaje {
    const char* nombre;
    std::function<void()> cuerpo;
    std::string mensaje;
};

// Lets gtest print a case by its name rather than as raw bytes, since the struct holds a
// std::function.
void PrintTo(const CasoMensaje& c, std::ostream* os) { *os << c.nombre; }

// Reads the thread's published error information, recording a non-fatal failure if none is there;
// in that case the default-constructed info comes back and the caller's checks fail on it.
KSM_InfoError Publicada() {
    KSM_InfoError info;
    EXPECT_EQ(KSM_ObtenerInfoError(info), S_OK);
    return info;
}

}  // namespace

class MensajeDeExcepcion : public ::testing::TestWithParam<CasoMensaje> {
protected:
    // Each case starts with cleared thread error information, so a message left by an earlier test
    // cannot make the published-description check pass.
    void SetUp() override { KSM_BorrarInfoError(); }
};

TEST_P(MensajeDeExcepcion, FormaCompletaAvisaAlGestorYPublica) {
    GestorContador gestor;
    EXPECT_EQ(KSM_Envolver(kId, &gestor, KSM_E_CREAR, GetParam().cuerpo), KSM_E_CREAR);
    EXPECT_EQ(gestor.llamadas, 1);
    EXPECT_EQ(gestor.componente, "KSM_Prueba_COM");
    EXPECT_EQ(gestor.mensaje, GetParam().mensaje);
    // The handler reaches the wrapper as a plain pointer and may be used only through
    // NotificarError: no reference counting, no interface queries and no other method.
    EXPECT_EQ(gestor.referencias + gestor.consultas + gestor.otras, 0);
    const KSM_InfoError info = Publicada();
    EXPECT_EQ(info.descripcion, GetParam().mensaje);
    EXPECT_EQ(info.fuente, "KESMO_Prueba.KSM_Prueba_COM");
    EXPECT_EQ(info.iid, kIid);
}

TEST_P(MensajeDeExcepcion, FormaReducidaSoloPublica) {
    // The reduced form takes no handler, so only the returned code and the published description
    // can be checked.
    EXPECT_EQ(KSM_EnvolverReducido(kId, DISP_E_EXCEPTION, GetParam().cuerpo), DISP_E_EXCEPTION);
    EXPECT_EQ(Publicada().descripcion, GetParam().mensaje);
}

// The cases cover KSM_Excepcion with and without an object name, a std::exception, bad_alloc,
// KSM_ErrorComponente and a thrown int, which must give an empty message; the last argument names
// each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Casos, MensajeDeExcepcion,
    ::testing::Values(
        CasoMensaje{"ksm_excepcion",
                    [] {
                        // The three KSM_Excepcion strings are expected to appear as the "Objeto:",
                        // "Metodo:" and "Detalles:" lines, in that order.
                        throw KSM_Excepcion("KSM_Bitmap", "KSM_Bitmap(int,int,int,int,int)",
                                            "Profundidad solo puede ser 1 , 8 o 24");
                    },
                    "Objeto: KSM_Bitmap\nMetodo: KSM_Bitmap(int,int,int,int,int)\n"
                    "Detalles: Profundidad solo puede ser 1 , 8 o 24"},
        CasoMensaje{"ksm_excepcion_acentos",
                    [] {
                        // Accented text must come out unchanged after it passes through the BSTR
                        // handed to the handler.
                        throw KSM_Excepcion("KSM_Bitmap", "~KSM_Bitmap()",
                                            "Se destruye un bitmap que está siendo referenciado por mas objetos.");
                    },
                    "Objeto: KSM_Bitmap\nMetodo: ~KSM_Bitmap()\n"
                    "Detalles: Se destruye un bitmap que está siendo referenciado por mas objetos."},
        CasoMensaje{"ksm_excepcion_sin_objeto", [] { throw KSM_Excepcion("", "m()", "d"); },
                    "KSM_Excepcion no especificada originada en KSM_CLASES"},
        CasoMensaje{"std_exception", [] { throw std::runtime_error("válida o no"); }, "válida o no"},
        CasoMensaje{"sin_memoria", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
        CasoMensaje{"error_componente", [] { throw KSM_ErrorComponente("No hay abierto ningún fichero"); },
                    "No hay abierto ningún fichero"},
        CasoMensaje{"sin_mensaje", [] { throw 42; }, ""}),
    [](const ::testing::TestParamInfo<CasoMensaje>& i) { return std::string(i.param.nombre); });

TEST(Envoltura, ExitoNoTocaNada) {
    GestorContador gestor;
    // Information published before the calls; if it still reads "anterior" afterwards, success
    // neither cleared nor replaced it.
    KSM_PonerInfoError(KSM_InfoError{"anterior", "X", GUID_NULL});
    int hecho = 0;
    // A body returning void gives S_OK, not the fallback code passed in.
    EXPECT_EQ(KSM_Envolver(kId, &gestor, KSM_E_OPERACION, [&] { ++hecho; }), S_OK);
    // A body returning an HRESULT has its value passed through, so S_FALSE is kept.
    EXPECT_EQ(KSM_Envolver(kId, &gestor, KSM_E_OPERACION, [&]() -> HRESULT { return S_FALSE; }), S_FALSE);
    EXPECT_EQ(hecho, 1);
    EXPECT_EQ(gestor.llamadas, 0);
    EXPECT_EQ(Publicada().descripcion, "anterior");
}

TEST(Envoltura, ErrorComponenteConCodigoPropioYSinAviso) {
    GestorContador gestor;
    const HRESULT hr = KSM_Envolver(kId, &gestor, KSM_E_CREAR, [] {
        // The exception's own code replaces the fallback KSM_E_CREAR, and its false third argument
        // keeps the handler from being called while the message is still published.
        throw KSM_ErrorComponente("Crear(): Profundidad de color no válida", KSM_E_PROFUNDIDAD, false);
    });
    EXPECT_EQ(hr, KSM_E_PROFUNDIDAD);
    EXPECT_EQ(gestor.llamadas, 0);
    EXPECT_EQ(Publicada().descripcion, "Crear(): Profundidad de color no válida");

    // Built with only a message and a code, the exception still reaches the handler.
    EXPECT_EQ(KSM_Envolver(kId, &gestor, KSM_E_CREAR, [] { throw KSM_ErrorComponente("x", KSM_E_ESCRIBIR_IMAGEN); }),
              KSM_E_ESCRIBIR_IMAGEN);
    EXPECT_EQ(gestor.llamadas, 1);
}

TEST(Envoltura, GestorNuloEsFormaReducida) {
    // With a null handler the call behaves like the reduced form: fallback code returned, message
    // only published.
    EXPECT_EQ(KSM_Envolver(kId, nullptr, KSM_E_OPERACION, [] { throw std::runtime_error("sin gestor"); }),
              KSM_E_OPERACION);
    EXPECT_EQ(Publicada().descripcion, "sin gestor");
}

namespace {
// A handler that records the notification like GestorContador and then throws.
class GestorQueLanza : public GestorContador {
public:
    HRESULT NotificarError(BSTR c, BSTR m) override {
        GestorContador::NotificarError(c, m);
        throw std::runtime_error("el gestor falla");
    }
};
}  // namespace

TEST(Envoltura, UnGestorQueLanzaNoRompeLaOperacion) {
    GestorQueLanza gestor;
    // The handler's exception must be swallowed: the fallback code comes back and the published
    // text is the body's message, not the handler's.
    EXPECT_EQ(KSM_Envolver(kId, &gestor, KSM_E_OPERACION, [] { throw std::runtime_error("original"); }),
              KSM_E_OPERACION);
    EXPECT_EQ(gestor.llamadas, 1);
    EXPECT_EQ(Publicada().descripcion, "original");
}

TEST(Envoltura, ElMensajeLlegaComoBstrCompleto) {
    GestorContador gestor;
    // As UTF-8 the text is 11 bytes, ñ taking two and € three, so the 8 checked below shows the
    // length is counted in UTF-16 units.
    KSM_Envolver(kId, &gestor, KSM_E_OPERACION, [] { throw std::runtime_error("añadir €"); });
    EXPECT_EQ(gestor.mensaje, "añadir €");
    EXPECT_EQ(gestor.unidades_mensaje, 8u);  // a, ñ, a, d, i, r, space, €: one UTF-16 unit each
}
