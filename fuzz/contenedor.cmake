# Fuzz targets of the container format and its Group 4 codec.
kesmo_fuzz(fuzz_g4 LIBS ksm_fichero)
kesmo_fuzz(fuzz_contenedor LIBS ksm_fichero)
