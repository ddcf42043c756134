# Test programs compile as unity builds: CMake joins a program's sources into
# batches of VELLORAN_UNITY_BATCH_SIZE files, each batch one translation unit.
# With the sanitizers, code generation for the inline templates every test
# source instantiates (GoogleTest's, the standard library's, fmt's) and the
# parsing of the headers they share cost far more than the tests themselves;
# a batch pays for both once.
#
# A source joins a batch only if it can share one translation unit with its
# neighbours: the helpers of a test file live in an anonymous namespace
# whose names may not repeat another file's of the same program. A file that
# cannot join sets SKIP_UNITY_BUILD_INCLUSION; sources with their own compile
# options (the Boost.Geometry oracles) stay alone by CMake's rule.
option(VELLORAN_UNITY_BUILD "Compile the test programs in batches of sources" ON)
set(VELLORAN_UNITY_BATCH_SIZE 16 CACHE STRING
    "How many test sources one unity translation unit joins")

# velloran_unity_build(<target>): a test program built in batches.
function(velloran_unity_build target)
  if(VELLORAN_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${VELLORAN_UNITY_BATCH_SIZE})
  endif()
endfunction()
