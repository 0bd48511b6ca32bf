# Installing: libvarnex.so (Varnex.dll on Windows) with varnex.h, the varnex
# command, the shipped command tables, a CMake package (find_package(Varnex)
# gives Varnex::varnex) and a pkg-config file (varnex.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VARNEX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Varnex)

# The header's folder, from the source tree while building and from the
# installed include folder afterwards.
set_property(TARGET varnex_shared PROPERTY INTERFACE_INCLUDE_DIRECTORIES
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
set_target_properties(varnex_shared PROPERTIES EXPORT_NAME varnex)

install(TARGETS varnex_shared EXPORT VarnexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/varnex/varnex.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/varnex)

if(TARGET varnex_cli)
  # The command holds the library itself (varnex_calls): it needs no run path.
  install(TARGETS varnex_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The shipped tables, as the command's default host folder holds them:
# <datadir>/varnex/config/<name>. The folder is read when installing, so a
# table added later needs no change here.
install(DIRECTORY config/ DESTINATION ${CMAKE_INSTALL_DATADIR}/varnex/config PATTERN "*.yaml" EXCLUDE)

# A host built against an install outside the system's library folders finds
# libvarnex.so at run time by the run path both ways give it.
set(VARNEX_PC_RPATH "")
set(VARNEX_PACKAGE_RPATH OFF)
if(NOT WIN32)
  list(FIND CMAKE_C_IMPLICIT_LINK_DIRECTORIES ${CMAKE_INSTALL_FULL_LIBDIR} system_libdir)
  if(system_libdir EQUAL -1)
    set(VARNEX_PC_RPATH " -Wl,-rpath,\${libdir}")
    set(VARNEX_PACKAGE_RPATH ON)
  endif()
endif()

install(EXPORT VarnexTargets NAMESPACE Varnex:: DESTINATION ${VARNEX_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/install/VarnexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VarnexConfig.cmake INSTALL_DESTINATION ${VARNEX_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VarnexConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VarnexConfig.cmake ${PROJECT_BINARY_DIR}/VarnexConfigVersion.cmake
  DESTINATION ${VARNEX_CMAKE_DIR})

# pkg-config: the prefix is found from the file's own place, so an install
# moved to another prefix (cmake --install --prefix) stays right.
file(RELATIVE_PATH VARNEX_PREFIX_FROM_PC ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VARNEX_PREFIX_FROM_PC "${VARNEX_PREFIX_FROM_PC}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/install/varnex.pc.in ${PROJECT_BINARY_DIR}/varnex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/varnex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
