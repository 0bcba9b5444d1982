# Fuzz target of the strong seal: its walk of a document's records and the
# parser of its stored value.
add_executable(fuzz_sello_fuerte fuzz_sello_fuerte.cpp)
target_link_libraries(fuzz_sello_fuerte PRIVATE ksm_firma)
target_link_options(fuzz_sello_fuerte PRIVATE -fsanitize=fuzzer)
