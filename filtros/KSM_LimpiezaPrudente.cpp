// KSM_LimpiezaPrudente: stroke width, border masses and thin ruled lines.
#include "KSM_LimpiezaPrudente.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "FILTRO_QuitaLineasLargas.h"
#include "KSM_Etiquetado.h"
#include "KSM_FilaBits.h"

namespace {

const char* const kObjeto = "KSM_LimpiezaPrudente";
const char* const kNoBN = "Se intenta limpiar una imagen que no está en blanco y negro";

int Dpi(const KSM_Imagen& imagen) { return imagen.DPI() > 0 ? imagen.DPI() : 200; }

int Pixeles(float mm, int dpi) { return std::max(1, static_cast<int>(std::lround(mm * dpi / 25.4f))); }

bool Tinta(const KSM_Imagen& imagen, int tinta, int64_t x, int64_t y) {
    return ksm_bits::Bit(imagen.filas[y], x) == tinta;
}

// The ink run of `antes` through (x, y) along (dx, dy), followed at most
// `tope` pixels each way: its length, whether a way reached the limit, and
// whether it holds ink of `despues` on both sides of the pixel.
struct Corte {
    int64_t largo = 1;
    bool tope = false;
    bool entre = false;
};

Corte Recorrer(const KSM_Imagen& antes, const KSM_Imagen& despues, int tinta, int64_t x, int64_t y, int dx, int dy,
               int tope) {
    const int64_t ancho = antes.Ancho(), alto = antes.Alto();
    Corte c;
    bool lados[2] = {false, false};
    for (int s = 0; s < 2; ++s) {
        const int sentido = s == 0 ? -1 : 1;
        int64_t i = x + sentido * dx, j = y + sentido * dy;
        for (int n = 0; i >= 0 && i < ancho && j >= 0 && j < alto && Tinta(antes, tinta, i, j);
             i += sentido * dx, j += sentido * dy, ++n) {
            if (n == tope) {
                c.tope = true;
                break;
            }
            ++c.largo;
            lados[s] = lados[s] || Tinta(despues, tinta, i, j);
        }
    }
    c.entre = lados[0] && lados[1];
    return c;
}

// Across the line a pixel the filter took was taken with (the shorter of
// its row and column runs of ink), the run's length and whether it has
// kept ink on both sides. Runs are followed 8 * limite + 8 pixels each
// way: a pixel whose runs both go on further lies inside a mass, and counts
// as cut out of it.
Corte Traves(const KSM_Imagen& antes, const KSM_Imagen& despues, int tinta, int64_t x, int64_t y, int limite) {
    const int tope = 8 * limite + 8;
    const Corte fila = Recorrer(antes, despues, tinta, x, y, 1, 0, tope);
    const Corte columna = Recorrer(antes, despues, tinta, x, y, 0, 1, tope);
    if (fila.tope && columna.tope) return {fila.largo + columna.largo, true, true};
    return fila.largo >= columna.largo ? columna : fila;
}

// Clears the runs of the objects marked in quitar; returns their pixels.
int64_t Borrar(KSM_Imagen& imagen, const KSM_Etiquetado& objetos, const std::vector<char>& quitar) {
    const int fondo = 1 - ksm_bits::Tinta(imagen);
    int64_t borrados = 0;
    for (int y = 0; y < imagen.Alto(); ++y) {
        int n = 0;
        const KSM_Etiquetado::Racha* r = objetos.RachasFila(y, n);
        for (int i = 0; i < n; ++i)
            if (quitar[static_cast<size_t>(r[i].etiqueta - 1)]) {
                ksm_bits::PonerBits(imagen.filas[y], r[i].x0, r[i].x1, fondo);
                borrados += r[i].x1 - r[i].x0 + 1;
            }
    }
    return borrados;
}

}  // namespace

int GrosorTrazo(const KSM_Imagen& imagen) {
    if (!ksm_bits::ExigirBN(imagen, kObjeto, "GrosorTrazo", kNoBN)) return 0;
    const int64_t ancho = imagen.Ancho(), alto = imagen.Alto();
    const int tinta = ksm_bits::Tinta(imagen);
    std::array<int64_t, kTrazoMaximo + 2> cuenta{};
    std::vector<uint64_t> bits(static_cast<size_t>((ancho + 63) / 64));
    for (int64_t y = 0; y < alto; ++y) {
        ksm_bits::LeerBits(imagen.filas[y], imagen.bytes_por_fila, 0, ancho, tinta == 0, bits.data());
        for (int64_t x = ksm_bits::SiguienteUno(bits.data(), 0, ancho); x < ancho;) {
            const int64_t fin = ksm_bits::SiguienteCero(bits.data(), x, ancho);
            ++cuenta[static_cast<size_t>(std::min<int64_t>(fin - x, kTrazoMaximo + 1))];
            x = ksm_bits::SiguienteUno(bits.data(), fin, ancho);
        }
    }
    int moda = 0;
    for (int n = 1; n <= kTrazoMaximo; ++n)
        if (cuenta[static_cast<size_t>(n)] > cuenta[static_cast<size_t>(moda)]) moda = n;
    return moda;
}

