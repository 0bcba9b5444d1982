/*
 * KSM_DATO: the user-data dictionary of a document.
 *
 * Converts between a process' key/value map and the two fixed-size records,
 * Caremesa then Caremere, that make up the data of a user-data block of a
 * container file. Plain C functions with default visibility:
 *
 *   SizeOfCaremesa, SizeOfCaremere   record sizes (2048 bytes each)
 *   VaciaMapa                        empties the map and resets the walk
 *   PonPrimeroMapa                   adds (or replaces) one pair
 *   RellenaCaremesa, RellenaCaremere fill a record from the map
 *   InicioRellenoMapa                loads the map from the two records and
 *                                    starts a walk over it
 *   DamePrimeroMapa                  next pair of the walk, ascending key order
 *
 * The map and the walk belong to the calling thread: each thread has its own,
 * so callers on different threads never see each other's pairs.
 *
 * Keys and values are zero-terminated byte strings of 0 to 255 bytes; any byte
 * other than 0 may occur in them and passes unchanged. Keys compare as
 * unsigned bytes.
 *
 * Record layout (both records alike, S = the record's size, integers
 * little-endian):
 *
 *   offset  size  content
 *   0       2     marker "KD"
 *   2       2     n, number of pairs in this record
 *   4       2     u, number of bytes used by the pairs, u <= S - 6
 *   6       u     n pairs, one after the other, each:
 *                   1 byte key length k, k key bytes,
 *                   1 byte value length v, v value bytes
 *   6 + u   rest  zero
 *
 * A record whose first 6 bytes are all zero is an empty record (the user data
 * of a new document holds only zeros). The map is split over the records in
 * ascending key order: each pair goes to Caremesa when it fits there, else to
 * Caremere when it fits there, else nowhere. A record is refused when its
 * marker is wrong, u is too large, the pairs do not use exactly u bytes, a key
 * or value holds a zero byte, or a key occurs twice in the two records; a
 * refused record is never read past its end.
 */
#ifndef KSM_DATO_H
#define KSM_DATO_H

#ifdef __cplusplus
extern "C" {
#endif

#define KSM_DATO_API __attribute__((visibility("default")))

/* Results. */
#define KSM_DATO_HECHO 0           /* done */
#define KSM_DATO_FIN (-1)          /* DamePrimeroMapa: no pair left */
#define KSM_DATO_ARGUMENTO (-2)    /* null pointer, or key or value over 255 bytes */
#define KSM_DATO_NO_CABE (-3)      /* the map does not fit in the two records */
#define KSM_DATO_REGISTRO_MALO (-4) /* a record does not parse */

#define KSM_DATO_MAX_TEXTO 255     /* longest key or value, in bytes */

/* Size in bytes of each record (always at least 1). */
KSM_DATO_API int SizeOfCaremesa(void);
KSM_DATO_API int SizeOfCaremere(void);

/* Empties the map; the walk starts again. */
KSM_DATO_API void VaciaMapa(void);

/* Adds the pair, replacing the value of an existing key. KSM_DATO_ARGUMENTO
 * (nothing added) for a null pointer or a text over 255 bytes. */
KSM_DATO_API int PonPrimeroMapa(const char* clave, const char* valor);

/* Fills the SizeOfCaremesa() / SizeOfCaremere() bytes at buffer with the
 * record's share of the map. KSM_DATO_NO_CABE when some pairs of the map fit
 * in neither record: both records still hold valid records of the pairs that
 * fit, the others are left out. Any map whose pairs take at most
 * SizeOfCaremesa() - 6 bytes (2 + key + value bytes each) fits, and so does
 * any map of at most 6 pairs. KSM_DATO_ARGUMENTO for a null buffer. */
KSM_DATO_API int RellenaCaremesa(void* buffer);
KSM_DATO_API int RellenaCaremere(void* buffer);

/* Replaces the map with the pairs of the two records (a null pointer stands
 * for an absent record) and starts the walk. KSM_DATO_REGISTRO_MALO when a
 * record is refused: the map is then left empty. */
KSM_DATO_API int InicioRellenoMapa(const void* caremesa, const void* caremere);

/* Stores the next pair of the walk into the two buffers (256 bytes each) as
 * zero-terminated texts and returns KSM_DATO_HECHO; KSM_DATO_FIN when no pair
 * is left; KSM_DATO_ARGUMENTO (walk unchanged) for a null buffer. */
KSM_DATO_API int DamePrimeroMapa(char* clave, char* valor);

#ifdef __cplusplus
}
#endif

#endif
