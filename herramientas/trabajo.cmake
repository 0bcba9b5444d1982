# kesmo_trabajo: the main job, a host of the components.
add_executable(kesmo_trabajo ${CMAKE_CURRENT_LIST_DIR}/kesmo_trabajo.cpp)
target_include_directories(kesmo_trabajo PRIVATE ${CMAKE_SOURCE_DIR}/componentes)
target_link_libraries(kesmo_trabajo PRIVATE ksm_plataforma m)
