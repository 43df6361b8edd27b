# Front door: each target first makes sure what it needs is installed (scripts/setup.sh),
# then drives the CMake presets. The program alone (make, run, install, deb) needs only the
# packages to build and run it; the tests and benchmarks need more (make test).
.PHONY: all setup setup-test build build-tests run check test test-debian13 test-debian13-tier \
        test-debian14 test-debian14-tier bench sanitize soak screenshot install uninstall deb \
        format clean

all: build

setup:
	@scripts/setup.sh

setup-test:
	@scripts/setup.sh --test

# The program alone, in build-run/.
build: setup
	cmake --preset run -DCMAKE_INSTALL_PREFIX="$(PREFIX)" >/dev/null
	cmake --build --preset run -j

# Everything, tests too, in build/.
build-tests: setup-test
	cmake --preset default >/dev/null
	cmake --build --preset default -j

run: build
	./build-run/foldtone

# The quick pass, to run before each commit: the unit tests, the install and command-line
# tests, and each end-to-end file once, on Xvfb with PulseAudio (the load test left out).
check: build-tests
	ctest --preset default -L '^(unit|check)$$' -j "$$(nproc)"

# Side by side, one test per core this may run on; the load tests run alone. The package is
# built first, with the machine to itself, so that its test beside the others only checks,
# installs and purges it.
test: build-tests deb
	ctest --preset default -j "$$(nproc)"

# The same make test on Debian 13, in a chroot kept in .deps/debian13 (root only).
test-debian13:
	scripts/debian-chroot.sh trixie

# What the Debian 13 run takes where the whole suite would not fit twice in an hour (fewer
# than four cores): the quick pass, and each test of what differs on Debian 13: PipeWire
# with WirePlumber 0.5, kwin and cage natively, the package, the pinned fetch.
test-debian13-tier: build-tests deb
	ctest --preset default -L '^(unit|check|pipewire|kwin|cage|package|fetch)$$' -j "$$(nproc)"

# The same make test on forky (Debian 14, today's testing), in a chroot kept in .deps/debian14
# (root only).
test-debian14:
	scripts/debian-chroot.sh forky

# What the forky run takes on fewer than four cores: the quick pass, and each test of what
# differs on forky: mutter 50 (headless, through its remote-desktop and screen cast), the
# package and the pinned fetch, the tests' PulseAudio (another revision of its source) in
# the quick pass, and on every display the window's and the program's lifecycle tests, which
# hold standard error to the program's own lines (the GL driver's left out) over SDL3.
test-debian14-tier: build-tests deb
	ctest --preset default -L '^(unit|check|mutter|package|fetch)$$' -j "$$(nproc)"; \
	status=$$?; ctest --preset default -R '^e2e\..*\.test_(window|lifecycle)$$' -j "$$(nproc)" && \
	exit $$status

bench: setup-test
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j
	scripts/test-servers.sh -- scripts/bench-report.sh build

sanitize: setup-test
	scripts/sanitize.sh

# Ten minutes of playing with the pointer moving now and then (FOLDTONE_SOAK_SECONDS).
soak: build-tests
	cd tests/e2e && FOLDTONE_BIN=$(CURDIR)/build/foldtone python3 -m unittest -v soak

# docs/screenshot.png, from a real run on a private Xvfb with the pointer at a fixed place.
screenshot: build-tests
	cd tests/e2e && FOLDTONE_BIN=$(CURDIR)/build/foldtone python3 screenshot.py $(CURDIR)/docs/screenshot.png

# The program, its menu entry, icon, manual page, metainfo and licence under PREFIX.
# DESTDIR stages them for a package: then nothing is installed on the machine (setup only
# checks), and the build must already be possible.
PREFIX ?= /usr/local
install: $(if $(DESTDIR),,setup)
	@$(if $(DESTDIR),scripts/setup.sh --check)
	cmake --preset run -DCMAKE_INSTALL_PREFIX="$(PREFIX)" >/dev/null
	cmake --build --preset run -j
	cmake --install build-run

# Removes what the last make install put in place.
uninstall:
	cmake --build build-run --target uninstall

# The Debian package, build-deb/foldtone_<version>_<arch>.deb.
deb: setup
	cmake --preset deb >/dev/null
	cmake --build --preset deb -j
	cd build-deb && cpack -G DEB

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-run build-deb build-sanitize build-tsan
