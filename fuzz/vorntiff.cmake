# Fuzz targets of the conversion library: its container API and its TIFF/JPEG reading.
kesmo_fuzz(fuzz_vorntiff_img LIBS VORNTIFF)
kesmo_fuzz(fuzz_vorntiff_tif LIBS VORNTIFF)
