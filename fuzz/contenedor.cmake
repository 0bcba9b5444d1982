# Fuzz targets of the container format and its Group 4 codec.
add_executable(fuzz_g4 fuzz_g4.cpp)
target_link_libraries(fuzz_g4 PRIVATE ksm_fichero)
target_link_options(fuzz_g4 PRIVATE -fsanitize=fuzzer)

add_executable(fuzz_contenedor fuzz_contenedor.cpp)
target_link_libraries(fuzz_contenedor PRIVATE ksm_fichero)
target_link_options(fuzz_contenedor PRIVATE -fsanitize=fuzzer)
