# Velloran: one entry for set-up, building and testing.
#   make test    installs what is missing, checks the source format, builds the
#                sanitizer tree (AddressSanitizer, UndefinedBehaviorSanitizer)
#                and runs every test; the benchmark programs are built there
#                too, to keep them building, and not run
#   make tsan    builds the ThreadSanitizer tree and runs the tests of threaded code
#   make release-check  builds the optimised tree as `make run` builds it
#                (every source compiled on its own, as users compile it),
#                with only the tests that hold the engine's output, and runs
#                the end-to-end and pinned-program tests there
#   make check   what CI runs: test, tsan and release-check
#   make stress  (not run by CI) runs the tests of threaded code STRESS_RUNS times
#                each, many at once, in both sanitizer trees, and the heavy
#                tests once at their full size
#   make build   installs what is missing, builds the optimised tree with its benchmarks
#   make run     builds the optimised tree and starts the window
#                (velloran, options and a file to open in ARGS)
#   make run-server  builds the optimised tree and runs the server alone
#                (velloran --server, options in ARGS)
#   make expected  rewrites the engine's expected programs and fitted cuts
#                (rid-uri/tests/data/programs/, arc_fit/) from a run of the
#                tests that hold them, at full size: for a change meant to
#                alter the output, whose diff then shows what moved
#   make fuzz    builds the libFuzzer harnesses (those in fuzz/ and those
#                inside the modules) with clang 19 and runs each for
#                FUZZ_SECONDS (default 60) on its committed corpus, FUZZ_JOBS
#                at a time (default the cores); FUZZ_TARGETS names the few
#                harnesses to build and run alone

JOBS ?= $(shell nproc)
# New compile jobs and tests wait while the load average is above this, so
# that several builds on one machine do not run it out of memory.
LOAD ?= $(shell nproc)
TEST_DIR ?= build/test
TSAN_DIR ?= build/tsan
RELEASE_DIR ?= build/release
FUZZ_DIR ?= build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
FUZZ_JOBS ?= $(shell nproc)
# How many test programs CTest runs at once (.ci/run runs twice the cores:
# see there).
TEST_JOBS ?= $(JOBS)

# The tests of threaded code carry the CTest label tsan, those that `make
# stress` repeats besides in the sanitizer tree the label stress: each
# module names its own in its CMakeLists.txt (velloran_module's TSAN_TESTS
# and STRESS_TESTS, beside a line on what their threads do). The
# ThreadSanitizer tree builds the test programs of the tsan tests alone
# (target velloran_tsan_tests), compiling only the test sources that define
# them; velloran_stress_tests builds the programs of both labels.
TSAN_TARGETS = velloran_tsan_tests
# The modules whose tsan tests the ThreadSanitizer tree builds: all of them
# for `make tsan` and `make stress`. CI's tree (`make check`) takes the
# thread primitives, the kernels' parallel loops, the service's listeners,
# outbox and WebSockets and the window kit's task threads and timers; the
# threaded tests of the engine (generation, scheduling, autosave), the
# server, the client, the window and the bug report's courier and outbox,
# which would compile those modules a third time (after the sanitizer and
# the optimised trees), run in the sanitizer tree there and under
# ThreadSanitizer in `make tsan` and `make stress`. The engine's were 600 of
# this tree's 1,070 compile-seconds in CI (rid-uri and the readers it
# links), for 30 seconds of tests.
TSAN_MODULES ?=
CI_TSAN_MODULES = lib_base lib_polygon lib_voxel lib_service lib_ui_kit
STRESS_TARGETS = velloran_stress_tests
# `make stress` runs the labelled tests whose names this regular expression
# matches (all of them unless given): STRESS_SELECT=Outbox hammers one suite.
STRESS_SELECT ?= .
# The tests that are cut down for CI and run at full size by `make stress`
# (VELLORAN_FULL_SIZE set).
FULL_SIZE_TESTS = SaveKill|SurfaceMeshBudget|MedialAxisDegenerateTest
# Each test runs STRESS_RUNS times, STRESS_JOBS tests at once: twice as many
# as there are cores, so that the runs themselves load the machine.
STRESS_RUNS ?= 30
STRESS_JOBS ?= $(shell echo $$(( 2 * $$(nproc) )))

.PHONY: setup setup-fuzz format test tsan release-check check test-run release-run stress expected build run run-server fuzz clean

setup:
	./scripts/setup.sh

setup-fuzz:
	./scripts/setup.sh fuzz

