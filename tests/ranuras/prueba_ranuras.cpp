// Interface slot orders, as hosts that call by number see them: each
// operation's slot pinned by number, the components' operations called
// through their raw table slots, and the host-side interfaces (error handler,
// user-data client) handed over as raw tables filled by slot number. A
// reordered, inserted or removed operation fails here.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "IKSM_Fichero_COM.h"
#include "IKSM_Filtros_COM.h"
#include "IKSM_GestorError.h"
#include "IKSM_Imagen_COM.h"
#include "KSM_BSTR.h"
#include "KSM_ISupportErrorInfo.h"
#include "KSM_Imagen.h"
#include "KSM_Info.h"
#include "KSM_Plataforma.h"
#include "comun/registro_propio.h"
#include "comun/shell.h"

namespace {

// Slot of a virtual member function: the Itanium C++ ABI stores 1 + its
// byte offset in the table in a pointer to it.
template <class F>
int Ranura(F pmf) {
    // A pointer to a member function is two words: a function pointer or a virtual-slot code, and
    // a this adjustment.
    struct {
        uintptr_t ptr;
        ptrdiff_t ajuste;
    } r;
    // Any other pointer-to-member layout fails to compile.
    static_assert(sizeof(pmf) == sizeof(r));
    std::memcpy(&r, &pmf, sizeof r);
    // An even value is a plain function address, not a virtual slot. -1 matches no expected slot
    // number.
    if ((r.ptr & 1) == 0) return -1;
    // On a 64-bit target slot 5 is stored as 1 + 5 × 8 = 41, and (41 − 1) / 8 gives 5.
    return static_cast<int>((r.ptr - 1) / sizeof(void*));
}

// Calls slot n of the table of `objeto` with `objeto` first, as a C host does.
template <class R, class... A>
R Llamar(void* objeto, int n, A... args) {
    // The object's first word points to its table of function pointers.
    void* const* tabla = *static_cast<void* const* const*>(objeto);
    // Argument types are deduced from what the caller passes. Callers therefore write 100L for
    // long, cast to VARIANT_BOOL or float, or give template arguments explicitly, as for the const
    // IID& below, so the call matches the slot's real signature.
    return reinterpret_cast<R (*)(void*, A...)>(tabla[n])(objeto, args...);
}

// A raw table for an object a host implements: the prefix (offset to top and
// type information) of a real implementation's table, so the sanitizers see
// a well-formed object, and every slot filled by number.
template <int N>
struct TablaCruda {
    // Two prefix words, then N slots.
    void* entradas[N + 2];
    template <class Modelo>
    explicit TablaCruda(const Modelo& m) {
        // Copies the model's table starting two words before the address its object stores, so the
        // copy includes the prefix. The model's table must have at least N slots.
        std::memcpy(entradas, *reinterpret_cast<void* const* const*>(&m) - 2, sizeof entradas);
    }
    template <class F>
    void Poner(int ranura, F* f) {
        // Slot numbers count from the first function after the prefix, hence + 2.
        entradas[ranura + 2] = reinterpret_cast<void*>(f);
    }
    // The address a real object keeps in its first word: the start of the slots, past the prefix.
    void* const* Tabla() const { return entradas + 2; }
};

// ------------------------------------------------------- raw error handler

struct GestorCrudo {
    // Must stay the first member: Llamar and the components read an object's first word as its
    // table.
    void* const* tabla;
    // llamadas counts NotificarError calls. otras counts calls to slots 3 and 4, which must stay 0
    // if components reach the handler only through slot 5.
    int llamadas = 0;
    int otras = 0;
    std::string componente, mensaje;
};

// Refuses every interface and clears the output when one is given.
HRESULT PreguntarCrudo(void*, const IID&, void** o) {
    if (o != nullptr) *o = nullptr;
    return E_NOINTERFACE;
}
// Used for both AddRef and Release. The count stays 1 because the test owns these objects.
uint32_t ContarCrudo(void*) { return 1; }
// The comma operator bumps the counter and then yields S_OK.
HRESULT OtraCrudo(void* g) { return ++static_cast<GestorCrudo*>(g)->otras, S_OK; }
// Each call overwrites the saved texts, so only the latest error remains.
HRESULT NotificarCrudo(void* g, BSTR c, BSTR m) {
    auto* y = static_cast<GestorCrudo*>(g);
    ++y->llamadas;
    y->componente = KSM_Utf8DeBstr(c);
    y->mensaje = KSM_Utf8DeBstr(m);
    return S_OK;
}

// Serves only as a source for a well-formed table prefix. Every slot of the copied table is
// replaced, so none of these bodies runs through TablaGestor.
class ModeloGestor final : public IKSM_GestorError {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT Operacion1() override { return S_OK; }
    HRESULT Operacion2() override { return S_OK; }
    HRESULT NotificarError(BSTR, BSTR) override { return S_OK; }
};

// Slots 0-2 IUnknown, 3 and 4 unused, 5 NotificarError.
const TablaCruda<6>& TablaGestor() {
    // Built once on first use and shared by all tests. Unused slots 3 and 4 count calls instead of
    // holding the model's functions.
    static const TablaCruda<6> t = [] {
        TablaCruda<6> r{ModeloGestor{}};
        r.Poner(0, &PreguntarCrudo);
        r.Poner(1, &ContarCrudo);
        r.Poner(2, &ContarCrudo);
        r.Poner(3, &OtraCrudo);
        r.Poner(4, &OtraCrudo);
        r.Poner(5, &NotificarCrudo);
        return r;
    }();
    return t;
}

// ---------------------------------------------------- raw user-data client

struct ClienteCrudo {
    // First member for the same reason as in GestorCrudo. info is the pointer that DameInfo hands
    // out.
    void* const* tabla;
    KSM_Info* info = nullptr;
    // Key–value pairs in the order the component delivers them.
    std::vector<std::pair<std::string, std::string>> recibidos;
    int otras = 0;
};

HRESULT PonerDatoCrudo(void* c, BSTR k, BSTR v) {
    static_cast<ClienteCrudo*>(c)->recibidos.emplace_back(KSM_Utf8DeBstr(k), KSM_Utf8DeBstr(v));
    return S_OK;
}
HRESULT OtraClienteCrudo(void* c) { return ++static_cast<ClienteCrudo*>(c)->otras, S_OK; }
// Hands back the KSM_Info address as a long, the form the slot uses.
HRESULT DameInfoCrudo(void* c, long* info) {
    *info = reinterpret_cast<long>(static_cast<ClienteCrudo*>(c)->info);
    return S_OK;
}

// Like ModeloGestor, it only supplies the table prefix for TablaCliente.
class ModeloCliente final : public IKSM_InfoCliente {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT Operacion1() override { return S_OK; }
    HRESULT PonerDato(BSTR, BSTR) override { return S_OK; }
    HRESULT Operacion3() override { return S_OK; }
    HRESULT DameInfo(long*) override { return S_OK; }
};

// Slots 0-2 IUnknown, 4 PonerDato, 6 DameInfo; 3 and 5 unused.
const TablaCruda<7>& TablaCliente() {
    // Slots 3 and 5 count unexpected calls in otras, which the file test expects to stay 0.
    static const TablaCruda<7> t = [] {
        TablaCruda<7> r{ModeloCliente{}};
        r.Poner(0, &PreguntarCrudo);
        r.Poner(1, &ContarCrudo);
        r.Poner(2, &ContarCrudo);
        r.Poner(3, &OtraClienteCrudo);
        r.Poner(4, &PonerDatoCrudo);
        r.Poner(5, &OtraClienteCrudo);
        r.Poner(6, &DameInfoCrudo);
        return r;
    }();
    return t;
}

// ------------------------------------------------------- pinned slot numbers

TEST(Ranuras, ImagenComponente) {
    // IUnknown takes slots 0–2, so each interface's own operations start at 3.
    EXPECT_EQ(Ranura(&IKSM_Imagen_COM::QueryInterface), 0);
    EXPECT_EQ(Ranura(&IKSM_Imagen_COM::AddRef), 1);
    EXPECT_EQ(Ranura(&IKSM_Imagen_COM::Release), 2);
    EXPECT_EQ(Ranura(&IKSM_Imagen_COM::get_Imagen), 3);
    EXPECT_EQ(Ranura(&IKSM_Imagen_COM::put_Imagen), 4);
    EXPECT_EQ(Ranura(&IKSM_Imagen_COM::get_Ancho), 5);
    EXPECT_EQ(Ranura(&IKSM_Imagen_COM::get_Alto), 6);
    EXPECT_EQ(Ranura(&IKSM_Imagen_COM::get_Bitmap), 7);
    EXPECT_EQ(Ranura(&IKSM_Imagen_COM::get_BitsPorPixel), 8);
    EXPECT_EQ(Ranura(&IKSM_Imagen_COM::get_DPI), 9);
    EXPECT_EQ(Ranura(&IKSM_Imagen_COM::Crear), 10);
    EXPECT_EQ(Ranura(&IKSM_Imagen_COM::put_GestorError), 11);
    EXPECT_EQ(Ranura(&IKSM_Imagen_COM::get_DIB), 12);
    EXPECT_EQ(Ranura(&IKSM_Imagen_COM::put_DIB), 13);
    EXPECT_EQ(Ranura(&IKSM_Imagen_COM::get_DPIX), 14);
    EXPECT_EQ(Ranura(&IKSM_Imagen_COM::get_DPIY), 15);
    // ISupportErrorInfo is a separate table, where its one operation is also slot 3.
    EXPECT_EQ(Ranura(&ISupportErrorInfo::InterfaceSupportsErrorInfo), 3);
}

TEST(Ranuras, FicheroComponente) {
    using I = IKSM_Fichero_COM;
    EXPECT_EQ(Ranura(&I::get_NombreFichero), 3);
    EXPECT_EQ(Ranura(&I::CargarImagen), 4);
    EXPECT_EQ(Ranura(&I::GrabarImagen), 5);
    EXPECT_EQ(Ranura(&I::get_CalculaOffset), 6);
    EXPECT_EQ(Ranura(&I::put_CalculaOffset), 7);
    EXPECT_EQ(Ranura(&I::Abrir), 8);
    EXPECT_EQ(Ranura(&I::Cerrar), 9);
    EXPECT_EQ(Ranura(&I::put_GestorError), 10);
    EXPECT_EQ(Ranura(&I::LeerImagen), 11);
    EXPECT_EQ(Ranura(&I::OffsetSiguienteImagen), 12);
    EXPECT_EQ(Ranura(&I::DameOffset), 13);
    EXPECT_EQ(Ranura(&I::LeerInfo), 14);
    EXPECT_EQ(Ranura(&I::GrabarInfo), 15);
    EXPECT_EQ(Ranura(&I::get_RecorrerPorItem), 16);
    EXPECT_EQ(Ranura(&I::put_RecorrerPorItem), 17);
    EXPECT_EQ(Ranura(&I::GuardarImagen), 18);
    EXPECT_EQ(Ranura(&I::AnadirVista), 19);
    EXPECT_EQ(Ranura(&I::ObtenerTipo), 20);
    EXPECT_EQ(Ranura(&I::get_UltimoOffsetGrabado), 21);
    EXPECT_EQ(Ranura(&I::ObtenerCompresion), 22);
    EXPECT_EQ(Ranura(&I::NumeroImagenesDocumento), 23);
}

TEST(Ranuras, FiltrosComponente) {
    using I = IKSM_Filtros_COM;
    // Pairs of measured and expected slot. The loop below reports a mismatch by the operation's
    // position.
    const std::vector<std::pair<int, int>> tabla = {
        {Ranura(&I::UmbralizadoGlobal), 3},
        {Ranura(&I::UmbralizadoLocal), 4},
        {Ranura(&I::QuitarLineas), 5},
        {Ranura(&I::QuitarRuidoTamano), 6},
        {Ranura(&I::QuitarRuidoEstructural), 7},
        {Ranura(&I::CorregirInclinacion), 8},
        {Ranura(&I::put_GestorError), 9},
        {Ranura(&I::SaltarMargen), 10},
        {Ranura(&I::CortarMargen), 11},
        {Ranura(&I::EliminarMasaNegra), 12},
        {Ranura(&I::Girar90), 13},
        {Ranura(&I::Girar180), 14},
        {Ranura(&I::Girar), 15},
        {Ranura(&I::Recortar), 16},
        {Ranura(&I::ReflejoHorizontal), 17},
        {Ranura(&I::ReflejoVertical), 18},
        {Ranura(&I::Invertir), 19},
        {Ranura(&I::Reducir), 20},
        {Ranura(&I::Pegar), 21},
        {Ranura(&I::UmbralizadoAvanzado), 22},
        {Ranura(&I::CortarMargenBN), 23},
        {Ranura(&I::AjustarImagenAContenido), 24},
        {Ranura(&I::Reescalar), 25},
        {Ranura(&I::PegarImagenesGrisOptimo), 26},
        {Ranura(&I::BuscarObjejos), 27},
        {Ranura(&I::ObtenerObjeto), 28},
        {Ranura(&I::PonerAColor), 29},
    };
    // Operation 1 is the one expected at slot 3.
    for (std::size_t i = 0; i < tabla.size(); ++i) EXPECT_EQ(tabla[i].first, tabla[i].second) << "operation " << i + 1;
}

TEST(Ranuras, InterfacesDelAnfitrion) {
    // These numbers are the ones that TablaGestor and TablaCliente fill by hand.
    EXPECT_EQ(Ranura(&IKSM_GestorError::Operacion1), 3);
    EXPECT_EQ(Ranura(&IKSM_GestorError::Operacion2), 4);
    EXPECT_EQ(Ranura(&IKSM_GestorError::NotificarError), 5);
    EXPECT_EQ(Ranura(&IKSM_InfoCliente::Operacion1), 3);
    EXPECT_EQ(Ranura(&IKSM_InfoCliente::PonerDato), 4);
    EXPECT_EQ(Ranura(&IKSM_InfoCliente::Operacion3), 5);
    EXPECT_EQ(Ranura(&IKSM_InfoCliente::DameInfo), 6);
}

// ------------------------------------------ live components, called by slot

class RanurasVivas : public RegistroPropio {
protected:
    // The fixture's own registry is set up first, so the three libraries are registered in this
    // test's file and ProgID creation finds them there.
    void SetUp() override {
        RegistroPropio::SetUp();
        ASSERT_EQ(KSM_Inicializar(), S_OK);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_FICHERO_SO), S_OK);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_FILTROS_SO), S_OK);
        gestor_.tabla = TablaGestor().Tabla();
    }
    void TearDown() override {
        // Each object from Crear must reach a count of zero on the test's last Release, so the
        // test holds the only reference. After KSM_Desinicializar, the number of loaded libraries
        // must equal quedan_cargadas_, which is 0.
        for (void* o : objetos_) EXPECT_EQ(Llamar<uint32_t>(o, 2), 0u);  // Release
        KSM_Desinicializar();
        EXPECT_EQ(KSM_BibliotecasCargadas(), quedan_cargadas_);
        RegistroPropio::TearDown();
    }
    // Objects are recorded for release in TearDown. A failed creation returns null and records
    // nothing.
    void* Crear(const char* progid, const IID& iid) {
        void* o = nullptr;
        EXPECT_EQ(KSM_CrearInstanciaProgId(progid, iid, &o), S_OK);
        if (o != nullptr) objetos_.push_back(o);
        return o;
    }
    void* Imagen() { return Crear("KESMO_Imagen.KSM_Imagen_COM", IID_IKSM_Imagen_COM); }
    // Calls a getter slot that takes a long*. The -12345 preset shows up in a failure if the slot
    // never wrote.
    long Leer(void* o, int ranura) {
        long v = -12345;
        EXPECT_EQ(Llamar<HRESULT>(o, ranura, &v), S_OK) << "slot " << ranura;
        return v;
    }
    // The raw struct is handed over as an IUnknown. This works only because its first word is the
    // table.
    IUnknown* Gestor() { return reinterpret_cast<IUnknown*>(&gestor_); }

    GestorCrudo gestor_;
    std::vector<void*> objetos_;
    int quedan_cargadas_ = 0;
};

