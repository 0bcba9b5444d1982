# kesmo_fragmentos(a b c): includes a.cmake, b.cmake and c.cmake of the current
# folder, in that order. Every *.cmake of the folder must be named, so a new
# fragment is never left out (or loaded in a guessed place) silently.
# A macro, so the fragments run in the folder's own scope.
macro(kesmo_fragmentos)
  file(GLOB _kf_presentes RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cmake")
  foreach(_kf ${ARGN})
    list(REMOVE_ITEM _kf_presentes "${_kf}.cmake")
  endforeach()
  if(_kf_presentes)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: add ${_kf_presentes} to its kesmo_fragmentos() list")
  endif()
  foreach(_kf ${ARGN})
    include("${CMAKE_CURRENT_SOURCE_DIR}/${_kf}.cmake")
  endforeach()
endmacro()
