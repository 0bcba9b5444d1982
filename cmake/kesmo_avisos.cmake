# GCC 12 warns falsely (-Wrestrict, inside libstdc++) where a string literal
# is joined to a temporary std::string, as in "," + std::to_string(n), when it
# inlines (filtros/KSM_Filtro.cpp at -O3, where it is silenced, and several
# test programs at -O2). KESMO_SIN_RESTRICT_FALSO holds the option that
# silences it, for the files where it occurs (empty for other compilers).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(KESMO_SIN_RESTRICT_FALSO -Wno-restrict)
else()
  set(KESMO_SIN_RESTRICT_FALSO "")
endif()
