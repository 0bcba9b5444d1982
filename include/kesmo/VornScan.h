/* VornScan.h: the scanner capture library (libVornScan.so), plain C.
 *
 * Offers every VORNSCAN_ export: start-up and shutdown with the component
 * check, the settings kept between calls and their queries, the error state
 * with its message table, the capture cycle (start, configure, one call per
 * document, stop, release, close of the capture batch file) and the
 * document-in-process queue.
 *
 * Results are 16-bit: VORNSCAN_NO_ERROR 0, VORNSCAN_SIN_DOCUMENTOS 1,
 * VORNSCAN_ERROR 2, VORNSCAN_FATAL 3. Out texts are caller buffers of 256
 * bytes; the library never writes more than 256 bytes into one.
 * All calls belong to one host thread.
 */
#ifndef KESMO_VORNSCAN_H
#define KESMO_VORNSCAN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORNSCAN_API __attribute__((visibility("default")))

#define VORNSCAN_NO_ERROR 0
#define VORNSCAN_SIN_DOCUMENTOS 1
#define VORNSCAN_ERROR 2
#define VORNSCAN_FATAL 3

#define VORNSCAN_ALIMENTACION_AUTOMATICA 0
#define VORNSCAN_ALIMENTACION_MANUAL 1
#define VORNSCAN_ALIMENTACION_MULTIPLE_DESACTIVAR 0
#define VORNSCAN_ALIMENTACION_MULTIPLE_ACTIVAR 1

/* Size of every out text the library writes. */
#define VORNSCAN_LONGITUD_TEXTO 256

/* Document-in-process record, 144 bytes, copied whole in both directions. */
typedef struct VORNSCAN_DocumentoEnProceso {
    char IdDocumento[32];
    char Marcaje[100];
    int32_t EstadoProceso;
    int32_t DocProcesado;
    int32_t EstadoDispositivo;
} VORNSCAN_DocumentoEnProceso;

/* Start-up and shutdown. */
VORNSCAN_API short VORNSCAN_Iniciar(void);
VORNSCAN_API short VORNSCAN_Terminar(void);
VORNSCAN_API short VORNSCAN_ConsultarScanner(char* texto);

/* Capture cycle. */
VORNSCAN_API short VORNSCAN_InicializarScanner(void);
VORNSCAN_API short VORNSCAN_ConfigurarScanner(void);
VORNSCAN_API short VORNSCAN_ProcesarDocumento(const char* anverso, const char* reverso);
VORNSCAN_API short VORNSCAN_PararDigitalizacion(void);
VORNSCAN_API short VORNSCAN_LiberarScanner(void);
VORNSCAN_API short VORNSCAN_CerrarFicherosTemporales(void);
VORNSCAN_API short VORNSCAN_ConsultarMarcajeLeido(char* texto);

/* Document-in-process queue. VORNSCAN_AnadirDocumentoEnProceso appends a
 * copy of the record (the library's own operations add none); 0, or 2 for a
 * null pointer. */
VORNSCAN_API short VORNSCAN_PonerDocumentoEnProceso(const VORNSCAN_DocumentoEnProceso* doc);
VORNSCAN_API short VORNSCAN_ConsultarDocumentoEnProceso(VORNSCAN_DocumentoEnProceso* doc);
VORNSCAN_API short VORNSCAN_AnadirDocumentoEnProceso(const VORNSCAN_DocumentoEnProceso* doc);

/* Error state. */
VORNSCAN_API short VORNSCAN_Consultar_LineaError(void);
VORNSCAN_API int VORNSCAN_Consultar_CodError(void);
VORNSCAN_API const char* VORNSCAN_ConsultarDesError(void);
VORNSCAN_API short VORNSCAN_LimpiarError(void);

