# Capture throughput of libVornScan.so against raw write() of the same bytes.
if(TARGET VornScan)
  add_executable(bench_captura ${CMAKE_CURRENT_LIST_DIR}/bench_captura.cpp)
  target_link_libraries(bench_captura PRIVATE VornScan ksm_plataforma benchmark::benchmark)
  target_include_directories(bench_captura PRIVATE ${CMAKE_SOURCE_DIR}/imagen)
  target_compile_definitions(bench_captura PRIVATE KESMO_TESTDATA="${KESMO_TESTDATA}"
    KESMO_FICHERO_SO="$<TARGET_FILE:KESMO_Fichero>"
    KESMO_IMAGEN_SO="$<TARGET_FILE:KESMO_Imagen>"
    KESMO_FILTROS_SO="$<TARGET_FILE:KESMO_Filtros>")
  add_dependencies(bench_captura KESMO_Fichero KESMO_Imagen KESMO_Filtros KSM_EscanerVirtual)
endif()
