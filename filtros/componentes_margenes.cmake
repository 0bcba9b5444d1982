# Connected components, noise filters, projections, margins and cropping.
target_sources(ksm_filtros PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Etiquetado.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_RellenarRegion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Copiar4Objeto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FILTRO_Morfologico.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FILTRO_EliminaPorArea.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FILTRO_EliminaMenorQueCaja.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FILTRO_EliminaPorEstructura.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FILTRO_Dilatacion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Histograma.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_SaltarMargen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_BuscarCorte.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UTIL_Ajustar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Recortar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SEG_Ajusta.cpp)
