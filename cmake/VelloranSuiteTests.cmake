# CTest's test discovery for GoogleTest programs, one CTest test per suite.
#
# CMake's gtest_discover_tests registers every test of a program as a CTest
# test of its own, so CTest starts the program once per test: in the
# sanitizer tree a start and the leak check at its exit cost a test program
# about 0.3 CPU-seconds, a third of the whole suite's time over 3,300 tests.
# Where VELLORAN_TESTS_PER_SUITE is on, the program's discovery script is
# this one (through the small script velloran_suite_discovery_script writes
# into the build tree): it defines the same gtest_discover_tests_impl with
# the same arguments, and registers one CTest test per suite, named
# "<Suite>.*", that runs the suite's tests (those the filter lets through,
# named one by one) in one start of the program. Every test still runs once,
# its failure fails its suite's test, and the output names it. A test that
# GoogleTest skips passes with its suite (a skip is not a failure, and
# CTest's skip expression would hide the failures of the suite's other
# tests). A suite's tests do not depend on one another's state or order: a
# suite that fails in one start and passes test by test has a fault to mend.
#
# A discovery whose filter takes a suite in part (another discovery of the
# same program, with other labels, registers the rest) keeps a test per test
# for it, so that no two CTest tests share a name.

cmake_minimum_required(VERSION 3.25)

function(gtest_discover_tests_impl)
  cmake_parse_arguments(
    ""
    ""
    "NO_PRETTY_TYPES;NO_PRETTY_VALUES;TEST_EXECUTABLE;TEST_WORKING_DIR;TEST_PREFIX;TEST_SUFFIX;TEST_LIST;CTEST_FILE;TEST_DISCOVERY_TIMEOUT;TEST_XML_OUTPUT_DIR;TEST_FILTER"
    "TEST_EXTRA_ARGS;TEST_PROPERTIES;TEST_EXECUTOR"
    ${ARGN})

  velloran_list_suites(filtered "${_TEST_FILTER}")
  if(_TEST_FILTER)
    velloran_list_suites(whole "")
  endif()

  set(script "")
  set(registered "")
  foreach(suite IN LISTS filtered_suites)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    if(NOT filtered_${key})
      continue()
    endif()
    set(units "${suite}.*")
    # A suite the filter takes in part keeps a test per test.
    if(_TEST_FILTER AND NOT filtered_${key} STREQUAL whole_${key})
      set(units ${filtered_${key}})
    endif()
    foreach(unit IN LISTS units)
      if(unit STREQUAL "${suite}.*")
        list(JOIN filtered_${key} ":" filter)
      else()
        set(filter "${unit}")
      endif()
      velloran_add_unit("${unit}" "${filter}")
    endforeach()
  endforeach()
  # The list of the tests registered, for set-up that follows (labels).
  string(APPEND script "set(${_TEST_LIST}")
  foreach(name IN LISTS registered)
    string(APPEND script " [==[${name}]==]")
  endforeach()
  string(APPEND script ")\n")
  file(WRITE "${_CTEST_FILE}" "${script}")
endfunction()

# velloran_add_unit(<unit> <gtest filter>): one CTest test for the tests the
# filter names, added to the discovery's script and list.
macro(velloran_add_unit unit filter)
    set(name "${_TEST_PREFIX}${unit}${_TEST_SUFFIX}")
    set(command "")
    foreach(part IN LISTS _TEST_EXECUTOR ITEMS "${_TEST_EXECUTABLE}" "--gtest_filter=${filter}"
                 LISTS _TEST_EXTRA_ARGS)
      string(APPEND command " [==[${part}]==]")
    endforeach()
    string(APPEND script "add_test([==[${name}]==]${command})\n")
    set(properties "")
    foreach(part IN LISTS _TEST_PROPERTIES)
      string(APPEND properties " [==[${part}]==]")
    endforeach()
    string(APPEND script
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${_TEST_WORKING_DIR}]==]"
      "${properties})\n")
    list(APPEND registered "${name}")
endmacro()

# velloran_list_suites(<prefix> <gtest filter>): runs the program with
# --gtest_list_tests and sets <prefix>_suites to its suites in order and
# <prefix>_<suite as a C identifier> to each suite's tests ("Suite.Name").
# The program prints each suite ("Suite." or "Prefix/Suite.", with
# "  # TypeParam = ..." after a typed one) and under it its tests, indented
# ("  Name" or "  Name/0  # GetParam() = ...").
macro(velloran_list_suites prefix filter)
  set(filter_arg "")
  if(NOT "${filter}" STREQUAL "")
    set(filter_arg "--gtest_filter=${filter}")
  endif()
  execute_process(
    COMMAND ${_TEST_EXECUTOR} "${_TEST_EXECUTABLE}" --gtest_list_tests ${filter_arg}
    WORKING_DIRECTORY "${_TEST_WORKING_DIR}"
    TIMEOUT ${_TEST_DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE output
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE "\n" "\n    " output "${output}")
    message(FATAL_ERROR
      "Error running test executable.\n  Path: '${_TEST_EXECUTABLE}'\n"
      "  Result: ${result}\n  Output:\n    ${output}\n")
  endif()
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(${prefix}_suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "^Running main\\(\\)")
      continue()
    endif()
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line MATCHES "^  ")
      string(STRIP "${line}" test)
      if(NOT suite STREQUAL "" AND NOT test STREQUAL "")
        string(MAKE_C_IDENTIFIER "${suite}" key)
        list(APPEND ${prefix}_${key} "${suite}.${test}")
      endif()
    else()
      string(REGEX REPLACE "\\.$" "" suite "${line}")
      string(STRIP "${suite}" suite)
      if(NOT suite STREQUAL "")
        list(APPEND ${prefix}_suites "${suite}")
      endif()
    endif()
  endforeach()
endmacro()
