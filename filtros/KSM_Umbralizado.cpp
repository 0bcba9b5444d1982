// KSM_Umbralizado: tone table, global threshold, sliding and direct local
// thresholds of 8-bit grey images into 1-bit images.
#include "KSM_Umbralizado.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr const char* kObjeto = "KSM_ImagenGris";

void ComprobarGris(const KSM_Imagen& gris, const char* metodo) {
    if (!gris.TieneBitmap() || gris.cabecera == nullptr || gris.filas == nullptr)
        throw KSM_Excepcion(kObjeto, metodo, "Imagen sin bitmap");
    if (gris.BitsPorPixel() != 8 || gris.Ancho() < 0 || gris.Alto() < 0 ||
        gris.bytes_por_fila < gris.Ancho())
        throw KSM_Excepcion(kObjeto, metodo, "La imagen no es de niveles de gris");
}

// Builds the result in place, or through a temporary when it shares the
// source's buffer.
template <typename Cuerpo>
void ConResultado(const KSM_Imagen& gris, KSM_Imagen& resultado, Cuerpo cuerpo) {
    if (&resultado == &gris || resultado.bitmap == gris.bitmap) {
        KSM_Imagen temporal;
        temporal.Inicializa(gris.Ancho(), gris.Alto(), 0, gris.DPI(), 0);
        cuerpo(temporal);
        resultado = temporal;
        return;
    }
    resultado.Inicializa(gris.Ancho(), gris.Alto(), 0, gris.DPI(), 0);
    cuerpo(resultado);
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

// Sliding window of side 2^v; the image is at least that wide and high.
void Deslizante(const KSM_Imagen& gris, KSM_Imagen& res, const int* tabla, int v) {
    const int ancho = gris.Ancho(), alto = gris.Alto();
    const int W = 1 << v, H = W / 2;
    const int32_t blanco_columna = W * 255;
    std::vector<int32_t> col(static_cast<size_t>(ancho) + 2 * W);
    std::fill(col.begin(), col.begin() + H, blanco_columna);
    std::fill(col.begin() + H + ancho, col.end(), blanco_columna);
    int32_t* c = col.data() + H;  // image column x is c[x]
    std::fill(c, c + ancho, H * 255);
    auto sumar = [&](int fila, int signo) {
        if (fila >= 0 && fila < alto) {
            const uint8_t* g = gris.filas[fila];
            if (signo > 0)
                for (int x = 0; x < ancho; ++x) c[x] += g[x];
            else
                for (int x = 0; x < ancho; ++x) c[x] -= g[x];
        } else {
            for (int x = 0; x < ancho; ++x) c[x] += signo * 255;
        }
    };
    for (int r = 0; r <= H - 2; ++r) sumar(r, +1);
    const int32_t* e = col.data();
    const int desplazamiento = 2 * v;
    for (int y = 0; y < alto; ++y) {
        sumar(y + H - 1, +1);
        int64_t s = 0;
        for (int k = 0; k < W - 1; ++k) s += e[k];
        const uint8_t* g = gris.filas[y];
        uint8_t* fila = res.filas[y];
        int x = 0;
        auto pixel = [&](int xx) {
            s += e[xx + W - 1];
            const bool tinta = g[xx] < tabla[s >> desplazamiento];
            s -= e[xx];
            return tinta;
        };
        for (; x + 8 <= ancho; x += 8) {
            unsigned b = 0;
            for (int k = 0; k < 8; ++k) b = (b << 1) | (pixel(x + k) ? 1u : 0u);
            fila[x >> 3] = static_cast<uint8_t>(b);
        }
        if (x < ancho) {
            unsigned b = 0;
            const int quedan = ancho - x;
            for (int k = 0; k < quedan; ++k) b = (b << 1) | (pixel(x + k) ? 1u : 0u);
            fila[x >> 3] = static_cast<uint8_t>(b << (8 - quedan));
        }
        sumar(y - H, -1);
    }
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
