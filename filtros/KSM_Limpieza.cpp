// KSM_Limpieza: surround removal, precise deskew, crop and line removal.
#include "KSM_Limpieza.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "FILTRO_EliminaBloques.h"
#include "FILTRO_QuitaLineasLargas.h"
#include "FILTRO_Rotacion.h"
#include "KSM_BuscarCorte.h"
#include "KSM_FilaBits.h"
#include "KSM_LimpiezaPrudente.h"
#include "KSM_Umbralizado.h"
#include "TRANSF_ColorAGrises.h"

namespace {

const char* const kNoBN = "Se intenta limpiar una imagen que no está en blanco y negro";

// End (exclusive) of the surround from the start of a word row of n bits
// (ink = 1): ink and background gaps shorter than `hueco`, up to the first
// gap at least `hueco` long. 0 when the row starts with such a gap.
int64_t FinDelFondo(const uint64_t* bits, int64_t n, int64_t hueco) {
    // The scan skips gaps shorter than hueco. With hueco 8, ink at 0 to 9, a gap at 10 to 12 (3,
    // too short), ink at 13 to 20 and a gap from 21 on of 20 pixels returns 21.
    int64_t x = 0;
    while (x < n) {
        const int64_t blanco = ksm_bits::SiguienteCero(bits, x, n);
        // No background left before n means the whole rest of the row counts as surround.
        if (blanco >= n) return n;
        const int64_t tinta = ksm_bits::SiguienteUno(bits, blanco, n);
        if (tinta - blanco >= hueco) return blanco;
        x = tinta;
    }
    return n;
}

int64_t PixelesDeTinta(const KSM_Imagen& imagen) {
    if (!ksm_bits::EsBN(imagen)) return 0;
    const int64_t ancho = imagen.Ancho();
    const int tinta = ksm_bits::Tinta(imagen);
    int64_t n = 0;
    for (int64_t y = 0; y < imagen.Alto(); ++y) {
        const uint8_t* fila = imagen.filas[y];
        // Whole bytes are counted with popcount, inverted when ink is 0, so only the trailing
        // pixels of a partial byte go bit by bit; bits past the width are never counted.
        for (int64_t b = 0; b < ancho / 8; ++b) n += __builtin_popcount(tinta ? fila[b] : 0xFFu & ~fila[b]);
        for (int64_t x = ancho / 8 * 8; x < ancho; ++x) n += ksm_bits::Bit(fila, x) == tinta;
    }
    return n;
}

// The crop widened by margen pixels on every side, within a page of w x h.
KSM_Rect ConMargen(const KSM_Rect& r, int margen, int w, int h) {
    return KSM_Rect(std::max(0, r.x0 - margen), std::max(0, r.y0 - margen), std::min(w - 1, r.x1 + margen),
                    std::min(h - 1, r.y1 + margen));
}

}  // namespace

int64_t QuitarFondoNegro(KSM_Imagen& imagen) {
    if (!ksm_bits::ExigirBN(imagen, "KSM_Limpieza", "QuitarFondoNegro", kNoBN)) return 0;
    const int64_t ancho = imagen.Ancho(), alto = imagen.Alto();
    // The gap that ends the surround is about 1 mm: 12 pixels at 300 dpi, 8 when the image gives
    // no resolution, never under 2.
    const int64_t hueco = std::max(2, (imagen.DPI() > 0 ? imagen.DPI() : 200) / 25);
    const int tinta = ksm_bits::Tinta(imagen);
    const int64_t palabras = (ancho + 63) / 64;
    std::vector<uint64_t> bits(static_cast<size_t>(palabras)), reves(static_cast<size_t>(palabras));
    int64_t borrados = 0;
    for (int64_t y = 0; y < alto; ++y) {
        uint8_t* fila = imagen.filas[y];
        ksm_bits::LeerBits(fila, imagen.bytes_por_fila, 0, ancho, tinta == 0, bits.data());
        // The left surround is measured on the row as read, where ink is the 1 bit.
        const int64_t izquierda = FinDelFondo(bits.data(), ancho, hueco);
        // The row read from its right end: pixel ancho - 1 - i at bit i.
        std::fill(reves.begin(), reves.end(), 0);
        // Only ink from izquierda on is mirrored, so the right-hand scan covers just the ancho -
        // izquierda pixels the left surround did not take, and the two ends never overlap.
        for (int64_t x = ksm_bits::SiguienteUno(bits.data(), izquierda, ancho); x < ancho;
             x = ksm_bits::SiguienteUno(bits.data(), x + 1, ancho)) {
            const int64_t i = ancho - 1 - x;
            reves[static_cast<size_t>(i >> 6)] |= uint64_t{1} << (63 - (i & 63));
        }
        // When the left surround already takes the whole row there is nothing left to scan from
        // the right.
        const int64_t derecha = izquierda >= ancho ? 0 : FinDelFondo(reves.data(), ancho - izquierda, hueco);
        // The ink bits of both cleared ends are counted before they are painted over, which gives
        // the return value.
        for (int64_t x = 0; x < izquierda; ++x) borrados += (bits[static_cast<size_t>(x >> 6)] >> (63 - (x & 63))) & 1;
        for (int64_t i = 0; i < derecha; ++i) borrados += (reves[static_cast<size_t>(i >> 6)] >> (63 - (i & 63))) & 1;
        // Both ends are painted with the background value 1 - tinta.
        if (izquierda > 0) ksm_bits::PonerBits(fila, 0, izquierda - 1, 1 - tinta);
        if (derecha > 0) ksm_bits::PonerBits(fila, ancho - derecha, ancho - 1, 1 - tinta);
    }
    return borrados;
}

