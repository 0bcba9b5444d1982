# The kesmo command's scan reading (any TIFF libtiff decodes, PNG) and its
# contact sheets (PNG) use libtiff and libpng directly.
if(TARGET kesmo)
  find_package(PNG REQUIRED)
  find_package(TIFF REQUIRED)
  target_link_libraries(kesmo PRIVATE PNG::PNG TIFF::TIFF)
endif()
