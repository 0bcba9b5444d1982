// KSM_TiposFichero: the enumerations of the image files, with the values of
// the file component's interface.
//
//   TipoFormato         kind of file (f_vorn_gris is the class's own kind 5:
//                       a container whose images are read as 8-bit grey)
//   TipoModoCompresion  how an image is stored
//   TipoApertura        open mode
//
// Values cross the component interface as 32-bit integers.
#pragma once

enum TipoFormato : int {
    f_null = 0,
    f_tiff = 1,
    f_vorn = 2,
    f_jfif = 3,
    f_bmp = 4,
    f_vorn_gris = 5,
};

enum TipoModoCompresion : int {
    mc_no_comp = 0,
    mc_ccitt4 = 1,
    mc_jpeg = 2,
    mc_packbits = 3,
    mc_ccitt4_firmado_comprimido = 4,
};

enum TipoApertura : int {
    a_leer_anadir = 0,
    a_leer = 1,
    a_escribir = 2,
    a_anadir = 3,
};
