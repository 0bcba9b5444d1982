# GCC 12 warns falsely (-Wrestrict, inside libstdc++) where a string literal
# is joined to a temporary std::string, as in "," + std::to_string(n), when it
# inlines at -O3 (found in filtros/KSM_Filtro.cpp only). KESMO_SIN_RESTRICT_FALSO
# holds the option that silences it, for the files where it occurs (empty for
# other compilers).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(KESMO_SIN_RESTRICT_FALSO -Wno-restrict)
else()
  set(KESMO_SIN_RESTRICT_FALSO "")
endif()
