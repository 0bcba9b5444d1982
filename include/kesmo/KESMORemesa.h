/* KESMORemesa.h: image cash letters (X9.100-187) from and into containers.
 *
 * libKESMO_Remesa.so writes a container's documents as a cash letter (records
 * 01 10 20 25 26 [28] 50/52 per side 70 90 99, 4-byte big-endian length
 * before each record, text in EBCDIC code page 037 or ASCII, images as
 * X9.100-181 TIFFs), reads any cash letter (EBCDIC or ASCII, with or without
 * length prefixes), checks it and imports its items into a container.
 *
 *   KESMOREMESA_Crear       container -> cash letter, written whole or not at all
 *   KESMOREMESA_Comprobar   every finding of a cash letter, with what it holds
 *   KESMOREMESA_Importar    cash letter -> documents of a container
 *   KESMOREMESA_Extraer     cash letter -> one TIFF file per image
 *   KESMOREMESA_UltimoError the text of this thread's last failure
 *
 * Every function returns KESMOREMESA_OK or a negative code; the text of the
 * failure is then KESMOREMESA_UltimoError(). Lines for the operator (a
 * refused document, a warning) go to the `aviso` callback when one is given.
 * Plain C, for hosts in any language; thread-safe on different files.
 */
#ifndef KESMOREMESA_H
#define KESMOREMESA_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KESMOREMESA_OK 0
#define KESMOREMESA_ERROR_ARGUMENTO (-1) /* a null path, a bad profile or setting */
#define KESMOREMESA_ERROR_FICHERO (-2)   /* a file cannot be read or written */
#define KESMOREMESA_ERROR_CONTENIDO (-3) /* error-level findings; documents refused */

/* KESMOREMESA_Crear flags. */
#define KESMOREMESA_PARAR_EN_RECHAZO 1   /* the first refused document: nothing written */
#define KESMOREMESA_ESCRIBIR_NO_VALIDOS 2 /* CMC-7, missing or unparseable code lines written,
                                             MICR Valid Indicator 3 or 4 */

typedef void (*KESMOREMESA_Aviso)(void* contexto, const char* linea);

typedef struct KESMOREMESA_Resultado {
    long items;      /* items written or imported */
    long imagenes;   /* image views written (Crear) or files written (Extraer) */
    long rechazados; /* documents refused (Crear) */
    long lotes;      /* bundles */
    long registros;  /* records written */
    long long importe; /* total in cents */
} KESMOREMESA_Resultado;

typedef struct KESMOREMESA_Hallazgo {
    int error;          /* 1 error, 0 warning */
    long registro;      /* record number from 1; 0 for the file as a whole */
    long long offset;   /* byte offset of the record (of its length prefix) */
    const char* tipo;   /* record type, "52"; "" when none */
    const char* campo;  /* field name */
    const char* mensaje;
} KESMOREMESA_Hallazgo;

typedef void (*KESMOREMESA_CadaHallazgo)(void* contexto, const KESMOREMESA_Hallazgo* hallazgo);

typedef struct KESMOREMESA_Contenido {
    int ebcdic;   /* 1 EBCDIC, 0 ASCII */
    int prefijo;  /* 1 with 4-byte length prefixes */
    char nivel[3]; /* standard level of record 01 */
    long registros, cartas, lotes, items, imagenes;
    long long importe;
    long errores, avisos;
} KESMOREMESA_Contenido;

/* Writes the documents of `contenedor` (all when n_documentos is 0, else the
 * numbers from 1 in `documentos`) to `fichero`. `perfil` names an INI file
 * whose [remesa] section gives the values (NULL: none); each of the
 * n_ajustes "clave=valor" strings overrides one of its keys. Returns
 * KESMOREMESA_ERROR_CONTENIDO when documents were refused (the file holds
 * the others, or nothing with KESMOREMESA_PARAR_EN_RECHAZO). */
int KESMOREMESA_Crear(const char* contenedor, const char* fichero, const char* perfil,
                      const char* const* ajustes, size_t n_ajustes, const long* documentos,
                      size_t n_documentos, int banderas, KESMOREMESA_Resultado* resultado,
                      KESMOREMESA_Aviso aviso, void* contexto);

/* Checks `fichero`; `cada` receives every finding in file order. Returns
 * KESMOREMESA_ERROR_CONTENIDO when any is an error. */
int KESMOREMESA_Comprobar(const char* fichero, KESMOREMESA_Contenido* contenido,
                          KESMOREMESA_CadaHallazgo cada, void* contexto);

/* Adds each item of `fichero` to `contenedor` (created when missing) as one
 * document; nothing changes when the file has error-level findings. */
int KESMOREMESA_Importar(const char* fichero, const char* contenedor, KESMOREMESA_Resultado* resultado,
                         KESMOREMESA_Aviso aviso, void* contexto);

/* Writes each image of `fichero` into `carpeta` (created when missing). */
int KESMOREMESA_Extraer(const char* fichero, const char* carpeta, KESMOREMESA_Resultado* resultado,
                        KESMOREMESA_Aviso aviso, void* contexto);

const char* KESMOREMESA_UltimoError(void);

#ifdef __cplusplus
}
#endif

#endif
