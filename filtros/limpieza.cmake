# Precise skew measurement, line removal in physical units, and the
# cleaning sequence of a scanned document that the tools share.
target_sources(ksm_filtros PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KSM_InclinacionPrecisa.cpp)
# The measurement's profile sums are written to be vectorised.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/KSM_InclinacionPrecisa.cpp PROPERTIES COMPILE_OPTIONS "-O3")
target_sources(ksm_filtros PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FILTRO_QuitaLineasLargas.cpp)
target_sources(ksm_filtros PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Limpieza.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_LimpiezaPrudente.cpp)
