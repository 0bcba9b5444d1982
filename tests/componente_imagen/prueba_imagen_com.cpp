// Tests of the image component KSM_Imagen_COM, created through the registry
// as a host creates it: operations, codes, wrapper forms, the DIB exchange
// (round trips, top-down DIBs, resolutions, damaged headers, real images
// through ImageMagick) and ownership of image handles.
#include <gtest/gtest.h>
#include <malloc.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "IKSM_Imagen_COM.h"
#include "KSM_CodigosComponente.h"
#include "KSM_Imagen.h"
#include "KSM_Plataforma.h"
#include "comun/shell.h"
#include "gestor_prueba.h"
#include "registro_prueba.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Set when built with AddressSanitizer, under which allocation sizes are exact and freed blocks
// can be seen as poisoned.
#define CON_ASAN 1
#else
#define CON_ASAN 0
#endif

#ifndef KESMO_IMAGEN_SO
#error "KESMO_IMAGEN_SO must name libKESMO_Imagen.so"
#endif

namespace {

// Every component is created through the registry with this ProgId, and Publicado expects it as
// the source of each published error.
const std::string kProgId = "KESMO_Imagen.KSM_Imagen_COM";

// Little-endian fields of a byte block.
int32_t L32(const uint8_t* p) {
    // The top byte is made unsigned before the shift by 24 so it never shifts into an int's sign
    // bit; bytes 00 00 00 80 become INT32_MIN after the final cast.
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}
// Low byte first: bytes 28 00 give 40.
int L16(const uint8_t* p) { return p[0] | p[1] << 8; }
// Stores v low byte first through uint32_t, so a negative height such as -4 is written as FC FF FF
// FF.
void E32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
void E16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Row size of a DIB: pixel bits rounded up to whole 32-bit words, in bytes. 100 pixels at 1 bit
// give 4 words, 16 bytes; 5 at 8 bits give 8; 3 at 24 bits give 9 rounded to 12.
int Stride(int ancho, int bits) { return ((ancho * bits + 31) / 32) * 4; }
// Colour-table bytes: two four-byte entries at 1 bit, 256 at 8 bits, none otherwise.
int TamTabla(int bits) { return bits == 1 ? 8 : bits == 8 ? 1024 : 0; }

// A packed DIB written from the published layout: 40-byte header, the
// colour table the depth implies (white/black, grey ramp, none), pixels.
std::vector<uint8_t> Dib(int ancho, int alto, int bits, int32_t ppm, const std::vector<uint8_t>& pixeles) {
    // A negative height marks a top-down DIB, so the row count is its absolute value.
    const int filas = alto < 0 ? -alto : alto;
    // Whole block size: Dib(100, 50, 1, ...) is 40 + 8 + 16 × 50 = 848 bytes; the zero fill leaves
    // compression, at offset 16, as 0.
    std::vector<uint8_t> d(40 + TamTabla(bits) + static_cast<size_t>(Stride(ancho, bits)) * filas, 0);
    E32(&d[0], 40);
    E32(&d[4], ancho);
    E32(&d[8], alto);
    E16(&d[12], 1);
    E16(&d[14], bits);
    E32(&d[20], Stride(ancho, bits) * filas);
    E32(&d[24], ppm);
    E32(&d[28], ppm);
    // Colours used and important: 2 at 1 bit; 0, which means the full table the depth implies, at
    // the other depths.
    E32(&d[32], bits == 1 ? 2 : 0);
    E32(&d[36], bits == 1 ? 2 : 0);
    if (bits == 1) {
        // Entry 0 is white with its reserved byte 0; entry 1 stays all zero, black.
        d[40] = d[41] = d[42] = 255;
    } else if (bits == 8) {
        // Grey ramp: entry i is (i, i, i, 0).
        for (int i = 0; i < 256; ++i) d[40 + 4 * i] = d[41 + 4 * i] = d[42 + 4 * i] = static_cast<uint8_t>(i);
    }
    // An empty pixel vector leaves the pixel area zero; any other must hold at least the whole
    // padded area, because that many bytes are copied.
    if (!pixeles.empty()) std::memcpy(&d[40 + TamTabla(bits)], pixeles.data(), d.size() - 40 - TamTabla(bits));
    return d;
}

// Image handles and DIB addresses cross the component interface as long values.
long Dir(const void* p) { return reinterpret_cast<long>(p); }

// A shell command's standard output and error together.
std::string Ejecutar(const std::string& orden) { return comun::Ejecutar(orden + " 2>&1"); }

// Each test runs with its own registry: SetUp initialises, registers the image library, creates
// one component held in img_ and clears the error information, so every test begins with an empty
// component and nothing published.
class ComponenteImagen : public RegistroPropio {
protected:
    void SetUp() override {
        RegistroPropio::SetUp();
        ASSERT_EQ(KSM_Inicializar(), S_OK);
        ASSERT_EQ(KSM_RegistrarBiblioteca(KESMO_IMAGEN_SO), S_OK);
        img_ = Nuevo();
        ASSERT_NE(img_, nullptr);
        KSM_BorrarInfoError();
    }
    void TearDown() override {
        if (img_ != nullptr) {
            // The fixture holds the only reference, so this Release must bring the count to zero.
            EXPECT_EQ(img_->Release(), 0u);
        }
        KSM_Desinicializar();
        // Fails if any component a test created was left unreleased, even when img_ was released.
        EXPECT_EQ(KSM_BibliotecasCargadas(), 0);  // every object went away
        RegistroPropio::TearDown();
    }
    IKSM_Imagen_COM* Nuevo() {
        IKSM_Imagen_COM* c = nullptr;
        EXPECT_EQ(KSM_CrearInstanciaProgId(kProgId, IID_IKSM_Imagen_COM, reinterpret_cast<void**>(&c)), S_OK);
        return c;
    }
    // Calls a getter through a member-function pointer; the -12345 start value is what comes back
    // if the getter succeeds without writing.
    long Leer(HRESULT (IKSM_Imagen_COM::*op)(long*)) {
        long v = -12345;
        EXPECT_EQ((img_->*op)(&v), S_OK);
        return v;
    }
    // The published error information, checked to come from this component.
    std::string Publicado() {
        KSM_InfoError info;
        EXPECT_EQ(KSM_ObtenerInfoError(info), S_OK);
        EXPECT_EQ(info.fuente, kProgId);
        EXPECT_EQ(info.iid, IID_IKSM_Imagen_COM);
        return info.descripcion;
    }
    // Empty means the image handle reads as 0; the error information is cleared so a later
    // Publicado sees only the next failure.
    bool Vacio() {
        long v = -1;
        const bool vacio = img_->get_Imagen(&v) == S_OK && v == 0;
        KSM_BorrarInfoError();
        return vacio;
    }
    // No size comes with the block, so the caller gives the size it expects; the bytes are copied
    // at once because a later get_DIB frees this block.
    std::vector<uint8_t> CopiaDIB(IKSM_Imagen_COM* c, size_t tam) {
        long dib = 0;
        EXPECT_EQ(c->get_DIB(&dib), S_OK);
        const auto* p = reinterpret_cast<const uint8_t*>(dib);
        return std::vector<uint8_t>(p, p + tam);
    }

