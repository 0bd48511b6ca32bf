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

# One end-to-end program of the collector: `varnex serve` run from the built
# command line against simulators and the real servers and clients, each
# program with the rig and the support code they all share.
set(SERVE_TESTS ${CMAKE_CURRENT_LIST_DIR})
function(varnex_serve_e2e name timeout)
  set(here ${SERVE_TESTS})
  list(TRANSFORM ARGN PREPEND ${here}/)
  add_executable(${name} ${ARGN} ${here}/ServeRig.cpp ${here}/../upsd/Programs.cpp
    ${here}/../support/LineClient.cpp ${here}/../support/TempDir.cpp ${here}/../support/Ser2net.cpp)
  target_include_directories(${name} PRIVATE ${here}/..)
  target_link_libraries(${name} PRIVATE varnex_sim varnex_service GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VARNEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VARNEX_CLI="$<TARGET_FILE:varnex_cli>")
  add_dependencies(${name} varnex_cli)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS serve_e2e TIMEOUT ${timeout})
endfunction()

varnex_serve_e2e(serve_e2e_tests 120 serve_e2e_test.cpp serve_scale_e2e_test.cpp mqtt_descriptor_e2e_test.cpp)

# The metrics against promtool and a real prometheus server: one query per
# reading name across types, and every query of the Grafana dashboard.
varnex_serve_e2e(prometheus_e2e_tests 240 prometheus_e2e_test.cpp)

# The UPS network protocol's own clients (upsc, upslog, upsmon) against `varnex serve`.
varnex_serve_e2e(ups_clients_e2e_tests 180 ups_clients_e2e_test.cpp)

# The collector's own sockets that carry small answers send without delay.
varnex_serve_e2e(nodelay_e2e_tests 120 nodelay_e2e_test.cpp)

# A line that dies under the collector and comes back, on every output.
varnex_serve_e2e(dead_line_e2e_tests 240 dead_line_e2e_test.cpp)

# The SNMP output under snmpd as its AgentX master, with snmptrapd and the snmp tools.
varnex_serve_e2e(snmp_e2e_tests 240 snmp_e2e_test.cpp)

# The status page in a real headless Chromium, driven over WebDriver on loopback.
varnex_serve_e2e(status_page_e2e_tests 240 status_page_e2e_test.cpp Browser.cpp)
