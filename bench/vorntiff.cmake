# The conversion library's batch export and import against plain copying.
if(TARGET VORNTIFF)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KSM_BENCH_VT_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
  find_package(JPEG REQUIRED)
  add_executable(bench_vorntiff ${CMAKE_CURRENT_LIST_DIR}/bench_vorntiff.cpp)
  target_link_libraries(bench_vorntiff PRIVATE VORNTIFF ksm_fichero benchmark::benchmark
                        PkgConfig::KSM_BENCH_VT_TIFF JPEG::JPEG)
  target_compile_definitions(bench_vorntiff PRIVATE KESMO_TESTDATA="${KESMO_TESTDATA}")
endif()
