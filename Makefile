# Front door: every target installs what is missing first (scripts/setup.sh), then drives
# the CMake presets.
.PHONY: all setup setup-test build run test bench sanitize soak install format clean

all: build

setup:
	@scripts/setup.sh

setup-test:
	@scripts/setup.sh --test

build: setup
	cmake --preset default >/dev/null
	cmake --build --preset default -j

run: build
	./build/foldtone

# Side by side, one test per core this may run on; the load tests run alone.
test: setup-test build
	ctest --preset default -j "$$(nproc)"

bench: setup-test
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j
	scripts/test-servers.sh -- scripts/bench-report.sh build

sanitize: setup-test
	scripts/sanitize.sh

# Ten minutes of playing with the pointer moving now and then (FOLDTONE_SOAK_SECONDS).
soak: setup-test build
	cd tests/e2e && FOLDTONE_BIN=$(CURDIR)/build/foldtone python3 -m unittest -v soak

# The program, its menu entry and icon under PREFIX (DESTDIR stages, as usual).
PREFIX ?= /usr/local
install: build
	cmake --install build --prefix "$(PREFIX)"

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-sanitize build-tsan
