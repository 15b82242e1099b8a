# The three entry points: `make run`, `make test`, `make bench`. Each installs what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
ASAN_DIR := build/asan
RELEASE_DIR := build/release
FUZZ_DIR := build/fuzz
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_DIR ?= $(HOME)/.cache/zorvik-ccache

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

test: setup build
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure --timeout 600 -j $(JOBS)

bench: setup release
	cmake --build $(RELEASE_DIR) --target run_benchmarks

# Real fuzzing needs a clang with libFuzzer whose standard library has std::expected.
FUZZ_CXX ?= clang++-14
FUZZ_CC ?= clang-14
fuzz: setup
	@printf '#include <expected>\nint main() { std::expected<int, int> e{0}; return *e; }\n' | \
	  $(FUZZ_CXX) -std=c++2b -x c++ - -fsyntax-only 2>/dev/null || { \
	  echo "make fuzz needs a clang whose standard library has std::expected; $(FUZZ_CXX) with this libstdc++ has none. The fuzz targets still replay their corpora in make test; set FUZZ_CXX and FUZZ_CC to a newer clang to fuzz." >&2; exit 1; }
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZK_SANITIZE=ON -DZK_LIBFUZZER=ON -DZK_TESTS=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS)

clean:
	rm -rf build
