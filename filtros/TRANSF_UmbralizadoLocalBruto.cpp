// TRANSF_UmbralizadoLocalBruto: direct local threshold as a transformation.
#include "TRANSF_UmbralizadoLocalBruto.h"

#include "KSM_Umbralizado.h"

namespace {
constexpr const char* kObjeto = "TRANSF_UmbralizadoLocalBruto";
constexpr const char* kMetodo = "Aplicar(KSM_Imagen* img)";
}  // namespace

// Only the table pointer is stored, so the table must outlive every call to Aplicar.
TRANSF_UmbralizadoLocalBruto::TRANSF_UmbralizadoLocalBruto(const int* tabla_tonos, int tamagno_ventana)
    : KSM_Transformacion("TRANSF_UmbralizadoLocalBruto"), tabla(tabla_tonos), ventana(tamagno_ventana) {}

std::string TRANSF_UmbralizadoLocalBruto::Configuracion() const {
    return KSM_Transformacion::Configuracion() +
           Envolver(Parametro("TAMAGNO_VENTANA", std::to_string(ventana)));
}

std::unique_ptr<KSM_Imagen> TRANSF_UmbralizadoLocalBruto::Aplicar(const KSM_Imagen* imagen) {
    // Only the image and the table are checked here. ventana is passed on unchanged as the window
    // side in pixels.
    ComprobarEntradaUmbral(imagen, tabla, kObjeto, kMetodo);
    auto resultado = std::make_unique<KSM_Imagen>();
    UmbralizadoLocalDirecto(*imagen, *resultado, tabla, ventana);
    // The origin is copied after thresholding, once UmbralizadoLocalDirecto has filled resultado.
    CopiarOrigen(*imagen, *resultado);
    return resultado;
}
