# The varnex command's parts, tested on their own, and the install test: a
# fresh prefix, a C host built against it both ways.
if(NOT TARGET varnex_cli OR WIN32)
  return()
endif()

add_executable(cli_tests ${CMAKE_CURRENT_LIST_DIR}/cli_parts_test.cpp ${CMAKE_CURRENT_LIST_DIR}/vocabulary_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/TempDir.cpp)
target_include_directories(cli_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(cli_tests PRIVATE varnex_cli_parts GTest::gtest GTest::gtest_main)
target_compile_definitions(cli_tests PRIVATE VARNEX_CONFIG_DIR="${PROJECT_SOURCE_DIR}/config"
  VARNEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
gtest_discover_tests(cli_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS cli)

# The command holds one copy of the library: the static one its collector reads through.
add_test(NAME cli_holds_one_library
  COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:varnex_cli> -P ${CMAKE_CURRENT_LIST_DIR}/check_one_library.cmake)
set_tests_properties(cli_holds_one_library PROPERTIES LABELS cli)

# The host is built with the flags the library was built with (sanitizers included).
set(VARNEX_HOST_FLAGS "${CMAKE_C_FLAGS}")
if(VARNEX_SANITIZE)
  string(APPEND VARNEX_HOST_FLAGS " -fsanitize=address,undefined")
endif()
add_test(NAME install_and_build_a_host
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
          -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install-test
          -DHOST_SOURCE=${CMAKE_CURRENT_LIST_DIR}/../install/host -DGENERATOR=${CMAKE_GENERATOR}
          -DC_COMPILER=${CMAKE_C_COMPILER} "-DHOST_FLAGS=${VARNEX_HOST_FLAGS}" -P ${CMAKE_CURRENT_LIST_DIR}/../install/install_test.cmake)
set_tests_properties(install_and_build_a_host PROPERTIES LABELS install TIMEOUT 300)
