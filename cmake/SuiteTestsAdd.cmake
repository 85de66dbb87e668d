# SPDX-License-Identifier: GPL-3.0-or-later
# Run after a test program is built (see SuiteTests.cmake): lists its suites and
# writes one add_test() per suite into CTEST_FILE.
cmake_minimum_required(VERSION 3.25)

# Sets <prefix>_suites to the suites in order and <prefix>_<n> to the cases of
# the n-th, as the program lists them with `args`.
function(list_cases prefix)
  execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests ${ARGN}
    WORKING_DIRECTORY "${WORKING_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE output
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}")
  endif()
  # Suite lines begin in the first column ("Suite." or "Prefix/Suite/0.  # TypeParam = ..."),
  # case lines with two spaces ("  Case/1  # GetParam() = ..."). Names hold no ';' or brackets.
  string(REPLACE ";" "" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(suites)
  set(n -1)
  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "gtest_main\\.cc")
      continue()
    endif()
    if(line MATCHES "^  ")
      string(STRIP "${line}" name)
      string(REGEX REPLACE " +#.*" "" name "${name}")
      list(APPEND cases_${n} "${name}")
    else()
      string(REGEX REPLACE "\\.( *#.*)?$" "" suite "${line}")
      math(EXPR n "${n} + 1")
      list(APPEND suites "${suite}")
      set(cases_${n})
    endif()
  endforeach()
  set(${prefix}_suites "${suites}" PARENT_SCOPE)
  if(n GREATER_EQUAL 0)
    foreach(i RANGE ${n})
      set(${prefix}_${i} "${cases_${i}}" PARENT_SCOPE)
    endforeach()
  endif()
endfunction()

list_cases(all)
if(TEST_FILTER)
  list_cases(kept "--gtest_filter=${TEST_FILTER}")
else()
  set(kept_suites "${all_suites}")
  list(LENGTH all_suites total)
  if(total GREATER 0)
    math(EXPR last "${total} - 1")
    foreach(i RANGE ${last})
      set(kept_${i} "${all_${i}}")
    endforeach()
  endif()
endif()

file(READ "${PROPERTIES_FILE}" quoted_properties)

set(script "")
set(count 0)
set(i 0)
foreach(suite IN LISTS kept_suites)
  list(FIND all_suites "${suite}" whole)
  list(LENGTH kept_${i} kept_count)
  list(LENGTH all_${whole} all_count)
  if(kept_count EQUAL all_count)
    set(case_filter "${suite}.*")
  else()
    # Only some of the suite's cases pass the target's filter: name them.
    list(TRANSFORM kept_${i} PREPEND "${suite}." OUTPUT_VARIABLE named)
    string(JOIN ":" case_filter ${named})
  endif()
  string(MAKE_C_IDENTIFIER "${suite}" report)
  string(APPEND script
    "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${case_filter}]==]"
    " [==[--gtest_output=xml:${REPORT_DIR}/${report}.xml]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
    "${quoted_properties})\n")
  math(EXPR count "${count} + 1")
  math(EXPR i "${i} + 1")
endforeach()
file(MAKE_DIRECTORY "${REPORT_DIR}")
file(WRITE "${CTEST_FILE}" "# ${count} suites of ${TEST_EXECUTABLE}\n${script}")
