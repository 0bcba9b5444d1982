# Container format and its CCITT Group 4 codec.
target_sources(ksm_fichero PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KSM_CodecG4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Contenedor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Diario.cpp)
