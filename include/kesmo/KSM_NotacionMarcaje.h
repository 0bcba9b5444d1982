/* KSM_NotacionMarcaje.h: the characters of a stored code line.
 *
 * A code line as the scanner's device reports it starts with its font letter
 * and uses the device's characters for the bank symbols; the scanner library
 * translates those characters (font letter kept) into the notation below,
 * and that translated line is what kesmo stores as a document's "CMC7" user
 * data, whatever the font. Every reader and writer of code lines (capture,
 * recognition from the image, cash letters) takes its characters from here.
 *
 *   E-13B  device   stored      CMC-7  device   stored
 *   transit   ;       b          S1      <        -
 *   on-us     <       c          S2      :        c
 *   amount    :       d          S3      >        d
 *   dash      =       -          S4      =        e
 *   unreadable ?      !          S5      ;        b
 *                                unreadable ?     !
 * Digits are themselves in both. Plain C, for hosts in any language.
 */
#ifndef KSM_NOTACIONMARCAJE_H
#define KSM_NOTACIONMARCAJE_H

/* Font letters: the first character of a code line. */
#define KSM_MARCAJE_FUENTE_E13B 'E'
#define KSM_MARCAJE_FUENTE_CMC7 'C'

/* The mark of a character that could not be read, in both fonts. */
#define KSM_MARCAJE_ILEGIBLE '!'

/* E-13B symbols as stored. */
#define KSM_E13B_TRANSITO 'b'
#define KSM_E13B_CUENTA   'c' /* on-us */
#define KSM_E13B_IMPORTE  'd' /* amount */
#define KSM_E13B_GUION    '-' /* dash */

/* E-13B symbols as the device reports them (before translation). */
#define KSM_E13B_DISPOSITIVO_TRANSITO ';'
#define KSM_E13B_DISPOSITIVO_CUENTA   '<'
#define KSM_E13B_DISPOSITIVO_IMPORTE  ':'
#define KSM_E13B_DISPOSITIVO_GUION    '='

/* CMC-7 control symbols S1 to S5 as stored. */
#define KSM_CMC7_S1 '-'
#define KSM_CMC7_S2 'c'
#define KSM_CMC7_S3 'd'
#define KSM_CMC7_S4 'e'
#define KSM_CMC7_S5 'b'

/* CMC-7 control symbols as the device reports them (before translation). */
#define KSM_CMC7_DISPOSITIVO_S1 '<'
#define KSM_CMC7_DISPOSITIVO_S2 ':'
#define KSM_CMC7_DISPOSITIVO_S3 '>'
#define KSM_CMC7_DISPOSITIVO_S4 '='
#define KSM_CMC7_DISPOSITIVO_S5 ';'

/* Unreadable, as the device reports it. */
#define KSM_MARCAJE_DISPOSITIVO_ILEGIBLE '?'

#endif
