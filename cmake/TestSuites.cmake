# Registers a GoogleTest program with CTest as one test per suite: each
# suite's cases run in one process, so the sanitizers' and Qt's start-up is
# paid once per suite rather than once per case. The suites are read from
# the program itself when CTest starts (and again only after a rebuild).
set(MARALEN_SUITE_DISCOVERY_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuitesDiscover.cmake)

function(maralen_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL;TIMEOUT" "ENVIRONMENT")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(_maralen_program [==[$<TARGET_FILE:${target}>]==])
set(_maralen_list [==[${list_file}]==])
if(NOT EXISTS \"\${_maralen_list}\" OR \"\${_maralen_program}\" IS_NEWER_THAN \"\${_maralen_list}\")
  set(_maralen_label [==[${arg_LABEL}]==])
  set(_maralen_timeout [==[${arg_TIMEOUT}]==])
  set(_maralen_environment [==[${arg_ENVIRONMENT}]==])
  set(_maralen_working_directory [==[${CMAKE_CURRENT_BINARY_DIR}]==])
  include([==[${MARALEN_SUITE_DISCOVERY_SCRIPT}]==])
endif()
include(\"\${_maralen_list}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
