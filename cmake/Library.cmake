# The shipped library: libvarnex.so on Linux, Varnex.dll on 32-bit Windows.
# Only the four calls of include/varnex/varnex.h are exported.
if(WIN32)
  # __stdcall exports under their plain names (varnex.def, --kill-at); the C
  # and C++ runtimes and winpthreads linked in, so that the DLL needs nothing
  # beyond the system's own DLLs.
  add_library(varnex_shared SHARED src/host/Exports.cpp src/host/DllEntry.cpp src/host/varnex.def)
  set_target_properties(varnex_shared PROPERTIES OUTPUT_NAME Varnex PREFIX "" IMPORT_PREFIX "")
  target_link_libraries(varnex_shared PRIVATE varnex_core)
  target_compile_options(varnex_shared PRIVATE -fno-exceptions)
  target_link_options(varnex_shared PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--kill-at)
  # The linker's import library would carry the plain names, which callers
  # compiled against varnex.h (they ask for DLL_VarnexInit@36) do not find;
  # dlltool makes one that maps the decorated names onto the plain exports.
  add_custom_command(TARGET varnex_shared POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} -k -d ${CMAKE_CURRENT_SOURCE_DIR}/src/host/varnex.def
            -l $<TARGET_LINKER_FILE:varnex_shared>
    VERBATIM)
else()
  add_library(varnex_shared SHARED src/host/Exports.cpp)
  # libvarnex.so.0 (the four calls' interface), and libvarnex.so to link with.
  set_target_properties(varnex_shared PROPERTIES OUTPUT_NAME varnex VERSION ${PROJECT_VERSION} SOVERSION 0)
  target_link_libraries(varnex_shared PRIVATE varnex_core)
  target_compile_options(varnex_shared PRIVATE -fno-exceptions -fvisibility=hidden)
  target_link_options(varnex_shared PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/src/host/exports.map -Wl,--no-undefined)
  set_target_properties(varnex_shared PROPERTIES LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/host/exports.map)
endif()
target_include_directories(varnex_shared PUBLIC include)

# The four calls over the static core, for the varnex command: its verbs
# (through the four calls) and its collector (through the device manager)
# then share one instance table and one port registry, and the command needs
# no libvarnex.so.
add_library(varnex_calls STATIC src/host/Exports.cpp)
target_link_libraries(varnex_calls PUBLIC varnex_core)
target_compile_options(varnex_calls PRIVATE -fno-exceptions)