# Every tracked C++ source in the repository's clang-format style, and
# nothing stray at the repository's root.
format: setup
	./scripts/check_root.sh
	git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run -Werror

# The two sanitizer trees' steps, shared by `test`, `tsan` and `check`.
TEST_CONFIGURE = cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLORAN_SANITIZE=ON \
  -DVELLORAN_BENCHMARKS=ON -DVELLORAN_TESTS_PER_SUITE=ON
TEST_RUN = cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure --timeout 600 -j $(TEST_JOBS) --test-load $(TEST_LOAD) \
  $(TEST_RUN_SELECT) && \
  python3 $(CURDIR)/scripts/check_skips.py .
# What `make test-run` leaves out (ctest options; none unless given).
TEST_RUN_SELECT ?=
TSAN_CONFIGURE = cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLORAN_TSAN=ON \
  -DVELLORAN_BENCHMARKS=OFF -DVELLORAN_TESTS_PER_SUITE=ON \
  '-DVELLORAN_TSAN_MODULES=$(subst $(space),;,$(strip $(TSAN_MODULES)))'
TSAN_RUN = cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --output-on-failure --timeout 600 -j $(TEST_JOBS) --test-load $(LOAD) -L '^tsan$$' && \
  python3 $(CURDIR)/scripts/check_skips.py .
TEST_LOAD ?= $(LOAD)

# The optimised tree, as `make build` and `make run` build it.
RELEASE_CONFIGURE = cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELLORAN_WERROR=OFF -DVELLORAN_TESTS_PER_SUITE=ON
# CI's copy of it: the same options, and of the tests only the suites that
# hold what the engine writes. The sanitizer trees compile the modules above
# the kernels in batches, where a source can lean on the includes of another
# source of its batch; here every source of every library and program
# compiles alone, as in every user's build, and the optimiser may change
# what the program computes. It runs the end-to-end tests (label e2e: the
# plate, dome, board and laser pictures through the built server and the
# engine's whole plate, judged by LinuxCNC's interpreter; each module's
# velloran_e2e_tests names them, and a suite there that the list below
# leaves out stops the configuration) and the programs and fitted cuts the
# engine keeps as text. The benchmarks build in the sanitizer tree.
RELEASE_CHECK_DIR ?= build/release-check
RELEASE_CHECK_SUITES = PlateEndToEnd EndToEnd ArcFitPinned PlateFixturePrograms \
  PlateThroughTheServer DomeThroughTheServer PcbIsolationThroughTheServer LaserThroughTheServer \
  SafetyThroughTheServer
empty :=
space := $(empty) $(empty)
RELEASE_CHECK_CONFIGURE = cmake -S . -B $(RELEASE_CHECK_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELLORAN_WERROR=OFF -DVELLORAN_TESTS_PER_SUITE=ON -DVELLORAN_BENCHMARKS=OFF \
  '-DVELLORAN_TEST_SELECTION=$(subst $(space),;,$(strip $(RELEASE_CHECK_SUITES)))'
RELEASE_RUN = cd $(RELEASE_CHECK_DIR) && \
  ctest --output-on-failure --timeout 600 -j $(TEST_JOBS) --test-load $(LOAD) -L '^e2e$$' && \
  python3 $(CURDIR)/scripts/check_skips.py . && \
  ctest --output-on-failure --timeout 600 -j $(TEST_JOBS) --test-load $(LOAD) \
  -R '^(ArcFitPinned|PlateFixturePrograms)[.]' && \
  python3 $(CURDIR)/scripts/check_skips.py .

# A test that fails once fails the run: a test that fails now and then is a
# race to find (`make stress` repeats the threaded ones under load).
test: setup format
	$(TEST_CONFIGURE)
	cmake --build $(TEST_DIR) -j $(JOBS) -- -l $(LOAD)
	$(TEST_RUN)

tsan: setup
	$(TSAN_CONFIGURE)
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TARGETS) -- -l $(LOAD)
	$(TSAN_RUN)

release-check: setup
	$(RELEASE_CHECK_CONFIGURE)
	cmake --build $(RELEASE_CHECK_DIR) -j $(JOBS) -- -l $(LOAD)
	$(RELEASE_RUN)

