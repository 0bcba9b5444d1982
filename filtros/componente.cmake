# The filter component, libKESMO_Filtros.so (a module the platform loads):
# interface IKSM_Filtros_COM, implementation TKSM_Filtros_COMImpl and the
# server's entry points.
# Included last, so ksm_filtros already has every family's sources.
add_library(KESMO_Filtros MODULE
  ${CMAKE_CURRENT_LIST_DIR}/KESMO_Filtros.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TKSM_Filtros_COMImpl.cpp)
set_target_properties(KESMO_Filtros PROPERTIES OUTPUT_NAME KESMO_Filtros)
target_link_libraries(KESMO_Filtros PRIVATE ksm_filtros ksm_componentes ksm_imagen ksm_plataforma)
# Calls inside the library stay inside it, whatever else the process loaded.
target_link_options(KESMO_Filtros PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
