# The front door: `make run` and `make test` set up everything they need.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build run test test-sanitized bench clean install deb

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B build $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS)

run: build
	./build/bclbl

test: build
	cd build && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-sanitized

test-sanitized: deps
	@cmake -S . -B build-sanitized -DCMAKE_BUILD_TYPE=Debug -DBCLBL_SANITIZE=ON >/dev/null
	@cmake --build build-sanitized -j $(JOBS)
	cd build-sanitized && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-sanitized

install: build
	cmake --install build --prefix /usr/local

deb: build
	cd build && cpack -G DEB
