# kesmo_clave: writes the installation's signing key (new, never over an
# existing one).
if(TARGET ksm_firma)
  add_executable(kesmo_clave ${CMAKE_CURRENT_LIST_DIR}/kesmo_clave.cpp)
  target_link_libraries(kesmo_clave PRIVATE ksm_firma)
  kesmo_herramienta(kesmo_clave)
endif()
