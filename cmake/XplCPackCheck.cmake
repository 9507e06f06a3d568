# Read by cpack before it builds the packages: a Debian package needs its maintainer's address.
if(CPACK_GENERATOR MATCHES "DEB" AND "${CPACK_PACKAGE_CONTACT}" STREQUAL "")
  message(FATAL_ERROR "The Debian packages need the maintainer's address: configure with "
                      "-DXPL_PACKAGE_CONTACT=\"Name <address>\"")
endif()
