# Read by cpack before it builds the packages: a Debian package needs its maintainer's real
# address, given when configuring.
if(CPACK_GENERATOR MATCHES "DEB" AND
   ("${CPACK_PACKAGE_CONTACT}" STREQUAL "" OR "${CPACK_PACKAGE_CONTACT}" MATCHES "@localhost"))
  message(FATAL_ERROR "The Debian packages need the maintainer's address: configure with "
                      "-DXPL_PACKAGE_CONTACT=\"Name <address>\" (now: '${CPACK_PACKAGE_CONTACT}')")
endif()
