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

# KESMO_WERROR (the configuration `make test` builds, as CI does): C++
# warnings are errors. GCC 12's false warnings inside libstdc++ stay warnings:
# the -Wrestrict above and a -Wmaybe-uninitialized in <regex>'s std::function
# when it inlines under the sanitizers.
option(KESMO_WERROR "Make C++ warnings errors" OFF)
if(KESMO_WERROR)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Werror>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-error=restrict> $<$<COMPILE_LANGUAGE:CXX>:-Wno-error=maybe-uninitialized>)
  endif()
endif()
