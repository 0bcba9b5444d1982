# `kesmo limpiar -j 2` against `-j 1` on 200 grey cheques, the program run
# as a user runs it.
if(TARGET kesmo)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KSM_BENCH_LI_LEPT REQUIRED IMPORTED_TARGET lept)
  find_package(JPEG REQUIRED)
  find_package(TIFF REQUIRED)
  add_executable(bench_limpiar ${CMAKE_CURRENT_LIST_DIR}/bench_limpiar.cpp)
  target_link_libraries(bench_limpiar PRIVATE ksm_fichero benchmark::benchmark PkgConfig::KSM_BENCH_LI_LEPT
    JPEG::JPEG TIFF::TIFF)
  target_compile_definitions(bench_limpiar PRIVATE KESMO_TESTDATA="${KESMO_TESTDATA}"
    KESMO_PROGRAMA="$<TARGET_FILE:kesmo>")
  add_dependencies(bench_limpiar kesmo)
endif()