# What CI runs: `test`, `tsan` and `release-check`, with the ThreadSanitizer
# tree and then the optimised tree's programs built at the lowest priority
# while the sanitizer tree's tests run (scripts/beside.sh): they leave about
# half the cores idle, waiting on the servers, windows and files they start.
# The builds add JOBS compilers to the load average, and the tests' load
# limit allows for twice that; the builds themselves have none. The
# end-to-end suites (label e2e) run in the optimised tree alone, where
# LinuxCNC's interpreter judges what the built program writes: in the
# sanitizer tree they were a seventh of its test time (507 of 3,546
# test-seconds on 2 cores; the dome through the server alone 216) for
# flows whose every step its other suites run under the sanitizers.
# `make test` still runs them there.
check: TSAN_MODULES = $(CI_TSAN_MODULES)
check: setup format
	$(TEST_CONFIGURE)
	cmake --build $(TEST_DIR) -j $(JOBS) -- -l $(LOAD)
	$(TSAN_CONFIGURE)
	$(RELEASE_CHECK_CONFIGURE)
	./scripts/beside.sh $(TSAN_DIR)/beside_build.log \
	  sh -c 'cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TARGETS) && \
	    cmake --build $(RELEASE_CHECK_DIR) -j $(JOBS)' \
	  -- $(MAKE) --no-print-directory test-run TEST_LOAD=$$(( $(LOAD) + 2 * $(JOBS) )) \
	  "TEST_RUN_SELECT=-LE ^e2e\$$\$$"
	$(TSAN_RUN)
	$(RELEASE_RUN)

# The optimised tree's end-to-end and pinned-program tests alone, in a tree
# already built (`check` runs them).
release-run:
	$(RELEASE_RUN)

# The sanitizer tree's tests alone, in a tree already built (`check` runs it).
test-run:
	$(TEST_RUN)

# Run before landing threaded code. No --test-load: the load is the point.
stress: setup
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLORAN_TSAN=ON \
	  -DVELLORAN_BENCHMARKS=OFF -DVELLORAN_TESTS_PER_SUITE=OFF -DVELLORAN_TSAN_MODULES=
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TARGETS) -- -l $(LOAD)
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLORAN_SANITIZE=ON \
	  -DVELLORAN_BENCHMARKS=ON -DVELLORAN_TESTS_PER_SUITE=OFF
	cmake --build $(TEST_DIR) -j $(JOBS) --target $(STRESS_TARGETS) -- -l $(LOAD)
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure --timeout 600 -j $(STRESS_JOBS) -L '^tsan$$' -R '$(STRESS_SELECT)' \
	  --repeat until-fail:$(STRESS_RUNS)
	cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure --timeout 600 -j $(STRESS_JOBS) -L '^(tsan|stress)$$' -R '$(STRESS_SELECT)' \
	  --repeat until-fail:$(STRESS_RUNS)
	cd $(TEST_DIR) && VELLORAN_FULL_SIZE=1 ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure --timeout 3600 -j $(JOBS) -R '$(FULL_SIZE_TESTS)'

# The tests whose output rid-uri keeps as text files, rerun to write the
# files anew (VELLORAN_UPDATE_EXPECTED) in the sanitizer tree, where CI
# checks them; VELLORAN_FULL_SIZE adds the plate's benchmark sizes.
EXPECTED_TESTS = PlateEndToEnd.ProgramsAndStatisticsStayAsPinned:PlateFixturePrograms.StayAsPinned:ArcFitPinned.*
expected: setup
	$(TEST_CONFIGURE)
	cmake --build $(TEST_DIR) -j $(JOBS) --target rid_uri_tests -- -l $(LOAD)
	cd $(TEST_DIR) && VELLORAN_UPDATE_EXPECTED=1 VELLORAN_FULL_SIZE=1 \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  rid-uri/rid_uri_tests --gtest_filter='$(EXPECTED_TESTS)'
	git status --short -- rid-uri/tests/data

build: setup
	$(RELEASE_CONFIGURE)
	cmake --build $(RELEASE_DIR) -j $(JOBS) -- -l $(LOAD)

run: build
	$(RELEASE_DIR)/velloran/velloran $(ARGS)

run-server: build
	$(RELEASE_DIR)/velloran/velloran --server $(ARGS)

fuzz: setup-fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-19 \
	  -DVELLORAN_FUZZ=ON -DVELLORAN_SANITIZE=ON -DVELLORAN_BENCHMARKS=OFF -DVELLORAN_WERROR=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) \
	  --target $(if $(strip $(FUZZ_TARGETS)),$(addsuffix _fuzz,$(FUZZ_TARGETS)),fuzz_harnesses) \
	  -- -l $(LOAD)
	./scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

clean:
	rm -rf build
