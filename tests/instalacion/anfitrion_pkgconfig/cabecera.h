/* cabecera.h: the C part of lista_pkgconfig (cabecera.c). */
#ifndef CABECERA_H
#define CABECERA_H

#ifdef __cplusplus
extern "C" {
#endif

/* 0, or the library's negative code (its message on standard error). */
int AbrirContenedor(const char* ruta);
/* Stored width, height and resolution of the record at `offset`. */
int CabeceraRegistro(long offset, int* ancho, int* alto, int* dpi);
void CerrarContenedor(void);

#ifdef __cplusplus
}
#endif

#endif
