# The collector: its parts in-process, and end to end against simulators on
# pseudo-terminals (and behind ser2net) with the real mosquitto and prometheus
# started by the tests.
if(NOT TARGET varnex_service)
  return()
endif()

add_executable(service_tests ${CMAKE_CURRENT_LIST_DIR}/config_test.cpp ${CMAKE_CURRENT_LIST_DIR}/outputs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/discovery_test.cpp ${CMAKE_CURRENT_LIST_DIR}/periods_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sets_test.cpp ${CMAKE_CURRENT_LIST_DIR}/snmp_view_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mqtt_output_test.cpp ${CMAKE_CURRENT_LIST_DIR}/collector_outputs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status_json_test.cpp ${CMAKE_CURRENT_LIST_DIR}/reading_numbers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/metrics_render_test.cpp ${CMAKE_CURRENT_LIST_DIR}/upsd_views_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_bytes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/TempDir.cpp)
target_include_directories(service_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
# zlib (which cpp-httplib's package brings) to decode a gzipped scrape.
find_package(ZLIB REQUIRED)
target_link_libraries(service_tests PRIVATE varnex_sim varnex_service GTest::gtest GTest::gtest_main ZLIB::ZLIB)
target_compile_definitions(service_tests PRIVATE VARNEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
gtest_discover_tests(service_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS service)

add_executable(serve_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/serve_e2e_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serve_scale_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/mqtt_descriptor_e2e_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServeRig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/TempDir.cpp ${CMAKE_CURRENT_LIST_DIR}/../support/Ser2net.cpp)
target_include_directories(serve_e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(serve_e2e_tests PRIVATE varnex_sim varnex_service GTest::gtest GTest::gtest_main)
target_compile_definitions(serve_e2e_tests PRIVATE VARNEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VARNEX_CLI="$<TARGET_FILE:varnex_cli>")
add_dependencies(serve_e2e_tests varnex_cli)
gtest_discover_tests(serve_e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS serve_e2e TIMEOUT 120)

# The metrics against promtool and a real prometheus server: one query per
# reading name across types, and every query of the Grafana dashboard.
add_executable(prometheus_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/prometheus_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ServeRig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/TempDir.cpp)
target_include_directories(prometheus_e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(prometheus_e2e_tests PRIVATE varnex_sim varnex_service GTest::gtest GTest::gtest_main)
target_compile_definitions(prometheus_e2e_tests PRIVATE VARNEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VARNEX_CLI="$<TARGET_FILE:varnex_cli>")
add_dependencies(prometheus_e2e_tests varnex_cli)
gtest_discover_tests(prometheus_e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS serve_e2e TIMEOUT 240)

# The UPS network protocol's own clients (upsc, upslog, upsmon) against `varnex serve`.
add_executable(ups_clients_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/ups_clients_e2e_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServeRig.cpp ${CMAKE_CURRENT_LIST_DIR}/../upsd/Programs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/TempDir.cpp)
target_include_directories(ups_clients_e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(ups_clients_e2e_tests PRIVATE varnex_sim varnex_service GTest::gtest GTest::gtest_main)
target_compile_definitions(ups_clients_e2e_tests PRIVATE VARNEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VARNEX_CLI="$<TARGET_FILE:varnex_cli>")
add_dependencies(ups_clients_e2e_tests varnex_cli)
gtest_discover_tests(ups_clients_e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS serve_e2e TIMEOUT 180)

# The collector's own sockets that carry small answers send without delay.
add_executable(nodelay_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/nodelay_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ServeRig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../upsd/Programs.cpp ${CMAKE_CURRENT_LIST_DIR}/../support/TempDir.cpp)
target_include_directories(nodelay_e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(nodelay_e2e_tests PRIVATE varnex_sim varnex_service GTest::gtest GTest::gtest_main)
target_compile_definitions(nodelay_e2e_tests PRIVATE VARNEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VARNEX_CLI="$<TARGET_FILE:varnex_cli>")
add_dependencies(nodelay_e2e_tests varnex_cli)
gtest_discover_tests(nodelay_e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS serve_e2e TIMEOUT 120)

# A line that dies under the collector and comes back, on every output.
add_executable(dead_line_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/dead_line_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ServeRig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../upsd/Programs.cpp ${CMAKE_CURRENT_LIST_DIR}/../support/TempDir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../support/Ser2net.cpp)
target_include_directories(dead_line_e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(dead_line_e2e_tests PRIVATE varnex_service GTest::gtest GTest::gtest_main)
target_compile_definitions(dead_line_e2e_tests PRIVATE VARNEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VARNEX_CLI="$<TARGET_FILE:varnex_cli>")
add_dependencies(dead_line_e2e_tests varnex_cli)
gtest_discover_tests(dead_line_e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS serve_e2e TIMEOUT 240)

# The SNMP output under snmpd as its AgentX master, with snmptrapd and the snmp tools.
add_executable(snmp_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/snmp_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ServeRig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../upsd/Programs.cpp ${CMAKE_CURRENT_LIST_DIR}/../support/TempDir.cpp)
target_include_directories(snmp_e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(snmp_e2e_tests PRIVATE varnex_sim varnex_service GTest::gtest GTest::gtest_main)
target_compile_definitions(snmp_e2e_tests PRIVATE VARNEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VARNEX_CLI="$<TARGET_FILE:varnex_cli>")
add_dependencies(snmp_e2e_tests varnex_cli)
gtest_discover_tests(snmp_e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS serve_e2e TIMEOUT 240)

# The status page in a real headless Chromium, driven over WebDriver on loopback.
add_executable(status_page_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/status_page_e2e_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Browser.cpp ${CMAKE_CURRENT_LIST_DIR}/ServeRig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../upsd/Programs.cpp ${CMAKE_CURRENT_LIST_DIR}/../support/TempDir.cpp)
target_include_directories(status_page_e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(status_page_e2e_tests PRIVATE varnex_sim varnex_service GTest::gtest GTest::gtest_main)
target_compile_definitions(status_page_e2e_tests PRIVATE VARNEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VARNEX_CLI="$<TARGET_FILE:varnex_cli>")
add_dependencies(status_page_e2e_tests varnex_cli)
gtest_discover_tests(status_page_e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS serve_e2e TIMEOUT 240)
