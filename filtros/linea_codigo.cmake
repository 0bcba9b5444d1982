# The code-line fonts (E-13B and CMC-7) and the code-line recogniser.
target_sources(ksm_filtros PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KSM_FuentesMarcaje.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_LineaCodigo.cpp)
# The template comparisons are the recogniser's time: optimised in every build.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/KSM_LineaCodigo.cpp PROPERTIES COMPILE_OPTIONS "-O3")
