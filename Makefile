# Velloran: one entry for set-up, building and testing.
#   make test    installs what is missing, builds the sanitizer tree, runs every test
#   make build   installs what is missing, builds the optimised tree
#   make fuzz    builds the libFuzzer harnesses with clang 19 and runs each
#                for FUZZ_SECONDS (default 60) on its corpus in fuzz/corpus/

JOBS ?= $(shell nproc)
# New compile jobs and tests wait while the load average is above this, so
# that several builds on one machine do not run it out of memory.
LOAD ?= $(shell nproc)
TEST_DIR ?= build/test
RELEASE_DIR ?= build/release
FUZZ_DIR ?= build/fuzz
FUZZ_SECONDS ?= 60

.PHONY: setup test build fuzz clean

setup:
	./scripts/setup.sh

test: setup
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLORAN_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS) -- -l $(LOAD)
	cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure --timeout 600 -j $(JOBS) --test-load $(LOAD)

build: setup
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLORAN_WERROR=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS) -- -l $(LOAD)

fuzz: setup
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-19 \
	  -DVELLORAN_FUZZ=ON -DVELLORAN_SANITIZE=ON -DVELLORAN_BENCHMARKS=OFF -DVELLORAN_WERROR=OFF
	cmake --build $(FUZZ_DIR) --target fuzz_harnesses -j $(JOBS) -- -l $(LOAD)
	./scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf build
