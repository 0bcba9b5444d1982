# Bases of filters, transformations and segmenters; thresholding; skew and rotation.
target_sources(ksm_filtros PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Filtro.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Transformacion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Segmentador.cpp)
