# kesmo_trabajo: the main job, a host of the components. It holds the
# KSM_Info it hands to the file component, so it links the file classes;
# it seals the documents it stores with libKESMOFirma.so.
add_executable(kesmo_trabajo ${CMAKE_CURRENT_LIST_DIR}/kesmo_trabajo.cpp)
# Public headers only (include/kesmo, through the libraries), as any host.
target_link_libraries(kesmo_trabajo PRIVATE ksm_plataforma ksm_fichero KESMOFirma m)