    IKSM_Imagen_COM* img_ = nullptr;
};

}  // namespace

TEST_F(ComponenteImagen, NuevoNoTieneImagen) {
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_Imagen), 0);
}

TEST_F(ComponenteImagen, CrearUnBit) {
    ASSERT_EQ(img_->Crear(100, 50, 200, 1), S_OK);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_Ancho), 100);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_Alto), 50);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_BitsPorPixel), 1);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_DPI), 200);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_DPIX), 200);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_DPIY), 200);

    long dib = 0;
    ASSERT_EQ(img_->get_DIB(&dib), S_OK);
    const auto* p = reinterpret_cast<const uint8_t*>(dib);
    // 48 is the 40-byte header plus the two-entry colour table.
    const size_t esperado = 48 + 50 * 16;  // 100 bits padded to 128: 16 bytes a row
    // Under ASan the usable size equals the request, so the block must be exactly this size; plain
    // malloc may round up.
    if (CON_ASAN) {
        EXPECT_EQ(malloc_usable_size(const_cast<uint8_t*>(p)), esperado);
    } else {
        EXPECT_GE(malloc_usable_size(const_cast<uint8_t*>(p)), esperado);
    }
    EXPECT_EQ(L32(p), 40);
    EXPECT_EQ(L32(p + 4), 100);
    EXPECT_EQ(L32(p + 8), 50);
    EXPECT_EQ(L16(p + 12), 1);
    EXPECT_EQ(L16(p + 14), 1);
    EXPECT_EQ(L32(p + 16), 0);
    const int32_t ppm = L32(p + 24);
    EXPECT_TRUE(ppm == 7880 || ppm == 7879) << ppm;  // 200 x 39.4, truncated
    const uint8_t tabla[8] = {255, 255, 255, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(p + 40, tabla, 8), 0);
    // Every pixel bit is 0, colour-table entry 0, so a new 1-bit image reads as all white.
    for (size_t i = 48; i < esperado; ++i) ASSERT_EQ(p[i], 0) << i;
}

TEST_F(ComponenteImagen, CrearOchoBits) {
    ASSERT_EQ(img_->Crear(100, 50, 200, 8), S_OK);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_BitsPorPixel), 8);
    // Width 100 at 8 bits is a multiple of 4, so rows have no padding and the 50 × 100 pixel bytes
    // are contiguous.
    const auto* pixeles = reinterpret_cast<const uint8_t*>(Leer(&IKSM_Imagen_COM::get_Bitmap));
    for (int i = 0; i < 50 * 100; ++i) ASSERT_EQ(pixeles[i], 255) << i;

    long dib = 0;
    ASSERT_EQ(img_->get_DIB(&dib), S_OK);
    const auto* p = reinterpret_cast<const uint8_t*>(dib);
    if (CON_ASAN) {
        // 1064 is the 40-byte header plus the 1024-byte grey table.
        EXPECT_EQ(malloc_usable_size(const_cast<uint8_t*>(p)), 1064u + 50 * 100);
    }
    EXPECT_EQ(L16(p + 14), 8);
    for (int i = 0; i < 256; ++i) {
        const uint8_t entrada[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
        ASSERT_EQ(std::memcmp(p + 40 + 4 * i, entrada, 4), 0) << i;
    }
    for (int i = 0; i < 50 * 100; ++i) ASSERT_EQ(p[1064 + i], 255) << i;
}

