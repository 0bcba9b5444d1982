// KSM_Umbralizado: tone table, global threshold, sliding and direct local
// thresholds of 8-bit grey images into 1-bit images.
#include "KSM_Umbralizado.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "KSM_Bandas.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr const char* kObjeto = "KSM_ImagenGris";

void ComprobarGris(const KSM_Imagen& gris, const char* metodo) {
    if (!gris.TieneBitmap() || gris.cabecera == nullptr || gris.filas == nullptr)
        throw KSM_Excepcion(kObjeto, metodo, "Imagen sin bitmap");
    if (gris.BitsPorPixel() != 8 || gris.Ancho() < 0 || gris.Alto() < 0 ||
        gris.bytes_por_fila < gris.Ancho())
        throw KSM_Excepcion(kObjeto, metodo, "La imagen no es de niveles de gris");
}

// True when resultado already is a 1-bit image of the source's size whose
// buffer it owns and no other image shows: it is then written over as it
// stands instead of being allocated and cleared again.
bool Reutilizable(const KSM_Imagen& resultado, const KSM_Imagen& gris) {
    return resultado.TieneBitmap() && resultado.propietario && resultado.cabecera != nullptr &&
           resultado.filas != nullptr && resultado.bitmap->referencias == 1 && !resultado.bitmap->huerfano &&
           resultado.BitsPorPixel() == 1 && resultado.Ancho() == gris.Ancho() && resultado.Alto() == gris.Alto();
}

// Gives a reused result what Inicializa(width, height, 0, dpi, 0) gives a
// new one, pixels apart.
void PrepararReutilizado(KSM_Imagen& r, int dpi) {
    r.origen = KSM_Punto(0, 0);
    r.que_es_fondo = 0;
    r.tinta = 1;
    r.PonerDPI(dpi);
    r.PonerDPIX(dpi);
    r.PonerDPIY(dpi);
    r.bitmap->EscribirCampo32(16, 0);
    r.bitmap->EscribirCampo32(20, r.bytes_por_fila * r.Alto());
    r.bitmap->EscribirCampo32(32, 2);
    r.bitmap->EscribirCampo32(36, 2);
    static constexpr uint8_t kColores[8] = {255, 255, 255, 0, 0, 0, 0, 0};  // index 0 white, 1 black
    std::memcpy(r.bmi + 40, kColores, sizeof kColores);
}

// Builds the result in place, or through a temporary when it shares the
// source's buffer. The bodies write every byte of the rows' pixels; the
// padding bytes of a reused result are cleared here.
template <typename Cuerpo>
void ConResultado(const KSM_Imagen& gris, KSM_Imagen& resultado, Cuerpo cuerpo) {
    if (&resultado == &gris || resultado.bitmap == gris.bitmap) {
        KSM_Imagen temporal;
        temporal.Inicializa(gris.Ancho(), gris.Alto(), 0, gris.DPI(), 0);
        cuerpo(temporal);
        resultado = temporal;
        return;
    }
    if (!Reutilizable(resultado, gris)) {
        resultado.Inicializa(gris.Ancho(), gris.Alto(), 0, gris.DPI(), 0);
        cuerpo(resultado);
        return;
    }
    PrepararReutilizado(resultado, gris.DPI());
    cuerpo(resultado);
    const int64_t usados = (int64_t{gris.Ancho()} + 7) / 8, relleno = resultado.bytes_por_fila - usados;
    if (relleno > 0)
        for (int y = 0; y < resultado.Alto(); ++y) std::memset(resultado.filas[y] + usados, 0, static_cast<size_t>(relleno));
}

// Packs ink flags (1 = ink) of pixels 0 ... n - 1 into a 1-bit row, first
// pixel in the most significant bit; the row was cleared to 0.
template <typename EsTinta>
inline void EmpaquetarFila(uint8_t* fila, int n, EsTinta es_tinta) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        unsigned b = 0;
        for (int k = 0; k < 8; ++k) b = (b << 1) | (es_tinta(x + k) ? 1u : 0u);
        fila[x >> 3] = static_cast<uint8_t>(b);
    }
    if (x < n) {
        unsigned b = 0;
        const int quedan = n - x;
        for (int k = 0; k < quedan; ++k) b = (b << 1) | (es_tinta(x + k) ? 1u : 0u);
        fila[x >> 3] = static_cast<uint8_t>(b << (8 - quedan));
    }
}

