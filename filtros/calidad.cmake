# Image-quality tests of cheques and their profiles (perfiles/*.json; the
# default one is also built into the library).
find_package(nlohmann_json 3 REQUIRED)
include(GNUInstallDirs)
target_sources(ksm_filtros PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Calidad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_PerfilCalidad.cpp)
target_link_libraries(ksm_filtros PUBLIC nlohmann_json::nlohmann_json)
file(READ ${CMAKE_CURRENT_LIST_DIR}/perfiles/kesmo.json _perfil_defecto)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/generado/perfil_defecto.inc.tmp
  "// Made at configure time from filtros/perfiles/kesmo.json.\nstatic const char kPerfilDefecto[] = R\"KSMJSON(${_perfil_defecto})KSMJSON\";\n")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/generado/perfil_defecto.inc.tmp
  ${CMAKE_CURRENT_BINARY_DIR}/generado/perfil_defecto.inc COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/perfiles/kesmo.json)
target_include_directories(ksm_filtros PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generado)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/perfiles/kesmo.json ${CMAKE_CURRENT_LIST_DIR}/perfiles/camara_compensacion.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/kesmo/perfiles)
