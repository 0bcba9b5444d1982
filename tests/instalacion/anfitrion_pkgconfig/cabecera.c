/* cabecera.c: the stored header of a container's image records, read with
 * the C functions of libVORNTIFF.so (header <VORNTIFF.h>). */
#include "cabecera.h"

#include <stdio.h>

#include <VORNTIFF.h>

/* Prints the library's stored error message and location beside the code, then returns the code
   unchanged so callers can pass it straight back. */
static int Fallo(short r) {
    char mensaje[VORNTIFF_TEXTO] = "";
    short sitio = 0;
    VORNTIFF_ConsultarError(mensaje, &sitio);
    fprintf(stderr, "lista_pkgconfig: VORNTIFF %d (%s, %d)\n", r, mensaje, sitio);
    return r;
}

/* Little-endian 16-bit read: byte i is the low byte and byte i+1 the high one, so 0x40, 0x06 gives
   0x0640 = 1600. */
static int Leer16(const unsigned char* b, int i) { return b[i] | (b[i + 1] << 8); }

int AbrirContenedor(const char* ruta) {
    short r = Inicializar_VORNTIFF();
    if (r == 0) r = AbrirFichero_IMG(ruta, 0);
    return r == 0 ? 0 : Fallo(r);
}

int CabeceraRegistro(long offset, int* ancho, int* alto, int* dpi) {
    VORNTIFF_Cabecera c;
    /* Each step runs only after the previous one returned 0, and the first nonzero code is what
       reaches Fallo. */
    short r = SeleccionarImagen_IMG((int)offset);
    if (r == 0) r = CargarCabecera_IMG();
    if (r == 0) r = ConsultarCabecera_IMG(&c);
    if (r != 0) return Fallo(r);
    *ancho = Leer16(c.bytes, 32);
    *alto = Leer16(c.bytes, 34);
    *dpi = Leer16(c.bytes, 44);
    return 0;
}

void CerrarContenedor(void) {
    /* Closes the file before finalizing the library, the reverse of the order in AbrirContenedor. */
    CerrarFichero_IMG();
    Finalizar_VORNTIFF();
}