// Crear accepts only depths 1 and 8; every value in this list, 24 among them, must be refused.
class ProfundidadNoValida : public ComponenteImagen, public ::testing::WithParamInterface<long> {};

TEST_P(ProfundidadNoValida, CrearFallaSinAvisarYQuedaVacio) {
    GestorContador gestor;
    ASSERT_EQ(img_->put_GestorError(&gestor), S_OK);
    // A valid image is made first so that the check below shows the failed Crear also drops it.
    ASSERT_EQ(img_->Crear(20, 20, 300, 8), S_OK);
    // The depth error carries its own code and skips the handler, yet its message is still
    // published.
    EXPECT_EQ(img_->Crear(10, 10, 200, GetParam()), KSM_E_PROFUNDIDAD);
    EXPECT_EQ(gestor.llamadas, 0);
    EXPECT_EQ(Publicado(), "Crear(): Profundidad de color no válida");
    EXPECT_TRUE(Vacio());
    long ancho = -7;
    // With the component empty, a full-form getter fails, leaves its output as it was and notifies
    // the handler.
    EXPECT_EQ(img_->get_Ancho(&ancho), KSM_E_OPERACION);
    EXPECT_EQ(ancho, -7);
    EXPECT_EQ(gestor.llamadas, 1);  // Ancho uses the full form
}

INSTANTIATE_TEST_SUITE_P(Casos, ProfundidadNoValida, ::testing::Values(24L, 0L, 2L, 4L, 16L, 32L, -1L));

// One getter case on an empty component: the code it must return and whether it must notify the
// handler (full form) or only publish (reduced form).
struct CasoVacio {
    const char* nombre;
    std::function<HRESULT(IKSM_Imagen_COM*, long*)> operacion;
    HRESULT codigo;
    bool avisa;
};

void PrintTo(const CasoVacio& c, std::ostream* os) { *os << c.nombre; }

class OperacionSinImagen : public ComponenteImagen, public ::testing::WithParamInterface<CasoVacio> {};

TEST_P(OperacionSinImagen, FallaConSuCodigoYSuForma) {
    const CasoVacio& c = GetParam();
    GestorContador gestor;
    ASSERT_EQ(img_->put_GestorError(&gestor), S_OK);
    long valor = -7;
    // The component holds no image, since SetUp created it empty.
    EXPECT_EQ(c.operacion(img_, &valor), c.codigo);
    EXPECT_EQ(valor, -7);  // no value on failure
    const std::string mensaje = Publicado();
    EXPECT_FALSE(mensaje.empty());
    EXPECT_EQ(gestor.llamadas, c.avisa ? 1 : 0);
    if (c.avisa) {
        EXPECT_EQ(gestor.componente, "KSM_Imagen_COM");
        EXPECT_EQ(gestor.mensaje, mensaje);
    }
    // Without a handler: same code, message only published.
    ASSERT_EQ(img_->put_GestorError(nullptr), S_OK);
    EXPECT_EQ(c.operacion(img_, &valor), c.codigo);
    EXPECT_EQ(Publicado(), mensaje);
    EXPECT_EQ(gestor.llamadas, c.avisa ? 1 : 0);
    EXPECT_EQ(gestor.referencias + gestor.consultas + gestor.otras, 0);
}

// Ancho, Alto, Bitmap, BitsPorPixel and DPI use the full form with KSM_E_OPERACION; DIB, DPIX and
// DPIY the reduced form with DISP_E_EXCEPTION. get_Imagen succeeds when empty, so its case fails
// through a null output pointer.
INSTANTIATE_TEST_SUITE_P(
    Casos, OperacionSinImagen,
    ::testing::Values(CasoVacio{"Ancho", [](IKSM_Imagen_COM* i, long* v) { return i->get_Ancho(v); }, KSM_E_OPERACION, true},
                      CasoVacio{"Alto", [](IKSM_Imagen_COM* i, long* v) { return i->get_Alto(v); }, KSM_E_OPERACION, true},
                      CasoVacio{"Bitmap", [](IKSM_Imagen_COM* i, long* v) { return i->get_Bitmap(v); }, KSM_E_OPERACION, true},
                      CasoVacio{"BitsPorPixel", [](IKSM_Imagen_COM* i, long* v) { return i->get_BitsPorPixel(v); },
                                KSM_E_OPERACION, true},
                      CasoVacio{"DPI", [](IKSM_Imagen_COM* i, long* v) { return i->get_DPI(v); }, KSM_E_OPERACION, true},
                      CasoVacio{"DIB", [](IKSM_Imagen_COM* i, long* v) { return i->get_DIB(v); }, DISP_E_EXCEPTION, false},
                      CasoVacio{"DPIX", [](IKSM_Imagen_COM* i, long* v) { return i->get_DPIX(v); }, DISP_E_EXCEPTION, false},
                      CasoVacio{"DPIY", [](IKSM_Imagen_COM* i, long* v) { return i->get_DPIY(v); }, DISP_E_EXCEPTION, false},
                      CasoVacio{"Imagen_salida_nula", [](IKSM_Imagen_COM* i, long*) { return i->get_Imagen(nullptr); },
                                KSM_E_OPERACION, true}),
    [](const ::testing::TestParamInfo<CasoVacio>& i) { return std::string(i.param.nombre); });

