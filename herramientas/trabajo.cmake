# kesmo_trabajo: the main job, a host of the components. It holds the
# KSM_Info it hands to the file component, so it links the file classes.
add_executable(kesmo_trabajo ${CMAKE_CURRENT_LIST_DIR}/kesmo_trabajo.cpp)
target_include_directories(kesmo_trabajo PRIVATE ${PROJECT_SOURCE_DIR}/componentes ${PROJECT_SOURCE_DIR}/filtros)
target_link_libraries(kesmo_trabajo PRIVATE ksm_plataforma ksm_fichero m)
