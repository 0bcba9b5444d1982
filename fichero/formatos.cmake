# User data (KSM_Info over KSM_DATO) and the TIFF, JPEG and BMP readers and
# writers of the file class.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KESMO_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
find_package(JPEG REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

target_sources(ksm_fichero PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Jpeg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Bmp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KSM_Tiff.cpp)
target_link_libraries(ksm_fichero PUBLIC KSM_DATO PkgConfig::KESMO_TIFF JPEG::JPEG OpenSSL::Crypto)
