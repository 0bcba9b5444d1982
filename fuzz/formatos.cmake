# Fuzz targets of the BMP, TIFF and JPEG readers and of the user-data records.
kesmo_fuzz(fuzz_bmp LIBS ksm_fichero)
kesmo_fuzz(fuzz_dato LIBS KSM_DATO)
# The TIFF and JPEG readers of the file class.
kesmo_fuzz(fuzz_tiff LIBS ksm_fichero)
kesmo_fuzz(fuzz_jpeg LIBS ksm_fichero)