// A failure raised by the image model reaches the handler once, with the
// component's name and the exception's three-line message.
TEST_F(ComponenteImagen, ExcepcionDelModeloPorLaEnvolturaCompleta) {
    std::string esperado;
    try {
        // The expected message is taken from the model itself, raised here by a negative width.
        KSM_ImagenGris(-5, 10, 200, 0);
    } catch (const KSM_Excepcion& e) {
        esperado = e.Mensaje();
    }
    // rfind with start position 0 tests that the message begins with "Objeto: ".
    ASSERT_EQ(esperado.rfind("Objeto: ", 0), 0u);
    ASSERT_NE(esperado.find("\nMetodo: "), std::string::npos);
    ASSERT_NE(esperado.find("\nDetalles: "), std::string::npos);

    GestorContador gestor;
    ASSERT_EQ(img_->put_GestorError(&gestor), S_OK);
    ASSERT_EQ(img_->Crear(4, 4, 100, 1), S_OK);
    // The same negative width sent through the component fails with KSM_E_CREAR and reaches the
    // handler once.
    EXPECT_EQ(img_->Crear(-5, 10, 200, 8), KSM_E_CREAR);
    EXPECT_EQ(gestor.llamadas, 1);
    EXPECT_EQ(gestor.componente, "KSM_Imagen_COM");
    EXPECT_EQ(gestor.mensaje, esperado);
    EXPECT_EQ(Publicado(), esperado);
    EXPECT_TRUE(Vacio());  // the previous image went first

    // Removing the handler stops the notifications; the old one is not released.
    ASSERT_EQ(img_->put_GestorError(nullptr), S_OK);
    EXPECT_EQ(img_->Crear(-5, 10, 200, 8), KSM_E_CREAR);
    EXPECT_EQ(Publicado(), esperado);
    EXPECT_EQ(gestor.llamadas, 1);
    EXPECT_EQ(gestor.referencias + gestor.consultas + gestor.otras, 0);
}

TEST_F(ComponenteImagen, TamanosQueNoCabenEnUnInt) {
    GestorContador gestor;
    ASSERT_EQ(img_->put_GestorError(&gestor), S_OK);
    // A width, a height and a resolution that do not fit an int must each be refused with
    // KSM_E_CREAR through the full form: three handler calls and no image.
    EXPECT_EQ(img_->Crear(LONG_MAX, 1, 200, 8), KSM_E_CREAR);
    EXPECT_EQ(img_->Crear(1, static_cast<long>(INT_MAX) + 1, 200, 1), KSM_E_CREAR);
    EXPECT_EQ(img_->Crear(1, 1, LONG_MIN, 1), KSM_E_CREAR);
    EXPECT_EQ(gestor.llamadas, 3);
    EXPECT_TRUE(Vacio());
}

TEST_F(ComponenteImagen, SalidaNulaEnLecturas) {
    ASSERT_EQ(img_->Crear(8, 8, 100, 8), S_OK);
    // A null output pointer fails with each getter's own code and form.
    EXPECT_EQ(img_->get_Ancho(nullptr), KSM_E_OPERACION);
    EXPECT_EQ(img_->get_DPIX(nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(img_->get_DIB(nullptr), S_OK);  // frees the last block, nothing else
}

struct CasoRedondo {
    int ancho, alto, bits;
};

void PrintTo(const CasoRedondo& c, std::ostream* os) { *os << c.ancho << "x" << c.alto << "x" << c.bits; }

class IdaYVueltaDIB : public ComponenteImagen, public ::testing::WithParamInterface<CasoRedondo> {};

// DIB read, DIB write of the returned block, DIB read again: same bytes,
// with a colour table of the caller's taken as it is.
TEST_P(IdaYVueltaDIB, MismosBytes) {
    const CasoRedondo& c = GetParam();
    // The pixels fill whole padded rows with the pattern i × 7 + 3, so adjacent bytes always
    // differ and a shifted or reordered row would show.
    std::vector<uint8_t> pixeles(static_cast<size_t>(Stride(c.ancho, c.bits)) * c.alto);
    for (size_t i = 0; i < pixeles.size(); ++i) pixeles[i] = static_cast<uint8_t>(i * 7 + 3);
    // 11811 pixels per metre, about 300 dots per inch.
    std::vector<uint8_t> dib = Dib(c.ancho, c.alto, c.bits, 11811, pixeles);
    if (c.bits == 8)
        for (int i = 0; i < 256; ++i) dib[40 + 4 * i + 2] = static_cast<uint8_t>(255 - i);  // red reversed
    ASSERT_EQ(img_->put_DIB(Dir(dib.data())), S_OK);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_BitsPorPixel), c.bits);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_Ancho), c.ancho);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_Alto), c.alto);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_DPI), 299);  // 11811 / 39.4 = 299.77, truncated

    // The first read must give back exactly the bytes written, row padding and the caller's colour
    // table included.
    const std::vector<uint8_t> primera = CopiaDIB(img_, dib.size());
    EXPECT_EQ(primera, dib);
    long bloque = 0;
    ASSERT_EQ(img_->get_DIB(&bloque), S_OK);
    ASSERT_EQ(img_->put_DIB(bloque), S_OK);  // the component's own block, still valid
    EXPECT_EQ(CopiaDIB(img_, dib.size()), dib);
}

