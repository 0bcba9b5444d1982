# The cost of syncing each stored document: kesmo importar of 1,000 cheques,
# durable and not, against cp + sync of the same bytes.
if(TARGET kesmo)
  add_executable(bench_durabilidad ${CMAKE_CURRENT_LIST_DIR}/bench_durabilidad.cpp)
  target_compile_definitions(bench_durabilidad PRIVATE KESMO_TESTDATA="${KESMO_TESTDATA}"
    KESMO_EXE="$<TARGET_FILE:kesmo>")
  add_dependencies(bench_durabilidad kesmo)
endif()
