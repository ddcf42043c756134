# velloran_module(<target>
#   [DEPS <module targets>...]        modules this one builds on (public)
#   [LIBS <libraries>...]             third-party libraries in the public interface
#   [PRIVATE_LIBS <libraries>...]     third-party libraries used only inside
#   [TEST_LIBS <libraries>...]        extra libraries of the test program
#   [BENCH_LIBS <libraries>...]       extra libraries of the benchmark program
#   [TEST_PROPERTIES <prop> <value>...]  extra CTest properties of every test
#   [TEST_FILTER <gtest filter>]      which tests of the program CTest lists
#                                     (a module may register the rest itself)
# )
#
# Declares the module in the current directory: a library from src/**/*.cpp
# with its public headers in include/, a GoogleTest program from tests/*.cpp
# registered with CTest, and a Google Benchmark program from bench/*.cpp.
function(velloran_module target)
  cmake_parse_arguments(PARSE_ARGV 1 M "" "TEST_FILTER"
                        "DEPS;LIBS;PRIVATE_LIBS;TEST_LIBS;BENCH_LIBS;TEST_PROPERTIES")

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
  if(VELLORAN_TSAN AND NOT target IN_LIST VELLORAN_TSAN_MODULES)
    set(test_sources "")
  endif()
  if(VELLORAN_TSAN AND NOT VELLORAN_TSAN_TESTS STREQUAL "")
    velloran_tsan_test_sources(test_sources)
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
    set(filter_args "")
    if(M_TEST_FILTER)
      set(filter_args TEST_FILTER "${M_TEST_FILTER}")
    endif()
    gtest_discover_tests(${target}_tests
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      ${filter_args}
      PROPERTIES LABELS ${target} ${M_TEST_PROPERTIES})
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

# velloran_tsan_test_sources(<list variable>): of the test sources in the
# list, keeps those that define a test VELLORAN_TSAN_TESTS selects (the
# regular expression CTest runs in the ThreadSanitizer tree, matched against
# each "Suite.Name" as CTest names it) and those that define no test at all
# (helpers the others call). The tree then compiles about a quarter of the
# test sources instead of building tests it never runs.
function(velloran_tsan_test_sources list_var)
  set(kept "")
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
             "\\1.\\2" name "${head}")
      if(name MATCHES "${VELLORAN_TSAN_TESTS}")
        set(keep TRUE)
        break()
      endif()
    endforeach()
    if(keep)
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${list_var} ${kept} PARENT_SCOPE)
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
# sets <variable> to its path. The ThreadSanitizer tree's script knows the
# regular expression its `ctest -R` runs (VELLORAN_TSAN_TESTS), so that a
# suite's one test is selected exactly where its tests would be. The path
# carries a digest of the script and the expression: each test program's
# discovery file names it, so a change to either discovers the tests again.
function(velloran_suite_discovery_script variable)
  set(source ${PROJECT_SOURCE_DIR}/cmake/VelloranSuiteTests.cmake)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  set(selection "")
  if(VELLORAN_TSAN)
    set(selection "${VELLORAN_TSAN_TESTS}")
  endif()
  file(READ ${source} text)
  string(MD5 digest "${text}\n${selection}")
  string(SUBSTRING "${digest}" 0 12 digest)
  set(script ${PROJECT_BINARY_DIR}/velloran_suite_tests_${digest}.cmake)
  file(WRITE ${script}
    "set(VELLORAN_SUITE_SELECTION [==[${selection}]==])\ninclude([==[${source}]==])\n")
  set(${variable} ${script} PARENT_SCOPE)
endfunction()
