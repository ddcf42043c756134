# Compiler settings shared by every target of the project.

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

option(VELLORAN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VELLORAN_TSAN "Build with ThreadSanitizer (only the tests of threaded code)" OFF)
option(VELLORAN_WERROR "Treat warnings in the project's own code as errors" ON)
# Benchmarks measure optimised code: they are built by default in the
# optimised build types. The AddressSanitizer tree may build them too
# (`make test` does), only so that every change keeps them compiling and
# linking: there their own sources compile without instrumentation at -O0,
# and they are never run or timed. The ThreadSanitizer tree
# never builds them.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  set(velloran_benchmarks_default ON)
else()
  set(velloran_benchmarks_default OFF)
endif()
option(VELLORAN_BENCHMARKS "Build the benchmark programs" ${velloran_benchmarks_default})
if(VELLORAN_SANITIZE AND VELLORAN_TSAN)
  message(FATAL_ERROR "VELLORAN_SANITIZE and VELLORAN_TSAN exclude each other")
endif()
if(VELLORAN_BENCHMARKS AND VELLORAN_TSAN)
  message(STATUS "Benchmarks are not built with ThreadSanitizer")
  set(VELLORAN_BENCHMARKS OFF CACHE BOOL "Build the benchmark programs" FORCE)
endif()
# Where scripts/setup.sh unpacks LinuxCNC's package: the end-to-end tests
# run its stand-alone interpreter, usr/bin/rs274, on the programs they export.
set(VELLORAN_LINUXCNC_DIR "${PROJECT_SOURCE_DIR}/build/linuxcnc" CACHE PATH
    "The unpacked linuxcnc-uspace package whose rs274 judges exported G-code")
# The ThreadSanitizer tree builds and runs the tests of threaded code alone:
# those each module names in its velloran_module's TSAN_TESTS (CTest label
# tsan); a module that names none has no tests there.
# VELLORAN_TSAN_MODULES, where given, narrows that to the named modules'
# tests (CI's ThreadSanitizer tree: see the Makefile's CI_TSAN_MODULES).
set(VELLORAN_TSAN_MODULES "" CACHE STRING
    "The modules whose tsan tests the ThreadSanitizer tree builds (all when empty)")
# A tree may build a chosen few suites alone (the suites, or Suite.Name
# tests, in VELLORAN_TEST_SELECTION): each module's test program then holds
# the sources that define them, and a module that defines none has no test
# program. CI's optimised tree builds so the tests of the engine's output.
set(VELLORAN_TEST_SELECTION "" CACHE STRING
    "The only test suites the tree builds (all when empty)")
if(VELLORAN_TEST_SELECTION AND VELLORAN_TSAN)
  message(FATAL_ERROR "VELLORAN_TEST_SELECTION and VELLORAN_TSAN exclude each other")
endif()

# Static libraries as thin archives: the archive names the object files
# instead of holding a second copy of them.
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")

# ccache caches a compile that uses a precompiled header (see
# VelloranPrecompiled.cmake) only when told that the header's macros and time
# stamps may be trusted; without, it compiles every such source anew.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
endif()

# Exact geometry depends on plain IEEE double arithmetic in the written order:
# no contraction into fused multiply-adds, never -ffast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)

# The sanitizer trees are built at -O1 with line tables only (-g1), whatever
# the build type: fast enough for the geometry tests, stack traces still name
# file and line, and the trees stay small enough for a CI machine's disk. lib_base/check.hpp turns on the internal invariant checks
# (VELLORAN_SANITIZER_CHECK) wherever a sanitizer is compiled in.
if(VELLORAN_SANITIZE OR VELLORAN_TSAN)
  foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
    set(CMAKE_CXX_FLAGS_${config} "-g1 -O1")
  endforeach()
  # The line tables are kept compressed, in the objects and in the programs:
  # uncompressed they were 30 % of the tree's 9.4 GB, and a CI machine ran out
  # of disk linking the last programs. The sanitizers' symbolizer and
  # libbacktrace read the compressed sections.
  add_compile_options(-gz)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()

# In the sanitizer trees only the geometry kernels (lib-polygon, lib-voxel,
# the medial axis, the meshes and the readers), where the tests spend their
# time, compile at -O1. rid-uri, the modules above it and the test programs
# compile at -Og: GCC's optimiser spends twice as long on a source under the
# sanitizers at -O1 (a unity batch of sixteen rid-uri tests takes 220
# CPU-seconds at -O1, 110 at -Og; rid-uri's pocket generation 20 against
# 10), while their tests spend their time in the kernels, in waits and in
# Qt. The fuzz build keeps -O1 everywhere: there the harnesses' speed is the
# point.
set(VELLORAN_ENGINE_MODULES lib_base lib_polygon lib_medial_axis lib_voxel lib_mesh lib_step
  lib_pins lib_svg lib_gerber lib_excellon)
# The same trees compile the sources of the modules compiled at -Og in
# batches: most of what the compiler does for one of their sources is the
# headers it includes (a 140-line source of the client reads 144,000 lines
# of them; rid-uri's pocket generation spends 4 of its 10 seconds reading
# them), and a batch reads and generates them once. The kernels' sources are
# mostly their own code, optimised at -O1: a batch of them costs what its
# files cost alone. The release tree compiles each source alone.
option(VELLORAN_LIBRARY_UNITY "Compile the modules above the kernels in batches in the sanitizer trees" ON)
set(VELLORAN_LIBRARY_UNITY_BATCH_SIZE 16 CACHE STRING
    "How many sources of a module one batch joins at most")
