/* identifica_escaner: starts the scanner library of an installed KESMO
 * (found through pkg-config, kesmo-vornscan), opens its default device and
 * prints what the device says it is. Needs VornScan.ini and Cstconfi.ini in
 * the current folder and the image components registered.
 * Exit status 0, or 1 with the library's error on standard error. */
#include <stdio.h>

#include <VornScan.h>

int main(void) {
    char modelo[VORNSCAN_LONGITUD_TEXTO] = "", serie[VORNSCAN_LONGITUD_TEXTO] = "";
    short r = VORNSCAN_Iniciar();
    if (r == VORNSCAN_NO_ERROR) r = VORNSCAN_InicializarScanner();
    if (r != VORNSCAN_NO_ERROR) {
        fprintf(stderr, "identifica_escaner: %d %s\n", r, VORNSCAN_ConsultarDesError());
        VORNSCAN_Terminar();
        return 1;
    }
    VORNSCAN_ConsultarModeloScanner(modelo);
    VORNSCAN_ConsultarNumeroSerieScanner(serie);
    printf("modelo %s, serie %s\n", modelo, serie);
    VORNSCAN_LiberarScanner();
    VORNSCAN_Terminar();
    return 0;
}
