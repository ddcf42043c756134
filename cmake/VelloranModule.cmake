# velloran_module(<target>
#   [DEPS <module targets>...]        modules this one builds on (public)
#   [LIBS <libraries>...]             third-party libraries in the public interface
#   [PRIVATE_LIBS <libraries>...]     third-party libraries used only inside
#   [TEST_LIBS <libraries>...]        extra libraries of the test program
#   [BENCH_LIBS <libraries>...]       extra libraries of the benchmark program
#   [TEST_PROPERTIES <prop> <value>...]  extra CTest properties of every test
#   [TEST_FILTER -<gtest filter>]     tests of the program CTest does not list
#                                     (a module may register them itself)
#   [TSAN_TESTS <suite or Suite.Name>...]    the tests of threaded code: CTest
#                                     label tsan; the ThreadSanitizer tree
#                                     builds and runs these alone, `make
#                                     stress` repeats them in both trees
#   [STRESS_TESTS <suite or Suite.Name>...]  label stress: `make stress`
#                                     repeats them in the sanitizer tree too
#   [GUI_SUITES <suite>...]           the suites that need pixels: one CTest
#                                     test each, named after the suite, on a
#                                     private Xvfb server, label gui
#   [GUI_LSAN_SUPPRESSIONS <file>]    LeakSanitizer's suppressions there
# )
#
# Declares the module in the current directory: a library from src/**/*.cpp
# with its public headers in include/, a GoogleTest program from tests/*.cpp
# registered with CTest, and a Google Benchmark program from bench/*.cpp.
# Each test carries the module's label; `ctest -L tsan`, `-L stress` and
# `-L gui` choose the labelled ones. A suite named in TSAN_TESTS or
# STRESS_TESTS takes its value-parameterised instances ("Prefix/Suite") too.
function(velloran_module target)
  cmake_parse_arguments(PARSE_ARGV 1 M "" "TEST_FILTER;GUI_LSAN_SUPPRESSIONS"
    "DEPS;LIBS;PRIVATE_LIBS;TEST_LIBS;BENCH_LIBS;TEST_PROPERTIES;TSAN_TESTS;STRESS_TESTS;GUI_SUITES")

  # A ThreadSanitizer tree given VELLORAN_TSAN_MODULES builds the tsan tests
  # of those modules only.
  if(VELLORAN_TSAN AND VELLORAN_TSAN_MODULES AND NOT target IN_LIST VELLORAN_TSAN_MODULES)
    set(M_TSAN_TESTS "")
  endif()

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${VELLORAN_WARNINGS})
  if(NOT target IN_LIST VELLORAN_ENGINE_MODULES)
    target_compile_options(${target} PRIVATE ${VELLORAN_UPPER_OPTIONS})
  endif()
  target_link_libraries(${target} PUBLIC ${M_DEPS} ${M_LIBS} PRIVATE ${M_PRIVATE_LIBS})
  if(VELLORAN_LIBRARY_UNITY AND NOT target IN_LIST VELLORAN_ENGINE_MODULES)
    velloran_library_unity_build(${target} ${sources})
  endif()

  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(VELLORAN_TSAN)
    velloran_tsan_test_sources(test_sources ${M_TSAN_TESTS})
  elseif(VELLORAN_TEST_SELECTION)
    velloran_selected_test_sources(test_sources)
  endif()
  if(test_sources)
    add_executable(${target}_tests ${test_sources})
    velloran_unity_build(${target}_tests)
    target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    if(target IN_LIST VELLORAN_ENGINE_MODULES)
      target_compile_options(${target}_tests PRIVATE ${VELLORAN_WARNINGS} ${VELLORAN_UPPER_OPTIONS})
    else()
      target_compile_options(${target}_tests PRIVATE ${VELLORAN_WARNINGS}
                             ${VELLORAN_UPPER_TEST_OPTIONS})
    endif()
    target_compile_options(${target}_tests PRIVATE ${VELLORAN_TEST_SANITIZER_OPTIONS})
    target_compile_definitions(${target}_tests PRIVATE
      VELLORAN_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    target_link_libraries(${target}_tests PRIVATE ${target} ${M_PRIVATE_LIBS} ${M_TEST_LIBS}
                          GTest::gmock GTest::gtest_main)
    velloran_register_tests(${target})
  endif()

  file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  if(bench_sources AND VELLORAN_BENCHMARKS)
    add_executable(${target}_bench ${bench_sources})
    target_include_directories(${target}_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_compile_options(${target}_bench PRIVATE ${VELLORAN_WARNINGS})
    target_compile_definitions(${target}_bench PRIVATE
      VELLORAN_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    target_link_libraries(${target}_bench PRIVATE ${target} ${M_PRIVATE_LIBS} ${M_BENCH_LIBS}
                          benchmark::benchmark_main)
    if(VELLORAN_SANITIZE)
      # Built to keep compiling, never run here (see VelloranOptions.cmake):
      # all of a module's benchmark sources in one unit, as far as their
      # names allow. Alone, each of them spends most of its time reading
      # the headers that the others read too. The sorting does not see
      # namespace aliases: a file's alias whose name another file of the
      # module declares otherwise stops this build until one is renamed.
      target_compile_options(${target}_bench PRIVATE -O0 -g0 -fno-sanitize=all)
      velloran_library_unity_build(${target}_bench BATCH_SIZE 64 ${bench_sources})
    endif()
  endif()
endfunction()

# velloran_register_tests(<target>): registers the module's test program
# with CTest (inside velloran_module, whose arguments it reads): a discovery
# for the unlabelled tests, one for each label's, and the pixel suites on
# Xvfb. The ThreadSanitizer tree registers the tsan tests alone.
macro(velloran_register_tests target)
  if(NOT "${M_TEST_FILTER}" STREQUAL "" AND NOT "${M_TEST_FILTER}" MATCHES "^-")
    message(FATAL_ERROR "${target}: TEST_FILTER names the tests CTest leaves out (-A.*:B.*)")
  endif()
  velloran_gtest_filter(tsan_filter ${M_TSAN_TESTS})
  velloran_gtest_filter(stress_filter ${M_STRESS_TESTS})
  set(left_out "${M_TEST_FILTER}")
  foreach(suite IN LISTS M_GUI_SUITES)
    velloran_append_filter(left_out "${suite}.*")
  endforeach()
  foreach(part IN ITEMS "${tsan_filter}" "${stress_filter}")
    velloran_append_filter(left_out "${part}")
  endforeach()
  if(VELLORAN_TSAN)
    velloran_discover(${target} "${tsan_filter}" tsan)
  else()
    velloran_discover(${target} "${left_out}" "")
    velloran_discover(${target} "${tsan_filter}" tsan)
    velloran_discover(${target} "${stress_filter}" stress)
    if(M_GUI_SUITES AND NOT VELLORAN_TEST_SELECTION)
      include(VelloranXvfb)
    endif()
    if(VELLORAN_TEST_SELECTION)
      set(M_GUI_SUITES "")
    endif()
    foreach(suite IN LISTS M_GUI_SUITES)
      add_test(NAME ${suite}
               COMMAND ${VELLORAN_XVFB_TEST_RUNNER} $<TARGET_FILE:${target}_tests>
                       --gtest_filter=${suite}.*)
      set_tests_properties(${suite} PROPERTIES
        LABELS "gui;${target}"
        ENVIRONMENT "QT_QPA_PLATFORM=xcb;VELLORAN_TEST_OUTPUT=${CMAKE_CURRENT_BINARY_DIR}/test-output;LSAN_OPTIONS=suppressions=${M_GUI_LSAN_SUPPRESSIONS}")
    endforeach()
  endif()
  if(M_TSAN_TESTS)
    add_dependencies(velloran_tsan_tests ${target}_tests)
  endif()
  if(M_TSAN_TESTS OR M_STRESS_TESTS)
    add_dependencies(velloran_stress_tests ${target}_tests)
  endif()
endmacro()

# velloran_discover(<target> <gtest filter> <label>): the test program's
# tests that the filter lets through, found when CTest runs, each with the
# module's label and the given one (none where it is empty). A positive
# filter that is empty lists nothing.
macro(velloran_discover target filter label)
  set(list_name ${target}_tests)
  if(NOT "${label}" STREQUAL "")
    set(list_name ${target}_${label}_tests)
  endif()
  if("${label}" STREQUAL "" OR NOT "${filter}" STREQUAL "")
    set(filter_args "")
    if(NOT "${filter}" STREQUAL "")
      set(filter_args TEST_FILTER "${filter}")
    endif()
    gtest_discover_tests(${target}_tests
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      ${filter_args}
      TEST_LIST ${list_name}
      PROPERTIES LABELS ${target} ${M_TEST_PROPERTIES})
    # A second label cannot travel in the discovery's properties (their
    # list is flattened on the way), so the tests it registered take it
    # after it ran, from the list it leaves.
    if(NOT "${label}" STREQUAL "")
      set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${list_name}_labels.cmake)
      file(WRITE ${label_script}
        "if(${list_name})\n"
        "  set_tests_properties(\${${list_name}} PROPERTIES LABELS [==[${target};${label}]==])\n"
        "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
    endif()
  endif()
endmacro()

# velloran_e2e_tests(<target> <gtest filter>): the tests of the module's
# test program that the filter takes (suites and Suite.Name tests, joined
# by ":"), registered under the label e2e; velloran_module's TEST_FILTER
# leaves them out of the module's own list. A tree that builds a chosen few
# suites (VELLORAN_TEST_SELECTION, CI's optimised tree) must choose each
# of them: one it left out would drop out of that tree without a word.
function(velloran_e2e_tests target filter)
  if(VELLORAN_TEST_SELECTION)
    string(REPLACE ":" ";" patterns "${filter}")
    foreach(pattern IN LISTS patterns)
      string(REGEX REPLACE "[.].*$" "" suite "${pattern}")
      if(NOT suite IN_LIST VELLORAN_TEST_SELECTION)
        message(FATAL_ERROR "${target}: the e2e suite ${suite} is not in VELLORAN_TEST_SELECTION "
                            "(the Makefile's RELEASE_CHECK_SUITES)")
      endif()
    endforeach()
  endif()
  if(TARGET ${target}_tests)
    gtest_discover_tests(${target}_tests
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${filter}"
      TEST_LIST ${target}_e2e_tests
      PROPERTIES LABELS e2e)
  endif()
endfunction()

# velloran_gtest_filter(<variable> <suite or Suite.Name>...): the gtest
# filter that takes those tests, a suite with its parameterised instances.
function(velloran_gtest_filter variable)
  set(patterns "")
  foreach(entry IN LISTS ARGN)
    if(entry MATCHES "[.]")
      list(APPEND patterns "${entry}")
    else()
      list(APPEND patterns "${entry}.*" "*/${entry}.*")
    endif()
  endforeach()
  list(JOIN patterns ":" filter)
  set(${variable} "${filter}" PARENT_SCOPE)
endfunction()

# velloran_append_filter(<variable> <patterns>): adds the gtest patterns to
# the negative filter in <variable> ("-A.*:B.*").
function(velloran_append_filter variable patterns)
  if("${patterns}" STREQUAL "")
    return()
  endif()
  if("${${variable}}" STREQUAL "")
    set(${variable} "-${patterns}" PARENT_SCOPE)
  else()
    set(${variable} "${${variable}}:${patterns}" PARENT_SCOPE)
  endif()
endfunction()

# velloran_tsan_test_sources(<list variable> <suite or Suite.Name>...): of
# the test sources in the list, keeps those that define one of the tests
# named (a TEST, TEST_F or TEST_P of the suite, or that test) and those that
# define no test at all (helpers the others call). The ThreadSanitizer tree
# then compiles about a quarter of the test sources instead of building tests
# it never runs. A name that no source defines stops the configuration: it
# would leave its tests out of the tree without a word.
function(velloran_tsan_test_sources list_var)
  if(NOT ARGN)
    set(${list_var} "" PARENT_SCOPE)
    return()
  endif()
  velloran_test_sources_defining(kept found ${list_var} ${ARGN})
  set(unmatched ${ARGN})
  if(found)
    list(REMOVE_ITEM unmatched ${found})
  endif()
  if(unmatched)
    message(FATAL_ERROR "TSAN_TESTS of ${CMAKE_CURRENT_SOURCE_DIR} names tests that no source "
                        "in tests/ defines: ${unmatched}")
  endif()
  set(${list_var} ${kept} PARENT_SCOPE)
endfunction()

# velloran_selected_test_sources(<list variable>): in a tree configured with
# VELLORAN_TEST_SELECTION (the suites, or Suite.Name tests, it builds), the
# test sources that define one of them and the helpers beside them; none
# where no source of the module defines one, so that the module has no test
# program there. The top-level CMakeLists.txt stops the configuration on a
# name that no module defines.
function(velloran_selected_test_sources list_var)
  velloran_test_sources_defining(kept found ${list_var} ${VELLORAN_TEST_SELECTION})
  if(NOT found)
    set(kept "")
  endif()
  set_property(GLOBAL APPEND PROPERTY VELLORAN_TEST_SELECTION_FOUND ${found})
  set(${list_var} ${kept} PARENT_SCOPE)
endfunction()

# velloran_test_sources_defining(<kept variable> <found variable> <list
# variable> <suite or Suite.Name>...): of the test sources in the list, those
# that define one of the tests named (a TEST, TEST_F or TEST_P of the suite,
# or that test) and those that define no test at all (helpers the others
# call); <found variable> takes the names some source defines.
function(velloran_test_sources_defining kept_var found_var list_var)
  set(kept "")
  set(found "")
  foreach(source IN LISTS ${list_var})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${source} text)
    string(REGEX MATCHALL "(TEST|TEST_F|TEST_P)\\([ \t\r\n]*[A-Za-z0-9_]+[ \t\r\n]*,[ \t\r\n]*[A-Za-z0-9_]+"
           heads "${text}")
    set(keep FALSE)
    if(NOT heads)
      set(keep TRUE)
    endif()
    foreach(head IN LISTS heads)
      string(REGEX REPLACE "^[A-Z_]+\\([ \t\r\n]*([A-Za-z0-9_]+)[ \t\r\n]*,[ \t\r\n]*([A-Za-z0-9_]+)$"
             "\\1" suite "${head}")
      string(REGEX REPLACE "^[A-Z_]+\\([ \t\r\n]*([A-Za-z0-9_]+)[ \t\r\n]*,[ \t\r\n]*([A-Za-z0-9_]+)$"
             "\\1.\\2" name "${head}")
      foreach(entry IN ITEMS "${suite}" "${name}")
        if(entry IN_LIST ARGN)
          set(keep TRUE)
          list(APPEND found "${entry}")
        endif()
      endforeach()
    endforeach()
    if(keep)
      list(APPEND kept ${source})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${kept_var} ${kept} PARENT_SCOPE)
  set(${found_var} ${found} PARENT_SCOPE)
endfunction()

# velloran_library_unity_build(<target> [BATCH_SIZE <n>] <sources>...): the
# library compiled in batches of sources that can share a translation unit
# (see scripts/unity_groups.py: no two files of a batch define one name of
# internal linkage; a file that defines a macro compiles alone), of at most
# VELLORAN_LIBRARY_UNITY_BATCH_SIZE sources unless BATCH_SIZE says otherwise.
# The batches are worked out again whenever a source changes.
function(velloran_library_unity_build target)
  cmake_parse_arguments(PARSE_ARGV 1 U "" "BATCH_SIZE" "")
  set(sources ${U_UNPARSED_ARGUMENTS})
  if(NOT U_BATCH_SIZE)
    set(U_BATCH_SIZE ${VELLORAN_LIBRARY_UNITY_BATCH_SIZE})
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources}
               ${PROJECT_SOURCE_DIR}/scripts/unity_groups.py)
  execute_process(
    COMMAND python3 ${PROJECT_SOURCE_DIR}/scripts/unity_groups.py ${U_BATCH_SIZE} ${sources}
    OUTPUT_VARIABLE assignments
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "scripts/unity_groups.py could not sort the sources of ${target}")
  endif()
  string(REPLACE "\n" ";" assignments "${assignments}")
  foreach(line IN LISTS assignments)
    if(line STREQUAL "")
      continue()
    endif()
    string(REGEX MATCH "^(.*)[|]([0-9]*)$" matched "${line}")
    set(source "${CMAKE_MATCH_1}")
    set(batch "${CMAKE_MATCH_2}")
    if("${batch}" STREQUAL "")
      set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    else()
      set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                  PROPERTIES UNITY_GROUP ${target}_${batch})
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC warns of a class that holds a type of an anonymous namespace when the
  # class is not in the main file, meaning a header. In a batch every source
  # is an included file, yet its classes stay its own.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# velloran_suite_discovery_script(<variable>): writes the discovery script of
# one CTest test per suite (cmake/VelloranSuiteTests.cmake) for this tree and
# sets <variable> to its path. The path carries a digest of the script: each
# test program's discovery file names it, so a change to it discovers the
# tests again.
function(velloran_suite_discovery_script variable)
  set(source ${PROJECT_SOURCE_DIR}/cmake/VelloranSuiteTests.cmake)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(MD5 digest "${text}")
  string(SUBSTRING "${digest}" 0 12 digest)
  set(script ${PROJECT_BINARY_DIR}/velloran_suite_tests_${digest}.cmake)
  file(WRITE ${script} "include([==[${source}]==])\n")
  set(${variable} ${script} PARENT_SCOPE)
endfunction()
