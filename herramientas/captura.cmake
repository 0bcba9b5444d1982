# kesmo_captura: the capture step of the main job, a host of libVornScan.so
# and of the components (KSM_Info for the user data comes from the file
# classes).
if(TARGET VornScan)
  add_executable(kesmo_captura ${CMAKE_CURRENT_LIST_DIR}/kesmo_captura.cpp)
  target_include_directories(kesmo_captura PRIVATE ${CMAKE_SOURCE_DIR}/componentes ${CMAKE_SOURCE_DIR}/filtros
    ${CMAKE_SOURCE_DIR}/captura)
  target_link_libraries(kesmo_captura PRIVATE VornScan ksm_plataforma ksm_fichero)
  add_dependencies(kesmo_captura KSM_EscanerVirtual)
endif()