// Width 33 at 1 bit, 5 at 8 bits and 1 at 24 bits leave padding at each row's end; 3 at 24 bits
// gives 9 bytes padded to 12.
INSTANTIATE_TEST_SUITE_P(Casos, IdaYVueltaDIB,
                         ::testing::Values(CasoRedondo{100, 50, 1}, CasoRedondo{33, 7, 1}, CasoRedondo{5, 3, 8},
                                           CasoRedondo{64, 2, 8}, CasoRedondo{3, 4, 24}, CasoRedondo{1, 1, 24}));

struct CasoVertical {
    int ancho, bits;
};

void PrintTo(const CasoVertical& c, std::ostream* os) { *os << c.ancho << "x" << c.bits; }

class DIBDeArribaAbajo : public ComponenteImagen, public ::testing::WithParamInterface<CasoVertical> {};

// Stored rows r0..r3: bottom-up, image row y is ry; top-down, image row y is r(3 - y).
TEST_P(DIBDeArribaAbajo, LaFilaDeAbajoEsLaCero) {
    const int ancho = GetParam().ancho, bits = GetParam().bits, stride = Stride(ancho, bits);
    std::vector<uint8_t> pixeles(static_cast<size_t>(stride) * 4);
    for (int f = 0; f < 4; ++f)
        for (int b = 0; b < stride; ++b) pixeles[f * stride + b] = static_cast<uint8_t>(10 * (f + 1) + b);

    // The negative height marks the block as top-down.
    std::vector<uint8_t> arriba = Dib(ancho, -4, bits, 7880, pixeles);
    ASSERT_EQ(img_->put_DIB(Dir(arriba.data())), S_OK);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_Alto), 4);
    const auto* datos = reinterpret_cast<const uint8_t*>(Leer(&IKSM_Imagen_COM::get_Bitmap));
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(datos + y * stride, &pixeles[(3 - y) * stride], stride), 0) << y;
    const std::vector<uint8_t> salida = CopiaDIB(img_, arriba.size());
    EXPECT_EQ(L32(&salida[8]), 4);  // handed out with a positive height

    std::vector<uint8_t> abajo = Dib(ancho, 4, bits, 7880, pixeles);
    ASSERT_EQ(img_->put_DIB(Dir(abajo.data())), S_OK);
    datos = reinterpret_cast<const uint8_t*>(Leer(&IKSM_Imagen_COM::get_Bitmap));
    // A bottom-up block is taken row for row as it is.
    for (int y = 0; y < 4; ++y) EXPECT_EQ(std::memcmp(datos + y * stride, &pixeles[y * stride], stride), 0) << y;
}

// Width 5 at 8 bits pads 5 bytes to 8, 40 at 1 bit pads 5 to 8, 3 at 24 bits pads 9 to 12.
INSTANTIATE_TEST_SUITE_P(Casos, DIBDeArribaAbajo,
                         ::testing::Values(CasoVertical{5, 8}, CasoVertical{40, 1}, CasoVertical{3, 24}));

TEST_F(ComponenteImagen, DIBDeArribaAbajoPrimeraFilaNegra) {
    // Stored row 0 of a top-down DIB is the top of the picture, so after conversion the black row,
    // index 0 of the grey table, must be row 3.
    std::vector<uint8_t> pixeles(8 * 4, 255);  // width 5, stride 8
    std::fill(pixeles.begin(), pixeles.begin() + 8, 0);
    std::vector<uint8_t> dib = Dib(5, -4, 8, 7880, pixeles);
    ASSERT_EQ(img_->put_DIB(Dir(dib.data())), S_OK);
    const auto* datos = reinterpret_cast<const uint8_t*>(Leer(&IKSM_Imagen_COM::get_Bitmap));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(datos[y * 8 + x], y == 3 ? 0 : 255) << x << "," << y;
}

class ResolucionDIB : public ComponenteImagen, public ::testing::WithParamInterface<std::pair<int32_t, long>> {};

TEST_P(ResolucionDIB, PixelesPorMetroEntre39_4Truncado) {
    // Only the resolution matters here, so the pixels are left zero.
    std::vector<uint8_t> dib = Dib(4, 2, 8, GetParam().first, {});
    ASSERT_EQ(img_->put_DIB(Dir(dib.data())), S_OK);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_DPI), GetParam().second);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_DPIX), GetParam().second);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_DPIY), GetParam().second);
}

// Pixels per metre over 39.4, truncated: 7880 gives 200 exactly, 3937 gives 99.92 and so 99, 39
// gives 0.99 and so 0, 40 gives 1.01 and so 1, 0 gives 0.
INSTANTIATE_TEST_SUITE_P(Casos, ResolucionDIB,
                         ::testing::Values(std::pair<int32_t, long>{7880, 200}, std::pair<int32_t, long>{0, 0},
                                           std::pair<int32_t, long>{11811, 299}, std::pair<int32_t, long>{3937, 99},
                                           std::pair<int32_t, long>{39, 0}, std::pair<int32_t, long>{40, 1}));