int64_t QuitarMasasDelBorde(KSM_Imagen& imagen) {
    if (!ksm_bits::ExigirBN(imagen, kObjeto, "QuitarMasasDelBorde", kNoBN)) return 0;
    const int ancho = imagen.Ancho(), alto = imagen.Alto();
    const KSM_Etiquetado etiquetas(imagen, 8, kObjeto, "QuitarMasasDelBorde");
    const std::vector<KSM_Rect> cajas = etiquetas.Cajas();
    const std::vector<int64_t> areas = etiquetas.Areas();
    const int dpi = Dpi(imagen), masa = Pixeles(kMasaBordeMm, dpi), mancha = Pixeles(kManchaBordeMm, dpi);
    const int banda = Pixeles(kBandaBordeMm, dpi);
    std::vector<char> quitar(cajas.size(), 0);
    for (size_t k = 0; k < cajas.size(); ++k) {
        const KSM_Rect& c = cajas[k];
        const int64_t w = c.AnchoRect(), h = c.AltoRect();
        const bool toca = c.x0 == 0 || c.y0 == 0 || c.x1 == ancho - 1 || c.y1 == alto - 1;
        const bool a_lo_largo = ((c.y0 < banda || c.y1 >= alto - banda) && w >= masa) ||
                                ((c.x0 < banda || c.x1 >= ancho - banda) && h >= masa);
        quitar[k] =
            a_lo_largo || (toca && (w >= masa || h >= masa || (w >= mancha && h >= mancha && 2 * areas[k] > w * h)));
    }
    return Borrar(imagen, etiquetas, quitar);
}

int64_t QuitarMotas(KSM_Imagen& imagen, float lado_mm) {
    if (!ksm_bits::ExigirBN(imagen, kObjeto, "QuitarMotas", kNoBN)) return 0;
    const int lado = static_cast<int>(std::lround(lado_mm * Dpi(imagen) / 25.4f));
    if (lado <= 0) return 0;
    const KSM_Etiquetado objetos(imagen, 8, kObjeto, "QuitarMotas");
    const std::vector<KSM_Rect> cajas = objetos.Cajas();
    std::vector<char> quitar(cajas.size(), 0);
    for (size_t k = 0; k < cajas.size(); ++k) quitar[k] = cajas[k].AnchoRect() <= lado && cajas[k].AltoRect() <= lado;
    return Borrar(imagen, objetos, quitar);
}

int64_t QuitarLineasFinas(KSM_Imagen& imagen, float longitud_mm, float grosor_mm, int trazo) {
    if (!ksm_bits::ExigirBN(imagen, kObjeto, "QuitarLineasFinas", kNoBN)) return 0;
    const int dpi = Dpi(imagen);
    int limite = Pixeles(grosor_mm, dpi);
    if (trazo > 0 && trazo < limite) limite = trazo;
    const KSM_Imagen antes(imagen);
    FILTRO_QuitaLineasLargas(longitud_mm, static_cast<float>(limite) * 25.4f / static_cast<float>(dpi), true)
        .Aplicar(&imagen, nullptr);
    const KSM_Imagen despues(imagen);
    const int64_t ancho = imagen.Ancho(), alto = imagen.Alto();
    const int tinta = ksm_bits::Tinta(imagen);
    // The pixels taken, as an image of their own (ink 1), in 8-connected
    // pieces: a piece most of whose pixels lie across more than `limite`
    // of ink was cut out of something thick (a bold letter, a reverse-video
    // box) and comes back whole; of the other pieces, the pixels inside a
    // stroke cut through (kept ink on both sides across) come back.
    KSM_Imagen quitados(static_cast<int>(ancho), static_cast<int>(alto), 0, dpi, 0);
    bool alguno = false;
    for (int64_t y = 0; y < alto; ++y)
        for (int64_t b = 0; b < (ancho + 7) / 8; ++b) {
            const uint8_t a = tinta ? antes.filas[y][b] : static_cast<uint8_t>(~antes.filas[y][b]);
            const uint8_t d = tinta ? despues.filas[y][b] : static_cast<uint8_t>(~despues.filas[y][b]);
            const uint8_t q = static_cast<uint8_t>(a & ~d & (b == ancho / 8 ? 0xFF << (8 - ancho % 8) : 0xFF));
            quitados.filas[y][b] = q;
            alguno = alguno || q != 0;
        }
    if (!alguno) return 0;
    const KSM_Etiquetado piezas(quitados, 8, kObjeto, "QuitarLineasFinas");
    std::vector<int64_t> gruesos(static_cast<size_t>(piezas.NumComponentes()), 0);
    const std::vector<int64_t> areas = piezas.Areas();
    for (int64_t y = 0; y < alto; ++y) {
        int n = 0;
        const KSM_Etiquetado::Racha* r = piezas.RachasFila(static_cast<int>(y), n);
        for (int i = 0; i < n; ++i)
            for (int64_t x = r[i].x0; x <= r[i].x1; ++x)
                gruesos[static_cast<size_t>(r[i].etiqueta - 1)] +=
                    Traves(antes, despues, tinta, x, y, limite).largo > limite;
    }
    int64_t borrados = 0;
    for (int64_t y = 0; y < alto; ++y) {
        int n = 0;
        const KSM_Etiquetado::Racha* r = piezas.RachasFila(static_cast<int>(y), n);
        for (int i = 0; i < n; ++i) {
            const size_t k = static_cast<size_t>(r[i].etiqueta - 1);
            const bool pieza_gruesa = 2 * gruesos[k] > areas[k];
            for (int64_t x = r[i].x0; x <= r[i].x1; ++x) {
                const Corte c = pieza_gruesa ? Corte{} : Traves(antes, despues, tinta, x, y, limite);
                if (pieza_gruesa || (c.largo > limite && c.entre))
                    ksm_bits::PonerBits(imagen.filas[y], x, x, tinta);
                else
                    ++borrados;
            }
        }
    }
    return borrados;
}