KSM_Limpio LimpiarDocumento(const KSM_Imagen& bn, const KSM_OpcionesLimpieza& opciones) {
    KSM_Limpio limpio;
    if (!ksm_bits::ExigirBN(bn, "KSM_Limpieza", "LimpiarDocumento", kNoBN)) {
        // ExigirBN returning false here means there are no pixels to check; a missing bitmap or
        // header still raises an error.
        if (!bn.TieneBitmap() || bn.cabecera == nullptr)
            throw KSM_Excepcion("KSM_Limpieza", "LimpiarDocumento", "Imagen sin bitmap");
        limpio.imagen = std::make_unique<KSM_Imagen>(bn);  // no pixels: nothing to clean
        return limpio;
    }
    auto pagina = std::make_unique<KSM_Imagen>(bn);
    // The steps work on a copy and in this order: the skew is measured only after the surround and
    // edge masses are cleared, and the stroke width is taken before any rotation.
    if (opciones.fondo_negro) QuitarFondoNegro(*pagina);
    if (opciones.masas_del_borde && opciones.quitar_masas) limpio.pixeles_masas = QuitarMasasDelBorde(*pagina);
    if (opciones.lineas_finas && opciones.quitar_lineas) limpio.trazo = GrosorTrazo(*pagina);
    limpio.inclinacion = KSM_InclinacionPrecisa::MedirEnEsteHilo(*pagina);
    const float angulo = limpio.inclinacion.angulo;
    // The page is turned about its centre only for a reliable angle at least kGiroMinimo either
    // way.
    if (opciones.enderezar && limpio.inclinacion.fiable && (angulo >= kGiroMinimo || angulo <= -kGiroMinimo)) {
        FILTRO_Rotacion(angulo, pagina->Ancho() / 2, pagina->Alto() / 2).Aplicar(pagina.get(), nullptr);
        limpio.girada = true;
    }
    const int w = pagina->Ancho(), h = pagina->Alto();
    // An empty crop, or cropping turned off, keeps the whole page.
    KSM_Rect recorte = opciones.recortar ? BuscarCorteBlanco(*pagina, 10) : KSM_Rect();
    if (recorte.vacio) recorte = KSM_Rect(0, 0, w - 1, h - 1);
    if (opciones.margen_mm > 0) {
        const int dpi = pagina->DPI() > 0 ? pagina->DPI() : 200;
        // Millimetres become pixels at the page's resolution: 2 mm at 300 dpi gives lround(23.6) =
        // 24 pixels on each side, clipped to the page.
        recorte = ConMargen(recorte, static_cast<int>(std::lround(opciones.margen_mm * dpi / 25.4f)), w, h);
    }
    limpio.recorte = recorte;
    limpio.imagen = std::make_unique<KSM_Imagen>(pagina.get(), recorte);
    if (opciones.quitar_lineas && opciones.lineas_finas) {
        limpio.pixeles_lineas =
            QuitarLineasFinas(*limpio.imagen, opciones.longitud_linea_mm, opciones.grosor_linea_mm, limpio.trazo);
    } else if (opciones.quitar_lineas) {
        // FILTRO_QuitaLineasLargas does not report what it removed, so the ink is counted before
        // and after and the difference is stored.
        const int64_t antes = PixelesDeTinta(*limpio.imagen);
        FILTRO_QuitaLineasLargas(opciones.longitud_linea_mm, opciones.grosor_linea_mm, true)
            .Aplicar(limpio.imagen.get(), nullptr);
        limpio.pixeles_lineas = antes - PixelesDeTinta(*limpio.imagen);
    }
    return limpio;
}

KSM_Limpio LimpiarEscaneo(const KSM_Imagen& escaneo, const KSM_OpcionesLimpieza& opciones) {
    std::unique_ptr<KSM_Imagen> gris;
    const KSM_Imagen* pagina = &escaneo;
    if (pagina->BitsPorPixel() == 24) {
        // Colour pages are turned to grey first, and grey pages are then thresholded locally, so
        // LimpiarDocumento always gets 1-bit input; other depths go on as they are.
        gris = TRANSF_ColorAGrises(76, 150, 28).Aplicar(pagina);
        pagina = gris.get();
    }
    std::unique_ptr<KSM_Imagen> bn;
    if (pagina->BitsPorPixel() == 8) {
        bn = std::make_unique<KSM_Imagen>();
        const auto tabla = TablaDeTonos();
        UmbralizadoLocal(*pagina, *bn, tabla.data(), opciones.ventana_umbral);
        pagina = bn.get();
    }
    KSM_Limpio limpio = LimpiarDocumento(*pagina, opciones);
    // Masses are removed here only when edge-mass removal was not chosen, and only if the cleaned
    // page has pixels.
    if (opciones.quitar_masas && !opciones.masas_del_borde && limpio.imagen->TieneBitmap()) {
        const int64_t antes = PixelesDeTinta(*limpio.imagen);
        FILTRO_EliminaBloques(opciones.alto_masa).Aplicar(limpio.imagen.get(), nullptr);
        limpio.pixeles_masas = antes - PixelesDeTinta(*limpio.imagen);
    }
    return limpio;
}
