// TRANSF_UmbralizadoLocal: sliding local threshold as a transformation.
#include "TRANSF_UmbralizadoLocal.h"

#include "KSM_Umbralizado.h"
#include "TRANSF_UmbralizadoLocalBruto.h"

namespace {
constexpr const char* kObjeto = "TRANSF_UmbralizadoLocal";
constexpr const char* kMetodo = "Aplicar(KSM_Imagen* img)";
}  // namespace

TRANSF_UmbralizadoLocal::TRANSF_UmbralizadoLocal(const int* tabla_tonos, int tamagno_ventana)
    : KSM_Transformacion("TRANSF_UmbralizadoLocal"), tabla(tabla_tonos), ventana(tamagno_ventana) {}

std::string TRANSF_UmbralizadoLocal::Configuracion() const {
    return KSM_Transformacion::Configuracion() +
           Envolver(Parametro("TAMAGNO_VENTANA", std::to_string(ventana)));
}

std::unique_ptr<KSM_Imagen> TRANSF_UmbralizadoLocal::Aplicar(const KSM_Imagen* imagen) {
    // These shared checks throw for a null image, a missing buffer, a non-8-bit image or a null
    // table, all before the window size is looked at.
    ComprobarEntradaUmbral(imagen, tabla, kObjeto, kMetodo);
    if (ventana < 1 || ventana > 15) throw KSM_Excepcion(kObjeto, kMetodo, "Tamaño de ventana no valido");
    ancho = imagen->Ancho();
    // The window side is 2^ventana, so ventana 5 gives 32 pixels. The 1 ... 15 range keeps the
    // shift within an int.
    const int lado = 1 << ventana;
    if (imagen->Ancho() < lado || imagen->Alto() < lado) {
        // The direct version reads ventana as a side in pixels, so ventana 5 gives a 5-pixel
        // window here instead of 32.
        TRANSF_UmbralizadoLocalBruto bruto(tabla, ventana);
        return bruto.Aplicar(imagen);
    }
    auto resultado = std::make_unique<KSM_Imagen>();
    UmbralizadoLocal(*imagen, *resultado, tabla, ventana);
    CopiarOrigen(*imagen, *resultado);
    return resultado;
}