TEST_F(RanurasVivas, ImagenPorNumero) {
    void* img = Imagen();
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(Llamar<HRESULT>(img, 11, Gestor()), S_OK);                // put_GestorError
    // Arguments are width 100, height 50, 200 dpi and 1 bit per pixel, as the reads below confirm.
    ASSERT_EQ(Llamar<HRESULT>(img, 10, 100L, 50L, 200L, 1L), S_OK);    // Crear
    EXPECT_EQ(Leer(img, 5), 100);                                        // get_Ancho
    EXPECT_EQ(Leer(img, 6), 50);                                         // get_Alto
    EXPECT_EQ(Leer(img, 8), 1);                                          // get_BitsPorPixel
    EXPECT_EQ(Leer(img, 9), 200);                                        // get_DPI
    EXPECT_EQ(Leer(img, 14), 200);                                       // get_DPIX
    EXPECT_EQ(Leer(img, 15), 200);                                       // get_DPIY
    // get_Imagen gives the component's native image as a long. The component keeps it, so the test
    // never deletes it.
    const auto* nativa = reinterpret_cast<const KSM_Imagen*>(Leer(img, 3));  // get_Imagen
    ASSERT_NE(nativa, nullptr);
    EXPECT_EQ(nativa->Ancho(), 100);
    // get_Bitmap returns the address of that image's pixel buffer.
    EXPECT_EQ(Leer(img, 7), reinterpret_cast<long>(nativa->datos));     // get_Bitmap

    // get_DIB into another component's put_DIB.
    const long dib = Leer(img, 12);
    // A zero handle would make the put_DIB below meaningless.
    ASSERT_NE(dib, 0);
    void* otra = Imagen();
    // The second component takes the handle and ends up with the same size.
    ASSERT_EQ(Llamar<HRESULT>(otra, 13, dib), S_OK);  // put_DIB
    EXPECT_EQ(Leer(otra, 5), 100);
    EXPECT_EQ(Leer(otra, 6), 50);

    // put_Imagen(0) empties the component; the next read fails and reaches
    // the raw handler through its slot 5.
    ASSERT_EQ(Llamar<HRESULT>(img, 4, 0L), S_OK);  // put_Imagen
    // With no image, get_Imagen still succeeds and returns 0.
    EXPECT_EQ(Leer(img, 3), 0);
    long v = 0;
    // get_Ancho on an empty component fails. The handler saw one call and no calls in slots 3 or
    // 4, so the component used slot 5.
    EXPECT_NE(Llamar<HRESULT>(img, 5, &v), S_OK);
    EXPECT_EQ(gestor_.llamadas, 1);
    EXPECT_EQ(gestor_.otras, 0);
    EXPECT_EQ(gestor_.componente, "KSM_Imagen_COM");

    // IUnknown and ISupportErrorInfo by number.
    void* soporte = nullptr;
    // Explicit template arguments make the IID travel by reference, as the slot expects, instead
    // of as a by-value copy.
    ASSERT_EQ((Llamar<HRESULT, const IID&, void**>(img, 0, IID_ISupportErrorInfo, &soporte)), S_OK);
    ASSERT_NE(soporte, nullptr);
    // S_OK for its own interface, S_FALSE for one it does not support.
    EXPECT_EQ((Llamar<HRESULT, const IID&>(soporte, 3, IID_IKSM_Imagen_COM)), S_OK);
    EXPECT_EQ((Llamar<HRESULT, const IID&>(soporte, 3, IID_IUnknown)), S_FALSE);
    // Counts: 1 from creation, plus 1 from the QueryInterface above, plus this AddRef, gives 3.
    // Releasing soporte gives 2, releasing img gives 1, and TearDown's Release brings it to the
    // zero it expects.
    EXPECT_EQ(Llamar<uint32_t>(img, 1), 3u);      // AddRef
    EXPECT_EQ(Llamar<uint32_t>(soporte, 2), 2u);  // Release
    EXPECT_EQ(Llamar<uint32_t>(img, 2), 1u);
}