TEST_F(ComponenteImagen, DosLecturasDeDIBLiberanLaPrimera) {
    ASSERT_EQ(img_->Crear(16, 16, 100, 8), S_OK);
    long primera = 0, segunda = 0;
    ASSERT_EQ(img_->get_DIB(&primera), S_OK);
    ASSERT_EQ(img_->get_DIB(&segunda), S_OK);
    ASSERT_NE(segunda, 0);
#if CON_ASAN
    // The second read must have freed the first block, and a read with a null output must free the
    // second.
    EXPECT_TRUE(__asan_address_is_poisoned(reinterpret_cast<void*>(primera)));
    EXPECT_FALSE(__asan_address_is_poisoned(reinterpret_cast<void*>(segunda)));
    ASSERT_EQ(img_->get_DIB(nullptr), S_OK);
    EXPECT_TRUE(__asan_address_is_poisoned(reinterpret_cast<void*>(segunda)));
#endif
}

TEST_F(ComponenteImagen, EscribirImagenCeroLaBorra) {
    ASSERT_EQ(img_->Crear(10, 10, 100, 1), S_OK);
    ASSERT_NE(Leer(&IKSM_Imagen_COM::get_Imagen), 0);
    ASSERT_EQ(img_->put_Imagen(0), S_OK);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_Imagen), 0);
    long ancho = 0;
    EXPECT_EQ(img_->get_Ancho(&ancho), KSM_E_OPERACION);
    EXPECT_EQ(img_->put_Imagen(0), S_OK);  // already empty
}

TEST_F(ComponenteImagen, EscribirLaMismaImagenNoCambiaNada) {
    ASSERT_EQ(img_->Crear(10, 6, 100, 8), S_OK);
    const long h = Leer(&IKSM_Imagen_COM::get_Imagen);
    // Writing the handle the component already holds must not delete it.
    ASSERT_EQ(img_->put_Imagen(h), S_OK);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_Imagen), h);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_Ancho), 10);  // still alive (ASan would see a freed one)
    EXPECT_EQ(reinterpret_cast<KSM_Imagen*>(h)->Alto(), 6);
}

// Handles made elsewhere are owned once written, and deleted through their
// own destructor when replaced or when the component goes.
TEST_F(ComponenteImagen, ImagenesAjenasPasanAlComponente) {
    // Allocated by the test and never deleted by it: once written, the component owns it.
    auto* color = new KSM_ImagenColor(7, 3, 150, 0);
    color->EscribirPixel(0, 0, 0x00112233);
    ASSERT_EQ(img_->put_Imagen(Dir(color)), S_OK);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_BitsPorPixel), 24);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_Imagen), Dir(color));
    // 40-byte header plus 3 rows of 7 × 3 = 21 bytes padded to 24; a 24-bit DIB has no colour
    // table.
    const std::vector<uint8_t> dib = CopiaDIB(img_, 40 + 3 * 24);
    EXPECT_EQ(L16(&dib[14]), 24);
    EXPECT_EQ(dib[40], 0x11);  // blue, green, red of pixel (0, 0)
    EXPECT_EQ(dib[41], 0x22);
    EXPECT_EQ(dib[42], 0x33);

    ASSERT_EQ(img_->put_Imagen(Dir(new KSM_Imagen(9, 9, 1, 300, 0))), S_OK);  // the colour one is deleted
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_BitsPorPixel), 1);

    // A second component, released before TearDown so that only img_ is left for the fixture to
    // release.
    IKSM_Imagen_COM* otro = Nuevo();
    ASSERT_NE(otro, nullptr);
    ASSERT_EQ(otro->put_Imagen(Dir(new KSM_ImagenGris(2, 2, 72, 0))), S_OK);
    EXPECT_EQ(otro->Release(), 0u);  // deletes its image
}

TEST_F(ComponenteImagen, ProfundidadDeCabeceraInvalidaAlLeerDIB) {
    auto* gris = new KSM_ImagenGris(4, 4, 100, 0);
    // bmi holds the image's header bytes, offset 14 being the bit count; it is changed after
    // construction so that only get_DIB's own check meets it.
    gris->bmi[14] = 4;  // header says 4 bits
    ASSERT_EQ(img_->put_Imagen(Dir(gris)), S_OK);
    GestorContador gestor;
    ASSERT_EQ(img_->put_GestorError(&gestor), S_OK);
    long dib = -7;
    EXPECT_EQ(img_->get_DIB(&dib), DISP_E_EXCEPTION);
    EXPECT_EQ(dib, -7);
    // get_DIB uses the reduced form: message published, handler not called, output untouched.
    EXPECT_EQ(Publicado(), "Error profundidad del bitmap distinta de (1,8,24)");
    EXPECT_EQ(gestor.llamadas, 0);
}

struct CasoCabecera {
    const char* nombre;
    std::function<void(std::vector<uint8_t>&)> estropear;
    size_t bytes;  // how much of the block exists: a longer read would be past it
};

void PrintTo(const CasoCabecera& c, std::ostream* os) { *os << c.nombre; }

class CabeceraDIBImposible : public ComponenteImagen, public ::testing::WithParamInterface<CasoCabecera> {};

