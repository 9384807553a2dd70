# The front door: `make run` and `make test` set up everything they need.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Our own builds hold every warning as an error.
OWN_FLAGS = -DBCLBL_WERROR=ON
# A test that hangs fails after ten minutes instead of holding the run for CTest's 25.
CTEST_FLAGS = --output-on-failure --timeout 600

.PHONY: all deps test-deps build run test test-sanitized bench clean install deb

all: build

deps:
	@scripts/install-deps

test-deps:
	@scripts/install-deps --tests

# The programs alone. A first build leaves the tests out, so that it needs none of their tools;
# once `make test` has turned them on, they stay on.
build: deps
	@cmake -S . -B build $(CMAKE_FLAGS) $(OWN_FLAGS) \
	  $(if $(wildcard build/CMakeCache.txt),,-DBUILD_TESTING=OFF) >/dev/null
	@cmake --build build -j $(JOBS) --target programs

run: build
	./build/bclbl

test: test-deps
	@cmake -S . -B build $(CMAKE_FLAGS) $(OWN_FLAGS) -DBUILD_TESTING=ON >/dev/null
	@cmake --build build -j $(JOBS)
	cd build && ctest $(CTEST_FLAGS) -j $(JOBS)
	@$(MAKE) --no-print-directory test-sanitized

test-sanitized: test-deps
	@cmake -S . -B build-sanitized -DCMAKE_BUILD_TYPE=Debug -DBCLBL_SANITIZE=ON $(OWN_FLAGS) >/dev/null
	@cmake --build build-sanitized -j $(JOBS)
	cd build-sanitized && ctest $(CTEST_FLAGS) -j $(JOBS)

# Benchmarks, not tests: a Release build as Debian builds packages (-O2), then the in-process
# cases and the table of bounds, which fails where a bound is missed.
bench: test-deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
	  $(OWN_FLAGS) >/dev/null
	@cmake --build build-bench -j $(JOBS) --target bench_in_process bench_suite
	./build-bench/bench_in_process
	./build-bench/bench_suite

clean:
	rm -rf build build-sanitized build-bench

install: build
	cmake --install build --prefix /usr/local

deb: build
	cd build && cpack -G DEB
