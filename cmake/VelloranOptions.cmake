# Compiler settings shared by every target of the project.

option(VELLORAN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VELLORAN_WERROR "Treat warnings in the project's own code as errors" ON)
option(VELLORAN_BENCHMARKS "Build the benchmark programs" ON)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# The sanitizer tree is built at -O1: fast enough for the geometry tests,
# still with usable stack traces.
set(CMAKE_CXX_FLAGS_DEBUG "-g -O1")

# Exact geometry depends on plain IEEE double arithmetic in the written order:
# no contraction into fused multiply-adds, never -ffast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)

# libFuzzer harnesses (clang only): everything carries the coverage
# instrumentation; the harnesses link libFuzzer's main.
option(VELLORAN_FUZZ "Build the libFuzzer harnesses (clang 19)" OFF)
if(VELLORAN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(VELLORAN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings for the project's own targets; third-party headers come in as
# system includes through their imported targets.
# -Wrestrict gives false positives inside std::string at -O2 and above with
# g++ 12 (GCC bug 105329).
set(VELLORAN_WARNINGS -Wall -Wextra -Wpedantic -Wno-restrict)
if(VELLORAN_WERROR)
  list(APPEND VELLORAN_WARNINGS -Werror)
endif()