/* Settings. */
VORNSCAN_API short VORNSCAN_PonerDirImg(const char* texto);
VORNSCAN_API short VORNSCAN_ConsultarDirImg(char* texto);
VORNSCAN_API short VORNSCAN_PonerDirDatos(const char* texto);
VORNSCAN_API short VORNSCAN_ConsultarDirDatos(char* texto);
VORNSCAN_API short VORNSCAN_PonerCadenaEndoso(const char* texto);
VORNSCAN_API short VORNSCAN_ConsultarCadenaEndoso(char* texto);
VORNSCAN_API short VORNSCAN_PonerCadenaMarcaje(const char* texto);
VORNSCAN_API short VORNSCAN_ConsultarCadenaMarcaje(char* texto);
VORNSCAN_API short VORNSCAN_PonerIdentificadorDoc(const char* texto);
VORNSCAN_API short VORNSCAN_ConsultarIdentificadorDoc(char* texto);
VORNSCAN_API short VORNSCAN_PonerSellarDoc(short valor);
VORNSCAN_API short VORNSCAN_ConsultarSellarDoc(short* valor);
VORNSCAN_API short VORNSCAN_PonerEndosarDoc(short valor);
VORNSCAN_API short VORNSCAN_ConsultarEndosarDoc(short* valor);
VORNSCAN_API short VORNSCAN_PonerMarcarDoc(short valor);
VORNSCAN_API short VORNSCAN_ConsultarMarcarDoc(short* valor);
VORNSCAN_API short VORNSCAN_PonerCajetin(short valor);
VORNSCAN_API short VORNSCAN_ConsultarCajetin(short* valor);
VORNSCAN_API short VORNSCAN_PonerDigitalizacionGris(short valor);
VORNSCAN_API short VORNSCAN_ConsultarDigitalizacionGris(short* valor);
VORNSCAN_API short VORNSCAN_ConsultarIntervaloTimer(short* valor);
VORNSCAN_API short VORNSCAN_PonerModoAlimentacion(short valor);
VORNSCAN_API short VORNSCAN_ConsultarModoAlimentacion(short* valor);
VORNSCAN_API short VORNSCAN_PonerAlimentacionMultiple(short valor);
VORNSCAN_API short VORNSCAN_ConsultarAlimentacionMultiple(short* valor);
VORNSCAN_API short VORNSCAN_PonerProceso(char codigo);
/* VORNSCAN_RutaFicheroConfiguracion names the configuration file (default
 * "VornScan.ini"; a name without '/' is searched in the program's folder,
 * the current folder, then PATH). INI sections, every value a decimal
 * number, a missing key its default:
 *   [GENERAL] (read by VORNSCAN_Iniciar) Modo_Simulacion 0 (non-zero: no
 *     device), Trazas 0 (above 0: the trace is written), Alimentacion_Multiple
 *     0, Intervalo_Timer 1000, Veces_Espera 30, Intervalo_Espera 100;
 *   [MICR] (read by VORNSCAN_ConfigurarScanner) Fuente 0 (code-line
 *     translation: 0 table 0, 1 table 1, 3 per document, others none),
 *     Espacios 2;
 *   [IMAGEN] Formato 1: 1 black-and-white TIFF pairs, the only value allowed
 *     without grey capture; 3 or 4 grey JPEG pairs, which need
 *     VORNSCAN_PonerDigitalizacionGris(1). Any other pairing fails every
 *     document with "No es posible convertir el formato de captura de
 *     imagen". Resolucion 200, Calidad 90, Threshold 1: stored only;
 *   [PRINTER] Enable 1, Position 800, Image_Path "": stored only.
 * When the file is not found the [MICR], [IMAGEN] and [PRINTER] values stay
 * as they were: 0 before a first successful read, and Formato 0 fails every
 * document. "./Cstconfi.ini" (current folder, never searched) holds
 * [GENERAL] AcondicionarImagenes, default 0: above 0 the images go to the
 * capture batch file instead of the two files each capture names.
 * A null or empty name leaves the name as it was. Returns VORNSCAN_NO_ERROR. */
VORNSCAN_API short VORNSCAN_RutaFicheroConfiguracion(const char* texto);
VORNSCAN_API short VORNSCAN_RutaSimulacion(const char* texto);
VORNSCAN_API short VORNSCAN_RutaFicheroCstconfi(const char* texto);
VORNSCAN_API short VORNSCAN_PonerAcondicionadorImagenes(int32_t valor);
VORNSCAN_API short VORNSCAN_ConsultarAcondicionadorImagenes(void);
VORNSCAN_API short VORNSCAN_InsertarImagenVirtual(int32_t valor1, int32_t valor2);

/* Scanner identity, known after VORNSCAN_InicializarScanner: the brand
 * ("DGSB500" family), the model name from the model number and the device
 * identification text; empty texts before. */
VORNSCAN_API short VORNSCAN_ConsultarMarcaScanner(char* texto);
VORNSCAN_API short VORNSCAN_ConsultarModeloScanner(char* texto);
VORNSCAN_API short VORNSCAN_ConsultarNumeroSerieScanner(char* texto);

#ifdef __cplusplus
}
#endif

#endif /* KESMO_VORNSCAN_H */
