# Cross build for 32-bit Windows with the i686 mingw-w64 compilers:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#   cmake --build build-win
# gives build-win/Varnex.dll (and build-win/cli/varnex.exe with the tools on).
# The unit and end-to-end tests are not cross-built (GoogleTest is a Linux
# package here); the Windows tests run under Wine from the Linux build.
#
# The library uses std::mutex, which the compilers of the "win32" thread model
# (GCC before 13) lack; the "posix" variants have it through winpthreads, which
# the static link puts inside Varnex.dll. The posix variants are taken when
# they are installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(VARNEX_MINGW_PREFIX i686-w64-mingw32 CACHE STRING "Target triplet of the mingw-w64 compilers")

find_program(VARNEX_MINGW_CC NAMES ${VARNEX_MINGW_PREFIX}-gcc-posix ${VARNEX_MINGW_PREFIX}-gcc REQUIRED)
find_program(VARNEX_MINGW_CXX NAMES ${VARNEX_MINGW_PREFIX}-g++-posix ${VARNEX_MINGW_PREFIX}-g++ REQUIRED)
find_program(VARNEX_MINGW_RC NAMES ${VARNEX_MINGW_PREFIX}-windres)

set(CMAKE_C_COMPILER ${VARNEX_MINGW_CC})
set(CMAKE_CXX_COMPILER ${VARNEX_MINGW_CXX})
if(VARNEX_MINGW_RC)
  set(CMAKE_RC_COMPILER ${VARNEX_MINGW_RC})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${VARNEX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(VARNEX_TESTS OFF CACHE BOOL "Build the tests")

# Binaries built here run under Wine when a test needs to run one.
find_program(VARNEX_WINE NAMES wine)
if(VARNEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNEX_WINE})
endif()
