# The Debian package: `cpack -G DEB` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr (scripts/package.sh does both) gives
# varnex_<version>_<arch>.deb with the library, its header and CMake and
# pkg-config files, the command, the command tables under /usr/share/varnex,
# the systemd unit and /etc/varnex/serve.yaml as a conffile.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(VARNEX_PACKAGE_MAINTAINER "Varnex developers <varnex-dev@example.org>" CACHE STRING
  "the package's Maintainer field: who builds it for a site")
set(CPACK_PACKAGE_CONTACT "${VARNEX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "protocol library and collector for UPS, battery and air-conditioner monitoring")
set(CPACK_PACKAGE_DESCRIPTION "Varnex speaks the serial protocols of UPS units, battery monitors and
precision air-conditioners on RS-232/RS-485 lines (and on lines behind
serial device servers): a library with four C calls, the varnex command
that reads, polls, sets and simulates units, and a collector service that
publishes their readings to MQTT, Prometheus and the UPS network protocol.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# dpkg keeps an admin's edits of these, and a purge removes them.
# The library's cache is renewed by dpkg's ldconfig trigger, not by a script.
file(WRITE ${PROJECT_BINARY_DIR}/packaging/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/triggers
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
if(VARNEX_CONFIG_FILE)
  file(WRITE ${PROJECT_BINARY_DIR}/packaging/conffiles "${VARNEX_CONFIG_FILE}\n")
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/conffiles)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# What Debian's policy asks of every package: its copyright, a changelog
# (compressed, reproducibly), and the reasons for the checks it does not meet.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
add_custom_target(varnex_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME varnex)

include(CPack)