void Directo(const KSM_Imagen& gris, KSM_Imagen& res, const int* tabla, int64_t lado);

template <typename T>
void DirectoCon(const KSM_Imagen& gris, KSM_Imagen& res, const int* tabla, int64_t h) {
    const int ancho = gris.Ancho(), alto = gris.Alto();
    // Summed-area table: I[y][x] = sum of rows < y and columns < x. With T
    // 32-bit the sums wrap, which leaves every window sum exact as long as
    // it is below 2^32 (checked by the caller).
    const size_t paso = static_cast<size_t>(ancho) + 1;
    std::vector<T> integral(paso * (static_cast<size_t>(alto) + 1), T{0});
    for (int y = 0; y < alto; ++y) {
        const uint8_t* g = gris.filas[y];
        const T* arriba = &integral[paso * y];
        T* fila = &integral[paso * (y + 1)];
        T acumulado = 0;
        for (int x = 0; x < ancho; ++x) {
            acumulado = static_cast<T>(acumulado + g[x]);
            fila[x + 1] = static_cast<T>(arriba[x + 1] + acumulado);
        }
    }
    // Summed span of a window centred on p, clipped to [0, n - 1], its last
    // position left out; one position when the clipped window is a single one.
    auto tramo = [h](int64_t p, int64_t n, int64_t& a, int64_t& b) {
        a = std::max<int64_t>(p - h, 0);
        b = std::min<int64_t>(p + h, n - 1);
        if (b <= a) b = a + 1;
    };
    std::vector<int64_t> xa(ancho), xb(ancho);
    for (int x = 0; x < ancho; ++x) tramo(x, ancho, xa[x], xb[x]);
    std::vector<int> umbral(ancho);
    for (int y = 0; y < alto; ++y) {
        int64_t ya, yb;
        tramo(y, alto, ya, yb);
        const T* i0 = &integral[paso * ya];
        const T* i1 = &integral[paso * yb];
        const uint8_t* g = gris.filas[y];
        for (int x = 0; x < ancho; ++x) {
            const T suma = static_cast<T>(i1[xb[x]] - i1[xa[x]] - i0[xb[x]] + i0[xa[x]]);
            const uint64_t area = static_cast<uint64_t>(xb[x] - xa[x]) * static_cast<uint64_t>(yb - ya);
            umbral[x] = tabla[static_cast<uint64_t>(suma) / area];
        }
        EmpaquetarFila(res.filas[y], ancho, [&](int x) { return g[x] < umbral[x]; });
    }
}

void Directo(const KSM_Imagen& gris, KSM_Imagen& res, const int* tabla, int64_t lado) {
    const int64_t h = std::max<int64_t>(lado / 2, 0);
    const int64_t ancho = gris.Ancho(), alto = gris.Alto();
    if (ancho == 0 || alto == 0) return;
    const int64_t max_ancho = std::max<int64_t>(std::min(2 * h, ancho), 1);
    const int64_t max_alto = std::max<int64_t>(std::min(2 * h, alto), 1);
    if (max_ancho * max_alto * 255 < (int64_t{1} << 32))
        DirectoCon<uint32_t>(gris, res, tabla, h);
    else
        DirectoCon<uint64_t>(gris, res, tabla, h);
}

// Bit-reversed bytes: pixel 0 of a group of 8 goes to the top bit.
constexpr std::array<uint8_t, 256> kReverso = [] {
    std::array<uint8_t, 256> r{};
    for (int i = 0; i < 256; ++i) {
        int v = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) v |= 0x80 >> b;
        r[i] = static_cast<uint8_t>(v);
    }
    return r;
}();

// Writes the 1-bit row: pixel x is ink when g[x] < umbral[x].
void EmpaquetarComparacion(const uint8_t* g, const int16_t* umbral, uint8_t* fila, int n) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i cero = _mm_setzero_si128();
    for (; x + 16 <= n; x += 16) {
        const __m128i gg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
        const __m128i g0 = _mm_unpacklo_epi8(gg, cero), g1 = _mm_unpackhi_epi8(gg, cero);
        const __m128i u0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(umbral + x));
        const __m128i u1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(umbral + x + 8));
        const __m128i t = _mm_packs_epi16(_mm_cmplt_epi16(g0, u0), _mm_cmplt_epi16(g1, u1));
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(t));
        fila[x >> 3] = kReverso[m & 0xFF];
        fila[(x >> 3) + 1] = kReverso[m >> 8];
    }
