# What the appliance gets: its two programs under bin/, nothing else.
#   cmake --install build --prefix DIR      DIR/bin/msgcore, DIR/bin/mdmlink
#   (cd build && cpack)                     a Debian package with /bin/msgcore and
#                                           /bin/mdmlink, where msgcore starts mdmlink
install(TARGETS msgcore mdmlink RUNTIME DESTINATION bin COMPONENT appliance)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME smsgw-core)
set(CPACK_PACKAGE_VENDOR "SMS gateway team")
set(CPACK_PACKAGE_CONTACT "SMS gateway team <smsgw@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SMS gateway messaging core: the server daemon msgcore and the modem process mdmlink")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};appliance;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps needs the target's libraries installed; name them instead.
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${SMSGW_CROSS_DEBIAN_ARCH})
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libsqlite3-0")
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
