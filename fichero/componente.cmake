# The file class (KSM_Fichero) in ksm_fichero, and the image-file component,
# libKESMO_Fichero.so (a module the platform loads). Included after the other fragments, so ksm_fichero
# already holds the formats this library carries.
target_sources(ksm_fichero PRIVATE ${CMAKE_CURRENT_LIST_DIR}/KSM_Fichero.cpp)

add_library(KESMO_Fichero MODULE
  ${CMAKE_CURRENT_LIST_DIR}/KESMO_Fichero.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TKSM_Fichero_COMImpl.cpp)
set_target_properties(KESMO_Fichero PROPERTIES OUTPUT_NAME KESMO_Fichero)
target_link_libraries(KESMO_Fichero PRIVATE ksm_fichero ksm_componentes ksm_imagen ksm_plataforma KSM_DATO)
# Calls inside the library stay inside it, whatever else the process loaded.
target_link_options(KESMO_Fichero PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
