# The entry points: `make run`, `make test`, `make bench`, `make fuzz`. Each installs what is missing first.
SHELL := /bin/bash
# Compile jobs: as many as the memory available now holds, at most one per core. Measured with
# /usr/bin/time -v (peak resident size, GCC 12, Debug with AddressSanitizer and UBSan): the
# heaviest source, tests/support/src/test_server.cpp, takes 4.7 GB; every other one at most
# 1.4 GB (host/tests/agent/session_log_test.cpp). So the heaviest is set aside first, then one
# job per 1.4 GB of what is left.
HEAVIEST_COMPILE_MB := 4700
COMPILE_MB := 1400
JOBS ?= $(shell awk -v cores=$$(nproc) -v heavy=$(HEAVIEST_COMPILE_MB) -v each=$(COMPILE_MB) \
  '/^MemAvailable:/ { j = int(($$2 / 1024 - heavy) / each) + 1; \
    if (j > cores) j = cores; if (j < 1) j = 1; print j }' /proc/meminfo)
# Test jobs: half the cores. The Xvfb tests start X servers, a compositor and software OpenGL
# beside the test itself, and the sound tests a sound server: each needs more than its one slot,
# and the tests of two whole computers and of sound heard back run alone (RUN_SERIAL) anyway.
TEST_JOBS ?= $(shell echo $$(( ($$(nproc) + 1) / 2 )))
ASAN_DIR := build/asan
RELEASE_DIR := build/release
FUZZ_DIR := build/fuzz
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_DIR ?= $(HOME)/.cache/zorvik-ccache
# Debug builds would otherwise hash the folder they run in, so another checkout of the same
# sources (a worktree, CI's fresh clone) would find nothing in the cache.
export CCACHE_NOHASHDIR := 1

.PHONY: all setup build release run test bench fuzz clean

all: build

setup:
	@bash scripts/setup

$(ASAN_DIR)/build.ninja:
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON -DZK_WERROR=ON

$(RELEASE_DIR)/build.ninja:
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZK_TESTS=OFF -DZK_BENCH=ON

build: $(ASAN_DIR)/build.ninja
	cmake --build $(ASAN_DIR) -j $(JOBS)

release: $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: setup $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target zorvik
	$(RELEASE_DIR)/app/zorvik $(ARGS)

# intercept_tls_get_addr=0: the sanitizers' runtime misreads loaded libraries' thread storage
# (gui/src/shell/sanitizer_suppressions.cpp says how), and its leak check then crashes at random.
test: setup build
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure --timeout 600 -j $(TEST_JOBS)

bench: setup release
	cmake --build $(RELEASE_DIR) --target run_benchmarks

# Real fuzzing with clang 19 and libFuzzer (scripts/setup installs both). FUZZ_SECONDS=N also
# runs every target for N seconds on a copy of its corpus; what a target finds lands in
# build/fuzz/findings/<target>/.
FUZZ_CXX ?= clang++-19
FUZZ_CC ?= clang-19
FUZZ_SECONDS ?=
# The symbolizer gives a finding's stack its function names and lines.
fuzz: export ASAN_SYMBOLIZER_PATH ?= /usr/bin/llvm-symbolizer-19
fuzz: setup
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZK_SANITIZE=ON -DZK_LIBFUZZER=ON -DZK_TESTS=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	@if [ -n "$(FUZZ_SECONDS)" ]; then \
	  for target in $(FUZZ_DIR)/fuzz/fuzz_*; do \
	    name=$$(basename $$target); corpus=$${name#fuzz_}; \
	    mkdir -p $(FUZZ_DIR)/corpus/$$corpus $(FUZZ_DIR)/findings/$$name; \
	    cp -n fuzz/corpus/$$corpus/* $(FUZZ_DIR)/corpus/$$corpus/ 2>/dev/null; \
	    echo "fuzzing $$name for $(FUZZ_SECONDS) s"; \
	    $$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	      -artifact_prefix=$(FUZZ_DIR)/findings/$$name/ $(FUZZ_DIR)/corpus/$$corpus || exit 1; \
	  done; \
	fi

clean:
	rm -rf build