TEST_F(RanurasVivas, FicheroPorNumero) {
    // A scratch directory for the document written below.
    comun::CarpetaTemporal dir("ranuras");
    const std::string ruta = (dir.Ruta() / "c.img").string();
    void* fic = Crear("KESMO_Fichero.KSM_Fichero_COM", IID_IKSM_Fichero_COM);
    ASSERT_NE(fic, nullptr);
    ASSERT_EQ(Llamar<HRESULT>(fic, 10, Gestor()), S_OK);  // put_GestorError

    // The cast makes the argument the VARIANT_BOOL type the slot expects.
    EXPECT_EQ(Llamar<HRESULT>(fic, 7, VARIANT_BOOL(VARIANT_FALSE)), S_OK);  // put_CalculaOffset
    EXPECT_EQ(Llamar<HRESULT>(fic, 17, VARIANT_BOOL(VARIANT_TRUE)), S_OK);  // put_RecorrerPorItem
    VARIANT_BOOL b = 0;
    EXPECT_EQ(Llamar<HRESULT>(fic, 6, &b), S_OK);  // get_CalculaOffset
    EXPECT_EQ(b, VARIANT_FALSE);
    EXPECT_EQ(Llamar<HRESULT>(fic, 16, &b), S_OK);  // get_RecorrerPorItem
    EXPECT_EQ(b, VARIANT_TRUE);

    // A document of two views and its user data, written by number.
    KSM_Bstr nombre(ruta);
    // Opens for writing in format f_vorn.
    ASSERT_EQ(Llamar<HRESULT>(fic, 8, nombre.get(), a_escribir, f_vorn), S_OK);  // Abrir
    void* frente = Imagen();
    // Front 64 × 20, back 32 × 10, both 1 bit per pixel.
    ASSERT_EQ(Llamar<HRESULT>(frente, 10, 64L, 20L, 200L, 1L), S_OK);
    void* reverso = Imagen();
    ASSERT_EQ(Llamar<HRESULT>(reverso, 10, 32L, 10L, 200L, 1L), S_OK);
    // The front view is stored uncompressed as a new document. o0 is its offset.
    ASSERT_EQ(Llamar<HRESULT>(fic, 18, static_cast<IUnknown*>(frente), mc_no_comp, 90L), S_OK);  // GuardarImagen
    const long o0 = Leer(fic, 21);  // get_UltimoOffsetGrabado
    // The back view is added to the same document with CCITT group 4 compression, after the front,
    // so its offset is larger.
    ASSERT_EQ(Llamar<HRESULT>(fic, 19, static_cast<IUnknown*>(reverso), mc_ccitt4, 90L), S_OK);  // AnadirVista
    const long o1 = Leer(fic, 21);
    EXPECT_GT(o1, o0);
    // The raw client holds one entry for the component to store with the document at o0.
    ClienteCrudo cliente;
    cliente.tabla = TablaCliente().Tabla();
    KSM_Info info;
    info.PonDato("cuenta", "0042");
    cliente.info = &info;
    ASSERT_EQ(Llamar<HRESULT>(fic, 15, o0, reinterpret_cast<IUnknown*>(&cliente)), S_OK);  // GrabarInfo
    // A loose native image, written by handle as a third image. The test keeps ownership and frees
    // it after the write. o2 is its offset.
    auto* suelta = new KSM_Imagen(16, 4, 0, 100, 0);
    ASSERT_EQ(Llamar<HRESULT>(fic, 5, reinterpret_cast<long>(suelta), mc_no_comp, 0L), S_OK);  // GrabarImagen
    delete suelta;
    const long o2 = Leer(fic, 21);
    ASSERT_EQ(Llamar<HRESULT>(fic, 9), S_OK);  // Cerrar

    // Read back by number.
    ASSERT_EQ(Llamar<HRESULT>(fic, 8, nombre.get(), a_leer, f_null), S_OK);
    KSM_Bstr leido;
    ASSERT_EQ(Llamar<HRESULT>(fic, 3, leido.Recibir()), S_OK);  // get_NombreFichero
    EXPECT_EQ(leido.Utf8(), ruta);
    TipoFormato tipo = f_null;
    EXPECT_EQ(Llamar<HRESULT>(fic, 20, &tipo), S_OK);  // ObtenerTipo
    EXPECT_EQ(tipo, f_vorn);
    long o = -1;
    // Index 0 is the first document, at o0.
    EXPECT_EQ(Llamar<HRESULT>(fic, 13, 0L, &o), S_OK);  // DameOffset
    EXPECT_EQ(o, o0);
    // The image after o0 is the back view, at o1.
    EXPECT_EQ(Llamar<HRESULT>(fic, 12, o0, &o), S_OK);  // OffsetSiguienteImagen
    EXPECT_EQ(o, o1);
    long n = 0;
    // The document at o0 holds both views.
    EXPECT_EQ(Llamar<HRESULT>(fic, 23, o0, &n), S_OK);  // NumeroImagenesDocumento
    EXPECT_EQ(n, 2);
    long h = 0;
    // CargarImagen returns a new native image that the caller owns. unique_ptr frees it. Height 10
    // shows it is the back view.
    ASSERT_EQ(Llamar<HRESULT>(fic, 4, o1, &h), S_OK);  // CargarImagen
    std::unique_ptr<KSM_Imagen> vista(reinterpret_cast<KSM_Imagen*>(h));
    ASSERT_NE(vista, nullptr);
    EXPECT_EQ(vista->Alto(), 10);
    TipoModoCompresion c = mc_no_comp;
    // Reports the compression of the image just loaded, the CCITT group 4 back view.
    EXPECT_EQ(Llamar<HRESULT>(fic, 22, &c), S_OK);  // ObtenerCompresion
    EXPECT_EQ(c, mc_ccitt4);
    void* destino = Imagen();
    // Loads the loose image into a component. Width 16 identifies it.
    ASSERT_EQ(Llamar<HRESULT>(fic, 11, o2, static_cast<IUnknown*>(destino), 0L), S_OK);  // LeerImagen
    EXPECT_EQ(Leer(destino, 5), 16);
    // Stored data comes back through the client's PonerDato slot as exactly the one pair written.
    ASSERT_EQ(Llamar<HRESULT>(fic, 14, o0, reinterpret_cast<IUnknown*>(&cliente)), S_OK);  // LeerInfo
    EXPECT_EQ(cliente.recibidos, (std::vector<std::pair<std::string, std::string>>{{"cuenta", "0042"}}));
    EXPECT_EQ(cliente.otras, 0);
    ASSERT_EQ(Llamar<HRESULT>(fic, 9), S_OK);

    // A failure reaches the raw handler's slot 5.
    EXPECT_NE(Llamar<HRESULT>(fic, 13, 0L, &o), S_OK);
    EXPECT_EQ(gestor_.llamadas, 1);
    EXPECT_EQ(gestor_.componente, "KSM_Fichero_COM");
    EXPECT_EQ(gestor_.otras, 0);
}

