# Installs the build into a fresh prefix, builds a small C host against it
# both ways (find_package(Varnex) and pkg-config) and runs it, then runs the
# installed command, which must find the installed library and tables itself.
# Run with: -DBUILD_DIR= -DWORK_DIR= -DHOST_SOURCE= -DGENERATOR= -DC_COMPILER=
# [-DHOST_FLAGS="..." the compiler flags the library was built with, sanitizers included]
cmake_minimum_required(VERSION 3.16)

separate_arguments(host_flags UNIX_COMMAND "${HOST_FLAGS}")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

file(GLOB_RECURSE library ${prefix}/*/libvarnex.so)
file(GLOB_RECURSE package ${prefix}/*/VarnexConfig.cmake)
file(GLOB_RECURSE pcfile ${prefix}/*/varnex.pc)
foreach(item library package pcfile)
  if(NOT ${item})
    message(FATAL_ERROR "nothing installed for ${item}")
  endif()
endforeach()
foreach(path include/varnex/varnex.h bin/varnex share/varnex/config/batteryadu.ini)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "${path} not installed")
  endif()
endforeach()

# One way: the CMake package.
run("configure the host" ${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${WORK_DIR}/by-cmake -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${HOST_FLAGS}")
run("build the host" ${CMAKE_COMMAND} --build ${WORK_DIR}/by-cmake)
# Installed, the host keeps the run path the package gave it.
run("install the host built with find_package" ${CMAKE_COMMAND} --install ${WORK_DIR}/by-cmake --prefix ${WORK_DIR}/host-prefix)
run("run the host built with find_package" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK_DIR}/host-prefix/bin/host ${prefix}/share/varnex)

# The other: pkg-config.
get_filename_component(pcdir ${pcfile} DIRECTORY)
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcdir} pkg-config --cflags --libs varnex)
string(STRIP "${LAST_OUTPUT}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
get_filename_component(libdir ${library} DIRECTORY)
# No run path of its own: pkg-config's flags carry it for this prefix.
if(NOT flags MATCHES "-Wl,-rpath,")
  message(FATAL_ERROR "pkg-config --libs gives no run path for the prefix ${prefix}: ${flags}")
endif()
run("compile the host with pkg-config's flags" ${C_COMPILER} ${HOST_SOURCE}/host.c -o ${WORK_DIR}/host-pc
    ${flags} ${host_flags})
run("run the host built with pkg-config" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK_DIR}/host-pc ${prefix}/share/varnex)

# The installed command: its own library, the installed tables by default.
run("varnex list" ${CMAKE_COMMAND} -E env --unset=VARNEX_HOST_DIR ${prefix}/bin/varnex list)
if(NOT LAST_OUTPUT MATCHES "tables from ${prefix}/share/varnex/config")
  message(FATAL_ERROR "the installed varnex does not default to the installed tables:\n${LAST_OUTPUT}")
endif()
run("varnex demo" ${CMAKE_COMMAND} -E env --unset=VARNEX_HOST_DIR ${prefix}/bin/varnex demo)
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "installed, built against and ran: ok")
