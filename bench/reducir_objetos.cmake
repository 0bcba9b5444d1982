# Area-averaging reduction against OpenCV's INTER_AREA resize; object search
# against the same steps done with OpenCV.
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KSM_BENCH_RO_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
foreach(b bench_reducir bench_objetos)
  add_executable(${b} ${CMAKE_CURRENT_LIST_DIR}/${b}.cpp)
  target_link_libraries(${b} PRIVATE ksm_filtros benchmark::benchmark ${OpenCV_LIBS} PkgConfig::KSM_BENCH_RO_TIFF)
  target_include_directories(${b} PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_compile_definitions(${b} PRIVATE KESMO_TESTDATA="${KESMO_TESTDATA}")
endforeach()
