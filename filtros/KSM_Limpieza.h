// KSM_Limpieza: the cleaning sequence of a scanned black-and-white
// document, one place for every tool that cleans (the main job, the command
// line).
//
// Offers:
//   QuitarFondoNegro(imagen)
//       the black surround of a document scanned on black becomes
//       background, in place: in every row the ink reached from the left
//       edge, and the ink reached from the right edge, up to the first run
//       of background at least 1 mm long (narrower gaps are noise of the
//       surround). A convex document keeps its content; the wedges that an
//       axis-aligned scan of a tilted document leaves go. Returns the
//       number of pixels cleared.
//   LimpiarDocumento(bn, opciones) -> KSM_Limpio
//       on a copy of the 1-bit scan `bn`: the black surround removed (when
//       opciones.fondo_negro), the skew measured with KSM_InclinacionPrecisa
//       and straightened with FILTRO_Rotacion about the centre (when the
//       measure is reliable and at least kGiroMinimo), the document cropped
//       with the white-surround search (BuscarCorteBlanco, threshold 10;
//       the whole page when it finds nothing), and the ruled lines removed
//       with FILTRO_QuitaLineasLargas(longitud_linea_mm, grosor_linea_mm,
//       true) when opciones.quitar_lineas. The result holds the cleaned
//       image (the caller owns it; its origin is the crop's corner in the
//       straightened page), the measure and the crop rectangle.
//       Only what cannot be content goes (KSM_LimpiezaPrudente) with
//       opciones.masas_del_borde (and quitar_masas): the masses touching the
//       page's edge, before the skew is measured; and with
//       opciones.lineas_finas: ruled lines no thicker than the text's stroke
//       (GrosorTrazo of the page), with QuitarLineasFinas. Without
//       opciones.enderezar the skew is measured but not corrected; without
//       opciones.recortar the whole page is kept; opciones.margen_mm widens
//       the crop by that much on every side, within the page. The result
//       also tells the stroke width and the pixels of masses and of lines
//       cleared.
//
//   LimpiarEscaneo(escaneo, opciones) -> KSM_Limpio
//       a scan as a scanner or an archive leaves it, cleaned as the main job
//       and the command line clean it: 24-bit colour to grey
//       (TRANSF_ColorAGrises 76, 150, 28), 8-bit grey to black and white
//       with the filter component's advanced threshold (UmbralizadoLocal,
//       tone table, window 2^opciones.ventana_umbral; a 1-bit scan skips
//       both), LimpiarDocumento, then the solid black masses removed
//       (FILTRO_EliminaBloques(opciones.alto_masa), as the filter
//       component's EliminarMasaNegra) when opciones.quitar_masas and not
//       opciones.masas_del_borde.
//
// A 1-bit scan without pixels (0 wide or high) comes back as a copy.
// Errors (KSM_Excepcion, object "KSM_Limpieza", method "LimpiarDocumento"):
// a scan without buffer ("Imagen sin bitmap") or not 1-bit ("Se intenta
// limpiar una imagen que no está en blanco y negro"); those of the steps.
// QuitarFondoNegro raises the latter with method "QuitarFondoNegro".
#pragma once

#include <cstdint>
#include <memory>

#include "KSM_Imagen.h"
#include "KSM_InclinacionPrecisa.h"
#include "KSM_Rect.h"

// The filter component's UmbralizadoAvanzado (32 x 32 window) and
// EliminarMasaNegra (blocks of 5 rows at 200 dpi) parameters.
constexpr int kVentanaUmbralAvanzado = 5;
constexpr int kAltoMasaNegra = 5;

struct KSM_OpcionesLimpieza {
    bool fondo_negro = false;
    bool quitar_lineas = true;
    float longitud_linea_mm = 10.0f;
    float grosor_linea_mm = 1.5f;
    bool masas_del_borde = false;
    bool lineas_finas = false;
    bool enderezar = true;
    bool recortar = true;
    float margen_mm = 0.0f;
    bool quitar_masas = true;  // LimpiarEscaneo only, but with masas_del_borde
    // LimpiarEscaneo only.
    int ventana_umbral = kVentanaUmbralAvanzado;
    int alto_masa = kAltoMasaNegra;
};

struct KSM_Limpio {
    std::unique_ptr<KSM_Imagen> imagen;
    KSM_InclinacionPrecisa::Medida inclinacion;
    bool girada = false;
    KSM_Rect recorte;
    int trazo = 0;               // with opciones.lineas_finas
    int64_t pixeles_masas = 0;   // cleared as masses
    int64_t pixeles_lineas = 0;  // cleared as ruled lines
};

constexpr float kGiroMinimo = 0.05f;

int64_t QuitarFondoNegro(KSM_Imagen& imagen);
KSM_Limpio LimpiarDocumento(const KSM_Imagen& bn, const KSM_OpcionesLimpieza& opciones);
KSM_Limpio LimpiarEscaneo(const KSM_Imagen& escaneo, const KSM_OpcionesLimpieza& opciones);