if(NOT (VELLORAN_SANITIZE OR VELLORAN_TSAN) OR VELLORAN_FUZZ)
  set(VELLORAN_LIBRARY_UNITY OFF)
endif()
set(VELLORAN_UPPER_OPTIONS "")
if((VELLORAN_SANITIZE OR VELLORAN_TSAN) AND NOT VELLORAN_FUZZ)
  set(VELLORAN_UPPER_OPTIONS -Og)
endif()
# The test programs of those modules compile at -O0 in the AddressSanitizer
# tree: what their sources cost is code generation for the assertions'
# expansions under the sanitizers (a batch of nine of the server's test
# sources: 192 CPU-seconds at -Og, 159 at -O0, 76 without sanitizers; one of
# rid-uri's 147 against 104), while their tests spend their time in the
# modules' own code, which keeps its level. Every check of both sanitizers
# stays in. The kernels' test programs keep -Og: their oracles and random
# cases run in the tests' own code. The ThreadSanitizer tree, which compiles
# a quarter of the test sources, keeps -Og, where ThreadSanitizer does not
# see every local variable's loads and stores.
# The optimised tree compiles them at -O0 too: what it proves is the
# modules' code as users build it, and the test programs' own code at -O3
# cost twice as much to compile for nothing it proves (a batch of the
# window's tests: 104 CPU-seconds at -O3, 60 at -O1, 46 at -O0).
set(VELLORAN_UPPER_TEST_OPTIONS ${VELLORAN_UPPER_OPTIONS})
if(NOT VELLORAN_FUZZ AND NOT VELLORAN_TSAN)
  set(VELLORAN_UPPER_TEST_OPTIONS -O0)
endif()
# The tests' own sources (test programs, their support code, the fuzz replay
# drivers) leave out two of UndefinedBehaviorSanitizer's checks in the
# AddressSanitizer tree: the null and alignment checks at every member access
# and reference binding. They are most of what the sanitizers add to
# compiling a test source at -O0 (a batch of rid-uri's tests: 70 CPU-seconds
# with them, 56 without, 49 without any of UndefinedBehaviorSanitizer), and
# the code under test compiles with every check, AddressSanitizer's and the
# rest of UndefinedBehaviorSanitizer's stay in the tests' own code too.
# They leave out AddressSanitizer's poisoning of a block's locals when the
# block ends as well: the assertions' temporaries make a test function
# thousands of small scopes (a batch of the server's tests: 82 CPU-seconds
# with it, 72 without; the window's 55 and 46; rid-uri's 37 and 33). A
# local of the code under test is still poisoned when its scope ends.
set(VELLORAN_TEST_SANITIZER_OPTIONS "")
if(VELLORAN_SANITIZE AND NOT VELLORAN_FUZZ)
  set(VELLORAN_TEST_SANITIZER_OPTIONS -fno-sanitize=null,alignment
      -fno-sanitize-address-use-after-scope)
endif()

# The sanitizer trees link their programs at fixed addresses. A test program
# linked as a position-independent executable carries millions of relative
# relocations (a pointer in the source location of every sanitizer check),
# and the loader applying them cost each start of rid_uri_tests about a
# CPU-second, where CTest starts a program once per test.
if(VELLORAN_SANITIZE OR VELLORAN_TSAN)
  add_link_options(-no-pie)
endif()

# Programs link with LLVM's lld where it is installed (scripts/setup.sh
# installs it): the sanitizer trees' test programs link in a fraction of the
# time GNU ld takes.
find_program(VELLORAN_LLD ld.lld)
if(VELLORAN_LLD)
  add_link_options(-fuse-ld=lld)
endif()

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
if(VELLORAN_TSAN)
  # Asio's scheduler issues std::atomic_thread_fence, which ThreadSanitizer
  # does not model; g++ 12 warns of every such fence inlined into our code.
  # The fences order nothing the tests rely on, so the warning is not an error.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()

# Warnings for the project's own targets; third-party headers come in as
# system includes through their imported targets.
# -Wrestrict gives false positives inside std::string at -O2 and above with
# g++ 12 (GCC bug 105329).
set(VELLORAN_WARNINGS -Wall -Wextra -Wpedantic -Wno-restrict)
# In the optimised builds g++ 12's flow warnings misread moves of optionals
# and variants after inlining (a moved-from set "may be used uninitialized",
# a string's small buffer "freed", a vector's copy "overflowing", "reading"
# past its source or "out of bounds" on a path it cannot take). With the
# standard library precompiled (VelloranPrecompiled.cmake), g++ no longer
# knows that the code they point into is the system's, and would print them
# for every source that inlines a string copy (and stop a build with
# VELLORAN_WERROR): they are off there. The Debug and sanitizer trees keep
# them, as errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VELLORAN_WARNINGS
       $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Wno-maybe-uninitialized>
       $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Wno-free-nonheap-object>
       $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Wno-stringop-overflow>
       $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Wno-stringop-overread>
       $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Wno-array-bounds>)
endif()
if(VELLORAN_WERROR)
  list(APPEND VELLORAN_WARNINGS -Werror)
endif()
