# Everyday commands over the CMake presets. Each target installs what it
# needs first (see scripts/deps.sh).
.PHONY: demo test build bench package clean

demo:
	@scripts/deps.sh build
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev
	@build/dev/cli/solvane demo

build:
	@scripts/deps.sh build
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev

test:
	@scripts/test.sh

bench:
	@scripts/bench.sh

# build/package/solvane_VERSION_amd64.deb
package:
	@scripts/deps.sh build dpkg-dev
	@cmake --preset package >/dev/null
	@cmake --build --preset package
	@cpack --preset package

clean:
	rm -rf build
