# kesmo_trabajo: the main job, a host of the components. It holds the
# KSM_Info it hands to the file component, so it links the file classes,
# cleans the scans with the filters' cleaning sequence (KSM_Limpieza) and
# seals the documents it stores with libKESMOFirma.so.
add_executable(kesmo_trabajo ${CMAKE_CURRENT_LIST_DIR}/kesmo_trabajo.cpp)
# Public headers (include/kesmo, through the libraries), as any host, and
# the cleaning sequence's header through ksm_filtros.
target_link_libraries(kesmo_trabajo PRIVATE ksm_plataforma ksm_fichero ksm_filtros KESMOFirma m)
# Its export of one stored document through the conversion library.
if(TARGET VORNTIFF)
  target_sources(kesmo_trabajo PRIVATE ${CMAKE_CURRENT_LIST_DIR}/trabajo_vorntiff.cpp)
  target_link_libraries(kesmo_trabajo PRIVATE VORNTIFF)
  target_compile_definitions(kesmo_trabajo PRIVATE KESMO_CON_VORNTIFF=1)
endif()
