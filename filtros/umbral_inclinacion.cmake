# Bases of filters, transformations and segmenters, row bands over threads;
# thresholding; skew and rotation.
find_package(Threads REQUIRED)
target_link_libraries(ksm_filtros PUBLIC Threads::Threads)
target_sources(ksm_filtros PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Bandas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Filtro.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Transformacion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Segmentador.cpp)
target_sources(ksm_filtros PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Umbralizado.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TRANSF_UmbralizadoLocal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TRANSF_UmbralizadoLocalBruto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TRANSF_ColorAGrises.cpp)
target_sources(ksm_filtros PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Inclinacion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FILTRO_Rotacion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_GirosFijos.cpp)
# The rotation's single-precision steps must not be fused.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/FILTRO_Rotacion.cpp
  PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
# Descriptions join literals to temporary strings (GCC 12's false -Wrestrict).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/KSM_Filtro.cpp
  PROPERTIES COMPILE_OPTIONS "${KESMO_SIN_RESTRICT_FALSO}")
