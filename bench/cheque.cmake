# The per-cheque pipeline (threshold, skew, rotation, crop, Group 4 store,
# seal) on one thread against leptonica, libtiff and OpenSSL.
if(TARGET KESMOFirma)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KSM_BENCH_CH_LEPT REQUIRED IMPORTED_TARGET lept)
  pkg_check_modules(KSM_BENCH_CH_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
  find_package(JPEG REQUIRED)
  find_package(OpenSSL REQUIRED)
  add_executable(bench_cheque ${CMAKE_CURRENT_LIST_DIR}/bench_cheque.cpp)
  target_link_libraries(bench_cheque PRIVATE KESMOFirma ksm_firma ksm_fichero ksm_filtros benchmark::benchmark
    PkgConfig::KSM_BENCH_CH_LEPT PkgConfig::KSM_BENCH_CH_TIFF JPEG::JPEG OpenSSL::Crypto)
  target_compile_definitions(bench_cheque PRIVATE KESMO_TESTDATA="${KESMO_TESTDATA}")
endif()
