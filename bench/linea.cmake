# Code-line recognition on generated bands (both fonts, the damage mix):
# accuracy and time per line, against the distribution's tesseract (eng) on
# the same bands, run as its command on a list of images.
add_executable(bench_linea ${CMAKE_CURRENT_LIST_DIR}/bench_linea.cpp)
target_link_libraries(bench_linea PRIVATE ksm_filtros)
target_include_directories(bench_linea PRIVATE ${PROJECT_SOURCE_DIR}/tests)
