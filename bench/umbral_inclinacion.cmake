# Local threshold against OpenCV's mean adaptiveThreshold; skew measurement
# and sampled rotation against leptonica's pixFindSkew and pixRotateBySampling.
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KSM_BENCH_UI_LEPT REQUIRED IMPORTED_TARGET lept)
pkg_check_modules(KSM_BENCH_UI_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
add_executable(bench_umbral ${CMAKE_CURRENT_LIST_DIR}/bench_umbral.cpp)
target_link_libraries(bench_umbral PRIVATE ksm_filtros benchmark::benchmark ${OpenCV_LIBS})
target_include_directories(bench_umbral PRIVATE ${OpenCV_INCLUDE_DIRS})
target_compile_definitions(bench_umbral PRIVATE KESMO_TESTDATA="${KESMO_TESTDATA}")
add_executable(bench_inclinacion ${CMAKE_CURRENT_LIST_DIR}/bench_inclinacion.cpp)
target_link_libraries(bench_inclinacion PRIVATE ksm_filtros benchmark::benchmark
  PkgConfig::KSM_BENCH_UI_LEPT PkgConfig::KSM_BENCH_UI_TIFF)
target_compile_definitions(bench_inclinacion PRIVATE KESMO_TESTDATA="${KESMO_TESTDATA}")
find_package(JPEG REQUIRED)
add_executable(bench_inclinacion_errores ${CMAKE_CURRENT_LIST_DIR}/bench_inclinacion_errores.cpp)
target_link_libraries(bench_inclinacion_errores PRIVATE ksm_filtros benchmark::benchmark
  PkgConfig::KSM_BENCH_UI_LEPT PkgConfig::KSM_BENCH_UI_TIFF JPEG::JPEG)
target_compile_definitions(bench_inclinacion_errores PRIVATE KESMO_TESTDATA="${KESMO_TESTDATA}")
