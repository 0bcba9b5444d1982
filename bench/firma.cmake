# Sealing and checking every document of a 1,000-document container with
# libKESMOFirma.so, against OpenSSL's MD5 over the same image bytes.
if(TARGET KESMOFirma)
  add_executable(bench_firma ${CMAKE_CURRENT_LIST_DIR}/bench_firma.cpp)
  target_link_libraries(bench_firma PRIVATE KESMOFirma ksm_firma ksm_fichero benchmark::benchmark)
  target_compile_definitions(bench_firma PRIVATE KESMO_TESTDATA="${KESMO_TESTDATA}")
endif()
