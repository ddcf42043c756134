# Velloran: one entry for set-up, building and testing.
#   make test    installs what is missing, checks the source format, builds the
#                sanitizer tree (AddressSanitizer, UndefinedBehaviorSanitizer)
#                and runs every test
#   make tsan    builds the ThreadSanitizer tree and runs the tests of threaded code
#   make build   installs what is missing, builds the optimised tree with its benchmarks
#   make run     builds the optimised tree and runs the server alone
#                (velloran --server, options in ARGS)
#   make fuzz    builds every libFuzzer harness (those in fuzz/ and those
#                inside the modules) with clang 19 and runs each for
#                FUZZ_SECONDS (default 60) on its committed corpus; FUZZ_TARGETS
#                names a few harnesses to run alone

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

# The tests that exercise threads: octree readers and writer, once-cells and
# parallel maps, change events, the generation queue and state, outboxes,
# periodic tasks, the service runner and the WebSocket client.
TSAN_TARGETS = lib_polygon_tests lib_voxel_tests rid_uri_tests lib_service_tests
TSAN_TESTS = VoxelGridConcurrency|UnderConcurrentReaders|ExecutionTest|ParallelBatchesEqualSerial|SerialAndThreadsGiveIdenticalSets|PropertyChangeSupport|GenerationScheduler|GenerationState|GenerationRun|Outbox|PeriodicTask|PanicGuard|Logger|BindListeners|ServeListeners|WsClient

.PHONY: setup format test tsan build run fuzz clean

setup:
	./scripts/setup.sh

# Every tracked C++ source in the repository's clang-format style.
format: setup
	git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run -Werror

# A test that fails is run once more before it counts as failed: two server
# start-up tests have been seen failing once in thousands of runs on a loaded
# machine, and one such failure must not fail a CI run.
test: setup format
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLORAN_SANITIZE=ON \
	  -DVELLORAN_BENCHMARKS=OFF
	cmake --build $(TEST_DIR) -j $(JOBS) -- -l $(LOAD)
	cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure --timeout 600 -j $(JOBS) --test-load $(LOAD) \
	  --repeat until-pass:2

tsan: setup
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLORAN_TSAN=ON \
	  -DVELLORAN_BENCHMARKS=OFF
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TARGETS) -- -l $(LOAD)
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure --timeout 600 -j $(JOBS) --test-load $(LOAD) -R '$(TSAN_TESTS)'

build: setup
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLORAN_WERROR=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS) -- -l $(LOAD)

run: build
	$(RELEASE_DIR)/velloran/velloran --server $(ARGS)

fuzz: setup
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-19 \
	  -DVELLORAN_FUZZ=ON -DVELLORAN_SANITIZE=ON -DVELLORAN_BENCHMARKS=OFF -DVELLORAN_WERROR=OFF
	cmake --build $(FUZZ_DIR) --target fuzz_harnesses -j $(JOBS) -- -l $(LOAD)
	./scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf build
