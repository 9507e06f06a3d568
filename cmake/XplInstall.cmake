# Install rules and Debian packages. Two packages that can be installed apart:
#   xpl04810-client: host client, screen module, headless command, template tool
#   xpl04810-server: application server, database tool, service unit, a system user
# Each keeps its libraries in a private folder found through RUNPATH, so neither needs the
# other's files. Tests and benchmarks are never installed.

function(xpl_runpath_to target libdir)
  file(RELATIVE_PATH rel ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${libdir})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${rel}")
endfunction()

# Client
foreach(program xplhost xplexport maketemplate)
  xpl_runpath_to(${program} ${XPL_CLIENT_LIBDIR})
endforeach()
install(TARGETS xplhost xplexport maketemplate RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
set_target_properties(xplplatform xplhostbase xplhostui xpl04810engine Pkg_xpl04810 PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS xplplatform xplhostbase xplhostui xpl04810engine Pkg_xpl04810
  LIBRARY DESTINATION ${XPL_CLIENT_LIBDIR} COMPONENT client NAMELINK_SKIP)
install(FILES db/u400_fields.csv ${XPL_BUILD_DATADIR}/template/U400.dbf
  DESTINATION ${XPL_DATADIR}/template COMPONENT client)
install(FILES config/host.example.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/xpl04810-client/examples COMPONENT client)
install(FILES packaging/systemd/xplexport.service packaging/systemd/xplexport.timer packaging/cron/xplexport.cron
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/xpl04810-client/examples COMPONENT client)
install(FILES packaging/logrotate/xplexport DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/xpl04810-client/examples
  RENAME xplexport.logrotate COMPONENT client)

# Server
foreach(program xplappserver xplmakedb)
  xpl_runpath_to(${program} ${XPL_SERVER_LIBDIR})
endforeach()
install(TARGETS xplappserver xplmakedb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
install(TARGETS xplplatform LIBRARY DESTINATION ${XPL_SERVER_LIBDIR} COMPONENT server NAMELINK_SKIP)
install(FILES db/schema.sql db/demo.sql DESTINATION ${XPL_DATADIR}/db COMPONENT server)
install(FILES db/postgresql/functions.sql DESTINATION ${XPL_DATADIR}/db/postgresql COMPONENT server)
# /etc for the /usr prefix, <prefix>/etc otherwise.
install(FILES packaging/etc/appserver.ini DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xpl04810 COMPONENT server)
install(FILES packaging/logrotate/xpl04810-server DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d
  COMPONENT server)
install(FILES config/appserver.example.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/xpl04810-server/examples COMPONENT server)
configure_file(packaging/systemd/xplappserver.service.in ${CMAKE_BINARY_DIR}/packaging/xplappserver.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/xplappserver.service DESTINATION lib/systemd/system COMPONENT server)
install(FILES docs/postgresql.md docs/scale-out.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/xpl04810-server COMPONENT server)
install(FILES packaging/haproxy/xplappserver.cfg DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/xpl04810-server/examples
  RENAME haproxy.cfg COMPONENT server)

# The empty template, made by the template tool from the field list at build time.
add_custom_command(OUTPUT ${XPL_BUILD_DATADIR}/template/U400.dbf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${XPL_BUILD_DATADIR}/template
  COMMAND maketemplate ${PROJECT_SOURCE_DIR}/db/u400_fields.csv ${XPL_BUILD_DATADIR}/template/U400.dbf
  DEPENDS maketemplate ${PROJECT_SOURCE_DIR}/db/u400_fields.csv
  COMMENT "Template U400.dbf")
add_custom_target(xpl_template ALL DEPENDS ${XPL_BUILD_DATADIR}/template/U400.dbf)

# Manual pages: each program's own --help and --version, with the sections of docs/man/<name>.h2m.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  foreach(entry "xplhost:client" "xplexport:client" "maketemplate:client" "xplappserver:server" "xplmakedb:server")
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 program)
    list(GET parts 1 component)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      # UTF-8 for the accented letters (help2man runs the program in its own --locale); the
      # program found through PATH, so its usage line names it as installed, not by its build path.
      COMMAND ${CMAKE_COMMAND} -E env "PATH=$<TARGET_FILE_DIR:${program}>:$ENV{PATH}" LC_ALL=C.UTF-8
              ${HELP2MAN} --locale=C.UTF-8 --no-info --no-discard-stderr --section=1
              --include=${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m --output=${page} ${program}
      COMMAND gzip -9nf ${page}
      DEPENDS ${program} ${PROJECT_SOURCE_DIR}/docs/man/${program}.h2m
      COMMENT "Manual page ${program}.1")
    list(APPEND XPL_MAN_PAGES ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()
  add_custom_target(xpl_man ALL DEPENDS ${XPL_MAN_PAGES})
else()
  message(WARNING "help2man not found: manual pages are not built (tools/setup.sh installs it)")
endif()

# The maintainer's address has no built-in value: whoever builds the packages names it when
# configuring (-DXPL_PACKAGE_CONTACT="Name <address>"); cpack refuses to build without it.
set(XPL_PACKAGE_CONTACT "" CACHE STRING "Maintainer of the Debian packages: Name <address>")

# Each package's copyright and changelog, as Debian expects them.
# The changelog names the maintainer given when configuring.
configure_file(packaging/debian/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_target(xpl_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
foreach(component client server)
  install(FILES packaging/debian/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/xpl04810-${component} COMPONENT ${component})
endforeach()

# Debian packages (cpack -G DEB in the build folder).
set(CPACK_PACKAGE_NAME xpl04810)
set(CPACK_PACKAGE_VENDOR "XPL")
set(CPACK_PACKAGE_CONTACT "${XPL_PACKAGE_CONTACT}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/XplCPackCheck.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Exportação da lista de preços para as filiais (U400.dbf)")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME xpl04810-client)
# Both database drivers: the company database may be SQLite or PostgreSQL on either side.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS
  "libqt6sql6-sqlite, libqt6sql6-psql, fonts-liberation, qt6-translations-l10n")
set(CPACK_DEBIAN_CLIENT_DESCRIPTION
  "Exportação da lista de preços: cliente\n Cliente MDI com a tela de exportação da lista de preços, o comando\n xplexport para exportações agendadas e a ferramenta maketemplate.")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME xpl04810-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, adduser, qt6-translations-l10n")
set(CPACK_DEBIAN_SERVER_DESCRIPTION
  "Exportação da lista de preços: servidor de aplicação\n O servidor de aplicação xplappserver (serviço systemd) e a ferramenta\n xplmakedb que cria o banco da empresa em SQLite ou PostgreSQL.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/server/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/server/prerm
  ${PROJECT_SOURCE_DIR}/packaging/debian/server/postrm
  ${PROJECT_SOURCE_DIR}/packaging/debian/server/conffiles)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
