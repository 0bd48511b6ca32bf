# Fails when the varnex command loads the shared library: it holds the library
# itself, so that its verbs and its collector share one instance table and
# one port registry.
execute_process(COMMAND objdump -p ${EXE} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${out}")
foreach(line IN LISTS needed)
  if(line MATCHES "libvarnex")
    message(FATAL_ERROR "${EXE} loads the shared library as well: ${line}")
  endif()
endforeach()
message(STATUS "${needed}")
