# Connected components, noise filters, projections, margins and cropping.
target_sources(ksm_filtros PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Etiquetado.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_RellenarRegion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Copiar4Objeto.cpp)
