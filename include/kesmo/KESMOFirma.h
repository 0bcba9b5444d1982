/*
 * KESMOFirma: seals the images of a document stored in a container file and
 * checks the seals later (libKESMOFirma.so). Plain C functions, each
 * returning an int; texts are zero-terminated 8-bit strings.
 *
 * A firma is 28 bytes: the first 28 bytes of the RSA signature
 * (RSASSA-PKCS1-v1_5 with MD5) of the bytes signed, each 0x00 byte replaced
 * by 0x31, so a firma never holds a zero byte. The image of a record is
 * signed over its data bytes (those after the record's 66-byte header).
 *
 * A document is named by the offset of its first image record (its front);
 * its rear is the next image record of the same document. A seal is one
 * 59-character value of the document's user data, under the field name the
 * caller gives:
 *
 *   offset  size  content
 *   0       1     0x1B
 *   1       1     28 when the front is signed, else 0xFF
 *   2       1     28 when the rear is signed, else 0xFF
 *   3       28    front firma, or 28 bytes 0xFF
 *   31      28    rear firma, or 28 bytes 0xFF
 *
 * Sides (anv_rev): 1 front, 2 rear, 3 both; other values fail.
 *
 * The RSA private key comes from the PEM file (PKCS #1 or PKCS #8, not
 * encrypted) named by the environment variable KESMOFIRMA_CLAVE, else
 * $XDG_CONFIG_HOME/kesmo/firma.pem, else ~/.config/kesmo/firma.pem, opened at
 * every call; the decoded key is kept in the process while that file stays
 * the same one, unchanged. Keys of 512 bits or more serve; every
 * installation that checks another's seals uses the same key file.
 *
 * Every failure returns -1 and prints nothing: a missing, unreadable,
 * encrypted, non-RSA or too short key; a file that cannot be opened or is
 * not a container; an offset that is not a document's first image record; a
 * record that runs past the end of the file; a side that the document does
 * not have; a null pointer.
 *
 * The user data are read and written back under an advisory lock on the
 * whole container (flock), the same lock the file component takes for its
 * own user-data writes, so concurrent sealing of documents of one container
 * loses nothing.
 */
#ifndef KESMO_KESMOFIRMA_H
#define KESMO_KESMOFIRMA_H

#ifdef __cplusplus
extern "C" {
#endif

#define KSMFIRMA_API __attribute__((visibility("default")))

/* Length of a firma in bytes. */
#define KSMFIRMA_LONGITUD_FIRMA 28

/* Signs the sides anv_rev of the document whose first image record is at
 * offset, and stores the seal under campo (replacing an earlier value).
 * The user data are written only once every firma is computed.
 * 0 done, -1 failure. */
KSMFIRMA_API int KSMFirma_FirmarFicheroImagen(const char* fichero, int offset, int anv_rev, const char* campo);

/* Recomputes the sides the seal under campo names and compares.
 * 1 matches, 0 does not match (or campo holds no seal), -1 failure (a
 * missing campo among them). The file is only read. */
KSMFIRMA_API int KSMFirma_ComprobarFicheroImagen(const char* fichero, int offset, const char* campo);

/* The firma of the longitud bytes at datos (datos may be null when longitud
 * is 0) into firma (at least 28 bytes), and 28 into *longitud_firma.
 * 0 done, -1 failure (outputs untouched). */
KSMFIRMA_API int KSMFirma_GenerarFirma(const unsigned char* datos, int longitud, unsigned char* firma,
                                       int* longitud_firma);

/* The firmas of the sides anv_rev of the document, without reading or
 * writing any seal: firma_anverso (28 bytes) for 1 and 3, firma_reverso for
 * 2 and 3 (the other may be null). 0 done, -1 failure (outputs untouched).
 * The file is only read. */
KSMFIRMA_API int KSMFirma_DevolverFirmas(const char* fichero, int offset, int anv_rev, unsigned char* firma_anverso,
                                         unsigned char* firma_reverso);

#ifdef __cplusplus
}
#endif

#endif
