# SPDX-License-Identifier: GPL-3.0-or-later
# One CTest test per GoogleTest suite: the suite's cases run in one process
# (`--gtest_filter=Suite.*`), which saves a process start per case. The suites
# are read from the built program after each build, as gtest_discover_tests
# does for single cases. Each run leaves a JUnit report in
# <build>/test-reports/<target>/, so the cases that ran can be listed by name
# (tools/test-names); a failing case is named in the test's output.
#
#   salvora_suite_tests(TARGET
#       [FILTER gtest-filter]          only the suites with cases this filter keeps
#       [PROPERTIES prop value ...])   set on every test made
#
# A suite whose every case was skipped is reported skipped.

set(_salvora_suite_script ${CMAKE_CURRENT_LIST_DIR}/SuiteTestsAdd.cmake)

function(salvora_suite_tests target)
  cmake_parse_arguments(arg "" "FILTER" "PROPERTIES" ${ARGN})
  get_property(counter TARGET ${target} PROPERTY SALVORA_SUITE_LISTS)
  if(NOT counter)
    set(counter 0)
  endif()
  math(EXPR counter "${counter} + 1")
  set_property(TARGET ${target} PROPERTY SALVORA_SUITE_LISTS ${counter})

  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_${counter}.cmake")
  set(reports "${CMAKE_BINARY_DIR}/test-reports/${target}")
  # The properties, quoted as they will stand in the test file, wait in a file of their own.
  set(properties "")
  foreach(item IN LISTS arg_PROPERTIES)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  file(WRITE "${ctest_file}.properties" "${properties}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_FILTER=${arg_FILTER}"
            -D "PROPERTIES_FILE=${ctest_file}.properties"
            -D "REPORT_DIR=${reports}"
            -D "WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "CTEST_FILE=${ctest_file}"
            -P "${_salvora_suite_script}"
    BYPRODUCTS "${ctest_file}"
    VERBATIM)
  # Before the first build the file does not exist yet: CTest then finds no test of it.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${ctest_file}")
endfunction()
