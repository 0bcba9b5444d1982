/*
 * VORNTIFF: the conversion library (libVORNTIFF.so). Plain C functions over
 * one process-wide state: at most one open container file and one open TIFF
 * or JPEG file, an error state (code and site), the settings (JPEG quality,
 * export format), the information about the last file produced and two
 * library-owned bitmap buffers.
 *
 *   Frame       Inicializar_VORNTIFF, Finalizar_VORNTIFF, Configurar_VORNTIFF,
 *               VORNTIFF_ConsultarError, Poner_/Consultar_Formato_Exportacion,
 *               VORNTIFF_Consultar_Ultimo_Fic_Convertido,
 *               VORNTIFF_Consultar_Informacion_Ultimo_Fic
 *   Container   the *_IMG functions: record-level access, nothing decoded
 *   TIFF/JPEG   the *_TIF functions, Invertir_TIF and the four conversions
 *
 * Every function returns 0 or a negative code from -101 to -132 (-130: a
 * container record cut short); VORNTIFF_ConsultarError gives its message and
 * site. Out texts are written within 256 bytes (VORNTIFF_TEXTO). Bitmap
 * buffers handed out by ConsultarBitmap_IMG / ConsultarBitmap_TIF belong to
 * the library: give them back to the same function (it frees the buffer the
 * pointer holds before allocating the next) or leave them to
 * Finalizar_VORNTIFF. Calls must come from one thread at a time.
 */
#ifndef KESMO_VORNTIFF_H
#define KESMO_VORNTIFF_H

#ifdef __cplusplus
extern "C" {
#endif

#define VORNTIFF_API __attribute__((visibility("default")))

/* Bytes every out text may take, terminator included. */
#define VORNTIFF_TEXTO 256

/* Image header: bytes 12 to 65 of a container record header (width at 32,
 * height at 34, resolution at 44, type byte at 46, bits per sample at 48,
 * fill order at 53 of these 54 bytes), passed by value as a struct. */
typedef struct {
    unsigned char bytes[54];
} VORNTIFF_Cabecera;

/* Frame. */
VORNTIFF_API short Inicializar_VORNTIFF(void);
VORNTIFF_API short Finalizar_VORNTIFF(void);
VORNTIFF_API short Configurar_VORNTIFF(int opcion, int valor);
VORNTIFF_API short VORNTIFF_ConsultarError(char* mensaje, short* sitio);
VORNTIFF_API short Poner_Formato_Exportacion(short formato);
VORNTIFF_API short Consultar_Formato_Exportacion(short* formato);
VORNTIFF_API short VORNTIFF_Consultar_Ultimo_Fic_Convertido(char* nombre);
VORNTIFF_API short VORNTIFF_Consultar_Informacion_Ultimo_Fic(int item, int* valor);

/* Container files. */
VORNTIFF_API short AbrirFichero_IMG(const char* nombre, short modo);
VORNTIFF_API short CerrarFichero_IMG(void);
VORNTIFF_API short SeleccionarImagen_IMG(int offset);
VORNTIFF_API short CargarDatosUsuario_IMG(void);
VORNTIFF_API short CargarCabecera_IMG(void);
VORNTIFF_API short ConsultarLongDatos_IMG(short* longitud);
VORNTIFF_API short ConsultarDatosUsuario_IMG(unsigned char* datos);
VORNTIFF_API short ConsultarCabecera_IMG(VORNTIFF_Cabecera* cabecera);
VORNTIFF_API short ConsultarBitmap_IMG(unsigned char** bitmap);
VORNTIFF_API short ConsultarTipo_IMG(unsigned char* tipo);
VORNTIFF_API short GenerarCabeceraUsuario_IMG(short longitud);
VORNTIFF_API short GenerarCabecera_IMG(VORNTIFF_Cabecera cabecera);
VORNTIFF_API short GrabarDatosUsuario_IMG(const unsigned char* datos);
VORNTIFF_API short GrabarCabecera_IMG(void);
VORNTIFF_API short GrabarBitmap_IMG(const unsigned char* bitmap);
VORNTIFF_API short ConsultarOffset_IMG(int* offset);

/* TIFF and JPEG files, conversions. */
VORNTIFF_API short AbrirFichero_TIF(const char* nombre, short modo);
VORNTIFF_API short CerrarFichero_TIF(void);
VORNTIFF_API short CargarCabecera_TIF(void);
VORNTIFF_API short ConsultarCabecera_TIF(VORNTIFF_Cabecera* cabecera);
VORNTIFF_API short ConsultarBitmap_TIF(VORNTIFF_Cabecera* cabecera, unsigned char** bitmap);
VORNTIFF_API short GrabarImagen_TIF(VORNTIFF_Cabecera cabecera, const unsigned char* bitmap);
VORNTIFF_API short Invertir_TIF(const char* origen, const char* destino);
/* Convertir_Doc_IMG_en_TIF: the document whose first image record is at
 * byte `offset` of `contenedor` (offsets start at 0; the kesmo command
 * numbers documents from 1) to files: the front record to `anverso`, the
 * record after it, when there is one, to `reverso` (NULL or "" for none).
 * The files written are not always the names given:
 *   - a JPEG record, with the export format 0 (Poner_Formato_Exportacion):
 *     a JPEG file named as given with its extension replaced by ".jpg"
 *     (asked for "front.tif", it writes "front.jpg"); a rear given the
 *     front's own name goes to "R" + the front's base name + ".jpg" in the
 *     front's folder;
 *   - a JPEG record with the export format 1: an old-style JPEG page of the
 *     TIFF named as given (front and rear the same name: one file, two pages);
 *   - any other record: a TIFF named as given with its last three
 *     characters replaced by "tif" when it does not end in "tif".
 * An existing file of the name written is replaced without a word; the
 * caller checks first. VORNTIFF_Consultar_Ultimo_Fic_Convertido gives the
 * last name written. Returns 0, else -127 (the reason and site from
 * VORNTIFF_ConsultarError). */
VORNTIFF_API short Convertir_Doc_IMG_en_TIF(const char* contenedor, int offset, const char* anverso,
                                            const char* reverso);
VORNTIFF_API short Convertir_Doc_TIF_en_IMG(short rebobinar);
VORNTIFF_API short Convertir_Docs_JPEG_en_IMG(const char* anverso, const char* reverso, const char* contenedor);
VORNTIFF_API short Convertir_Imagen_TIF_en_JPEG(const char* tiff, const char* jpeg, int pagina);

#ifdef __cplusplus
}
#endif

#endif /* KESMO_VORNTIFF_H */
