# Fuzz target of the cash letter reader and checker.
if(TARGET ksm_remesa)
  add_executable(fuzz_remesa fuzz_remesa.cpp)
  target_link_libraries(fuzz_remesa PRIVATE ksm_remesa)
  target_link_options(fuzz_remesa PRIVATE -fsanitize=fuzzer)
endif()
