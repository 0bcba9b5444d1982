// KSM_GirosFijos: fixed rotations, mirrors and inversion applied to copies.
#include "KSM_GirosFijos.h"

namespace {

// Checks that the source has a bitmap and a header, then takes ownership of the raw copy from
// KSM_CopiarSegunProfundidad; metodo only names the operation in the exception.
std::unique_ptr<KSM_Imagen> CopiaDeSuClase(const KSM_Imagen& imagen, const char* metodo) {
    if (!imagen.TieneBitmap() || imagen.cabecera == nullptr)
        throw KSM_Excepcion("KSM_Imagen", metodo, "Imagen sin bitmap");
    return std::unique_ptr<KSM_Imagen>(KSM_CopiarSegunProfundidad(imagen));
}

}  // namespace

std::unique_ptr<KSM_Imagen> CopiaGirada90(const KSM_Imagen& imagen) {
    // The transform runs on the copy, never on the caller's image, so a failed check leaves the
    // source untouched and nothing is allocated.
    auto copia = CopiaDeSuClase(imagen, "Giro90()");
    copia->Giro90();
    return copia;
}

std::unique_ptr<KSM_Imagen> CopiaGirada180(const KSM_Imagen& imagen) {
    auto copia = CopiaDeSuClase(imagen, "Giro180()");
    copia->Giro180();
    return copia;
}

std::unique_ptr<KSM_Imagen> CopiaReflejoHorizontal(const KSM_Imagen& imagen) {
    auto copia = CopiaDeSuClase(imagen, "ReflejoHorizontal()");
    copia->ReflejoHorizontal();
    return copia;
}

std::unique_ptr<KSM_Imagen> CopiaReflejoVertical(const KSM_Imagen& imagen) {
    auto copia = CopiaDeSuClase(imagen, "ReflejoVertical()");
    copia->ReflejoVertical();
    return copia;
}

std::unique_ptr<KSM_Imagen> CopiaInvertida(const KSM_Imagen& imagen) {
    // Makes the same check itself because this copy does not go through CopiaDeSuClase.
    if (!imagen.TieneBitmap() || imagen.cabecera == nullptr)
        throw KSM_Excepcion("KSM_Imagen", "Invertir()", "Imagen sin bitmap");
    // Built with the plain KSM_Imagen constructor from the source pointer, so the copy is the
    // generic class whatever the depth.
    auto copia = std::make_unique<KSM_Imagen>(&imagen);
    copia->Invertir();
    return copia;
}