// Headers that claim what cannot be: refused before any byte past the header
// is read (the block handed in is only as long as `bytes`), no image afterwards.
TEST_P(CabeceraDIBImposible, FallaSinLeerFueraYSinImagen) {
    // A valid 8 × 2 8-bit DIB is damaged, then only its first `bytes` bytes are copied, so under
    // ASan any read past what the header allows lands outside the block.
    std::vector<uint8_t> completo = Dib(8, 2, 8, 7880, {});
    GetParam().estropear(completo);
    std::vector<uint8_t> bloque(completo.begin(), completo.begin() + GetParam().bytes);
    GestorContador gestor;
    ASSERT_EQ(img_->put_GestorError(&gestor), S_OK);
    // The image made first must be gone after the refused DIB.
    ASSERT_EQ(img_->Crear(3, 3, 100, 1), S_OK);
    EXPECT_EQ(img_->put_DIB(Dir(bloque.data())), DISP_E_EXCEPTION);
    EXPECT_FALSE(Publicado().empty());
    EXPECT_EQ(gestor.llamadas, 0);
    EXPECT_TRUE(Vacio());
}

// Unsupported depths, compression values 1 and 3, colour counts below the depth's table with the
// block ending where the short table ends, a table announced at 24 bits, zero and negative widths,
// an INT32_MIN height, and sizes that overflow 32 bits: width INT32_MAX at 24 bits in one row, or
// 100000 rows of 100000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Casos, CabeceraDIBImposible,
    ::testing::Values(
        CasoCabecera{"bits_0", [](auto& d) { E16(&d[14], 0); }, 40},
        CasoCabecera{"bits_4", [](auto& d) { E16(&d[14], 4); }, 40},
        CasoCabecera{"bits_16", [](auto& d) { E16(&d[14], 16); }, 40},
        CasoCabecera{"bits_32", [](auto& d) { E16(&d[14], 32); }, 40},
        CasoCabecera{"rle8", [](auto& d) { E32(&d[16], 1); }, 40},
        CasoCabecera{"bitfields", [](auto& d) { E32(&d[16], 3); }, 40},
        CasoCabecera{"tabla_corta_8", [](auto& d) { E32(&d[32], 16); }, 40 + 64},
        CasoCabecera{"tabla_corta_1", [](auto& d) { E16(&d[14], 1), E32(&d[32], 1); }, 44},
        CasoCabecera{"tabla_en_24", [](auto& d) { E16(&d[14], 24), E32(&d[32], 5); }, 40 + 20},
        CasoCabecera{"ancho_0", [](auto& d) { E32(&d[4], 0); }, 40},
        CasoCabecera{"ancho_negativo", [](auto& d) { E32(&d[4], -5); }, 40},
        CasoCabecera{"alto_minimo", [](auto& d) { E32(&d[8], INT32_MIN); }, 40},
        CasoCabecera{"fila_enorme", [](auto& d) { E16(&d[14], 24), E32(&d[4], INT32_MAX); }, 40},
        CasoCabecera{"filas_por_ancho_desborda", [](auto& d) { E32(&d[4], 100000), E32(&d[8], -100000); }, 40}),
    [](const ::testing::TestParamInfo<CasoCabecera>& i) { return std::string(i.param.nombre); });

// Writing a 16-bit DIB is refused with the same message as reading one.
TEST_F(ComponenteImagen, ProfundidadNoValidaAlEscribirDIB) {
    std::vector<uint8_t> dib = Dib(8, 2, 8, 7880, {});
    E16(&dib[14], 16);
    EXPECT_EQ(img_->put_DIB(Dir(dib.data())), DISP_E_EXCEPTION);
    EXPECT_EQ(Publicado(), "Error profundidad del bitmap distinta de (1,8,24)");
}

TEST_F(ComponenteImagen, DIBCeroDejaElComponenteVacio) {
    ASSERT_EQ(img_->Crear(3, 3, 100, 8), S_OK);
    // Address 0 is accepted and leaves the component with no image.
    EXPECT_EQ(img_->put_DIB(0), S_OK);
    EXPECT_TRUE(Vacio());
}

// A DIB that lies inside the held image's own pixels is read before that
// image goes.
TEST_F(ComponenteImagen, DIBDentroDeLaImagenRetenida) {
    ASSERT_EQ(img_->Crear(200, 1, 100, 8), S_OK);
    auto* pixeles = reinterpret_cast<uint8_t*>(Leer(&IKSM_Imagen_COM::get_Bitmap));
    std::vector<uint8_t> pequeno(4 * 2);
    for (size_t i = 0; i < pequeno.size(); ++i) pequeno[i] = static_cast<uint8_t>(i + 1);
    // 32 pixels at 1 bit make 4-byte rows, so 2 rows are 8 bytes; with the 48-byte header and
    // table the block is 56 bytes.
    const std::vector<uint8_t> dib = Dib(32, 2, 1, 0, pequeno);  // 48 + 8 bytes fit in the 200-byte row
    std::memcpy(pixeles, dib.data(), dib.size());
    ASSERT_EQ(img_->put_DIB(Dir(pixeles)), S_OK);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_Ancho), 32);
    const auto* nuevos = reinterpret_cast<const uint8_t*>(Leer(&IKSM_Imagen_COM::get_Bitmap));
    EXPECT_EQ(std::vector<uint8_t>(nuevos, nuevos + 8), pequeno);
}

