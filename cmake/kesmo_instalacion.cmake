# Installation for hosts (cmake --install <tree> --prefix P):
#   P/lib/             the libraries a host links, versioned, with their sonames
#   P/lib/kesmo/       the modules only ever loaded with dlopen: the three
#                      component libraries (through the registry) and the
#                      device libraries, the virtual scanner and the SANE one
#                      (through libVornScan.so); unversioned,
#                      so an upgrade replaces the file the registry names
#   P/include/kesmo/   the public headers
#   P/bin/             kesmo, kesmo_registrar, kesmo_clave (manual pages in
#                      P/share/man/man1)
#   P/share/java/      kesmo-vornscan.jar, its -sources and -javadoc jars (the
#                      javadoc also in the doc folder)
#   P/lib/cmake/KESMO/ the package of find_package(KESMO): imported targets
#                      KESMO::<name> and a version file
#   P/lib/pkgconfig/   one kesmo-<name>.pc per linked library
# Installed files find each other through RUNPATHs relative to $ORIGIN; the
# build tree keeps its own paths.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KESMO_DIR_MODULOS "${CMAKE_INSTALL_LIBDIR}/kesmo")
set(KESMO_DIR_PAQUETE "${CMAKE_INSTALL_LIBDIR}/cmake/KESMO")
set(KESMO_DIR_PKGCONFIG "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(KESMO_DIR_JAVA "${CMAKE_INSTALL_DATADIR}/java")

# "$ORIGIN/<path>" from the installed folder `carpeta` to the library folder.
function(kesmo_runpath_a_lib resultado carpeta)
  file(RELATIVE_PATH relativa "/r/${carpeta}" "/r/${CMAKE_INSTALL_LIBDIR}")
  string(REGEX REPLACE "/$" "" relativa "${relativa}")
  if(relativa STREQUAL "")
    set(${resultado} "$ORIGIN" PARENT_SCOPE)
  else()
    set(${resultado} "$ORIGIN/${relativa}" PARENT_SCOPE)
  endif()
endfunction()
kesmo_runpath_a_lib(KESMO_RUNPATH_LIB "${CMAKE_INSTALL_LIBDIR}")
kesmo_runpath_a_lib(KESMO_RUNPATH_MODULOS "${KESMO_DIR_MODULOS}")
kesmo_runpath_a_lib(KESMO_RUNPATH_BIN "${CMAKE_INSTALL_BINDIR}")

# The public headers as the build tree gives them: include/kesmo for
# #include "KSM_Plataforma.h", include for #include "kesmo/VornScan.h".
set(KESMO_INCLUDES_INSTALADOS
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/kesmo> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# Linked libraries: target, exported name, what the .pc file says, the
# libraries of ours it loads (its RUNPATH is set only then).
set(KESMO_ENLAZADAS
  "ksm_plataforma|Plataforma|the component layer: registry, creation by ProgID, UTF-16 strings|"
  "KSM_DATO|DATO|the document user-data records|"
  "VORNTIFF|VORNTIFF|the conversion library: container, TIFF and JPEG records in plain C|KSM_DATO"
  "KESMOFirma|Firma|the signing library: seals and checks container documents|KSM_DATO"
  "VornScan|VornScan|the scanner capture library, plain C and the Java native methods|ksm_plataforma"
  "KESMO_Remesa|Remesa|image cash letters (X9.100-187): write, read, check and import|KSM_DATO")
# Modules: target and exported name.
set(KESMO_MODULOS
  "KESMO_Imagen|Imagen" "KESMO_Fichero|Fichero" "KESMO_Filtros|Filtros" "KSM_EscanerVirtual|EscanerVirtual"
  "KSM_EscanerSANE|EscanerSANE")

foreach(entrada ${KESMO_ENLAZADAS})
  string(REPLACE "|" ";" campos "${entrada}")
  list(GET campos 0 objetivo)
  list(GET campos 1 nombre)
  list(GET campos 2 descripcion)
  string(TOLOWER "kesmo-${nombre}" pc)
  set_target_properties(${objetivo} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} EXPORT_NAME ${nombre})
  list(LENGTH campos n)
  set(KESMO_PC_REQUIERE "")
  if(n GREATER 3)
    list(GET campos 3 usa)
    if(NOT usa STREQUAL "")
      set_target_properties(${objetivo} PROPERTIES INSTALL_RPATH "${KESMO_RUNPATH_LIB}")
      # The .pc files of the libraries of ours it links (Requires:).
      foreach(otra ${usa})
        foreach(e ${KESMO_ENLAZADAS})
          string(REPLACE "|" ";" c "${e}")
          list(GET c 0 o)
          list(GET c 1 nom)
          if(o STREQUAL otra)
            string(TOLOWER "kesmo-${nom}" otro_pc)
            list(APPEND KESMO_PC_REQUIERE "${otro_pc} = ${PROJECT_VERSION}")
          endif()
        endforeach()
      endforeach()
    endif()
  endif()
  string(REPLACE ";" ", " KESMO_PC_REQUIERE "${KESMO_PC_REQUIERE}")
  target_include_directories(${objetivo} INTERFACE ${KESMO_INCLUDES_INSTALADOS})
  # The .pc file names the prefix given at install time (cmake --install
  # --prefix), so it is written then, from a template made now.
  get_target_property(archivo ${objetivo} OUTPUT_NAME)
  set(KESMO_PC_PREFIJO "%PREFIJO%")
  set(KESMO_PC_NOMBRE "${pc}")
  set(KESMO_PC_DESCRIPCION "${descripcion}")
  set(KESMO_PC_BIBLIOTECA "${archivo}")
  set(plantilla "${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc.in")
  set(instalado "${PROJECT_BINARY_DIR}/pkgconfig/instalado/${pc}.pc")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/kesmo.pc.in" "${plantilla}" @ONLY)
  install(CODE "
    file(READ \"${plantilla}\" texto)
    string(REPLACE \"%PREFIJO%\" \"\${CMAKE_INSTALL_PREFIX}\" texto \"\${texto}\")
    file(WRITE \"${instalado}\" \"\${texto}\")")
  install(FILES "${instalado}" DESTINATION ${KESMO_DIR_PKGCONFIG})
  list(APPEND KESMO_OBJETIVOS_ENLAZADOS ${objetivo})
endforeach()
# Its headers use C++20 (defaulted comparisons).
target_compile_features(ksm_plataforma INTERFACE cxx_std_20)

foreach(entrada ${KESMO_MODULOS})
  string(REPLACE "|" ";" campos "${entrada}")
  list(GET campos 0 objetivo)
  list(GET campos 1 nombre)
  set_target_properties(${objetivo} PROPERTIES EXPORT_NAME ${nombre} INSTALL_RPATH "${KESMO_RUNPATH_MODULOS}")
  list(APPEND KESMO_OBJETIVOS_MODULOS ${objetivo})
endforeach()

set(KESMO_HERRAMIENTAS_INSTALADAS kesmo_registrar kesmo_clave)
set_target_properties(${KESMO_HERRAMIENTAS_INSTALADAS} PROPERTIES INSTALL_RPATH "${KESMO_RUNPATH_BIN}")

install(TARGETS ${KESMO_OBJETIVOS_ENLAZADOS} EXPORT KESMOObjetivos
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${KESMO_OBJETIVOS_MODULOS} EXPORT KESMOObjetivos
  LIBRARY DESTINATION ${KESMO_DIR_MODULOS})
install(TARGETS ${KESMO_HERRAMIENTAS_INSTALADAS} EXPORT KESMOObjetivos
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/kesmo" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")

install_jar(kesmo_vornscan_jar DESTINATION ${KESMO_DIR_JAVA})
install(FILES "${PROJECT_BINARY_DIR}/java/kesmo-vornscan-sources.jar" "${PROJECT_BINARY_DIR}/java/kesmo-vornscan-javadoc.jar"
  DESTINATION ${KESMO_DIR_JAVA})
install(DIRECTORY "${PROJECT_BINARY_DIR}/java/javadoc/" DESTINATION "${CMAKE_INSTALL_DOCDIR}/javadoc")

install(EXPORT KESMOObjetivos NAMESPACE KESMO:: FILE KESMOObjetivos.cmake DESTINATION ${KESMO_DIR_PAQUETE})
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/KESMOConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/paquete/KESMOConfig.cmake"
  INSTALL_DESTINATION ${KESMO_DIR_PAQUETE}
  PATH_VARS KESMO_DIR_MODULOS KESMO_DIR_JAVA CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/paquete/KESMOConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/paquete/KESMOConfig.cmake" "${PROJECT_BINARY_DIR}/paquete/KESMOConfigVersion.cmake"
  DESTINATION ${KESMO_DIR_PAQUETE})
