# Group 4 codec against libtiff's.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KSM_BENCH_G4_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
add_executable(bench_g4 ${CMAKE_CURRENT_LIST_DIR}/bench_g4.cpp)
target_link_libraries(bench_g4 PRIVATE ksm_fichero benchmark::benchmark PkgConfig::KSM_BENCH_G4_TIFF)
target_compile_definitions(bench_g4 PRIVATE KESMO_TESTDATA="${KESMO_TESTDATA}")
