# kesmo: the command-line tool (herramientas/kesmo/), one file per
# subcommand; every kesmo/*.cpp joins the program. Its manual page is made
# at build time from the program's own help (kesmo --pagina-man).
find_package(nlohmann_json 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(TIFF REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KESMO_QPDF REQUIRED IMPORTED_TARGET libqpdf)
include(GNUInstallDirs)
if(TARGET VORNTIFF AND TARGET VornScan AND TARGET KESMOFirma AND TARGET KESMO_Remesa)
  file(GLOB kesmo_fuentes CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/kesmo/*.cpp)
  add_executable(kesmo ${kesmo_fuentes})
  target_include_directories(kesmo PRIVATE ${CMAKE_CURRENT_LIST_DIR}/kesmo ${CMAKE_CURRENT_LIST_DIR}
    ${CMAKE_SOURCE_DIR}/componentes ${CMAKE_SOURCE_DIR}/filtros ${CMAKE_SOURCE_DIR}/captura)
  target_link_libraries(kesmo PRIVATE CLI11::CLI11 nlohmann_json::nlohmann_json
    ksm_plataforma ksm_fichero ksm_filtros ksm_firma KESMOFirma VORNTIFF VornScan ksm_sane_opciones KESMO_Remesa
    SQLite::SQLite3 TIFF::TIFF PkgConfig::KESMO_QPDF)
  target_compile_definitions(kesmo PRIVATE KESMO_VERSION="${PROJECT_VERSION}")
  add_dependencies(kesmo KSM_EscanerVirtual KSM_EscanerSANE)
  # Installed beside the libraries: found from bin/ through ../lib.
  set_target_properties(kesmo PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

  kesmo_pagina_man(kesmo)

  install(TARGETS kesmo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