TEST_F(RanurasVivas, FiltrosPorNumero) {
    void* fil = Crear("KESMO_Filtros.KSM_Filtros_COM", IID_IKSM_Filtros_COM);
    ASSERT_NE(fil, nullptr);
    ASSERT_EQ(Llamar<HRESULT>(fil, 9, Gestor()), S_OK);  // put_GestorError

    // A 40 x 20 page, ink in the top-left 8 x 4 corner.
    void* img = Imagen();
    // A 1-bit page, 40 × 20 at 200 dpi.
    ASSERT_EQ(Llamar<HRESULT>(img, 10, 40L, 20L, 200L, 1L), S_OK);
    auto* nativa = reinterpret_cast<KSM_Imagen*>(Leer(img, 3));
    // Byte 0 of rows 0–3 set to 0xFF inks pixels x 0–7 in those rows, with the high bit first.
    for (int y = 0; y < 4; ++y) nativa->filas[y][0] = 0xFF;
    auto tinta = [&](void* c, int x, int y) {
        const auto* i = reinterpret_cast<const KSM_Imagen*>(Leer(c, 3));
        // Pixel x is in byte x / 8, at bit 7 − x % 8. For x = 39 that is byte 4, bit 0.
        return (i->filas[y][x / 8] >> (7 - x % 8)) & 1;
    };
    // One destination component, overwritten by each filter in turn.
    void* d = Imagen();
    auto u = [](void* p) { return static_cast<IUnknown*>(p); };

    // Row y goes to row 19 − y, so the ink moves from the top to the bottom rows.
    ASSERT_EQ(Llamar<HRESULT>(fil, 17, u(img), u(d)), S_OK);  // ReflejoHorizontal: rows reversed
    EXPECT_EQ(tinta(d, 0, 19), 1);
    EXPECT_EQ(tinta(d, 0, 0), 0);
    // Column x goes to 39 − x.
    ASSERT_EQ(Llamar<HRESULT>(fil, 18, u(img), u(d)), S_OK);  // ReflejoVertical: each row reversed
    EXPECT_EQ(tinta(d, 39, 0), 1);
    EXPECT_EQ(tinta(d, 0, 0), 0);
    // Both flips at once, so the ink ends in the bottom-right corner.
    ASSERT_EQ(Llamar<HRESULT>(fil, 14, u(img), u(d)), S_OK);  // Girar180
    EXPECT_EQ(tinta(d, 39, 19), 1);
    // A quarter turn swaps the sizes: 40 × 20 becomes 20 × 40.
    ASSERT_EQ(Llamar<HRESULT>(fil, 13, u(img), u(d)), S_OK);  // Girar90
    EXPECT_EQ(Leer(d, 5), 20);
    EXPECT_EQ(Leer(d, 6), 40);
    // Ink becomes blank and blank becomes ink.
    ASSERT_EQ(Llamar<HRESULT>(fil, 19, u(img), u(d)), S_OK);  // Invertir
    EXPECT_EQ(tinta(d, 0, 0), 0);
    EXPECT_EQ(tinta(d, 20, 10), 1);
    // The corners (0, 0) and (9, 4) are both inclusive, giving 10 × 5.
    ASSERT_EQ(Llamar<HRESULT>(fil, 16, u(img), 0L, 0L, 9L, 4L, u(d)), S_OK);  // Recortar
    EXPECT_EQ(Leer(d, 5), 10);
    EXPECT_EQ(Leer(d, 6), 5);
    // Shrinks to the given 20 × 10.
    ASSERT_EQ(Llamar<HRESULT>(fil, 20, u(img), 20L, 10L, u(d)), S_OK);  // Reducir
    EXPECT_EQ(Leer(d, 5), 20);
    EXPECT_EQ(Leer(d, 6), 10);
    // Going from 200 to 400 dpi doubles the width, 40 to 80.
    ASSERT_EQ(Llamar<HRESULT>(fil, 25, u(img), 400L, 400L, u(d)), S_OK);  // Reescalar
    EXPECT_EQ(Leer(d, 5), 80);
    long x0 = 0, y0 = 0, x1 = 39, y1 = 19;
    // The box is both input and output: the filter narrows (0, 0)–(39, 19) around the ink.
    ASSERT_EQ(Llamar<HRESULT>(fil, 24, u(img), &x0, &y0, &x1, &y1), S_OK);  // AjustarImagenAContenido
    EXPECT_LT(x1, 39);  // the box shrank towards the ink
    EXPECT_LT(y1, 19);
    long n = -1;
    // Counts the objects in the given box into n.
    ASSERT_EQ(Llamar<HRESULT>(fil, 27, u(img), 0L, 0L, 39L, 19L, &n), S_OK);  // BuscarObjejos
    // An object needs 5000 pixels of ink after dilation: an 8 x 4 block is none.
    EXPECT_EQ(n, 0);
    // Index 0 with no objects is out of range, so the call fails and reaches the handler once. The
    // counter is reset for the checks below.
    EXPECT_NE(Llamar<HRESULT>(fil, 28, n, &x0, &y0, &x1, &y1), S_OK);  // ObtenerObjeto past the last box
    EXPECT_EQ(gestor_.llamadas, 1);
    gestor_.llamadas = 0;
    // The 0.0f argument makes the slot receive a float. A zero-degree turn keeps the ink at the
    // origin.
    ASSERT_EQ(Llamar<HRESULT>(fil, 15, u(img), 0.0f, u(d)), S_OK);  // Girar
    EXPECT_EQ(tinta(d, 0, 0), 1);
    float angulo = 99.0f;
    // Null is passed as the third argument.
    ASSERT_EQ(Llamar<HRESULT>(fil, 8, u(img), &angulo, u(nullptr)), S_OK);  // CorregirInclinacion
    // An upright block: no skew stands out.
    EXPECT_EQ(angulo, 0.0f);
    // Nothing since the reset reached the handler.
    EXPECT_EQ(gestor_.llamadas, 0);

    // A handle that is no image: the failure reaches the raw handler's slot 5.
    EXPECT_NE(Llamar<HRESULT>(fil, 5, 0L), S_OK);  // QuitarLineas
    EXPECT_EQ(gestor_.llamadas, 1);
    EXPECT_EQ(gestor_.componente, "KSM_Filtros_COM");
    EXPECT_EQ(gestor_.otras, 0);
}

}  // namespace
