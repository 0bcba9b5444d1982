# Fuzz targets of the conversion library: its container API and its TIFF/JPEG reading.
if(TARGET VORNTIFF)
  foreach(objetivo fuzz_vorntiff_img fuzz_vorntiff_tif)
    add_executable(${objetivo} ${CMAKE_CURRENT_LIST_DIR}/${objetivo}.cpp)
    target_link_libraries(${objetivo} PRIVATE VORNTIFF)
    target_link_options(${objetivo} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()
