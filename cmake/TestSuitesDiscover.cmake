# Run by CTest: lists the suites of one GoogleTest program and writes the
# add_test() lines for them. Inputs are the _maralen_* variables set by the
# include file that TestSuites.cmake generates.
execute_process(
  COMMAND env ${_maralen_environment} ${_maralen_program} --gtest_list_tests
  WORKING_DIRECTORY ${_maralen_working_directory}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${_maralen_program} --gtest_list_tests failed (${status}):\n${listing}\n${errors}")
endif()

# A suite line starts in the first column and ends its name with a dot
# ("Suite." or "Prefix/Suite.  # TypeParam = ..."); cases are indented.
string(REGEX MATCHALL "(^|\n)[^ \n#][^\n]*" suite_lines "${listing}")
set(script "")
set(count 0)
foreach(line IN LISTS suite_lines)
  string(STRIP "${line}" line)
  if(NOT line MATCHES "^([^ ]+)\\.( .*)?$")
    continue()
  endif()
  set(suite "${CMAKE_MATCH_1}")
  string(APPEND script
    "add_test([==[${suite}]==] [==[${_maralen_program}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES LABELS [==[${_maralen_label}]==] TIMEOUT ${_maralen_timeout}"
    " WORKING_DIRECTORY [==[${_maralen_working_directory}]==] ENVIRONMENT [==[${_maralen_environment}]==])\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${_maralen_program} lists no test suite:\n${listing}")
endif()
# Written beside and renamed, so an interrupted run never leaves half a list.
file(WRITE "${_maralen_list}.tmp" "${script}")
file(RENAME "${_maralen_list}.tmp" "${_maralen_list}")
