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
#
# Batches of 32 rather than 16: the window's, the server's and the client's
# test programs in batches of 32 cost 14-30 % less to compile than in
# batches of 16 (their headers and GoogleTest's templates are most of each
# batch), rid-uri's 20 % less; 1,243 -> 1,026 CPU-seconds for all of them on
# 2 cores. A batch of 32 takes 1.0-1.6 GB to compile, so batches compile at
# most one per 2.5 GB of the machine's memory at once (the pool below),
# whatever the number of jobs.
option(VELLORAN_UNITY_BUILD "Compile the test programs in batches of sources" ON)
set(VELLORAN_UNITY_BATCH_SIZE 32 CACHE STRING
    "How many test sources one unity translation unit joins")

cmake_host_system_information(RESULT velloran_memory_mb QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR velloran_batch_pool "${velloran_memory_mb} / 2560")
if(velloran_batch_pool LESS 1)
  set(velloran_batch_pool 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS velloran_batches=${velloran_batch_pool})

# velloran_unity_build(<target>): a test program built in batches.
function(velloran_unity_build target)
  if(VELLORAN_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${VELLORAN_UNITY_BATCH_SIZE}
      JOB_POOL_COMPILE velloran_batches)
  endif()
endfunction()
