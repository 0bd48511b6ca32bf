# The Windows tests, run under Wine: included by tests/CMakeLists.txt when
# VARNEX_WINE_TESTS is ON.
#
# Two cross builds with cmake/mingw-i686.cmake go into the build tree: the
# whole project (Varnex.dll, and varnex.exe with the tools on) under win32/,
# and the test host with the stand-in Log4C.dll under win32-host/. The
# simulators run on this side: wine_sim_host serves them on pseudo-terminals
# linked into the Wine prefix, or behind ser2net for the network lines.
include(ExternalProject)

set(VARNEX_WINE_DIR ${CMAKE_BINARY_DIR}/win32)
set(VARNEX_WINE_HOST_DIR ${CMAKE_BINARY_DIR}/win32-host)
set(VARNEX_WINE_TOOLCHAIN ${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake)
option(VARNEX_WINE_TOOLS "Cross-build varnex.exe with Varnex.dll" ON)

ExternalProject_Add(varnex_win32
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${VARNEX_WINE_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${VARNEX_WINE_TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
             -DVARNEX_TESTS=OFF -DVARNEX_TOOLS=${VARNEX_WINE_TOOLS}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)

ExternalProject_Add(varnex_win32_host
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/windows
  BINARY_DIR ${VARNEX_WINE_HOST_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${VARNEX_WINE_TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

# It also puts ser2net in front of the network lines' simulators.
add_executable(wine_sim_host ${PROJECT_SOURCE_DIR}/tests/windows/wine_sim_host.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/Ser2net.cpp ${PROJECT_SOURCE_DIR}/tests/support/TempDir.cpp)
target_include_directories(wine_sim_host PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(wine_sim_host PRIVATE varnex_sim)

# The test host (and varnex.exe) find Varnex.dll beside themselves.
set(VARNEX_WINE_BINARIES ${VARNEX_WINE_DIR}/Varnex.dll ${VARNEX_WINE_HOST_DIR}/testhost.exe)
if(VARNEX_WINE_TOOLS)
  list(APPEND VARNEX_WINE_BINARIES ${VARNEX_WINE_DIR}/cli/varnex.exe)
endif()
add_custom_target(varnex_wine_bin ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/wine-bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/wine-bin
  COMMAND ${CMAKE_COMMAND} -E copy ${VARNEX_WINE_BINARIES} ${CMAKE_BINARY_DIR}/wine-bin/
  DEPENDS varnex_win32 varnex_win32_host
  COMMENT "Gathering the Windows binaries")

find_program(VARNEX_MINGW_OBJDUMP NAMES i686-w64-mingw32-objdump objdump)
add_test(NAME wine_dll_exports
  COMMAND ${CMAKE_COMMAND} -DDLL=${VARNEX_WINE_DIR}/Varnex.dll -DOBJDUMP=${VARNEX_MINGW_OBJDUMP}
          -P ${PROJECT_SOURCE_DIR}/tests/windows/check_dll.cmake)
set_tests_properties(wine_dll_exports PROPERTIES LABELS wine)

add_test(NAME wine_scenario
  COMMAND sh ${PROJECT_SOURCE_DIR}/tests/windows/run_wine_scenario.sh
          ${CMAKE_BINARY_DIR}/wine-work ${PROJECT_SOURCE_DIR} $<TARGET_FILE:wine_sim_host>
          ${CMAKE_BINARY_DIR}/wine-bin ${VARNEX_WINE_HOST_DIR}/log4c)
set_tests_properties(wine_scenario PROPERTIES LABELS wine TIMEOUT 280 RUN_SERIAL ON)
