# A thin front for the presets of CMakePresets.json.

JOBS ?= $(shell nproc)

.PHONY: all packages demo bench test test-asan test-tsan test-install check-abi lint format clean

all: build-release

packages:
	@scripts/install-packages

configure-%: packages
	cmake --preset $*

build-%: configure-%
	cmake --build --preset $* --parallel $(JOBS)

demo bench: configure-release
	cmake --build --preset release --parallel $(JOBS) --target $@

test: build-release
	ctest --preset release --parallel $(JOBS)

test-asan test-tsan: test-%: build-%
	ctest --preset $* --parallel $(JOBS)

test-install: packages
	scripts/check-installation

check-abi: packages
	scripts/check-abi

lint: configure-release
	scripts/lint build/release

format: packages
	git ls-files -co --exclude-standard '*.h' '*.c' '*.cpp' | xargs clang-format -i

clean:
	rm -rf build
