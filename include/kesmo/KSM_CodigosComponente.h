// KSM_CodigosComponente.h: the failure codes the components return.
//
// Besides these, DISP_E_EXCEPTION (0x80020009, KSM_TiposCOM.h) is the code
// of failures without a code of their own.
#pragma once

#include "KSM_TiposCOM.h"

constexpr HRESULT KSM_E_OPERACION = KSM_Codigo(0x80040202u);      // failed operation (default)
constexpr HRESULT KSM_E_ESCRIBIR_IMAGEN = KSM_Codigo(0x80040203u);  // failed `Imagen` write
constexpr HRESULT KSM_E_CREAR = KSM_Codigo(0x80040204u);          // failed `Crear`
constexpr HRESULT KSM_E_PROFUNDIDAD = KSM_Codigo(0x80040205u);    // `Crear` with an unsupported depth