#endif
    EmpaquetarFila(fila + (x >> 3), n - x, [&](int k) { return g[x + k] < umbral[x + k]; });
}

// Thresholds of one row from the column sums e (image column x is
// e[x + H]): the window of pixel x is e[x] ... e[x + W - 1]. The row is cut
// in four pieces whose running sums advance together.
template <int V, typename T>
void UmbralesDeFila(const int32_t* e, const int16_t* tabla16, int16_t* umbral, int ancho) {
    constexpr int W = 1 << V;
    constexpr int kTrozos = 4;
    const int largo = (ancho + kTrozos - 1) / kTrozos;
    int inicio[kTrozos], fin[kTrozos];
    T s[kTrozos];
    for (int k = 0; k < kTrozos; ++k) {
        inicio[k] = std::min(k * largo, ancho);
        fin[k] = std::min(inicio[k] + largo, ancho);
        s[k] = 0;
        if (inicio[k] < fin[k]) {
            for (int j = 0; j < W; ++j) s[k] += e[inicio[k] + j];
            umbral[inicio[k]] = tabla16[static_cast<size_t>(s[k] >> (2 * V))];
        }
    }
    auto paso = [&](int k, int x) {
        s[k] += static_cast<T>(e[x + W - 1] - e[x - 1]);
        umbral[x] = tabla16[static_cast<size_t>(s[k] >> (2 * V))];
    };
    const int comun = fin[kTrozos - 1] - inicio[kTrozos - 1];  // the last piece is the shortest
    for (int i = 1; i < comun; ++i) {
        paso(0, inicio[0] + i);
        paso(1, inicio[1] + i);
        paso(2, inicio[2] + i);
        paso(3, inicio[3] + i);
    }
    for (int k = 0; k < kTrozos; ++k)
        for (int x = inicio[k] + std::max(comun, 1); x < fin[k]; ++x) paso(k, x);
}

template <int V>
void UmbralesDeFila(const int32_t* e, const int16_t* tabla16, int16_t* umbral, int ancho) {
    // W * W * 255 fits 31 bits up to V = 11.
    if constexpr (V <= 11)
        UmbralesDeFila<V, int32_t>(e, tabla16, umbral, ancho);
    else
        UmbralesDeFila<V, int64_t>(e, tabla16, umbral, ancho);
}

using FuncionUmbrales = void (*)(const int32_t*, const int16_t*, int16_t*, int);

template <int... Vs>
FuncionUmbrales ElegirUmbrales(int v, std::integer_sequence<int, Vs...>) {
    FuncionUmbrales f = nullptr;
    ((v == Vs + 1 ? (f = &UmbralesDeFila<Vs + 1>, 0) : 0), ...);
    return f;
}

// Sliding window of side 2^v (1 <= v <= 15) over result rows ya ... yb - 1;
// the image is at least that wide and high.
void Deslizante(const KSM_Imagen& gris, KSM_Imagen& res, const int* tabla, int v, int64_t ya, int64_t yb) {
    const int ancho = gris.Ancho(), alto = gris.Alto();
    const int W = 1 << v, H = W / 2;
    const FuncionUmbrales umbrales_de_fila = ElegirUmbrales(v, std::make_integer_sequence<int, 15>());
    // The table saturated to 16 bits compares the same with grey values.
    std::array<int16_t, 256> tabla16;
    for (int m = 0; m < 256; ++m)
        tabla16[m] = static_cast<int16_t>(std::clamp(tabla[m], -32768, 32767));
    // Column sums: image column x is entry x + H; W white columns either side.
    std::vector<int32_t> col(static_cast<size_t>(ancho) + 2 * W, W * 255);
    int32_t* c = col.data() + H;
    std::fill(c, c + ancho, 0);
    const std::vector<uint8_t> blanca(static_cast<size_t>(ancho), 255);
    auto fila_gris = [&](int64_t y) { return (y >= 0 && y < alto) ? gris.filas[y] : blanca.data(); };
    // Rows ya - H ... ya + H - 2 (outside rows white).
    for (int64_t r = ya - H; r <= ya + H - 2; ++r) {
        const uint8_t* a = fila_gris(r);
        for (int x = 0; x < ancho; ++x) c[x] += a[x];
    }
    std::vector<int16_t> umbral(static_cast<size_t>(ancho));
    for (int64_t y = ya; y < yb; ++y) {
        // The sums move from rows y - 1 - H ... y + H - 2 to y - H ... y + H - 1.
        const uint8_t* a = fila_gris(y + H - 1);
        if (y == ya) {
            for (int x = 0; x < ancho; ++x) c[x] += a[x];
        } else {
            const uint8_t* q = fila_gris(y - H - 1);
            for (int x = 0; x < ancho; ++x) c[x] += static_cast<int32_t>(a[x]) - q[x];
        }
        umbrales_de_fila(col.data(), tabla16.data(), umbral.data(), ancho);
        EmpaquetarComparacion(gris.filas[y], umbral.data(), res.filas[y], ancho);
    }
}

