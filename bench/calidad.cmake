# The image-quality tests on the defect generator of tests/calidad: detection,
# false alarms, measurement errors, and their cost against decoding the
# Group 4 front.
if(TARGET KSM_EscanerVirtual)
  find_package(TIFF QUIET)
  find_package(JPEG QUIET)
  if(TIFF_FOUND AND JPEG_FOUND)
    if(NOT TARGET ksm_defectos)
      add_library(ksm_defectos STATIC ${PROJECT_SOURCE_DIR}/tests/calidad/defectos.cpp)
      target_include_directories(ksm_defectos PUBLIC ${PROJECT_SOURCE_DIR}/tests/calidad
        ${PROJECT_SOURCE_DIR}/externos ${PROJECT_SOURCE_DIR}/tests/comun)
      target_link_libraries(ksm_defectos PUBLIC ksm_filtros ksm_fichero TIFF::TIFF JPEG::JPEG ${CMAKE_DL_LIBS})
      target_compile_definitions(ksm_defectos PRIVATE KESMO_TESTDATA="${KESMO_TESTDATA}"
        KESMO_ESCANER_SO="$<TARGET_FILE:KSM_EscanerVirtual>")
      add_dependencies(ksm_defectos KSM_EscanerVirtual)
    endif()
    add_executable(bench_calidad ${CMAKE_CURRENT_LIST_DIR}/bench_calidad.cpp)
    target_link_libraries(bench_calidad PRIVATE ksm_defectos benchmark::benchmark)
    target_compile_definitions(bench_calidad PRIVATE KESMO_TESTDATA="${KESMO_TESTDATA}")
    target_include_directories(bench_calidad PRIVATE ${PROJECT_SOURCE_DIR}/fichero)
  else()
    message(STATUS "bench_calidad needs libtiff and libjpeg: not built")
  endif()
endif()