TEST_F(ComponenteImagen, ConsultaDeInterfaces) {
    ISupportErrorInfo* sei = nullptr;
    ASSERT_EQ(img_->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&sei)), S_OK);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IKSM_Imagen_COM), S_OK);
    // Only the component's own interface reports error-information support; ISupportErrorInfo
    // itself answers S_FALSE.
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_ISupportErrorInfo), S_FALSE);
    sei->Release();
    IKSM_Imagen_COM* mismo = nullptr;
    ASSERT_EQ(img_->QueryInterface(IID_IKSM_Imagen_COM, reinterpret_cast<void**>(&mismo)), S_OK);
    // QueryInterface returns the same pointer with an added reference, released at once so
    // TearDown's final Release still reaches zero.
    EXPECT_EQ(mismo, img_);
    mismo->Release();
    // A null output pointer is refused with E_POINTER.
    EXPECT_EQ(img_->QueryInterface(IID_IKSM_Imagen_COM, nullptr), E_POINTER);
}

// Real scanned pages made into uncompressed BMPs by ImageMagick: the DIB
// goes into the component and comes back out identical, and the same rows
// stored top-down give the same picture.
struct CasoReal {
    const char* fichero;
    const char* tipo;
    int bits;
};

void PrintTo(const CasoReal& c, std::ostream* os) { *os << c.tipo; }

class ImagenReal : public ComponenteImagen, public ::testing::WithParamInterface<CasoReal> {};

TEST_P(ImagenReal, BMPDeImageMagickIdaYVuelta) {
    const CasoReal& c = GetParam();
    const std::string base = ruta_ + "." + c.tipo;
    const std::string original = base + ".bmp", devuelto = base + ".salida.bmp", invertido = base + ".arriba.bmp";
    const std::string entrada = std::string(KESMO_TESTDATA) + "/" + c.fichero;
    // -type selects bilevel, greyscale or true colour, giving 1, 8 or 24 bits, and BMP3 with
    // -compress None writes an uncompressed file with a 40-byte info header.
    Ejecutar("convert '" + entrada + "' -type " + c.tipo + " -compress None BMP3:'" + original + "'");
    std::vector<uint8_t> bmp = comun::LeerBytes(original);
    // 54 is the 14-byte file header plus the 40-byte info header.
    ASSERT_GT(bmp.size(), 54u) << "convert did not write " << original;
    // The bit count sits 14 bytes into the info header, after the 14-byte file header.
    ASSERT_EQ(L16(&bmp[14 + 14]), c.bits);
    const uint8_t* dib = bmp.data() + 14;
    const int ancho = L32(dib + 4), alto = L32(dib + 8);

    ASSERT_EQ(img_->put_DIB(Dir(dib)), S_OK);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_Ancho), ancho);
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_Alto), alto);
    // The expected resolution follows the same pixels-per-metre-over-39.4 truncation as
    // ResolucionDIB.
    EXPECT_EQ(Leer(&IKSM_Imagen_COM::get_DPI), static_cast<long>(L32(dib + 24) / 39.4));
    // The original file header is kept and the component's DIB appended, giving a file that must
    // equal the original byte for byte.
    std::vector<uint8_t> salida(bmp.begin(), bmp.begin() + 14);
    const std::vector<uint8_t> copia = CopiaDIB(img_, bmp.size() - 14);
    salida.insert(salida.end(), copia.begin(), copia.end());
    std::ofstream(devuelto, std::ios::binary).write(reinterpret_cast<const char*>(salida.data()), salida.size());
    EXPECT_EQ(salida, bmp);
    // With -metric AE, compare reports the number of differing pixels on standard error, which
    // Ejecutar merges into its output; "0" means identical pictures.
    EXPECT_EQ(Ejecutar("compare -metric AE '" + original + "' '" + devuelto + "' null:"), "0");

    // The same picture stored top-down.
    const int stride = Stride(ancho, c.bits), tabla = L32(bmp.data() + 10) - 14;
    std::vector<uint8_t> arriba(bmp.begin() + 14, bmp.end());
    E32(&arriba[8], -alto);
    // Stored rows are reversed so the negative height describes the same picture top-down.
    for (int y = 0; y < alto; ++y)
        std::memcpy(&arriba[tabla + static_cast<size_t>(y) * stride],
                    dib + tabla + static_cast<size_t>(alto - 1 - y) * stride, stride);
    ASSERT_EQ(img_->put_DIB(Dir(arriba.data())), S_OK);
    salida.resize(14);
    const std::vector<uint8_t> copia2 = CopiaDIB(img_, bmp.size() - 14);
    salida.insert(salida.end(), copia2.begin(), copia2.end());
    std::ofstream(invertido, std::ios::binary).write(reinterpret_cast<const char*>(salida.data()), salida.size());
    EXPECT_EQ(Ejecutar("compare -metric AE '" + original + "' '" + invertido + "' null:"), "0");

    // The three files are removed only when the test reaches here; an earlier ASSERT failure
    // leaves them in place.
    for (const std::string& f : {original, devuelto, invertido}) std::remove(f.c_str());
}

INSTANTIATE_TEST_SUITE_P(Casos, ImagenReal,
                         ::testing::Values(CasoReal{"scans/form1.tif", "Bilevel", 1},
                                           CasoReal{"scans/w91frag.jpg", "Grayscale", 8},
                                           CasoReal{"scans/w91frag.jpg", "TrueColor", 24}),
                         [](const ::testing::TestParamInfo<CasoReal>& i) { return std::string(i.param.tipo); });
