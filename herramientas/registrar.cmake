# kesmo_registrar: registers or unregisters component libraries.
add_executable(kesmo_registrar ${CMAKE_CURRENT_LIST_DIR}/kesmo_registrar.cpp)
target_link_libraries(kesmo_registrar PRIVATE ksm_plataforma)
kesmo_herramienta(kesmo_registrar)
