# cmake -DARBOL=<build tree> -DPREFIJO=<folder> -P instalar.cmake: installs
# the build tree into a fresh PREFIJO.
file(REMOVE_RECURSE "${PREFIJO}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${ARBOL}" --prefix "${PREFIJO}"
  OUTPUT_QUIET RESULT_VARIABLE resultado)
if(NOT resultado EQUAL 0)
  message(FATAL_ERROR "cmake --install ${ARBOL} --prefix ${PREFIJO}: ${resultado}")
endif()