// The whole image, in row bands over threads when it is large.
void Deslizante(const KSM_Imagen& gris, KSM_Imagen& res, const int* tabla, int v) {
    const int64_t alto = gris.Alto();
    KSM_EnBandas(KSM_Bandas(alto, alto * gris.Ancho()), alto,
                 [&](int, int64_t ya, int64_t yb) { Deslizante(gris, res, tabla, v, ya, yb); });
}

}  // namespace

std::array<int, 256> TablaDeTonos() {
    std::array<int, 256> t{};
    for (int m = 0; m < 40; ++m) t[m] = 40;
    float v = 40.0f;  // single precision, rounded after every addition
    for (int m = 40; m <= 214; ++m) {
        t[m] = static_cast<int>(v);
        v = v + 0.8f;
    }
    for (int m = 215; m < 256; ++m) t[m] = 180;
    return t;
}

void UmbralizadoGlobal(const KSM_Imagen& gris, KSM_Imagen& resultado, int umbral) {
    ComprobarGris(gris, "UmbralizadoGlobal(KSM_Imagen&,int)");
    ConResultado(gris, resultado, [&](KSM_Imagen& res) {
        const int ancho = gris.Ancho(), alto = gris.Alto();
        for (int y = 0; y < alto; ++y) {
            const uint8_t* g = gris.filas[y];
            EmpaquetarFila(res.filas[y], ancho, [&](int x) { return g[x] < umbral; });
        }
    });
}

void UmbralizadoLocal(const KSM_Imagen& gris, KSM_Imagen& resultado, const int* tabla, int ventana) {
    const char* metodo = "UmbralizadoLocal(KSM_Imagen&,int*,int)";
    ComprobarGris(gris, metodo);
    if (tabla == nullptr) throw KSM_Excepcion(kObjeto, metodo, "La tabla de tonos esta a Null");
    if (ventana < 1 || ventana > 15) throw KSM_Excepcion(kObjeto, metodo, "Tamaño de ventana no valido");
    const int W = 1 << ventana;
    ConResultado(gris, resultado, [&](KSM_Imagen& res) {
        if (gris.Ancho() < W || gris.Alto() < W)
            Directo(gris, res, tabla, W);
        else
            Deslizante(gris, res, tabla, ventana);
    });
}

void UmbralizadoLocalDirecto(const KSM_Imagen& gris, KSM_Imagen& resultado, const int* tabla, int lado) {
    const char* metodo = "UmbralizadoLocalDirecto(KSM_Imagen&,int*,int)";
    ComprobarGris(gris, metodo);
    if (tabla == nullptr) throw KSM_Excepcion(kObjeto, metodo, "La tabla de tonos esta a Null");
    ConResultado(gris, resultado, [&](KSM_Imagen& res) { Directo(gris, res, tabla, lado); });
}

void ComprobarEntradaUmbral(const KSM_Imagen* imagen, const int* tabla, const char* objeto, const char* metodo) {
    if (imagen == nullptr) throw KSM_Excepcion(objeto, metodo, "La imagen esta a Null");
    if (!imagen->TieneBitmap() || imagen->cabecera == nullptr || imagen->filas == nullptr)
        throw KSM_Excepcion(objeto, metodo, "Imagen sin bitmap");
    if (imagen->BitsPorPixel() != 8 || imagen->bytes_por_fila < imagen->Ancho())
        throw KSM_Excepcion(objeto, metodo, "La imagen no es de niveles de gris");
    if (tabla == nullptr) throw KSM_Excepcion(objeto, metodo, "La tabla de tonos esta a Null");
}
