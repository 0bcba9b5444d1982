# Resampling and compositing; object search; row runs, line and block removal.
target_sources(ksm_filtros PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Reducir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TRANSF_Reescalar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Pegar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_PonerAColor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_BuscarObjetos.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Intervalo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FILTRO_QuitaRachas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FILTRO_QuitaLineas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FILTRO_EliminaBloques.cpp)
# The reduction's inner loops are written to be vectorised.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/KSM_Reducir.cpp PROPERTIES COMPILE_OPTIONS "-O3")
