# Fuzz targets of the BMP, TIFF and JPEG readers and of the user-data records.
add_executable(fuzz_bmp ${CMAKE_CURRENT_LIST_DIR}/fuzz_bmp.cpp)
target_link_libraries(fuzz_bmp PRIVATE ksm_fichero)
target_link_options(fuzz_bmp PRIVATE -fsanitize=fuzzer)

add_executable(fuzz_dato ${CMAKE_CURRENT_LIST_DIR}/fuzz_dato.cpp)
target_link_libraries(fuzz_dato PRIVATE KSM_DATO)
target_link_options(fuzz_dato PRIVATE -fsanitize=fuzzer)

# Fuzz targets of the TIFF and JPEG readers of the file class.
foreach(objetivo fuzz_tiff fuzz_jpeg)
  add_executable(${objetivo} ${CMAKE_CURRENT_LIST_DIR}/${objetivo}.cpp)
  target_link_libraries(${objetivo} PRIVATE ksm_fichero)
  target_link_options(${objetivo} PRIVATE -fsanitize=fuzzer)
endforeach()
