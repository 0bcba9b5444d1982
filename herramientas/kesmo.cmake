# kesmo: the command-line tool (herramientas/kesmo/), one file per
# subcommand; every kesmo/*.cpp joins the program.
find_package(CLI11 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
if(TARGET VORNTIFF AND TARGET VornScan AND TARGET KESMOFirma)
  file(GLOB kesmo_fuentes CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/kesmo/*.cpp)
  add_executable(kesmo ${kesmo_fuentes})
  target_include_directories(kesmo PRIVATE ${CMAKE_CURRENT_LIST_DIR}/kesmo ${CMAKE_CURRENT_LIST_DIR}
    ${CMAKE_SOURCE_DIR}/componentes ${CMAKE_SOURCE_DIR}/filtros ${CMAKE_SOURCE_DIR}/captura)
  target_link_libraries(kesmo PRIVATE CLI11::CLI11 nlohmann_json::nlohmann_json
    ksm_plataforma ksm_fichero ksm_filtros ksm_firma KESMOFirma VORNTIFF VornScan)
  add_dependencies(kesmo KSM_EscanerVirtual)
endif()
