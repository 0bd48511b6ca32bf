# The UPS network protocol listener: its parts, over units of its own (the
# protocol's real clients against `varnex serve` are in tests/service).
set(UPSD_TESTS ${PROJECT_SOURCE_DIR}/tests/upsd)
add_executable(upsd_tests
  ${UPSD_TESTS}/session_test.cpp ${UPSD_TESTS}/mapping_test.cpp ${UPSD_TESTS}/listener_test.cpp
  ${UPSD_TESTS}/programs_test.cpp
  ${UPSD_TESTS}/Programs.cpp ${PROJECT_SOURCE_DIR}/tests/support/LineClient.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/TempDir.cpp)
target_include_directories(upsd_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(upsd_tests PRIVATE varnex_upsd varnex_catalog varnex_sim varnex_core GTest::gtest GTest::gtest_main)
target_compile_definitions(upsd_tests PRIVATE VARNEX_CONFIG_DIR="${PROJECT_SOURCE_DIR}/config")
gtest_discover_tests(upsd_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS upsd)
