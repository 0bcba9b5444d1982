# Writing and reading a 10,000-item image cash letter with the cash letter
# library, against copying the same image bytes; peak memory on two sizes.
if(TARGET ksm_remesa)
  add_executable(bench_remesa ${CMAKE_CURRENT_LIST_DIR}/bench_remesa.cpp)
  target_link_libraries(bench_remesa PRIVATE ksm_remesa ksm_fichero benchmark::benchmark)
  target_compile_definitions(bench_remesa PRIVATE KESMO_TESTDATA="${KESMO_TESTDATA}")
endif()
