# Installed layout (GNU directories under the prefix) and the Debian package.
#   bin/                          the programs
#   share/corvid/CORVID.HLP       the session window's help (corvid looks in ../share/corvid)
#   share/man/man1/*.1.gz         one manual page per program
#   share/doc/corvid/             the package's copyright and changelog.gz (packaging/)
#   lib/systemd/user/             corvid-call@.service and .timer (the profile is the instance)
include(GNUInstallDirs)

set(CORVID_MANUAL_PAGES corvid corvid-call corvid-sim corvid-bplus corvid-folder corvid-tlinfo)
set(CORVID_MANUAL_FILES "")
foreach(page IN LISTS CORVID_MANUAL_PAGES)
  set(source ${CMAKE_SOURCE_DIR}/man/${page}.1)
  set(configured ${CMAKE_BINARY_DIR}/man/${page}.1)
  configure_file(${source} ${configured} @ONLY)
  # Debian keeps manual pages compressed, without a time stamp in the gzip header.
  add_custom_command(OUTPUT ${configured}.gz
    COMMAND gzip -9nc ${configured} > ${configured}.gz
    DEPENDS ${source}
    VERBATIM)
  list(APPEND CORVID_MANUAL_FILES ${configured}.gz)
endforeach()
add_custom_target(corvid_manual_pages ALL DEPENDS ${CORVID_MANUAL_FILES})

# Debian wants every package's copyright beside its changelog, compressed as the manual pages are.
set(CORVID_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${CORVID_CHANGELOG}
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${CORVID_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(corvid_changelog ALL DEPENDS ${CORVID_CHANGELOG})

install(TARGETS ${CORVID_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES app/CORVID.HLP DESTINATION ${CMAKE_INSTALL_DATADIR}/corvid)
install(FILES ${CORVID_MANUAL_FILES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${CORVID_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/systemd/corvid-call@.service packaging/systemd/corvid-call@.timer
        DESTINATION lib/systemd/user)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvid)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "CORVID maintainers <corvid@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mail gateway for dial-up mail services")
set(CPACK_PACKAGE_DESCRIPTION "CORVID takes over a serial line to a mail service, logs in, \
sends the messages waiting in an outgoing folder and collects the waiting mail into an incoming \
folder. The package holds corvid, its service simulators, a B protocol transfer command and \
tools for session parameters and message folders.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The installation test installs the manual pages and the changelog too.
if(TARGET test_e2e_install)
  add_dependencies(test_e2e_install corvid_manual_pages corvid_changelog)
endif()
