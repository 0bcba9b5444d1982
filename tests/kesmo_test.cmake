# kesmo_test(name SOURCES a.cpp b.cpp LIBS x y [PROPERTIES p v ...]): one
# GoogleTest program whose cases run as CTest tests, with the test images
# folder in KESMO_TESTDATA and a registry file of its own in KESMO_REGISTRO
# (and any further test properties given); the shared helpers of
# tests/comun (ksm_prueba_comun) are on its include path.
function(kesmo_test nombre)
  cmake_parse_arguments(KT "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${nombre} ${KT_SOURCES})
  target_link_libraries(${nombre} PRIVATE ${KT_LIBS} ksm_prueba_comun GTest::gtest GTest::gtest_main)
  target_compile_definitions(${nombre} PRIVATE KESMO_TESTDATA="${KESMO_TESTDATA}")
  gtest_discover_tests(${nombre}
    DISCOVERY_MODE PRE_TEST
    # The further properties first: the list-valued ENVIRONMENT must end the
    # list, as the discovered tests' properties are written out.
    PROPERTIES ${KT_PROPERTIES}
      ENVIRONMENT "KESMO_REGISTRO=${CMAKE_CURRENT_BINARY_DIR}/${nombre}.registro;KESMO_TESTDATA=${KESMO_TESTDATA}")
endfunction()
