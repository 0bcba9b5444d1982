/* KSM_Dispositivo.h: the nine operations of a cheque scanner device library,
 * as libVornScan.so resolves them by name after dlopen. The project's own
 * device library, the virtual cheque scanner libKSM_EscanerVirtual.so,
 * exports them, and so does the SANE device library libKSM_EscanerSANE.so
 * (escaner_sane/); another device library stands in by exporting the same
 * names.
 *
 *   DISP_PonerAjusteTexto  text setting (number, value)           -> int
 *   DISP_Arrancar          start-up; negative: a device code        -> int
 *   DISP_LeerAjuste        numeric setting (167: model number)     -> int
 *   DISP_Identificacion    identification text into 100 bytes
 *   DISP_PonerAjuste       numeric setting (number, value)         -> int
 *   DISP_Estado            status; negative a device code, -622 "ask again"
 *   DISP_AlimentarCapturar feeds one document, writes its front and rear
 *                          into the TIFF pair or the JPEG pair of names (the
 *                          other pair null) and its code line, NUL-ended,
 *                          at the start of the 2,100-byte data area; 0 or a
 *                          device code
 *   DISP_LimpiarTrack      clears the paper path
 *   DISP_Liberar           releases the device
 */
#ifndef KSM_DISPOSITIVO_H
#define KSM_DISPOSITIVO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DISP_LONGITUD_DATOS 2100
#define DISP_LONGITUD_IDENTIFICACION 100
#define DISP_LONGITUD_RESPUESTA 128

typedef int (*DISP_PonerAjusteTexto_t)(int ajuste, const char* valor);
typedef int (*DISP_Arrancar_t)(void);
typedef int (*DISP_LeerAjuste_t)(int ajuste);
typedef void (*DISP_Identificacion_t)(char* texto, int* valor1, int* valor2);
typedef int (*DISP_PonerAjuste_t)(int ajuste, int valor);
typedef int16_t (*DISP_Estado_t)(void);
typedef int16_t (*DISP_AlimentarCapturar_t)(const char* anverso_tiff, const char* reverso_tiff,
                                             const char* anverso_jpeg, const char* reverso_jpeg,
                                             uint8_t* datos, int* valor1, int* valor2, char* respuesta);
typedef void (*DISP_LimpiarTrack_t)(void);
typedef void (*DISP_Liberar_t)(void);

#ifdef __cplusplus
}
#endif

#endif /* KSM_DISPOSITIVO_H */
