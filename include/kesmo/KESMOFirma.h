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

/* ---- The strong seal
 *
 * The legacy seal above covers only the data bytes of the images, and is
 * checked by signing again, so checking needs the private key. The strong
 * seal sits beside it, under the field campo + ".FUERTE" (the value
 * "KSF1 <sides> <fingerprint> <signature>", 112 characters), and covers
 * everything that changes what the document says: SHA-256 over
 *
 *   "KESMO-SELLO-FUERTE-1"       20 bytes
 *   sides sealed                 1 byte (1 front, 2 rear, 3 both)
 *   image records of the document  2 bytes, little-endian
 *   for each sealed side, front first: the side (1 byte), the record's
 *     66-byte header with its position field (bytes 38-41) set to 0, and
 *     its data bytes
 *   the user data but the seal fields (campo, campo + ".FUERTE", and the
 *     two fields X and X + ".FUERTE" of any other seal): the number of
 *     pairs (2 bytes, little-endian), then each pair in ascending key order
 *     (bytes compared unsigned) as key length (1 byte), key, value length
 *     (1 byte), value
 *
 * signed with Ed25519 (RFC 8032; the message is the 32-byte digest). The
 * Ed25519 key is derived from the RSA key file (HKDF-SHA256 of the RSA
 * modulus and private exponent, salt "KESMO", info "sello fuerte Ed25519 1"),
 * so installations that share the key file share it too; its public key
 * (`kesmo clave --publica FILE`, a PEM SubjectPublicKeyInfo) verifies with
 * nothing secret, with this library or with
 *   openssl pkeyutl -verify -pubin -inkey pub.pem -rawin -in digest -sigfile sig
 * The fingerprint is the first 8 bytes of SHA-256 of the raw 32-byte public
 * key in hex; the signature is the 64 bytes in base64. */

/* Why the last call of this thread returned what it did (KSMFirma_Motivo). */
#define KSMFIRMA_HECHO 0             /* the call did what was asked (seal verifies) */
#define KSMFIRMA_ERROR_ARGUMENTO 1   /* null pointer, sides outside 1-3, field name too long */
#define KSMFIRMA_ERROR_CLAVE 2       /* the key file cannot be read or used */
#define KSMFIRMA_ERROR_FICHERO 3     /* the file cannot be opened or is not a container */
#define KSMFIRMA_ERROR_DOCUMENTO 4   /* offset not a document's first image record, or a side it lacks */
#define KSMFIRMA_ERROR_DANADO 5      /* a record or the user data of the document are cut short or damaged */
#define KSMFIRMA_ERROR_SIN_SELLO 6   /* no seal under the field */
#define KSMFIRMA_ERROR_ESCRITURA 7   /* the user data could not be written */
#define KSMFIRMA_NO_VERIFICA 8       /* result 0: the document or its seal changed since it was sealed */
#define KSMFIRMA_OTRA_CLAVE 9        /* result 0: sealed with another key */

/* Seals the sides anv_rev (1, 2, 3) of the document whose first image record
 * is at offset with both seals, written in one rewrite of its user data:
 * the legacy seal under campo, exactly as KSMFirma_FirmarFicheroImagen
 * stores it, and the strong seal under campo + ".FUERTE" (which must fit in
 * 255 bytes). The private key is the one KSMFirma_FirmarFicheroImagen uses.
 * Every record of the document is read whole first: a document cut short
 * or followed by anything but a record or user data is refused.
 * 0 done, -1 failure (the file unchanged). */
KSMFIRMA_API int KSMFirma_SellarFicheroImagen(const char* fichero, int offset, int anv_rev, const char* campo);

/* Checks the strong seal under campo + ".FUERTE" with the public key in the
 * PEM file clave_publica; null takes the one derived from the private key.
 * 1 verifies; 0 does not (KSMFirma_Motivo tells KSMFIRMA_NO_VERIFICA or
 * KSMFIRMA_OTRA_CLAVE; a field that holds no strong seal value counts as
 * changed); -1 failure, KSMFIRMA_ERROR_SIN_SELLO among them when the field
 * is missing. The file is only read. *lados, when not null, receives the
 * sides the stored seal names (0 when none could be read). */
KSMFIRMA_API int KSMFirma_ComprobarSelloFuerte(const char* fichero, int offset, const char* campo,
                                               const char* clave_publica, int* lados);

/* Why the last call of any KSMFirma_ function on this thread returned what
 * it did: returns one of the codes above and copies a one-line text (8-bit,
 * Spanish as the library's messages are) into texto, at most largo bytes
 * with its terminator (texto may be null when largo is 0). The text is the
 * caller's buffer; nothing is allocated for it. */
KSMFIRMA_API int KSMFirma_Motivo(char* texto, int largo);

#ifdef __cplusplus
}
#endif

#endif
